/*
 * Checks typed reading and writing of preferences on top of a user-defaults store. The fixture
 * gives each test its own store in a file of a temporary home, with timed writes out of the way,
 * so what reaches the disk is decided by the test. Values go in through the typed setters or
 * setValue() and are read back through the typed readers, straight from the store, or from the
 * file. Readers that cannot use a value fall back and log it, which two tests follow in the log
 * file. The last test leaves the fixture and uses the shared preferences with the standard
 * defaults.
 */
#include "ztcore/ZTPreferences.h"
#include "ztcore/ZTPaths.h"
#include "ztcore/ZTPropertyList.h"
#include "ztcore/ZTUserDefaults.h"

#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>

namespace {
namespace ZTPreferencesTestFile {

namespace {

// Long enough that no timed write falls inside a test; the batch test relies on this when it
// expects the file to be absent halfway.
constexpr double kNoTimedWrite = 3600.0;
const ZTPreferences::Key kKey(QStringLiteral("QVSomePreference"));

class ZTPreferencesTest : public ::testing::Test {
protected:
    QString path() const { return m_home.filePath(QStringLiteral("prefs.plist")); }

    // The order of these members matters: path() reads m_home while m_defaults is being
    // constructed, and m_preferences is built on m_defaults. They are destroyed in the opposite
    // order.
    ZTTestHome m_home;
    ZTUserDefaults m_defaults {path(), kNoTimedWrite};
    ZTPreferences m_preferences {m_defaults};
};

// Fixes the type as qint64; a plain literal would make a QVariant holding an int.
QVariant integer(qint64 value)
{
    return QVariant::fromValue(value);
}

} // namespace

TEST_F(ZTPreferencesTest, UnsetKeysGiveFalseZeroOrTheCallersDefault)
{
    EXPECT_FALSE(m_preferences.boolean(kKey));
    EXPECT_TRUE(m_preferences.boolean(kKey, true));
    EXPECT_EQ(m_preferences.integer(kKey), 0);
    EXPECT_EQ(m_preferences.integer(kKey, 3600), 3600);
    EXPECT_FALSE(m_preferences.value(kKey).isValid());
    // These two readers take no default. They return nullopt instead, so a caller can tell an
    // unset key from a stored zero or an empty text.
    EXPECT_EQ(m_preferences.real(kKey), std::nullopt);
    EXPECT_EQ(m_preferences.string(kKey), std::nullopt);
}

// How a stored value reads through each typed reader: the framework's truth
// rules of ZTDictionary. Nothing in a column means the reader gives the
// caller's default: dates, data, arrays and dictionaries have no typed reading.
TEST_F(ZTPreferencesTest, TypedReadsConvertWhatIsStored)
{
    // An empty optional stands for a reading that does not exist, as opposed to one that gives
    // false, zero or an empty text.
    struct Case {
        const char *name;
        QVariant stored;
        std::optional<bool> boolean;
        std::optional<qint64> integer;
        std::optional<double> real;
        std::optional<QString> string;
    };
    // The integer reader stops at this bound instead of wrapping: both the largest unsigned value
    // and 1e30 read as it, while the real reader still gives their size.
    constexpr qint64 largest = std::numeric_limits<qint64>::max();
    // Texts are read by their leading number: " -7 " gives -7, and "2,5" stops at the comma and
    // gives 2. Truth follows other rules, so "YES" is true as a boolean but 0 as an integer, and
    // "maybe" is false. Reals lose their fraction towards zero, so -2.9 gives -2.
    const Case cases[] = {
        {"true", true, true, 1, 1.0, QStringLiteral("true")},
        {"false", false, false, 0, 0.0, QStringLiteral("false")},
        {"integer 1", integer(1), true, 1, 1.0, QStringLiteral("1")},
        {"integer 0", integer(0), false, 0, 0.0, QStringLiteral("0")},
        {"integer -3", integer(-3), true, -3, -3.0, QStringLiteral("-3")},
        {"largest unsigned", QVariant::fromValue(std::numeric_limits<quint64>::max()), true,
            largest, 18446744073709551615.0, QStringLiteral("18446744073709551615")},
        {"real 2.9", 2.9, true, 2, 2.9, QStringLiteral("2.9")},
        {"real -2.9", -2.9, true, -2, -2.9, QStringLiteral("-2.9")},
        {"real 0.0", 0.0, false, 0, 0.0, QStringLiteral("0")},
        {"real 1e30", 1e30, true, largest, 1e30, QStringLiteral("1e+30")},
        {"string 12", QStringLiteral("12"), true, 12, 12.0, QStringLiteral("12")},
        {"string  -7 ", QStringLiteral(" -7 "), true, -7, -7.0, QStringLiteral(" -7 ")},
        {"string 0", QStringLiteral("0"), false, 0, 0.0, QStringLiteral("0")},
        {"string 2.5", QStringLiteral("2.5"), true, 2, 2.5, QStringLiteral("2.5")},
        {"string 2,5", QStringLiteral("2,5"), true, 2, 2.0, QStringLiteral("2,5")},
        {"string YES", QStringLiteral("YES"), true, 0, 0.0, QStringLiteral("YES")},
        {"string true", QStringLiteral("true"), true, 0, 0.0, QStringLiteral("true")},
        {"string No", QStringLiteral("No"), false, 0, 0.0, QStringLiteral("No")},
        {"string other", QStringLiteral("maybe"), false, 0, 0.0, QStringLiteral("maybe")},
        {"empty string", QString(), false, 0, 0.0, QString()},
        {"date", QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC), {}, {}, {}, {}},
        {"data", QByteArray("1"), {}, {}, {}, {}},
        {"array", QVariantList {true}, {}, {}, {}, {}},
        {"dictionary", QVariantMap {{QStringLiteral("a"), true}}, {}, {}, {}, {}},
    };
    // The rows share one key, so each row also replaces a value of another type left by the row
    // before.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(m_preferences.setValue(c.stored, kKey));
        // Both defaults, so that a read that falls back shows itself.
        EXPECT_EQ(m_preferences.boolean(kKey, false), c.boolean.value_or(false));
        EXPECT_EQ(m_preferences.boolean(kKey, true), c.boolean.value_or(true));
        // For the stored date the two reads give 0 and 99, the caller's defaults; for "maybe" both
        // give 0, because an unusable text still has a reading.
        EXPECT_EQ(m_preferences.integer(kKey, 0), c.integer.value_or(0));
        EXPECT_EQ(m_preferences.integer(kKey, 99), c.integer.value_or(99));
        EXPECT_EQ(m_preferences.real(kKey), c.real);
        EXPECT_EQ(m_preferences.string(kKey), c.string);
    }
}

