/*
 * Flattens project trees into a list of nodes in pre-order, then writes that list or turns it into
 * dictionaries without touching the live projects again. Taking the snapshot walks the trees
 * recursively and holds one node's lock at a time, for no longer than it takes to copy the fields.
 * Both ways of reading rebuild the nesting from the subproject counts alone: an index runs through
 * the nodes, and each call hands back where the next tree starts. Rarely used fields sit in a side
 * table that a node points into.
 */
#include "ZTProjectTreeSnapshot.h"

#include "ZTIntegrationProject.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTLogEntry.h"

#include "ztcore/ZTXMLPropertyListWriter.h"

#include <algorithm>
#include <array>

namespace {

enum class Field {
    name,
    projectID,
    subprojectID,
    additionalID,
    fourthID,
    time,
    isSelected,
    log,
    subprojects
};

struct KeyedField {
    const QString *key;
    Field field;
    // The key as the file holds it: plain ASCII, made once.
    QByteArray text;
};

// A dictionary's keys are written sorted, as a QVariantMap holds them.
const std::array<KeyedField, 9> &fieldsInKeyOrder()
{
    // Built at the first call, once even if several threads arrive together. A new field needs an
    // enumerator, a row here, a larger array size, a case in writeNode() and an insert in
    // nodeVariant(). With fewer rows than the size, the rest hold a null key, which the sort would
    // dereference.
    static const std::array<KeyedField, 9> fields = [] {
        std::array<KeyedField, 9> sorted {{
            {&ZTIntegrationProjectNameKey, Field::name, {}},
            {&ZTIntegrationProjectIDKey, Field::projectID, {}},
            {&ZTIntegrationSubprojectIDKey, Field::subprojectID, {}},
            {&ZTIntegrationAdditionalIDKey, Field::additionalID, {}},
            {&ZTIntegrationFourthIDKey, Field::fourthID, {}},
            {&ZTIntegrationProjectTimeKey, Field::time, {}},
            {&ZTIntegrationProjectIsSelectedKey, Field::isSelected, {}},
            {&ZTIntegrationProjectLogKey, Field::log, {}},
            {&ZTIntegrationProjectSubprojectsKey, Field::subprojects, {}},
        }};
        // Uses the same QString order as QVariantMap, so write() puts out the keys in the order in
        // which the map from toVariant() gives them.
        std::sort(sorted.begin(), sorted.end(),
            [](const KeyedField &a, const KeyedField &b) { return *a.key < *b.key; });
        for (KeyedField &keyed : sorted)
            keyed.text = keyed.key->toLatin1();
        return sorted;
    }();
    return fields;
}

} // namespace

// Every chunk but the last is full, which the division in nodeAt() relies on: node 600 is in chunk
// 2 at place 88. The 257th node opens the second chunk. The reserve keeps a chunk from moving its
// nodes while it fills.
ZTProjectTreeSnapshot::Node &ZTProjectTreeSnapshot::appendNode()
{
    if (m_chunks.empty() || m_chunks.back().size() == kNodesPerChunk) {
        m_chunks.emplace_back();
        m_chunks.back().reserve(kNodesPerChunk);
    }
    ++m_nodeCount;
    return m_chunks.back().emplace_back();
}

QVariant ZTProjectTreeSnapshot::ofProjects(
    const QList<std::shared_ptr<ZTIntegrationProject>> &projects,
    const QVariantList &unreadElements)
{
    auto snapshot = std::make_shared<ZTProjectTreeSnapshot>();
    // Asked once, not once per node: the center's lock is taken for it.
    std::shared_ptr<ZTIntegrationProject> selected;
    // Without a center nothing is selected, and the null pointer matches no node. The shared
    // pointer keeps the selected project alive during the walk, so its address can't come to
    // belong to another one.
    if (ZTIntegrationCenter *center = ZTIntegrationCenter::sharedIfCreated())
        selected = center->currentProject();
    for (const auto &project : projects)
        snapshot->add(*project, selected.get());
    snapshot->m_topLevelCount = projects.size();
    snapshot->m_unreadElements = unreadElements;
    return ZTPropertyListSource::variant(std::move(snapshot));
}

