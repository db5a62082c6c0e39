#pragma once

#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTOAuth2Authentication.h"

#include <QStringList>

#include <functional>

// Services that exist only in the tests: one per kind of credential. Each keeps
// a "host" in its dictionary (its keychain account, as an address would be) and
// records what it was asked to post.
class ZTTestIntegrationBase : public ZTIntegration {
public:
    ZTTestIntegrationBase() = default;
    explicit ZTTestIntegrationBase(const QVariantMap &dictionary);

    QString host() const { return m_host; }
    void setHost(const QString &host) { m_host = host; }

    QString accountIdentifier() const override { return m_host; }
    std::optional<QString> basicSetupViewNibName() const override
    {
        return QStringLiteral("AddressBased");
    }
    QVariantMap dictionaryRepresentation() const override;
    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

    // What postTime() was given: "<projectID> <seconds> <last entry text>".
    QStringList posted;
    // Throws this many times before it posts.
    int failuresBeforeSuccess = 0;
    std::optional<QString> failureReason;
    // The code of what it throws (a failure reason is then required).
    std::optional<int> failureCode;
    // Stored under "extra" when valid: a value no property list holds makes
    // the account's stored form unwritable.
    QVariant extraStoredValue;

private:
    QString m_host;
};

#define ZT_TEST_INTEGRATION(Class, identifier, type)                                               \
    class Class : public ZTTestIntegrationBase {                                                   \
        ZT_INTEGRATION_CLASS(Class, identifier, #Class)                                            \
    public:                                                                                        \
        using ZTTestIntegrationBase::ZTTestIntegrationBase;                                        \
        Class() = default;                                                                         \
        ZTAuthenticationType authenticationType() const override { return type; }                  \
    };

ZT_TEST_INTEGRATION(
    ZTNoAuthTestIntegration, "com.quorvane.vek.test.none", ZTAuthenticationType::none)
ZT_TEST_INTEGRATION(ZTPasswordTestIntegration, "com.quorvane.vek.test.password",
    ZTAuthenticationType::usernamePassword)
ZT_TEST_INTEGRATION(
    ZTTokenTestIntegration, "com.quorvane.vek.test.token", ZTAuthenticationType::apiToken)
ZT_TEST_INTEGRATION(ZTUserTokenTestIntegration, "com.quorvane.vek.test.usertoken",
    ZTAuthenticationType::usernameAPIToken)
ZT_TEST_INTEGRATION(ZTComboTestIntegration, "com.quorvane.vek.test.combo",
    ZTAuthenticationType::usernamePasswordAPIToken)

class ZTOAuth2TestIntegration : public ZTTestIntegrationBase, public ZTIntegrationWithOAuth2 {
    ZT_INTEGRATION_CLASS(
        ZTOAuth2TestIntegration, "com.quorvane.vek.test.oauth2", "ZTOAuth2TestIntegration")
public:
    using ZTTestIntegrationBase::ZTTestIntegrationBase;
    ZTOAuth2TestIntegration() = default;
    ZTAuthenticationType authenticationType() const override
    {
        return ZTAuthenticationType::oAuth2;
    }
    void authorize() override { ++authorizeCalls; }
    int authorizeCalls = 0;
};

// A relaunch: the center, heart beat and local projects are made anew from what
// was stored.
void ZTRelaunch();
