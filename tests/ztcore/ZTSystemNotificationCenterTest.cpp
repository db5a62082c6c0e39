/*
 * Sends notifications through the shared ZTSystemNotificationCenter, from the calling thread and
 * from a background block, and reads back what a recording backend received. A second test takes
 * the backend away and posts again.
 */
#include "ztcore/ZTSystemNotificationCenter.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "ztcore/ZTBlocks.h"
#include "ztcore/ZTNotificationLabel.h"
#include "ztcore/ZTSystemNotification.h"

#include <gtest/gtest.h>

namespace {
namespace ZTSystemNotificationCenterTestFile {

TEST(ZTSystemNotificationCenter, HandsNotificationsToTheBackendFromAnyThread)
{
    const auto backend = ZTRecordingNotificationBackend::install();
    auto &center = ZTSystemNotificationCenter::shared();
    center.showNotification(ZTSystemNotification(QStringLiteral("Posted successfully")));
    ZTPerformBlockAsync([&] {
        center.showCustomNotification({QStringLiteral("JIRA ➔ Website"), true, 24});
    });
    // The custom notification is handed over on another thread; without this wait the checks below
    // could run before it arrives.
    ZTWaitForBackgroundBlocks();

    EXPECT_EQ(backend->messages(), QStringList {QStringLiteral("Posted successfully")});
    ASSERT_EQ(backend->customNotifications().size(), 1);
    const ZTNotificationLabel label = backend->customNotifications().first();
    EXPECT_EQ(label.text, QStringLiteral("JIRA ➔ Website"));
    EXPECT_TRUE(label.isBold);
    EXPECT_EQ(label.pointSize, 24);
}

// The center is shared by the process, so the backend is cleared explicitly and not assumed
// absent. Both kinds of notification must then return without a backend to receive them.
TEST(ZTSystemNotificationCenter, WithoutABackendNotificationsAreDropped)
{
    auto &center = ZTSystemNotificationCenter::shared();
    center.setBackend(nullptr);
    center.showNotification(ZTSystemNotification(QStringLiteral("Posted successfully")));
    center.showCustomNotification({QStringLiteral("Website")});
    EXPECT_EQ(center.backend(), nullptr);
}

} // namespace ZTSystemNotificationCenterTestFile
} // namespace
