#include "ZTActionCenter.h"

#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTNotificationLabel.h"
#include "ztcore/ZTSystemNotificationCenter.h"

#include <QCoreApplication>

ZTActionCenter &ZTActionCenter::shared()
{
    static ZTActionCenter center;
    return center;
}

void ZTActionCenter::showSystemNotification(const std::shared_ptr<ZTIntegrationProject> &project)
{
    if (!QCoreApplication::instance() || !project)
        return;
    ZTNotificationLabel label;
    label.text = project->fullProjectPath();
    label.isBold = true;
    label.pointSize = 24;
    ZTSystemNotificationCenter::shared().showCustomNotification(label);
}
