#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;
class ZTXMLNode;

inline const QString ZTKashflowRateKey = QStringLiteral("QVKashFlowRate");
inline const QString ZTKashflowVATRateKey = QStringLiteral("QVKashFlowVATRate");

// A KashFlow account, reached over SOAP at the service's API host with the
// user's name and password in every call. Customers are the projects and their
// invoices the tasks; posted time becomes an invoice line at the account's
// rate and VAT rate.
class ZTKashflowIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTKashflowIntegration, "com.quorvane.vek.kashflow", "KashFlow")

public:
    static constexpr const char *APIHost = "securedwebapp.com";

    ZTKashflowIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    // The hourly rate, and the VAT rate in percent (20 is 20 %).
    static inline const ZTSettingKey<double> rate {QStringLiteral("rate")};
    static inline const ZTSettingKey<double> VATRate {QStringLiteral("VATRate")};

    // The "Kashflow" form: rate and VATRate.
    ZTIntegrationSettings settings() const override;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    ZTPostableNodes postableNodes() const override;
    void postTime(ZTIntegrationProject &project) override;

    // The SOAP text of a call: the credentials, then the arguments (markup whose
    // texts are escaped already).
    QString soapBody(const QString &operation, const QString &arguments) const;

private:
    void prepare(ZTURLRequest &request, const QString &operation, const QString &arguments) const;
    // The items of a list operation's result; a reply without the result throws
    // the error.
    QList<ZTXMLNode> listItems(
        const QString &operation, const QString &arguments, const QString &emptyReason);
    void addInvoicesToCustomer(const ZTIntegrationProjectPtr &customer);
};
