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
};

// A dictionary's keys are written sorted, as a QVariantMap holds them.
const std::array<KeyedField, 9> &fieldsInKeyOrder()
{
    static const std::array<KeyedField, 9> fields = [] {
        std::array<KeyedField, 9> sorted {{
            {&ZTIntegrationProjectNameKey, Field::name},
            {&ZTIntegrationProjectIDKey, Field::projectID},
            {&ZTIntegrationSubprojectIDKey, Field::subprojectID},
            {&ZTIntegrationAdditionalIDKey, Field::additionalID},
            {&ZTIntegrationFourthIDKey, Field::fourthID},
            {&ZTIntegrationProjectTimeKey, Field::time},
            {&ZTIntegrationProjectIsSelectedKey, Field::isSelected},
            {&ZTIntegrationProjectLogKey, Field::log},
            {&ZTIntegrationProjectSubprojectsKey, Field::subprojects},
        }};
        std::sort(sorted.begin(), sorted.end(),
            [](const KeyedField &a, const KeyedField &b) { return *a.key < *b.key; });
        return sorted;
    }();
    return fields;
}

} // namespace

QVariant ZTProjectTreeSnapshot::ofProjects(
    const QList<std::shared_ptr<ZTIntegrationProject>> &projects,
    const QVariantList &unreadElements)
{
    auto snapshot = std::make_shared<ZTProjectTreeSnapshot>();
    // Asked once, not once per node: the center's lock is taken for it.
    std::shared_ptr<ZTIntegrationProject> selected;
    if (ZTIntegrationCenter *center = ZTIntegrationCenter::sharedIfCreated())
        selected = center->currentProject();
    for (const auto &project : projects)
        snapshot->add(*project, selected.get());
    snapshot->m_topLevelCount = projects.size();
    snapshot->m_unreadElements = unreadElements;
    return ZTPropertyListSource::variant(std::move(snapshot));
}

void ZTProjectTreeSnapshot::add(
    const ZTIntegrationProject &project, const ZTIntegrationProject *selected)
{
    QList<std::shared_ptr<ZTLogEntry>> entries;
    QList<std::shared_ptr<ZTIntegrationProject>> children;
    QVariantList unreadLog;
    const size_t index = m_nodes.size();
    {
        Node &node = m_nodes.emplace_back();
        std::lock_guard guard(project.m_fieldsMutex);
        node.name = project.m_name;
        node.projectID = project.m_projectID;
        node.subprojectID = project.m_subprojectID;
        node.additionalID = project.m_additionalID;
        node.fourthID = project.m_fourthID;
        node.time = project.m_time;
        node.isSelected = &project == selected;
        node.unreadSubprojects = project.m_unreadSubprojectElements;
        node.subprojectCount = project.m_subprojects.size();
        entries = project.m_logEntries;
        children = project.m_subprojects;
        unreadLog = project.m_unreadLogElements;
    }
    // Entries lock themselves: their dictionaries are made outside the node's lock.
    if (!entries.isEmpty()) {
        QVariantList log;
        log.reserve(entries.size() + unreadLog.size());
        for (const auto &entry : entries)
            log.append(entry->dictionaryRepresentation());
        log.append(unreadLog);
        m_nodes[index].log = std::move(log);
    } else {
        m_nodes[index].log = std::move(unreadLog);
    }
    for (const auto &child : children)
        add(*child, selected);
}

size_t ZTProjectTreeSnapshot::writeNode(ZTXMLPropertyListWriter &writer, size_t index) const
{
    const Node &node = m_nodes[index++];
    writer.beginDictionary();
    for (const KeyedField &keyed : fieldsInKeyOrder()) {
        const QString &key = *keyed.key;
        switch (keyed.field) {
        case Field::name:
            writer.stringEntry(key, node.name);
            break;
        case Field::projectID:
            writer.stringEntry(key, node.projectID);
            break;
        case Field::subprojectID:
            if (node.subprojectID)
                writer.stringEntry(key, *node.subprojectID);
            break;
        case Field::additionalID:
            if (node.additionalID)
                writer.stringEntry(key, *node.additionalID);
            break;
        case Field::fourthID:
            if (node.fourthID)
                writer.stringEntry(key, *node.fourthID);
            break;
        case Field::time:
            writer.unsignedIntegerEntry(key, node.time);
            break;
        case Field::isSelected:
            if (node.isSelected)
                writer.booleanEntry(key, true);
            break;
        case Field::log:
            writer.key(key);
            writer.beginArray();
            for (const QVariant &element : node.log)
                writer.value(element);
            writer.endArray();
            break;
        case Field::subprojects:
            writer.key(key);
            writer.beginArray();
            for (qsizetype i = 0; i < node.subprojectCount && writer.isOk(); ++i)
                index = writeNode(writer, index);
            for (const QVariant &element : node.unreadSubprojects)
                writer.value(element);
            writer.endArray();
            break;
        }
    }
    writer.endDictionary();
    return index;
}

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

size_t ZTProjectTreeSnapshot::nodeVariant(size_t index, QVariantMap &dictionary) const
{
    const Node &node = m_nodes[index++];
    dictionary.insert(ZTIntegrationProjectNameKey, node.name);
    dictionary.insert(ZTIntegrationProjectIDKey, node.projectID);
    if (node.subprojectID)
        dictionary.insert(ZTIntegrationSubprojectIDKey, *node.subprojectID);
    if (node.additionalID)
        dictionary.insert(ZTIntegrationAdditionalIDKey, *node.additionalID);
    if (node.fourthID)
        dictionary.insert(ZTIntegrationFourthIDKey, *node.fourthID);
    dictionary.insert(ZTIntegrationProjectTimeKey, QVariant::fromValue<quint64>(node.time));
    if (node.isSelected)
        dictionary.insert(ZTIntegrationProjectIsSelectedKey, true);
    dictionary.insert(ZTIntegrationProjectLogKey, node.log);
    QVariantList subprojects;
    subprojects.reserve(node.subprojectCount + node.unreadSubprojects.size());
    for (qsizetype i = 0; i < node.subprojectCount; ++i) {
        QVariantMap child;
        index = nodeVariant(index, child);
        subprojects.append(child);
    }
    subprojects.append(node.unreadSubprojects);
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
    projects.append(m_unreadElements);
    return projects;
}

bool ZTProjectTreeSnapshot::isEqual(const Content &other) const
{
    const auto *snapshot = dynamic_cast<const ZTProjectTreeSnapshot *>(&other);
    return snapshot && m_topLevelCount == snapshot->m_topLevelCount
        && m_unreadElements == snapshot->m_unreadElements && m_nodes == snapshot->m_nodes;
}
