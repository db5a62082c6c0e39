#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

#include <functional>

class ZTURLRequest;

inline const QString ZTAtTaskSynchronizeAllTasksKey = QStringLiteral("QVSynchronizeAllTasks");
// The project id of the "General Hours" node, whose children are hour types.
inline const QString ZTAtTaskGeneralHoursID = QStringLiteral("QVAtTaskInternalGeneralHoursID");

// An AtTask account at the user's address, spoken to in JSON. Signing in with the
// user name and password opens a session for an hour; the user's work items come
// grouped under their projects, in the assigned-tasks mode with a "General
// Hours" node of the account's hour types, and posted time becomes an hour
// record of a task or of an hour type.
class ZTAtTaskIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTAtTaskIntegration, "com.quorvane.vek.attask", "AtTask")

public:
    ZTAtTaskIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // True: the work items only; false: the work items and General Hours.
    static inline const ZTSettingKey<bool> synchronizeAllTasks {
        QStringLiteral("synchronizeAllTasks")};

    // The "AtTask" form.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;
    ZTPostableNodes postableNodes() const override;

private:
    struct Session {
        QVariant cached;
        QString identifier;
    };

    // The open session; one older than an hour is ended and a new one opened.
    Session session();
    QVariant signIn();
    void signOut(const Session &session);
    // Runs the request in the session; a kept session the service refuses (ended
    // before its hour was over) is opened anew once.
    void withSession(const std::function<void(const Session &)> &request);
    void authorize(ZTURLRequest &request, const Session &session) const;
    // The objects of the list at the path ("data"); the session and the limit
    // follow the query items.
    QList<QVariantMap> objectsAt(const Session &session, const QString &path, QueryItems query);
    QList<ZTIntegrationProjectPtr> workItemTree(const QList<QVariantMap> &workItems);
    // The "General Hours" node of the hour types; none when no hour type is usable.
    ZTIntegrationProjectPtr generalHours(const QList<QVariantMap> &hourTypes);
};
