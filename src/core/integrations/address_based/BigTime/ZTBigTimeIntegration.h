#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <functional>

class ZTURLRequest;

// A BigTime account, reached at the service's own API host and signed in with
// the user's e-mail address and password. The sign-in gives a token for a day,
// the firm and the user's staff id; projects come as one flat list, and posted
// time becomes a time entry of that staff member.
class ZTBigTimeIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTBigTimeIntegration, "com.orvandell.vek.bigtime", "BigTime")

public:
    ZTBigTimeIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    struct Session {
        QString token;
        QString firm;
        qint64 staffID = 0;
    };
    // The session of the account, signed in when there is none or it has a minute
    // or less to live.
    Session session();
    QVariant signIn();
    // Runs the request signed in; a kept token the service refuses is renewed once.
    void withSession(const std::function<void(const Session &)> &request);
    static std::optional<QUrl> endpoint(const QString &resource);
    static void authorize(ZTURLRequest &request, const Session &session);
};
