/*
 * Streams live project trees to a property list writer, one node at a time and depth first. For
 * each node the fields are copied under its own lock, the lock is dropped, and the dictionary is
 * written from the copies, so neither output nor recursion happens with a node locked. Read as a
 * value, the content comes from the nodes' own dictionaries instead, so the two paths have to
 * agree on keys and conditions. Nothing is captured beforehand except the list of top-level
 * projects and the unread elements.
 */
#include "ZTProjectTreeWriter.h"

#include "ZTIntegrationProject.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/log_entries/ZTLogEntry.h"

#include "ztcore/ZTXMLPropertyListWriter.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

enum class Field {
    name,
    projectID,
    subprojectID,
    additionalID,
    fourthID,
    time,
    lastPost,
    postingSteps,
    isSelected,
    log,
    subprojects
};

// The QString serves the sort, the Latin-1 bytes the writing. The views handed to the writer point
// into these bytes, which last because the table is static.
struct KeyedField {
    const QString *key;
    Field field;
    // The key as the file holds it: plain ASCII, made once.
    QByteArray text;
};

// A dictionary's keys are written sorted, as a QVariantMap holds them.
const std::array<KeyedField, 11> &fieldsInKeyOrder()
{
    // Rows and array size must go together: a missing row would leave a null key for the sort to
    // dereference. A field added here also needs its case in writeNode() and its place in the
    // project's dictionaryRepresentation(), which toVariant() uses.
    static const std::array<KeyedField, 11> fields = [] {
        std::array<KeyedField, 11> sorted {{
            {&ZTIntegrationProjectNameKey, Field::name, {}},
            {&ZTIntegrationProjectIDKey, Field::projectID, {}},
            {&ZTIntegrationSubprojectIDKey, Field::subprojectID, {}},
            {&ZTIntegrationAdditionalIDKey, Field::additionalID, {}},
            {&ZTIntegrationFourthIDKey, Field::fourthID, {}},
            {&ZTIntegrationProjectTimeKey, Field::time, {}},
            {&ZTIntegrationProjectLastPostKey, Field::lastPost, {}},
            {&ZTIntegrationProjectPostingStepsKey, Field::postingSteps, {}},
            {&ZTIntegrationProjectIsSelectedKey, Field::isSelected, {}},
            {&ZTIntegrationProjectLogKey, Field::log, {}},
            {&ZTIntegrationProjectSubprojectsKey, Field::subprojects, {}},
        }};
        std::sort(sorted.begin(), sorted.end(),
            [](const KeyedField &a, const KeyedField &b) { return *a.key < *b.key; });
        for (KeyedField &keyed : sorted)
            keyed.text = keyed.key->toLatin1();
        return sorted;
    }();
    return fields;
}

} // namespace

QVariant ZTProjectTreeWriter::ofProjects(
    const QList<std::shared_ptr<ZTIntegrationProject>> &projects,
    const QVariantList &unreadElements)
{
    auto writer = std::make_shared<ZTProjectTreeWriter>();
    // Copies the list but shares the projects and keeps them alive. A project added to the
    // caller's list later is not written, while a change inside a listed project, subprojects
    // included, is.
    writer->m_projects = projects;
    writer->m_unreadElements = unreadElements;
    return ZTPropertyListSource::variant(std::move(writer));
}

bool ZTProjectTreeWriter::write(ZTXMLPropertyListWriter &writer) const
{
    // Asked once, not once per node: the center's lock is taken for it.
    std::shared_ptr<ZTIntegrationProject> selected;
    // Asked at writing time, like the nodes' fields, so the mark goes to the project selected now
    // and not when the content was made. With no center, no node is marked.
    if (ZTIntegrationCenter *center = ZTIntegrationCenter::sharedIfCreated())
        selected = center->currentProject();
    writer.beginArray();
    for (qsizetype i = 0; i < m_projects.size() && writer.isOk(); ++i)
        writeNode(writer, *m_projects[i], selected.get());
    for (const QVariant &element : m_unreadElements)
        writer.value(element);
    writer.endArray();
    return writer.isOk();
}

