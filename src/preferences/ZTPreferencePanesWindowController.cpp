/*
 * Shows one page at a time in a stack, with a checkable toolbar action for each page. Whether the
 * window is visible decides whether the selected page counts as loaded: a page is loaded on show
 * or on selection in a visible window, and saved on hide, on a switch, on replacement of the
 * sections and on quitting. After each save the number fields that gave no value are reported.
 * Actions and stack are filled in the order of m_sections, so an index into panes() also finds the
 * action.
 */
#include "ZTPreferencePanesWindowController.h"

#include "ZTNumberTextField.h"
#include "ZTPreferencePaneViewController.h"
#include "core/ZTLocalized.h"
#include "ui/ZTApplicationSingleton.h"
#include "ui/ZTVekAppDelegate.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTLog.h"

#include <QLabel>

#include <QAction>
#include <QActionGroup>
#include <QCoreApplication>
#include <QHideEvent>
#include <QShowEvent>
#include <QStackedWidget>
#include <QToolBar>
#include <QVBoxLayout>

ZTPreferencePanesWindowController::ZTPreferencePanesWindowController(QWidget *parent)
    : QDialog(parent)
    , m_toolbar(new QToolBar(this))
    , m_stack(new QStackedWidget(this))
    , m_paneActions(new QActionGroup(this))
{
    setObjectName(QStringLiteral("ZTPreferencePanesWindow"));
    setWindowTitle(ZTLocalized(QStringLiteral("Preferences")));
    m_toolbar->setObjectName(QStringLiteral("paneToolbar"));
    m_toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    m_toolbar->setMovable(false);
    m_toolbar->setIconSize(QSize(32, 32));
    m_paneActions->setExclusive(true);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(m_toolbar);
    layout->addWidget(m_stack, 1);

    // Quitting with the window open keeps what the pane in view holds.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // A hidden window stored its page when it was hidden. A minimized one still counts as
        // visible to Qt and is stored here.
        if (isVisible())
            saveSelectedPane();
    });
}

ZTPreferencePanesWindowController::~ZTPreferencePanesWindowController() = default;

ZTPreferencePanesWindowController &ZTPreferencePanesWindowController::sharedController()
{
    return ZTApplicationSingleton<ZTPreferencePanesWindowController>();
}

void ZTPreferencePanesWindowController::setPreferencePaneSections(
    const QList<ZTPreferencePanesSection> &sections)
{
    if (isVisible())
        saveSelectedPane();
    // The old pages are deleted later, so the pointer would stay set and selectPane() below would
    // save the outgoing page a second time.
    m_selectedPane = nullptr;
    // actions() returns a copy of the list, so deleting while looping is possible. A deleted
    // action leaves the group and the toolbar by itself; the separators are left for clear().
    for (QAction *action : m_paneActions->actions())
        delete action;
    m_toolbar->clear();
    // removeWidget() moves the remaining pages down, so index 0 is taken until it gives null. It
    // does not delete the page, which is why deleteLater() follows.
    while (QWidget *old = m_stack->widget(0)) {
        m_stack->removeWidget(old);
        old->deleteLater();
    }

    m_sections = sections;
    for (const ZTPreferencePanesSection &section : sections) {
        // Tests the toolbar and not the section's index, so no separator comes first even if the
        // leading section has no panes.
        if (!m_toolbar->actions().isEmpty())
            m_toolbar->addSeparator();
        for (ZTPreferencePaneViewController *pane : section.panes()) {
            // The stack becomes the page's parent and with that its owner.
            m_stack->addWidget(pane);
            QAction *action = m_toolbar->addAction(pane->paneIcon(), pane->paneName());
            action->setObjectName(pane->paneIdentifier());
            action->setCheckable(true);
            m_paneActions->addAction(action);
            // A guarded pointer, as the page could be destroyed while its action still exists.
            QPointer<ZTPreferencePaneViewController> target(pane);
            connect(action, &QAction::triggered, this, [this, target] {
                if (target)
                    selectPane(target);
            });
        }
    }
    const QList<ZTPreferencePaneViewController *> all = panes();
    if (!all.isEmpty())
        selectPane(all.first());
}

QList<ZTPreferencePaneViewController *> ZTPreferencePanesWindowController::panes() const
{
    QList<ZTPreferencePaneViewController *> all;
    for (const ZTPreferencePanesSection &section : m_sections)
        all.append(section.panes());
    return all;
}

void ZTPreferencePanesWindowController::selectPane(ZTPreferencePaneViewController *pane)
{
    // A page that is not in the window gives -1 and is ignored.
    const qsizetype index = panes().indexOf(pane);
    if (index < 0)
        return;
    // Done before the test for the same page, so the toolbar agrees with the selection in either
    // case. setChecked() does not emit triggered(), so this does not lead back into selectPane().
    m_paneActions->actions().at(index)->setChecked(true);
    if (pane == m_selectedPane)
        return;
    // Has to come before m_selectedPane changes, since saveSelectedPane() works on that member.
    if (isVisible())
        saveSelectedPane();
    m_selectedPane = pane;
    m_stack->setCurrentWidget(pane);
    setWindowTitle(pane->paneName());
    // In a hidden window the load is left to showEvent().
    if (isVisible())
        pane->loadPreferences();
}

void ZTPreferencePanesWindowController::showWindow()
{
    // For a window already open, show() sends no new show event, so the page is not reloaded and
    // keeps what the user has typed.
    show();
    raise();
    activateWindow();
}

void ZTPreferencePanesWindowController::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A window coming back from the minimized state shows what it showed.
    if (!event->spontaneous() && m_selectedPane)
        m_selectedPane->loadPreferences();
}

void ZTPreferencePanesWindowController::hideEvent(QHideEvent *event)
{
    // A spontaneous hide comes from the window system, as when minimizing; the page stays loaded
    // and is not stored yet.
    if (!event->spontaneous())
        saveSelectedPane();
    QDialog::hideEvent(event);
}

void ZTPreferencePanesWindowController::saveSelectedPane()
{
    if (!m_selectedPane)
        return;
    m_selectedPane->savePreferences();
    tellValuesNotKept(*m_selectedPane);
}

void ZTPreferencePanesWindowController::tellValuesNotKept(ZTPreferencePaneViewController &pane)
{
    // A field that holds no accepted number stored nothing: the user hears of
    // it as the pane goes, rather than finding the old value later.
    const ZTVekAppDelegate *delegate = ZTVekAppDelegate::sharedDelegate();
    // A modal alert would hold up the quitting, so the message then goes to the log. Without a
    // delegate the program counts as not quitting.
    const bool quitting = delegate && delegate->isQuitting();
    for (ZTNumberTextField *field : pane.findChildren<ZTNumberTextField *>()) {
        // An empty field passes if it has an empty value set. Text such as "12x" reads as no
        // number and is reported as: The value "12x" was not kept.
        if (field->value())
            continue;
        const QString message =
            ZTLocalized(QStringLiteral("The value \"%@\" was not kept."), {field->text()});
        if (quitting) {
            ZT_LOG(message);
            continue;
        }
        ZTAlert alert;
        alert.setMessageText(message);
        alert.setInformativeText(field->hintLabel()->text());
        alert.addButton(ZTLocalized(QStringLiteral("OK")));
        alert.runModal();
    }
}
