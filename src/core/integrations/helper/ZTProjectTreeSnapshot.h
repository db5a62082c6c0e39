#pragma once

#include "ztcore/ZTPropertyListSource.h"

#include <QList>
#include <QString>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

class ZTIntegrationProject;

// The stored form of a list of project trees, taken at once and written later:
// the values each node stores, shared with the model rather than built into a
// tree of dictionaries, so that saving a large account costs little more than
// writing its file. Converts to the list that ZTIntegrationProject's
// dictionaryRepresentation() would give.
class ZTProjectTreeSnapshot : public ZTPropertyListSource::Content {
public:
    // The projects and, after them, the elements that could not be read.
    static QVariant ofProjects(const QList<std::shared_ptr<ZTIntegrationProject>> &projects,
        const QVariantList &unreadElements);

    bool write(ZTXMLPropertyListWriter &writer) const override;
    QVariant toVariant() const override;
    bool isEqual(const Content &other) const override;

private:
    struct Node {
        QString name;
        QString projectID;
        std::optional<QString> subprojectID;
        std::optional<QString> additionalID;
        std::optional<QString> fourthID;
        quint64 time = 0;
        bool isSelected = false;
        QVariantList log;
        QVariantList unreadSubprojects;
        // The subprojects, which follow the node (each with its own).
        qsizetype subprojectCount = 0;

        bool operator==(const Node &) const = default;
    };

    void add(const ZTIntegrationProject &project, const ZTIntegrationProject *selected);
    // Each gives the index after the node's tree.
    size_t writeNode(ZTXMLPropertyListWriter &writer, size_t index) const;
    size_t nodeVariant(size_t index, QVariantMap &dictionary) const;

    // The trees in pre-order.
    std::vector<Node> m_nodes;
    qsizetype m_topLevelCount = 0;
    QVariantList m_unreadElements;
};
