#pragma once

#include "ztcore/ZTPropertyListSource.h"

#include <QList>
#include <QVariantList>

#include <memory>

class ZTIntegrationProject;

// An account's list of project trees, written into the accounts file straight
// from the nodes, so that saving a large account costs about what writing its
// file costs. The nodes are read while it is written: the saver holds the
// account's lock until then, which keeps a merge from being stored half done.
// Read as a value, it gives the list of the nodes' dictionaries as they are then.
class ZTProjectTreeWriter : public ZTPropertyListSource::Content {
public:
    // The projects and, after them, the elements that could not be read.
    static QVariant ofProjects(const QList<std::shared_ptr<ZTIntegrationProject>> &projects,
        const QVariantList &unreadElements);

    bool write(ZTXMLPropertyListWriter &writer) const override;
    QVariant toVariant() const override;
    bool isEqual(const Content &other) const override;

private:
    static void writeNode(ZTXMLPropertyListWriter &writer, const ZTIntegrationProject &project,
        const ZTIntegrationProject *selected);

    QList<std::shared_ptr<ZTIntegrationProject>> m_projects;
    QVariantList m_unreadElements;
};
