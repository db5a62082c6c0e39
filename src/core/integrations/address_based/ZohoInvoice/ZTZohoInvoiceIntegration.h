#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;
class ZTDownloadCenter;

enum class ZTZohoAccountType : int {
    invoice = 0,
    books = 1,
};

enum class ZTZohoSynchronizationType : int {
    // The invoices, one level; time becomes a line of the invoice.
    invoices = 0,
    // Projects with their tasks; time becomes a time entry of the task.
    projects = 1,
};

inline const QString ZTZohoAccountTypeKey = QStringLiteral("QVZohoAccountType");
inline const QString ZTZohoInvoiceHourRateKey = QStringLiteral("QVZohoInvoiceHourRate");
inline const QString ZTZohoInvoiceItemNameKey = QStringLiteral("QVZohoInvoiceItemName");
inline const QString ZTZohoSynchronizationTypeKey = QStringLiteral("ZTZohoSynchronizationType");
// The keychain account of the authentication token.
inline const QString ZTZohoInvoiceAuthTokenKeychainAccount =
    QStringLiteral("ZTZohoInvoiceAuthToken");

// A Zoho Invoice or Zoho Books account, signed in with the user's e-mail address
// and password, which are traded once for an authentication token. Lists the
// invoices (time becomes an invoice line) or the projects with their tasks (time
// becomes a time entry).
class ZTZohoInvoiceIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTZohoInvoiceIntegration, "com.quorvane.vek.zohoinvoice", "Zoho")

public:
    ZTZohoInvoiceIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    static inline const ZTSettingKey<ZTZohoAccountType> accountType {QStringLiteral("accountType")};
    static inline const ZTSettingKey<ZTZohoSynchronizationType> synchronizationType {
        QStringLiteral("synchronizationType")};
    static inline const ZTSettingKey<double> hourRate {QStringLiteral("hourRate")};
    static inline const ZTSettingKey<QString> itemName {QStringLiteral("itemName")};

    QString hardcodedAddress() const override;
    bool storesAddress() const override { return true; }
    // The "Zoho" form.
    ZTIntegrationSettings settings() const override;
    void initWithDictionary(const QVariantMap &dictionary) override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;
    // A project's time entry takes whole minutes; an invoice's line every second.
    ZTTimeResolution postedTimeResolution(const ZTIntegrationProject &node) const override;
    QStringList secretSessionKeys() const override;

private:
    QString keychainUsername() const;
    // The cached token, or the one the accounts host gives for the e-mail address
    // and password (then kept in the keychain).
    QString authToken();
    QString fetchAuthToken();
    // Forgets the token, in memory and in the keychain (a refused token, or a
    // session dropped by a change of the credentials or the account type).
    void dropAuthToken();
    // An API request's URL: "/api/v3/<path>/" with the token and the query.
    std::optional<QUrl> apiURL(
        const QString &path, const QString &token, const QueryItems &query = {}) const;
    // Runs a call of the API; a refused token is dropped before the error goes on.
    template<typename Call> auto api(Call &&call);
    // Every item of a listing in pages of 200. The first page must hold one.
    QList<QVariantMap> listing(
        const QString &path, const QString &token, const QString &key, const QString &noneText);

    QList<ZTIntegrationProjectPtr> synchronizeWithInvoices(const QString &token);
    QList<ZTIntegrationProjectPtr> synchronizeWithProjects(const QString &token);
    void createInvoiceItem(ZTIntegrationProject &project, const QString &token);
    void createTimeEntry(ZTIntegrationProject &project, const QString &token);
};
