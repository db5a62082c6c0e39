/*
 * Checks two menu items that keep themselves up to date: one starts and stops the timer and is
 * worded after its state, the other posts the current project's time and is enabled after the kind
 * of project. Each item is made once and then read again after changes to the shared heart beat or
 * integration center, so it must follow them without being rebuilt.
 */
#include "ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTTimerMenuItems.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"

#include "ztcore/ZTPreferences.h"

#include <QLineEdit>

#include <gtest/gtest.h>

namespace {
namespace ZTTimerMenuItemsTestFile {

TEST(ZTToggleTimerMenuItem, ReadsAfterTheTimerWhereverItWasStarted)
{
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    // Started before the item exists, so the item has to read the timer's state when it is made
    // and not just wait for a change.
    heartBeat.start();
    ZTToggleTimerMenuItem item;
    EXPECT_EQ(item.text(), QStringLiteral("Stop Timer"));
    heartBeat.stop();
    EXPECT_EQ(item.text(), QStringLiteral("Start Timer"));

    item.trigger();
    EXPECT_TRUE(heartBeat.isBeating());
    EXPECT_EQ(item.text(), QStringLiteral("Stop Timer"));
    item.trigger();
    EXPECT_FALSE(heartBeat.isBeating());
    EXPECT_EQ(item.text(), QStringLiteral("Start Timer"));
}

TEST(ZTPostTimeMenuItem, IsEnabledOnlyForAProjectOfAnAccount)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    // No scripted answers stand ready in this test, so both preferences are set to let the post go
    // through without a question.
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontShowPostingConfirmation());
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    const auto account = ZTAddTestAccount(QStringLiteral("JIRA"), {QStringLiteral("Website")});
    const auto website = ZTProjectAt(account, QStringLiteral("Website"));
    const auto admin = ZTAddLocalProject(QStringLiteral("Admin"));

    ZTPostTimeMenuItem item;
    EXPECT_FALSE(item.isEnabled()) << "no current project";
    center.setCurrentProject(admin);
    EXPECT_FALSE(item.isEnabled()) << "a local project";
    center.setCurrentProject(website);
    EXPECT_TRUE(item.isEnabled()) << "no time yet, still enabled";

    website->setTime(90);
    window.currentTaskNameField()->setText(QStringLiteral("Design"));
    item.trigger();
    // The record of the post carries the project's 90 s and the text of the window's task field.
    EXPECT_EQ(account->posted, QStringList {QStringLiteral("1 90 Design")});

    // The project is still the current one at this point; losing its account is enough to disable
    // the item.
    center.removeIntegration(account);
    EXPECT_FALSE(item.isEnabled()) << "the account is gone";
}

} // namespace ZTTimerMenuItemsTestFile
} // namespace