// A value no typed read can use falls back to the default with a log line
// naming the key and the type, never the value, once however often it is read.
TEST_F(ZTPreferencesTest, AValueNoTypedReadCanUseIsLoggedOnce)
{
    // Each row has its own key, because the log keeps growing over the rows and the lines are
    // counted by key.
    const struct {
        const char *key;
        QVariant stored;
        const char *type;
    } cases[] = {
        {"QVDatePreference", QDateTime(QDate(2024, 5, 1), QTime(9, 0), Qt::UTC), "QDateTime"},
        {"QVDataPreference", QByteArray("value-of-data"), "QByteArray"},
        {"QVArrayPreference", QVariantList {QStringLiteral("value-in-array")}, "QVariantList"},
        {"QVDictionaryPreference",
            QVariantMap {{QStringLiteral("a"), QStringLiteral("value-in-dictionary")}},
            "QVariantMap"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const ZTPreferences::Key key {QLatin1String(c.key)};
        ASSERT_TRUE(m_preferences.setValue(c.stored, key));
        // The default is true here since a false result could also come from a conversion.
        EXPECT_TRUE(m_preferences.boolean(key, true));
        EXPECT_EQ(m_preferences.integer(key, 7), 7);
        EXPECT_FALSE(m_preferences.real(key));
        EXPECT_FALSE(m_preferences.string(key));
        // Read after all four typed readers were tried, so the single line counted below is shared
        // by them and not one for each reader.
        const QString log = ZTLogFileText();
        // With its quotation marks the key cannot match inside a longer name.
        const QString quoted = u'"' + QLatin1String(c.key) + u'"';
        EXPECT_EQ(log.count(quoted), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String(c.type)));
        // The stored texts and bytes of the rows begin with this marker, so one search finds a
        // leak from the data, the array or the dictionary.
        EXPECT_FALSE(log.contains(QStringLiteral("value-"))) << "no stored value in the log";
    }
}

