/*
 * Checks the debug log from the macros down to the file, along with the folders it and the
 * settings live in. The on/off switch is shared by the whole process and stored in the
 * preferences, so tests set it explicitly instead of relying on its state. A ZTTestHome comes
 * first in the tests that touch files, because the paths are derived from environment variables
 * that it points into its own folder. Results are mostly read back from the log file itself.
 */
#include "ztcore/ZTLog.h"
#include "ztcore/ZTLogText.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPreferences.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"

#include "support/ZTTestHome.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {
namespace ZTLogTestFile {

namespace {

// A log that can't be opened reads as empty, so a check that some text is absent also passes when
// no file was written.
QString logText()
{
    QFile file(ZTDebugLog::logFilePath());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

TEST(ZTLog, MessageIsNotBuiltWhileLoggingIsOff)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(false);
    int built = 0;
    // Counts its own calls, which shows whether the macro evaluates its argument. The final count
    // of one also proves that an enabled log evaluates it once, not twice.
    auto message = [&] {
        ++built;
        return QStringLiteral("expensive");
    };
    ZT_LOG(message());
    EXPECT_EQ(built, 0);
    ZTDebugLog::setEnabled(true);
    ZT_LOG(message());
    ZTDebugLog::setEnabled(false);
    EXPECT_EQ(built, 1);
}

TEST(ZTLog, LineNamesMethodFileAndLineInTheStateFolder)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(true);
    ZT_LOG(QStringLiteral("hello from the test"));
    ZTDebugLog::setEnabled(false);
    EXPECT_TRUE(ZTDebugLog::logFilePath().startsWith(home.path()));
    const QString text = logText();
    EXPECT_TRUE(text.contains(QStringLiteral("hello from the test")));
    EXPECT_TRUE(text.contains(QStringLiteral("ZTLogTest.cpp:")));
    // TestBody is the method googletest generates from the TEST macro, so it is the function the
    // log line has to name.
    EXPECT_TRUE(text.contains(QStringLiteral("TestBody")));
}

// A name of megabytes in a message makes a line of a few kilobytes that says
// it was cut, never half a character.
TEST(ZTLog, ALongMessageIsCutAndSaysSo)
{
    const qsizetype most = ZTDebugLog::maximumMessageLength;
    // Lies outside the basic plane and so takes two UTF-16 units, a surrogate pair, which a cut at
    // a fixed length could split.
    const QString clef = QStringLiteral("\U0001D11E");
    // The expected line is kept followed by cut, and cut is empty when nothing was removed. In the
    // last case the limit falls inside the pair, so the cut moves one unit back and the whole pair
    // goes: 2 units for the clef and 4 for "tail" make the 6 reported. Characters are counted in
    // UTF-16 units.
    const struct {
        const char *what;
        QString message;
        QString kept;
        QString cut;
    } cases[] = {
        {"short", QStringLiteral("short"), QStringLiteral("short"), QString()},
        {"at the limit", QString(most, u'a'), QString(most, u'a'), QString()},
        {"a name of megabytes", QString(most, u'a') + QString(3000000, u'b'), QString(most, u'a'),
            QStringLiteral("\u2026 [cut: 3000000 more characters]")},
        {"a pair at the cut", QString(most - 1, u'a') + clef + QStringLiteral("tail"),
            QString(most - 1, u'a'), QStringLiteral("\u2026 [cut: 6 more characters]")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ZTDebugLog::cutMessage(c.message), c.kept + c.cut);
        // Put together a piece at a time (a pair split between two pieces too),
        // the line reads the same, and no more of it is kept than it shows.
        for (const qsizetype piece : {qsizetype(999), most}) {
            ZTLogText text;
            // sliced() needs a range that lies inside the string, hence the shorter last piece.
            // With pieces of the full limit, the clef's first half ends one piece and its second
            // half begins the next.
            for (qsizetype at = 0; at < c.message.size(); at += piece)
                text << QStringView(c.message).sliced(at, qMin(piece, c.message.size() - at));
            // The total length is passed separately because the kept start no longer tells how
            // much was dropped.
            EXPECT_EQ(ZTDebugLog::cutMessage(text.start(), text.length()), c.kept + c.cut);
            EXPECT_LE(text.start().size(), most + 1);
        }
    }
    ZTTestHome home;
    ZTDebugLog::setEnabled(true);
    ZT_LOG(QString(most, u'a') + QString(3000000, u'b'));
    ZTDebugLog::setEnabled(false);
    // The size is in bytes: the kept letters take one byte each, which leaves as much again for
    // the rest of the line.
    EXPECT_LT(QFile(ZTDebugLog::logFilePath()).size(), 2 * most);
    EXPECT_TRUE(logText().contains(QStringLiteral("[cut: 3000000 more characters]")));
}

TEST(ZTLog, WarningsAreWrittenEvenWhenLoggingIsOff)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(false);
    ZT_LOG_WARNING(QStringLiteral("keychain unavailable"));
    EXPECT_TRUE(logText().contains(QStringLiteral("warning")));
}

TEST(ZTLog, LogFileIsRotatedWhenTooLarge)
{
    ZTTestHome home;
    const QString path = ZTDebugLog::logFilePath();
    {
        // The block closes the file, and so flushes it, before the warning below makes the log
        // look at its size.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(ZTDebugLog::maximumLogFileSize + 1, 'x'));
    }
    ZT_LOG_WARNING(QStringLiteral("after rotation"));
    // The old content moves as a whole to the ".1" file, and the new file holds little more than
    // the one warning.
    EXPECT_EQ(QFile(path + QStringLiteral(".1")).size(), ZTDebugLog::maximumLogFileSize + 1);
    EXPECT_LT(QFile(path).size(), 1024);
}