// Appends the node first and its children after it, each with its whole subtree, which gives the
// pre-order that the readers count on.
void ZTProjectTreeSnapshot::add(
    const ZTIntegrationProject &project, const ZTIntegrationProject *selected)
{
    QList<std::shared_ptr<ZTLogEntry>> entries;
    QList<std::shared_ptr<ZTIntegrationProject>> children;
    Extras extras;
    qint32 extrasIndex = -1;
    {
        Node &node = appendNode();
        std::lock_guard guard(project.m_fieldsMutex);
        node.name = project.m_name;
        node.projectID = project.m_projectID;
        node.time = project.m_time;
        node.isSelected = &project == selected;
        // Count and children are copied under the same lock, so exactly this many subtrees follow
        // the node even if the project gains or loses a child during the walk.
        node.subprojectCount = qint32(project.m_subprojects.size());
        entries = project.m_logEntries;
        children = project.m_subprojects;
        // A plain node with a name, an ID and a time keeps -1 here and takes no row in the side
        // table.
        if (project.m_subprojectID || project.m_additionalID || project.m_fourthID
            || !entries.isEmpty() || !project.m_unreadLogElements.isEmpty()
            || !project.m_unreadSubprojectElements.isEmpty()) {
            extras.subprojectID = project.m_subprojectID;
            extras.additionalID = project.m_additionalID;
            extras.fourthID = project.m_fourthID;
            extras.log = project.m_unreadLogElements;
            extras.unreadSubprojects = project.m_unreadSubprojectElements;
            // The row is claimed empty now and filled once the lock is released, since the log's
            // dictionaries aren't made yet.
            extrasIndex = qint32(m_extras.size());
            node.extras = extrasIndex;
            m_extras.emplace_back();
        }
    }
    // Entries lock themselves: their dictionaries are made outside the node's lock.
    if (!entries.isEmpty()) {
        // The row exists by now, because a log with entries is one of the conditions for it.
        // Readable entries come first, then the elements that could not be read.
        QVariantList log;
        log.reserve(entries.size() + extras.log.size());
        for (const auto &entry : entries)
            log.append(entry->dictionaryRepresentation());
        log.append(extras.log);
        extras.log = std::move(log);
    }
    if (extrasIndex >= 0)
        m_extras[size_t(extrasIndex)] = std::move(extras);
    // The node's lock is free by now, so no two node locks are held at once. The copied list keeps
    // the children alive.
    for (const auto &child : children)
        add(*child, selected);
}

// Say A has the children B and D, and B has the child C: the nodes lie as A 0, B 1, C 2, D 3.
// Writing A moves the index to 1, writing B with C returns 3, writing D returns 4, and 4 is what A
// returns.
size_t ZTProjectTreeSnapshot::writeNode(ZTXMLPropertyListWriter &writer, size_t index) const
{
    const Node &node = nodeAt(index++);
    static const Extras none;
    const Extras &extras = node.extras >= 0 ? m_extras[size_t(node.extras)] : none;
    writer.beginDictionary();
    for (const KeyedField &keyed : fieldsInKeyOrder()) {
        const QLatin1StringView key(keyed.text);
        switch (keyed.field) {
        case Field::name:
            writer.stringEntry(key, node.name);
            break;
        case Field::projectID:
            writer.stringEntry(key, node.projectID);
            break;
        case Field::subprojectID:
            // Tests for presence, not for text: an ID that is set but empty is still written, and
            // one that isn't set leaves its key out.
            if (extras.subprojectID)
                writer.stringEntry(key, *extras.subprojectID);
            break;
        case Field::additionalID:
            if (extras.additionalID)
                writer.stringEntry(key, *extras.additionalID);
            break;
        case Field::fourthID:
            if (extras.fourthID)
                writer.stringEntry(key, *extras.fourthID);
            break;
        case Field::time:
            writer.unsignedIntegerEntry(key, node.time);
            break;
        case Field::isSelected:
            // Stored only when true, so a missing key stands for not selected.
            if (node.isSelected)
                writer.booleanEntry(key, true);
            break;
        case Field::log:
            // The array is written even when empty, as nodeVariant() also inserts an empty list.
            writer.plainKey(key);
            writer.beginArray();
            for (const QVariant &element : extras.log)
                writer.value(element);
            writer.endArray();
            break;
        case Field::subprojects:
            writer.plainKey(key);
            writer.beginArray();
            // After a failed write the loop stops early and the index no longer points past this
            // tree. The loops that would go on from it test isOk() as well.
            for (qsizetype i = 0; i < node.subprojectCount && writer.isOk(); ++i)
                index = writeNode(writer, index);
            for (const QVariant &element : extras.unreadSubprojects)
                writer.value(element);
            writer.endArray();
            break;
        }
    }
    writer.endDictionary();
    return index;
}

