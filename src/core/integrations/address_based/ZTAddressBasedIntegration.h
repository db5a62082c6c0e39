#pragma once

#include "core/integrations/ZTIntegration.h"

std::optional<ZTSSLSupport> ZTSSLSupportFromRawValue(qint64 rawValue);

inline const QString ZTIntegrationAddressDefaultsKey = QStringLiteral("QVIntegrationAddress");
inline const QString ZTIntegrationUseSSLDefaultsKey = QStringLiteral("QVIntegrationUseSSL");

// An account reached at a host: one the user types (a server of their own, an
// account subdomain) or one the service fixes. Services build their request URLs
// as URLScheme() + "://" + address() + path; the address is the keychain account
// of the credentials.
class ZTAddressBasedIntegration : public ZTIntegration {
public:
    ZTAddressBasedIntegration();
    explicit ZTAddressBasedIntegration(const QVariantMap &dictionary);

    // The fixed host when the service has one, else the stored address.
    QString address() const;
    // Stores the address cleaned: no blanks around it, no scheme in front, no
    // slash at the end; a path after the host stays ("host/redmine").
    void setAddress(const QString &address);
    static QString normalizedAddress(const QString &address);

    virtual bool isSSLEnabled() const;
    virtual void setSSLEnabled(bool enabled);
    virtual QString addressPlaceholder() const;
    // The service's fixed host (its traits' unless it computes one); empty when
    // the user types the address.
    virtual QString hardcodedAddress() const;
    virtual bool hasHardcodedAddress() const;
    // Whether the stored form keeps "QVIntegrationAddress": by default only a
    // host the user typed; a service whose stored form always held it overrides.
    virtual bool storesAddress() const;
    virtual ZTSSLSupport SSLSupport() const;
    // "https" when SSL is mandatory, the host is the service's fixed one (a
    // stored switch the user can neither see nor change never sends credentials
    // in the clear) or SSL is on; else "http".
    QString URLScheme() const;
    // A request's URL: URLScheme() + "://" + address() + path, then the query
    // items in their order with every name and value percent-escaped, so ids and
    // user text never change the query's shape. Nothing when the text forms no URL.
    // An id or key inside the path goes in through pathSegment().
    using QueryItems = QList<std::pair<QString, QString>>;
    std::optional<QUrl> requestURL(const QString &path, const QueryItems &query = {}) const;
    // The value escaped as one path segment: a "/", "?" or "#" in it stays
    // inside the segment ("7?user=admin" never becomes a query).
    static QString pathSegment(const QString &value);

    // The root of the account's server; an invalid URL, which no server
    // answers, when the address names none.
    std::optional<QUrl> connectivityProbeURL() const override;

    QString accountIdentifier() const override;
    std::optional<QString> basicSetupViewNibName() const override;
    QVariantMap dictionaryRepresentation() const override;
    void initNewAccount() override;
    void initWithDictionary(const QVariantMap &dictionary) override;

    // The address form: "address" and "isSSLEnabled".
    QStringList boundKeys() const override;
    QVariant valueForKey(const QString &key) const override;
    void setValueForKey(const QString &key, const QVariant &value) override;
    ZTSetupFieldAttributes setupFieldAttributes(const QString &key) const override;

private:
    void applyNamingRule();

    // The setup form writes on the main thread while a sync reads on a worker.
    mutable std::mutex m_addressMutex;
    QString m_address;
    bool m_isSSLEnabled = true;
};