// Each level of the recursion keeps its copies until its subtree is written, so what is held at
// one time grows with the depth of the tree, not with its size.
void ZTProjectTreeWriter::writeNode(ZTXMLPropertyListWriter &writer,
    const ZTIntegrationProject &project, const ZTIntegrationProject *selected)
{
    QString name;
    QString projectID;
    std::optional<QString> subprojectID;
    std::optional<QString> additionalID;
    std::optional<QString> fourthID;
    quint64 time = 0;
    std::optional<ZTIntegrationProject::LastPost> lastPost;
    QList<std::shared_ptr<ZTLogEntry>> entries;
    QList<std::shared_ptr<ZTIntegrationProject>> children;
    QList<ZTIntegrationProject::UnreadLogElement> unreadLog;
    QVariantList unreadSubprojects;
    {
        // The copies of strings and lists share their data, so the lock is brief even for a node
        // with many children. Together they show the node at one moment; its children are locked
        // later, each in its turn.
        std::lock_guard guard(project.m_fieldsMutex);
        name = project.m_name;
        projectID = project.m_projectID;
        subprojectID = project.m_subprojectID;
        additionalID = project.m_additionalID;
        fourthID = project.m_fourthID;
        time = project.m_time;
        lastPost = project.m_lastPost;
        entries = project.m_logEntries;
        children = project.m_subprojects;
        unreadLog = project.m_unreadLogElements;
        unreadSubprojects = project.m_unreadSubprojectElements;
    }
    // Read after the lock is released, so the steps may be slightly newer than the fields above.
    const auto postingSteps = project.m_postingSteps.dictionary();
    writer.beginDictionary();
    for (const KeyedField &keyed : fieldsInKeyOrder()) {
        const QLatin1StringView key(keyed.text);
        switch (keyed.field) {
        case Field::name:
            writer.stringEntry(key, name);
            break;
        case Field::projectID:
            writer.stringEntry(key, projectID);
            break;
        case Field::subprojectID:
            // A set but empty ID is written too; only an unset one leaves out its key.
            if (subprojectID)
                writer.stringEntry(key, *subprojectID);
            break;
        case Field::additionalID:
            if (additionalID)
                writer.stringEntry(key, *additionalID);
            break;
        case Field::fourthID:
            if (fourthID)
                writer.stringEntry(key, *fourthID);
            break;
        case Field::time:
            writer.unsignedIntegerEntry(key, time);
            break;
        case Field::lastPost:
            // A project without a recorded post gets no key at all, rather than an empty
            // dictionary.
            if (lastPost) {
                writer.plainKey(key);
                writer.value(ZTIntegrationProject::lastPostDictionary(*lastPost));
            }
            break;
        case Field::postingSteps:
            if (postingSteps) {
                writer.plainKey(key);
                writer.value(*postingSteps);
            }
            break;
        case Field::isSelected:
            // Compares addresses, so only the very object the center holds is marked, not another
            // project with equal fields.
            if (&project == selected)
                writer.booleanEntry(key, true);
            break;
        case Field::log:
            writer.plainKey(key);
            writer.beginArray();
            // Entries lock themselves: their dictionaries are made outside the node's lock.
            ZTIntegrationProject::visitStoredLog(
                entries, unreadLog, [&](const QVariant &element) { writer.value(element); });
            writer.endArray();
            break;
        case Field::subprojects:
            writer.plainKey(key);
            writer.beginArray();
            // Read through const: a copy shares the node's list, and any
            // non-const access would copy it whole.
            for (qsizetype i = 0; i < children.size() && writer.isOk(); ++i)
                writeNode(writer, *std::as_const(children)[i], selected);
            for (const QVariant &element : std::as_const(unreadSubprojects))
                writer.value(element);
            writer.endArray();
            break;
        }
    }
    // Reached after a failed write too, which keeps begin and end calls paired; write() reports
    // the failure at the end.
    writer.endDictionary();
}

// Walks the live nodes anew at each call, so two calls can differ if a project changed in between.
QVariant ZTProjectTreeWriter::toVariant() const
{
    QVariantList projects;
    projects.reserve(m_projects.size() + m_unreadElements.size());
    for (const auto &project : m_projects)
        projects.append(project->dictionaryRepresentation());
    projects.append(m_unreadElements);
    return projects;
}

// Builds both lists in full, which is costly for a large account, but lets content of another
// class compare equal by value. Two writers over the same projects and unread elements both read
// the present state, so their being equal doesn't show that nothing changed since either was made.
bool ZTProjectTreeWriter::isEqual(const Content &other) const
{
    return toVariant() == other.toVariant();
}
