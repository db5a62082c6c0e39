/*
 * Runs an alert whose pop-up offers projects. A chosen item comes back through performAction(),
 * which stores the project and rebuilds the menu around it while the alert is still open;
 * selectProject() then returns that choice if the first button ended the alert.
 */
#include "ZTProjectSelectionAlert.h"

#include "core/ZTMenuManager.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

namespace {
const QString kSelectProject = QStringLiteral("selectProject:");
}

// The deleter does nothing: menu items get a shared pointer to this alert without owning it, so
// the alert has to outlive their use of it.
ZTProjectSelectionAlert::ZTProjectSelectionAlert()
    : m_menuTarget(static_cast<ZTMenuItemTarget *>(this), [](ZTMenuItemTarget *) {})
{
}

ZTProjectSelectionAlert::~ZTProjectSelectionAlert() = default;

std::shared_ptr<ZTIntegrationProject> ZTProjectSelectionAlert::selectProject()
{
    m_popUp = std::make_shared<ZTAlertPopUp>(true);
    const auto reference =
        m_selectedProject ? m_selectedProject : ZTIntegrationCenter::shared().currentProject();
    m_popUp->setTitle(reference ? reference->shownName() : QString());
    m_popUp->setMenu(recreatedMenu());
    setAccessoryPopUp(m_popUp);
    const int response = runModal();
    setAccessoryPopUp(nullptr);
    m_popUp.reset();
    // Null also when the first button is pressed with nothing chosen: the current project only
    // supplies the title and is not returned.
    return response == firstButtonReturn ? m_selectedProject : nullptr;
}

std::shared_ptr<ZTMenu> ZTProjectSelectionAlert::recreatedMenu()
{
    auto menu = std::make_shared<ZTMenu>();
    const auto reference =
        m_selectedProject ? m_selectedProject : ZTIntegrationCenter::shared().currentProject();
    // The pull-down's title item. With nothing chosen and nothing current the
    // trees are offered all the same, so that something can be chosen.
    menu->addItem(std::make_shared<ZTMenuItem>(reference ? reference->shownName() : QString()));
    menu->addItems(ZTMenuManager::shared().projectChoiceMenuItems(m_menuTarget, reference));
    return menu;
}

bool ZTProjectSelectionAlert::respondsToAction(const QString &action) const
{
    return action == kSelectProject;
}

void ZTProjectSelectionAlert::performAction(const QString &action, ZTMenuItem &sender)
{
    if (action != kSelectProject)
        return;
    const auto *project = sender.representedObjectAs<std::shared_ptr<ZTIntegrationProject>>();
    // The item may carry no project pointer, or carry an empty one; both leave the earlier choice
    // standing.
    if (!project || !*project)
        return;
    m_selectedProject = *project;
    if (!m_popUp)
        return;
    m_popUp->setTitle(m_selectedProject->shownName());
    m_popUp->setMenu(recreatedMenu());
}
