#pragma once

#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

class ZTURLRequest;
class ZTXMLDocument;
class ZTXMLElement;
class ZTXMLNode;

// A FreshBooks account at its own host, reached with its API token. Every call
// is a "request" document POSTed to one endpoint; projects come with their
// tasks, and posted time becomes a time entry.
class ZTFreshBooksIntegration : public ZTAddressBasedIntegration {
    ZT_INTEGRATION_CLASS(ZTFreshBooksIntegration, "com.quorvane.vek.freshbooks", "FreshBooks")

public:
    ZTFreshBooksIntegration() = default;
    using ZTAddressBasedIntegration::ZTAddressBasedIntegration;

    QList<ZTIntegrationProjectPtr> loadRemoteProjects() override;
    void postTime(ZTIntegrationProject &project) override;

private:
    void prepare(ZTURLRequest &request, const ZTXMLElement &document) const;
    // The "ok" reply to a listing request.
    ZTXMLDocument loadDocument(const ZTXMLElement &request);
    // Walks every page of a listing ("project.list", "task.list"), handing each
    // item on; extra arguments follow the page.
    void loadList(const QString &method, const QString &listElement, const QString &itemElement,
        const QList<std::pair<QString, QString>> &arguments,
        const std::function<void(const ZTXMLNode &item)> &take);
    void addTasksToProject(const ZTIntegrationProjectPtr &project);
};