TEST(ZTLogDeathTest, FatalErrorStopsWithTheMessage)
{
    // This style starts the test program afresh for the dying child instead of only forking, so
    // threads left by earlier tests can't disturb it.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The expected text is a regular expression, so it stops before the parentheses, which would
    // have a special meaning there.
    EXPECT_DEATH(ZT_FATAL_ERROR(QStringLiteral("abstract operation postTime(for:)")),
        "abstract operation postTime");
}

TEST(ZTPaths, FollowTheXdgVariablesAndIgnoreRelativeOnes)
{
    ZTTestHome home;
    EXPECT_EQ(ZTPaths::applicationSupportDirectory(),
        home.filePath(QStringLiteral("XDG_DATA_HOME/com.quorvane.vek")));
    EXPECT_EQ(ZTPaths::userDefaultsFile(),
        home.filePath(QStringLiteral("XDG_CONFIG_HOME/com.quorvane.vek/com.quorvane.vek.plist")));
    EXPECT_EQ(
        ZTPaths::logDirectory(), home.filePath(QStringLiteral("XDG_STATE_HOME/com.quorvane.vek")));
    // Changed after the first calls on purpose: the path is worked out again from the environment,
    // and a relative value falls back to the default below the home folder.
    qputenv("XDG_DATA_HOME", "relative/path");
    EXPECT_TRUE(ZTPaths::applicationSupportDirectory().endsWith(
        QStringLiteral("/.local/share/com.quorvane.vek")));
}

TEST(ZTLog, TheSwitchIsKeptInThePreferencesAndAnnouncedWhenItChanges)
{
    ZTTestHome home;
    qunsetenv("VEK_DEBUG_LOG");
    const ZTPreferences::Key key(ZTDebugLog::enabledPreferenceKey);
    // Comes before the observer is added, so that the count starts at zero and the next call is a
    // real change.
    ZTDebugLog::setEnabled(false);
    int announced = 0;
    const ZTNotificationObserver observer = ZTNotificationCenter::defaultCenter().addObserver(
        ZTDebugLog::StatusDidChangeNotification, [&](const ZTNotification &) { ++announced; });

    ZTDebugLog::setEnabled(true);
    // Setting the same state again is not a change, so the count stays at one.
    ZTDebugLog::setEnabled(true);
    EXPECT_TRUE(ZTDebugLog::isEnabled());
    EXPECT_EQ(announced, 1);
    // The file is read directly below, so the pending value has to be written out first.
    ASSERT_TRUE(ZTUserDefaults::standard().synchronize());
    EXPECT_EQ(ZTPropertyList::read(ZTPaths::userDefaultsFile()).value.toMap().value(key.rawValue()),
        QVariant(true));

    ZTDebugLog::setEnabled(false);
    EXPECT_FALSE(ZTDebugLog::isEnabled());
    EXPECT_EQ(announced, 2);
    // The fallback is true, so false can only come from a stored value.
    EXPECT_FALSE(ZTPreferences::shared().boolean(key, true));
}

TEST(ZTLog, StartsAsTheUserLeftItOrOnWhenTheEnvironmentAsks)
{
    ZTTestHome home;
    const ZTPreferences::Key key(ZTDebugLog::enabledPreferenceKey);
    // No saved value means off. The environment can turn logging on over a saved "off", but
    // leaving the variable unset doesn't turn a saved "on" off.
    const struct {
        std::optional<bool> saved;
        bool environment;
        bool enabled;
    } cases[] = {
        {std::nullopt, false, false},
        {false, false, false},
        {true, false, true},
        {false, true, true},
        {std::nullopt, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message()
            << "saved " << (c.saved ? int(*c.saved) : -1) << ", environment " << c.environment);
        // The cases share one home, so a case without a saved value must clear what the case
        // before it stored; an invalid QVariant does that.
        if (c.saved)
            ZTPreferences::shared().setBoolean(*c.saved, key);
        else
            ZTPreferences::shared().setValue(QVariant(), key);
        if (c.environment)
            qputenv("VEK_DEBUG_LOG", "1");
        else
            qunsetenv("VEK_DEBUG_LOG");
        ZTDebugLog::restoreSavedStatus();
        EXPECT_EQ(ZTDebugLog::isEnabled(), c.enabled);
    }
    // The environment belongs to the process, so the variable would otherwise still be set for
    // later tests.
    qunsetenv("VEK_DEBUG_LOG");
}

TEST(ZTLog, StacktraceLinesCarryTheCallStackOnlyWhileLoggingIsOn)
{
    ZTTestHome home;
    ZTDebugLog::setEnabled(false);
    ZT_LOG_STACKTRACE(QStringLiteral("unseen trace"));
    EXPECT_FALSE(logText().contains(QStringLiteral("unseen trace")));

    ZTDebugLog::setEnabled(true);
    ZT_LOG_STACKTRACE(QStringLiteral("Ignoring an attempt to post time"));
    const QString text = logText();
    const qsizetype start = text.indexOf(QStringLiteral("Ignoring an attempt to post time"));
    // Guards the count below: with a start of -1 it would no longer be tied to the lines after the
    // message.
    ASSERT_GE(start, 0);
    // The message, then one indented line per frame of the caller's stack.
    EXPECT_GE(text.mid(start).count(QStringLiteral("\n    ")), 3);
    EXPECT_TRUE(text.contains(QStringLiteral("ZTLogTest.cpp:")));
}

} // namespace ZTLogTestFile
} // namespace
