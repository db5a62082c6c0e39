/*
 * Turns the compact text notation into trees of projects and back, and searches such trees by
 * name. Parsing splits one level into items, reads the head of each and calls itself on what its
 * parentheses hold; writing and searching recurse over the subprojects in the same way.
 */
#include "ZTProjectTrees.h"

#include <QStringList>

namespace {

// The top-level items of a list, split at the commas outside parentheses.
QStringList splitItems(const QString &text)
{
    QStringList items;
    int depth = 0;
    QString current;
    for (const QChar character : text) {
        if (character == QLatin1Char('('))
            ++depth;
        else if (character == QLatin1Char(')'))
            --depth;
        // A comma inside parentheses stays in its item: "1:A(2:B, 3:C), 4:D" splits into "1:A(2:B,
        // 3:C)" and "4:D".
        if (character == QLatin1Char(',') && depth == 0) {
            items.append(current.trimmed());
            current.clear();
        } else {
            current.append(character);
        }
    }
    // The last item has no comma after it. Blank text gives no items, so empty parentheses give no
    // subprojects.
    if (!current.trimmed().isEmpty())
        items.append(current.trimmed());
    return items;
}

} // namespace

QList<ZTIntegrationProjectPtr> ZTParseProjectTree(const QString &text)
{
    QList<ZTIntegrationProjectPtr> projects;
    for (const QString &item : splitItems(text)) {
        const qsizetype open = item.indexOf(QLatin1Char('('));
        const QString head = open < 0 ? item : item.left(open);
        const qsizetype colon = head.indexOf(QLatin1Char(':'));
        const qsizetype at = head.indexOf(QLatin1Char('@'));
        const QString identifier = head.left(colon);
        // For "1:Alpha@30" the colon is at 1 and the @ at 7, so 5 characters are taken; without a
        // time, -1 takes the rest.
        const QString name = head.mid(colon + 1, at < 0 ? -1 : at - colon - 1);
        auto project = ZTIntegrationProject::create(name, identifier);
        if (at >= 0)
            project->setTime(head.mid(at + 1).toULongLong());
        if (open >= 0) {
            // The length leaves out both parentheses: "1:A(2:B)" has 8 characters and opens at 3,
            // so the 3 characters "2:B" are parsed.
            for (const auto &child : ZTParseProjectTree(item.mid(open + 1, item.size() - open - 2)))
                project->addSubproject(child);
        }
        projects.append(project);
    }
    return projects;
}

QString ZTProjectTreeText(const QList<ZTIntegrationProjectPtr> &projects)
{
    QStringList items;
    for (const auto &project : projects) {
        QString item = project->projectID() + QLatin1Char(':') + project->name();
        if (project->time() != 0)
            item += QLatin1Char('@') + QString::number(project->time());
        if (project->hasSubprojects())
            item += QLatin1Char('(') + ZTProjectTreeText(project->subprojects()) + QLatin1Char(')');
        items.append(item);
    }
    return items.join(QLatin1String(", "));
}

ZTIntegrationProjectPtr ZTFindProject(
    const QList<ZTIntegrationProjectPtr> &projects, const QString &name)
{
    for (const auto &project : projects) {
        // A node is compared before its subprojects, and its whole subtree before the next
        // sibling, so of several nodes with one name the first in the written text is returned.
        if (project->name() == name)
            return project;
        if (auto found = ZTFindProject(project->subprojects(), name))
            return found;
    }
    return nullptr;
}
