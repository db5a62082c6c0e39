/*
 * Two actions that keep their own text or enabled state current. Each constructor connects the
 * click, observes the notification that can change what the action shows, and then calls the same
 * update method once by hand to set the initial state.
 */
#include "ZTTimerMenuItems.h"

#include "ZTMainThreadObserver.h"
#include "ZTVekAppDelegate.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

ZTToggleTimerMenuItem::ZTToggleTimerMenuItem(QObject *parent)
    : QAction(parent)
{
    // The state is asked for at the click, not taken from the text shown.
    connect(this, &QAction::triggered, this, [] {
        ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
        if (heartBeat.isBeating())
            heartBeat.stop();
        else
            heartBeat.start();
    });
    m_stateObserver = ZTMainThreadObserver::observe(
        this, ZTHeartBeatStateDidChangeNotification, [this] { heartBeatStateChanged(); });
    heartBeatStateChanged();
}

void ZTToggleTimerMenuItem::heartBeatStateChanged()
{
    setText(
        ZTLocalized(ZTHeartBeat::sharedHeartBeat().isBeating() ? QStringLiteral("Stop Timer")
                                                               : QStringLiteral("Start Timer")));
}

ZTPostTimeMenuItem::ZTPostTimeMenuItem(QObject *parent)
    : QAction(parent)
{
    connect(this, &QAction::triggered, this, [] {
        if (ZTVekAppDelegate *delegate = ZTVekAppDelegate::sharedDelegate())
            delegate->postTime();
    });
    m_projectObserver =
        ZTMainThreadObserver::observe(this, ZTIntegrationCenterCurrentProjectDidChangeNotification,
            [this] { currentProjectChanged(); });
    // The notification reports only later changes, so the project already current has to be
    // evaluated here.
    currentProjectChanged();
}

void ZTPostTimeMenuItem::currentProjectChanged()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    const auto integration = project ? project->integration() : nullptr;
    // Disabled without a project, for a project without an integration, and for one whose
    // integration is a ZTVekIntegration.
    setEnabled(integration && !std::dynamic_pointer_cast<ZTVekIntegration>(integration));
}
