/*
 * Shows the forms for adding an account, editing one and managing projects in a single reused
 * popover. Each opener builds a new controller, sets the popover's behavior and anchor, hands it
 * the content, loads that content and then shows it. Because the popover is shared, every opener
 * has to set what an earlier one may have left, and none replaces content that is still visible.
 */
#include "ZTIntegrationPopovers.h"

#include "ZTIntegrationEditViewController.h"
#include "ZTVekProjectManagementViewController.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTPopover.h"

ZTIntegrationPopovers::ZTIntegrationPopovers(QObject *parent)
    : QObject(parent)
    , m_popover(new ZTPopover)
{
    m_popover->setObjectName(QStringLiteral("integrationPopover"));
}

ZTIntegrationPopovers::~ZTIntegrationPopovers()
{
    // Created without a parent, so no parent deletes it.
    delete m_popover.data();
}

bool ZTIntegrationPopovers::isShown() const
{
    return m_popover && m_popover->isVisible();
}

void ZTIntegrationPopovers::showContent(QWidget *content, QWidget *anchor, ZTPopover::Edge edge)
{
    m_popover->setContentViewController(content);
    m_popover->showRelativeToWidget(anchor, edge);
}

void ZTIntegrationPopovers::addIntegration(QWidget *anchor)
{
    // A second call while anything is shown only closes it, so the same button opens and closes.
    if (m_popover->isVisible()) {
        m_popover->hide();
        return;
    }
    ZTIntegrationPtr placeholder;
    const auto classes = ZTIntegrationCenter::shared().availableIntegrationClasses();
    if (!classes.isEmpty())
        placeholder = ZTIntegration::newIntegrationOfClass(classes.first().storedName);
    // The form needs an account to start from, here one of the first available class. With no
    // class, or none that can be created, nothing opens.
    if (!placeholder)
        return;
    auto *controller = new ZTIntegrationSetupViewController(placeholder, m_popover);
    m_popover->setBehavior(ZTPopover::Behavior::applicationDefined);
    // The + button closes what it opened.
    m_popover->setAnchor(anchor);
    m_popover->setContentViewController(controller);
    controller->popoverWillShow();
    showContent(controller, anchor);
}

bool ZTIntegrationPopovers::editIntegration(const ZTIntegrationPtr &integration, QWidget *anchor)
{
    // False tells the caller that nothing was opened; the content already on screen stays.
    if (m_popover->isVisible())
        return false;
    auto *controller = new ZTIntegrationEditViewController(integration, m_popover);
    m_popover->setBehavior(ZTPopover::Behavior::transient);
    // Clears the anchor that addIntegration() may have left on the shared popover.
    m_popover->setAnchor(nullptr);
    m_popover->setContentViewController(controller);
    // Has to run before the form can be edited: it installs the fields and records the values that
    // Escape puts back.
    controller->popoverWillShow();
    // Beside the project pop-up, so the account's projects stay in sight.
    showContent(controller, anchor, ZTPopover::Edge::right);
    return true;
}

void ZTIntegrationPopovers::giveUpForQuit()
{
    // Cancelled and not hidden, since hiding is how the edit form's save() closes to keep its
    // edits.
    if (m_popover)
        m_popover->cancel();
}

bool ZTIntegrationPopovers::manageVekProjects(QWidget *anchor)
{
    if (m_popover->isVisible())
        return false;
    auto *controller = new ZTVekProjectManagementViewController;
    // Clears the close check, so that one left by earlier content does not decide for this one.
    m_popover->setShouldClose({});
    m_popover->setBehavior(ZTPopover::Behavior::transient);
    m_popover->setAnchor(nullptr);
    m_popover->setContentViewController(controller);
    // Loaded before it is shown, so the popover opens with its data in place.
    controller->reloadData();
    showContent(controller, anchor);
    return true;
}
