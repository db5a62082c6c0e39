/*
 * Checks the Actions pop-up button: when its menu is rebuilt, what the menu offers after a run,
 * and whether its title has room. Posting a notification to the default center is enough to make
 * the button replace its menu model. The project test also works on the shared integration center,
 * heartbeat and clock, whose state outlives the button.
 */
#include "ui/ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "ui_elements/ZTActionPopUpButton.h"
#include "ui_elements/ZTFont.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {
namespace ZTActionPopUpButtonTestFile {

TEST(ZTActionPopUpButton, TheMenuIsRebuiltOnEveryChangeItShows)
{
    ZTActionPopUpButton button;
    EXPECT_TRUE(button.pullsDown());
    const QString names[] = {ZTIntegrationCenterCurrentProjectDidChangeNotification,
        ZTIntegrationProjectTimeDidChangeNotification, ZTIntegrationProjectTimeDidResetNotification,
        ZTHeartBeatStateDidChangeNotification};
    for (const QString &name : names) {
        // A rebuild shows as a different model object; the contents are not compared here.
        const auto before = button.menuModel();
        ZTNotificationCenter::defaultCenter().post(name);
        EXPECT_NE(button.menuModel(), before) << name.toStdString();
    }
    // Pressing lightens the plate, at the same alpha.
    EXPECT_EQ(ZTActionPopUpButton::plateColor(false), QColor::fromRgbF(0.7f, 0.7f, 0.7f, 0.1f));
    EXPECT_EQ(ZTActionPopUpButton::plateColor(true), QColor::fromRgbF(1, 1, 1, 0.1f));
}

// A project's first run: the menu rebuilt at the stop offers to post what it counted.
TEST(ZTActionPopUpButton, TheStopOfAFirstRunOffersToPostIt)
{
    // With the clock fixed, the 7 added below is exactly what the run counts. The reset at the end
    // keeps the fixed time from reaching other tests.
    ZTClock::setFixedTime(QDateTime(QDate(2026, 12, 15), QTime(9, 0)));
    const auto acme = ZTAddTestAccount(QStringLiteral("Acme"), {QStringLiteral("Design")});
    const auto design = ZTProjectAt(acme, QStringLiteral("Design"));
    // The run is counted for the current project, so it has to be chosen before the start.
    ZTIntegrationCenter::shared().setCurrentProject(design);
    ZTActionPopUpButton button;
    // Fetches the model at each call, because a rebuild replaces it and one kept from before the
    // run would be out of date.
    const auto postTime = [&button] {
        return button.menuModel()->itemWithTitle(QStringLiteral("Post Time...")) != nullptr;
    };
    EXPECT_FALSE(postTime());

    ZTHeartBeat &heartBeat = ZTHeartBeat::sharedHeartBeat();
    heartBeat.start();
    ZTClock::advance(7);
    // Stopping this way leaves the counted time on the project, so there is still something to
    // post.
    heartBeat.stopWithoutAutomaticPosting();
    EXPECT_EQ(design->time(), 7u);
    EXPECT_TRUE(postTime());
    ZTClock::reset();
}

TEST(ZTActionPopUpButton, TheTitleAndTheMarkerFitWhateverTextTheFormGave)
{
    ZTActionPopUpButton button;
    // The width measured below is that of "Actions...", not of this short text, so the size hint
    // must not shrink to fit the "A".
    button.setText(QStringLiteral("A"));
    const QFontMetricsF metrics(ZTFont::boldHelveticaFontOfSize(14));
    const qreal titleEnd = 11 + metrics.horizontalAdvance(QStringLiteral("Actions..."));
    // The marker starts 18 from the right edge; the title ends before it.
    EXPECT_LT(titleEnd, button.sizeHint().width() - 18);
    EXPECT_EQ(button.minimumSizeHint(), button.sizeHint());
}

} // namespace ZTActionPopUpButtonTestFile
} // namespace