// A text read as a whole number that holds none ("IdleTime" as "seventeen")
// reads as the rules say, with a line in the log, once; a text with a number
// is read without one.
TEST_F(ZTPreferencesTest, ATextReadAsANumberThatHoldsNoneIsLoggedOnce)
{
    // A sign without a digit, " -", counts as holding no number, while "-4 minutes" has the
    // leading number -4 and is read without a line.
    const struct {
        const char *key;
        QString stored;
        qint64 read;
        bool logged;
    } cases[] = {
        {"IdleTime", QStringLiteral("seventeen"), 0, true},
        {"QVEmptyPreference", QString(), 0, true},
        {"QVSignPreference", QStringLiteral(" -"), 0, true},
        {"QVNumberPreference", QStringLiteral(" 17 "), 17, false},
        {"QVSignedPreference", QStringLiteral("-4 minutes"), -4, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        const ZTPreferences::Key key {QLatin1String(c.key)};
        ASSERT_TRUE(m_preferences.setValue(c.stored, key));
        // Reads twice with a default of 300: a text without a number gives 0, not the default, and
        // the second read must not add a second line.
        EXPECT_EQ(m_preferences.integer(key, 300), c.read);
        EXPECT_EQ(m_preferences.integer(key, 300), c.read);
        const QString quoted = u'"' + QLatin1String(c.key) + u'"';
        EXPECT_EQ(ZTLogFileText().count(quoted), c.logged ? 1 : 0) << ZTLogFileText().toStdString();
    }
}

TEST_F(ZTPreferencesTest, TypedSettersStoreTypedValues)
{
    const ZTPreferences::Key flag(QStringLiteral("QVResetTimerUponPosting"));
    const ZTPreferences::Key period(QStringLiteral("QVIntegrationCenterSyncPeriod"));
    const ZTPreferences::Key price(QStringLiteral("ZTHourPrice"));
    m_preferences.setBoolean(true, flag);
    m_preferences.setInteger(7200, period);
    EXPECT_TRUE(m_preferences.setValue(85.5, price));

    // Reads the store itself under the key's raw string, so a setter and a getter that agree on a
    // wrong key or value would still be noticed.
    EXPECT_EQ(m_defaults.value(flag.rawValue()), true);
    EXPECT_EQ(m_defaults.value(period.rawValue()), integer(7200));
    EXPECT_TRUE(m_preferences.boolean(flag));
    EXPECT_EQ(m_preferences.integer(period), 7200);
    EXPECT_EQ(m_preferences.real(price), 85.5);
    EXPECT_EQ(m_preferences.value(price), 85.5);

    // Storing an invalid QVariant succeeds and unsets the key.
    EXPECT_TRUE(m_preferences.setValue(QVariant(), price));
    EXPECT_FALSE(m_preferences.value(price).isValid());
}

// Equality is that of the strings, with upper and lower case kept apart. Two keys made separately
// from the same text reach the same stored value.
TEST_F(ZTPreferencesTest, KeysAreEqualByTheirStoredString)
{
    EXPECT_EQ(ZTPreferences::Key(QStringLiteral("IdleTime")),
        ZTPreferences::Key(QStringLiteral("IdleTime")));
    EXPECT_FALSE(ZTPreferences::Key(QStringLiteral("IdleTime"))
        == ZTPreferences::Key(QStringLiteral("idletime")));
    m_preferences.setInteger(5, ZTPreferences::Key(QStringLiteral("IdleTime")));
    EXPECT_EQ(m_preferences.integer(ZTPreferences::Key(QStringLiteral("IdleTime"))), 5);
}

// A batch reaches the file once, at its end, also when it throws.
TEST_F(ZTPreferencesTest, PerformAndSynchronizeWritesTheBatchAtItsEnd)
{
    const ZTPreferences::Key visible(QStringLiteral("ZTMainWindowIsVisible"));
    const ZTPreferences::Key idle(QStringLiteral("IdleTime"));
    // The setters inside the batch change just the store in memory; the file check within it would
    // fail if one of them wrote at once.
    const bool written = m_preferences.performAndSynchronize([&] {
        m_preferences.setBoolean(true, visible);
        m_preferences.setInteger(120, idle);
        EXPECT_FALSE(QFileInfo::exists(path()));
    });
    EXPECT_TRUE(written);
    // Parsed afresh from the file, since the store would return the values even if nothing had
    // been written.
    QVariantMap onDisk = ZTPropertyList::read(path()).value.toMap();
    EXPECT_EQ(onDisk.value(visible.rawValue()), true);
    EXPECT_EQ(onDisk.value(idle.rawValue()), integer(120));

    // The batch turns the flag from true to false before it throws. Finding false in the file
    // afterwards shows that the change was written, and EXPECT_THROW that the exception still
    // reached the caller.
    EXPECT_THROW(m_preferences.performAndSynchronize([&] {
        m_preferences.setBoolean(false, visible);
        throw std::runtime_error("window gone");
    }),
        std::runtime_error);
    onDisk = ZTPropertyList::read(path()).value.toMap();
    EXPECT_EQ(onDisk.value(visible.rawValue()), false);
}

// A plain TEST without the fixture, because the shared object works on the process-wide defaults
// and their usual file.
TEST(ZTPreferences, SharedPreferencesUseTheStandardUserDefaults)
{
    const ZTPreferences::Key key(QStringLiteral("QVDontDrawSeconds"));
    ZTPreferences::shared().setBoolean(true, key);
    EXPECT_EQ(ZTUserDefaults::standard().value(key.rawValue()), true);
    // The empty batch still writes: the value was set before it began, and the file is read right
    // after.
    EXPECT_TRUE(ZTPreferences::shared().performAndSynchronize([] {}));
    EXPECT_EQ(ZTPropertyList::read(ZTPaths::userDefaultsFile()).value.toMap().value(key.rawValue()),
        true);
}

} // namespace ZTPreferencesTestFile
} // namespace
