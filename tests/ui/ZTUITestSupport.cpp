/*
 * Sets up accounts and projects for the UI tests, drives widgets and menus, and reads back what
 * they show. Accounts and local projects go into the process-wide integration center and local
 * integration, the state that the tested windows and menus work on, and ZTRelaunch drops those
 * shared objects. Projects and menu items are both found by walking down a list of names one level
 * at a time, and a name that does not match ends the walk with null. Key events are delivered
 * synchronously, so a test can check their effect right after the call.
 */
#include "ZTUITestSupport.h"

#include "ui/ZTQtMenuBuilder.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>

ZT_REGISTER_INTEGRATION(ZTUITestIntegration);

void ZTUITestIntegration::postTime(ZTIntegrationProject &project)
{
    // An empty title leaves a trailing space: project "1" with 60 s is recorded as "1 60 ".
    posted.append(project.projectID() + QLatin1Char(' ') + QString::number(project.time())
        + QLatin1Char(' ') + project.lastEntryTitle());
}

namespace {

ZTIntegrationProjectPtr childNamed(const QList<ZTIntegrationProjectPtr> &nodes, const QString &name)
{
    for (const auto &node : nodes) {
        if (node->name() == name)
            return node;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<ZTUITestIntegration> ZTAddTestAccount(const QString &name, const QStringList &paths)
{
    auto integration = ZTIntegration::create<ZTUITestIntegration>();
    ZTAddTestAccount(integration, name, paths);
    return integration;
}

void ZTAddTestAccount(const std::shared_ptr<ZTUITestIntegration> &integration, const QString &name,
    const QStringList &paths)
{
    integration->setName(name);
    QList<ZTIntegrationProjectPtr> topLevel;
    // Counts across the whole account in order of first appearance: "Website/Design",
    // "Website/Build", "Support" give Website 1, Design 2, Build 3, Support 4. Tests compare these
    // numbers, so reordering paths changes their results.
    int identifier = 0;
    for (const QString &path : paths) {
        ZTIntegrationProjectPtr parent;
        for (const QString &level : path.split(QLatin1Char('/'))) {
            // Looked up afresh at each level, so a node made for an earlier path is reused and a
            // shared prefix yields one project.
            const auto siblings = parent ? parent->subprojects() : topLevel;
            auto node = childNamed(siblings, level);
            if (!node) {
                node = ZTIntegrationProject::create(level, QString::number(++identifier));
                if (parent)
                    parent->addSubproject(node);
                else
                    topLevel.append(node);
            }
            parent = node;
        }
    }
    integration->setAvailableProjects(topLevel);
    for (const auto &project : std::as_const(topLevel))
        project->setIntegration(integration);
    // Comes last, so the center receives an account that already has its name and projects.
    ZTIntegrationCenter::shared().addIntegration(integration);
}

void ZTRelaunch()
{
    ZTIntegrationCenter::resetSharedForTesting();
    ZTHeartBeat::resetSharedForTesting();
    ZTVekIntegration::resetSharedForTesting();
}

ZTIntegrationProjectPtr ZTAddLocalProject(const QString &name)
{
    const auto local = ZTVekIntegration::sharedIntegration();
    // The identifier derives from the name ("Admin" gives "Admin-id"), so two local projects of
    // one name share it.
    auto project = ZTIntegrationProject::create(name, name + QStringLiteral("-id"));
    project->setIntegration(local);
    local->addProject(project);
    return project;
}

ZTIntegrationProjectPtr ZTProjectAt(const ZTIntegrationPtr &integration, const QString &path)
{
    ZTIntegrationProjectPtr node;
    QList<ZTIntegrationProjectPtr> level = integration->availableProjects();
    for (const QString &name : path.split(QLatin1Char('/'))) {
        node = childNamed(level, name);
        if (!node)
            return nullptr;
        level = node->subprojects();
    }
    return node;
}

QAction *ZTActionAt(QMenu *menu, const QStringList &names)
{
    QAction *found = nullptr;
    for (const QString &name : names) {
        if (!menu)
            return nullptr;
        // As the user opens it.
        ZTQtMenuBuilder::fillSubmenu(menu);
        // Cleared at each level; otherwise a missing name would return the parent's action.
        found = nullptr;
        for (QAction *action : menu->actions()) {
            const QString text = action->text();
            // The separator after the name keeps "Website" from matching "Website Build", while
            // "Website (2)" still matches.
            if (text == name || text.startsWith(name + QStringLiteral(" \u2014 "))
                || text.startsWith(name + QStringLiteral(" ("))) {
                found = action;
                break;
            }
        }
        if (!found)
            return nullptr;
        menu = ZTQtMenuBuilder::submenu(found);
    }
    return found;
}

QStringList ZTActionTexts(QMenu *menu)
{
    QStringList texts;
    // Submenus may still be empty until opened, so this one is filled before its actions are read.
    ZTQtMenuBuilder::fillSubmenu(menu);
    for (const QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("---") : action->text());
    return texts;
}

void ZTTypeText(QWidget &widget, const QString &text)
{
    for (const QChar character : text) {
        // Key code 0 means that only the text identifies the press; a character outside the basic
        // plane arrives as two presses.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(character));
        QApplication::sendEvent(&widget, &press);
    }
}

void ZTPressKey(QWidget &widget, int key)
{
    QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(&widget, &event);
}

QImage ZTDrawnImage(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialized pixels.
    image.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground leaves undrawn pixels transparent.
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}
