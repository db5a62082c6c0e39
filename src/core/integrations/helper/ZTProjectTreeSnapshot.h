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
    // What most nodes do not have, kept aside to keep the nodes small.
    struct Extras {
        std::optional<QString> subprojectID;
        std::optional<QString> additionalID;
        std::optional<QString> fourthID;
        QVariantList log;
        QVariantList unreadSubprojects;

        bool operator==(const Extras &) const = default;
    };
    struct Node {
        QString name;
        QString projectID;
        quint64 time = 0;
        // The subprojects, which follow the node (each with its own).
        qint32 subprojectCount = 0;
        // An index into m_extras, or -1.
        qint32 extras = -1;
        bool isSelected = false;

        bool operator==(const Node &) const = default;
    };

    void add(const ZTIntegrationProject &project, const ZTIntegrationProject *selected);
    // Each gives the index after the node's tree.
    size_t writeNode(ZTXMLPropertyListWriter &writer, size_t index) const;
    size_t nodeVariant(size_t index, QVariantMap &dictionary) const;

    Node &appendNode();
    Node &nodeAt(size_t index) { return m_chunks[index / kNodesPerChunk][index % kNodesPerChunk]; }
    const Node &nodeAt(size_t index) const
    {
        return m_chunks[index / kNodesPerChunk][index % kNodesPerChunk];
    }

    // The trees' nodes in pre-order, in chunks that the allocator takes from
    // memory it already holds: one block for a large tree would be fresh
    // memory at each save, and filling it costs more than the file.
    static constexpr size_t kNodesPerChunk = 256;
    std::vector<std::vector<Node>> m_chunks;
    size_t m_nodeCount = 0;
    std::vector<Extras> m_extras;
    qsizetype m_topLevelCount = 0;
    QVariantList m_unreadElements;
};