// Arrays and dictionaries are closed even after a failure, so each begin has its end; the result
// tells whether the output can be used.
bool ZTProjectTreeSnapshot::write(ZTXMLPropertyListWriter &writer) const
{
    writer.beginArray();
    size_t index = 0;
    for (qsizetype i = 0; i < m_topLevelCount && writer.isOk(); ++i)
        index = writeNode(writer, index);
    for (const QVariant &element : m_unreadElements)
        writer.value(element);
    writer.endArray();
    return writer.isOk();
}

// Must keep the same fields, conditions and index steps as writeNode(), or the stored file and the
// value read from the snapshot would differ.
size_t ZTProjectTreeSnapshot::nodeVariant(size_t index, QVariantMap &dictionary) const
{
    const Node &node = nodeAt(index++);
    static const Extras none;
    const Extras &extras = node.extras >= 0 ? m_extras[size_t(node.extras)] : none;
    dictionary.insert(ZTIntegrationProjectNameKey, node.name);
    dictionary.insert(ZTIntegrationProjectIDKey, node.projectID);
    if (extras.subprojectID)
        dictionary.insert(ZTIntegrationSubprojectIDKey, *extras.subprojectID);
    if (extras.additionalID)
        dictionary.insert(ZTIntegrationAdditionalIDKey, *extras.additionalID);
    if (extras.fourthID)
        dictionary.insert(ZTIntegrationFourthIDKey, *extras.fourthID);
    dictionary.insert(ZTIntegrationProjectTimeKey, QVariant::fromValue<quint64>(node.time));
    if (node.isSelected)
        dictionary.insert(ZTIntegrationProjectIsSelectedKey, true);
    dictionary.insert(ZTIntegrationProjectLogKey, extras.log);
    QVariantList subprojects;
    subprojects.reserve(node.subprojectCount + extras.unreadSubprojects.size());
    for (qsizetype i = 0; i < node.subprojectCount; ++i) {
        QVariantMap child;
        index = nodeVariant(index, child);
        subprojects.append(child);
    }
    // Appending a list adds its elements one by one, while each child's map above goes in as a
    // single element.
    subprojects.append(extras.unreadSubprojects);
    dictionary.insert(ZTIntegrationProjectSubprojectsKey, subprojects);
    return index;
}

QVariant ZTProjectTreeSnapshot::toVariant() const
{
    QVariantList projects;
    projects.reserve(m_topLevelCount + m_unreadElements.size());
    size_t index = 0;
    for (qsizetype i = 0; i < m_topLevelCount; ++i) {
        QVariantMap project;
        index = nodeVariant(index, project);
        projects.append(project);
    }
    // The unread elements go last here as in write(), so both forms have the same order.
    projects.append(m_unreadElements);
    return projects;
}

// Compares the stored values without building dictionaries. Chunks fill the same way in each
// snapshot, so equal node sequences give equal chunks. Content of another class counts as
// different, even if it would convert to the same list.
bool ZTProjectTreeSnapshot::isEqual(const Content &other) const
{
    const auto *snapshot = dynamic_cast<const ZTProjectTreeSnapshot *>(&other);
    return snapshot && m_topLevelCount == snapshot->m_topLevelCount
        && m_unreadElements == snapshot->m_unreadElements && m_chunks == snapshot->m_chunks
        && m_extras == snapshot->m_extras;
}
