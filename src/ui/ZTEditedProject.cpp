/*
 * Decides whether a project held by an open window is still part of a live tree, by climbing to
 * its root and then asking the integration that owns the root. A pointer to a parent proves
 * nothing alone, so each link is confirmed from the parent's side too.
 */
#include "ZTEditedProject.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTAlert.h"

bool ZTEditedProject::isAvailable(const std::shared_ptr<ZTIntegrationProject> &project)
{
    if (!project)
        return false;
    auto root = project;
    // For A > B > C, starting at C: B must list C, then A must list B, which leaves A as root. A
    // project without a parent skips the loop.
    while (const auto parent = root->parentProject()) {
        if (!parent->subprojects().contains(root))
            return false;
        root = parent;
    }
    const auto integration = root->integration();
    if (!integration || !integration->availableProjects().contains(root))
        return false;
    return integration == ZTIntegrationCenter::localIntegration()
        || ZTIntegrationCenter::shared().integrations().contains(integration);
}

bool ZTEditedProject::checkAvailable(const std::shared_ptr<ZTIntegrationProject> &project)
{
    if (isAvailable(project))
        return true;
    // A null project ends here too. The alert is modal, so the caller resumes only once it is
    // answered.
    ZTAlert alert;
    alert.setMessageText(ZTLocalized(QStringLiteral("The project is no longer available.")));
    alert.setInformativeText(ZTLocalized(
        QStringLiteral("It was removed while the window was open. No action will be performed.")));
    alert.addOKButton();
    alert.runModal();
    return false;
}
