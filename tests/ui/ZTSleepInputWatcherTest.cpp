#include "ui/ZTSleepInputWatcher.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTSystemSleep.h"

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTSleepInputWatcherTestFile {

// A key pressed or a click in one of the program's windows, some seconds after the
// announcement of sleep with no wake since, ends the sleep before the input acts.
TEST(ZTSleepInputWatcher, TheUsersInputEndsASleepWhoseWakeWasLost)
{
    struct Row {
        const char *what;
        double after;
        bool click;
        bool asleep;
    };
    const Row rows[] = {
        {"a key as the machine goes down", 1, false, true},
        {"a key after an hour", 3600, false, false},
        {"a click after half a minute", 30, true, false},
    };
    ZTClock::setFixedTime(QDateTime::currentDateTime());
    ZTSleepInputWatcher watcher;
    QLineEdit field;
    field.show();
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        bool asleepAsTheKeyActs = false;
        const auto connection = QObject::connect(&field, &QLineEdit::textEdited,
            [&] { asleepAsTheKeyActs = ZTSystemSleep::isAsleep(); });
        ZTSystemSleep::setAsleep(true);
        ZTClock::advance(row.after);
        if (row.click)
            QTest::mouseClick(&field, Qt::LeftButton);
        else
            QTest::keyClick(&field, Qt::Key_A);
        EXPECT_EQ(ZTSystemSleep::isAsleep(), row.asleep);
        if (!row.click) {
            EXPECT_EQ(asleepAsTheKeyActs, row.asleep);
        }
        QObject::disconnect(connection);
        ZTSystemSleep::setAsleep(false);
    }
    ZTClock::reset();
}

} // namespace ZTSleepInputWatcherTestFile
} // namespace
