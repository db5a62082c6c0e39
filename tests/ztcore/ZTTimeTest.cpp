/*
 * Checks the time helpers of ZTTime: durations as text, rounding to a base, raw values of rounding
 * directions and questions about the local day. The first tests are pure arithmetic, while the
 * date tests depend on a set time zone and, for today and future, on a fixed ZTClock.
 */
#include "ztcore/ZTTime.h"

#include "ztcore/ZTClock.h"

#include "support/ZTTestPrinters.h"
#include "support/ZTTestTimeZone.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {
namespace ZTTimeTestFile {

namespace {

// Hours grow past two digits and are not wrapped. The largest quint64, 18446744073709551615, is
// 5124095576030431 hours and 15 seconds. The optional flag leaves out the hours when they are
// zero, so 3599 becomes 59:59 but 3600 stays 01:00:00.
TEST(ZTTime, TimeStrings)
{
    struct Case {
        quint64 seconds;
        const char *full;
        const char *skippingZeroHours;
    };
    const Case cases[] = {
        {0, "00:00:00", "00:00"},
        {59, "00:00:59", "00:59"},
        {307, "00:05:07", "05:07"},
        {3599, "00:59:59", "59:59"},
        {3600, "01:00:00", "01:00:00"},
        {5400, "01:30:00", "01:30:00"},
        {86399, "23:59:59", "23:59:59"},
        {86400, "24:00:00", "24:00:00"}, // never wrapped into days
        {359999, "99:59:59", "99:59:59"},
        {360000, "100:00:00", "100:00:00"},
        {std::numeric_limits<quint64>::max(), "5124095576030431:00:15", "5124095576030431:00:15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.full);
        EXPECT_EQ(ZTTime::timeString(c.seconds), QLatin1String(c.full));
        EXPECT_EQ(ZTTime::timeString(c.seconds, true), QLatin1String(c.skippingZeroHours));
    }
}

// Converting a double outside the integer's range is undefined in C++, so the limits have to be
// applied before the conversion: negative numbers and NaN become 0, and 1e30 becomes the largest
// quint64.
TEST(ZTTime, TimeStringsFromOtherNumbers)
{
    struct Case {
        double seconds;
        const char *text;
    };
    const Case cases[] = {
        {5400.0, "01:30:00"},
        {59.999, "00:00:59"}, // fractions are dropped
        {-1.0, "00:00:00"},
        {std::numeric_limits<double>::quiet_NaN(), "00:00:00"},
        {1e30, "5124095576030431:00:15"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(ZTTime::timeString(c.seconds), QLatin1String(c.text));
    }
    // Integer arguments of other types are accepted too. A negative one must become 0 and not wrap
    // round to a huge unsigned number.
    EXPECT_EQ(ZTTime::timeString(5400), u"01:30:00");
    EXPECT_EQ(ZTTime::timeString(qint64(-5)), u"00:00:00");
    EXPECT_EQ(ZTTime::timeString(307u, true), u"05:07");
}

// Raw values are plain integers that may match no direction; those yield std::nullopt and not a
// default.
TEST(ZTTime, RoundingDirectionsFromRawValues)
{
    EXPECT_EQ(ZTTimeRoundingDirectionFromRawValue(0), ZTTimeRoundingDirection::nearest);
    EXPECT_EQ(ZTTimeRoundingDirectionFromRawValue(1), ZTTimeRoundingDirection::up);
    EXPECT_EQ(ZTTimeRoundingDirectionFromRawValue(2), ZTTimeRoundingDirection::down);
    EXPECT_EQ(ZTTimeRoundingDirectionFromRawValue(3), std::nullopt);
    EXPECT_EQ(ZTTimeRoundingDirectionFromRawValue(-1), std::nullopt);
    EXPECT_EQ(ZTTimeInterval::minute, 60.0);
    EXPECT_EQ(ZTTimeInterval::hour, 3600.0);
    EXPECT_EQ(ZTTimeInterval::day, 86400.0);
}

// Down and up give the multiples of the base on either side, and nearest picks the closer one,
// going up from the middle. For 5401 by 360, 15 * 360 = 5400 lies below and 5760 above; 5401 is 1
// away from the lower, so nearest gives 5400.
TEST(ZTTime, Rounding)
{
    struct Case {
        double time;
        double base;
        double nearest;
        double up;
        double down;
    };
    const Case cases[] = {
        {0, 900, 0, 0, 0},
        {900, 900, 900, 900, 900}, // exact multiples stay
        {1, 900, 0, 900, 0},
        {449, 900, 0, 900, 0},
        {450, 900, 900, 900, 0}, // half-way goes up
        {451, 900, 900, 900, 0},
        {5400, 360, 5400, 5400, 5400},
        {5401, 360, 5400, 5760, 5400},
        {3599, 3600, 3600, 3600, 0},
        {90.5, 60, 120, 120, 60},
        {29.9, 60, 0, 60, 0},
        // Huge values stay multiples of the base.
        {18446744073709551615.0, 60, 18446744073709551600.0, 18446744073709551660.0,
            18446744073709551600.0},
        {1e300, 3600, 1e300 - std::fmod(1e300, 3600), 1e300 - std::fmod(1e300, 3600) + 3600,
            1e300 - std::fmod(1e300, 3600)},
        // A base that is no length leaves the time alone rather than dividing by zero.
        {1234, 0, 1234, 1234, 1234},
        {1234, -60, 1234, 1234, 1234},
        {1234, std::numeric_limits<double>::quiet_NaN(), 1234, 1234, 1234},
        {1234, std::numeric_limits<double>::infinity(), 1234, 1234, 1234},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " by " << c.base);
        // Exact comparison also works for the huge rows. Near 2^64 neighbouring doubles lie
        // thousands apart, so the literals ending in 600, 615 and 660 are the same double.
        EXPECT_EQ(ZTTime::round(c.time, ZTTimeRoundingDirection::nearest, c.base), c.nearest);
        EXPECT_EQ(ZTTime::round(c.time, ZTTimeRoundingDirection::up, c.base), c.up);
        EXPECT_EQ(ZTTime::round(c.time, ZTTimeRoundingDirection::down, c.base), c.down);
    }
    // A time that is not finite comes back as it is. NaN differs even from itself, hence the check
    // with isnan.
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ZTTime::round(infinity, ZTTimeRoundingDirection::up, 60), infinity);
    EXPECT_TRUE(std::isnan(ZTTime::round(std::nan(""), ZTTimeRoundingDirection::up, 60)));
}

// Googletest builds a new fixture for each test, so the zone is in place before the body creates
// its local times. The clock is reset because a test here fixes it.
class ZTTimeDates : public testing::Test {
protected:
    void TearDown() override { ZTClock::reset(); }
    ZTTestTimeZone m_zone {"America/Sao_Paulo"};
};

// In 2018 São Paulo went to summer time at midnight on 4 November: that day began at
// 01:00.
TEST_F(ZTTimeDates, StartOfDayFollowsTheLocalDayAcrossDaylightSaving)
{
    struct Case {
        QDateTime moment;
        QDateTime start;
    };
    // Midnight did not exist on the 4th, so the start of that day is 01:00, and a moment exactly
    // at 01:00 is its own start.
    const Case cases[] = {
        {QDateTime(QDate(2018, 11, 3), QTime(15, 0)), QDateTime(QDate(2018, 11, 3), QTime(0, 0))},
        {QDateTime(QDate(2018, 11, 4), QTime(15, 0)), QDateTime(QDate(2018, 11, 4), QTime(1, 0))},
        {QDateTime(QDate(2018, 11, 4), QTime(1, 0)), QDateTime(QDate(2018, 11, 4), QTime(1, 0))},
        // 01:30 UTC on the 4th is still the 3rd in São Paulo.
        {QDateTime(QDate(2018, 11, 4), QTime(1, 30), Qt::UTC),
            QDateTime(QDate(2018, 11, 3), QTime(0, 0))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.moment.toString(Qt::ISODate).toStdString());
        EXPECT_EQ(ZTTime::startOfDay(c.moment), c.start);
    }
    // From the start of the 5th back to the start of the 4th is 23 hours and not 24, since the
    // clocks skipped an hour.
    EXPECT_EQ(ZTTime::startOfDay(QDateTime(QDate(2018, 11, 5), QTime(0, 0)))
                  .secsTo(ZTTime::startOfDay(QDateTime(QDate(2018, 11, 4), QTime(12, 0)))),
        -23 * 3600);
    // An invalid date stays invalid and is not replaced by some day.
    EXPECT_FALSE(ZTTime::startOfDay(QDateTime()).isValid());
}

// With the clock one second before midnight, today and future vary independently: one millisecond
// later is both, midnight is future but no longer today. Future is strict, so the current moment
// does not count. An invalid date is neither.
TEST_F(ZTTimeDates, TodayAndFutureFollowTheClock)
{
    ZTClock::setFixedTime(QDateTime(QDate(2018, 11, 4), QTime(23, 59, 59)));
    struct Case {
        QDateTime date;
        bool today;
        bool future;
    };
    // The UTC row is dated the 5th but falls at 23:00 on the 4th in São Paulo, two hours behind
    // UTC in summer time, so the local date decides.
    const Case cases[] = {
        {QDateTime(QDate(2018, 11, 4), QTime(1, 0)), true, false},
        {QDateTime(QDate(2018, 11, 4), QTime(23, 59, 59)), true, false}, // now is not future
        {QDateTime(QDate(2018, 11, 4), QTime(23, 59, 59, 1)), true, true},
        {QDateTime(QDate(2018, 11, 5), QTime(0, 0)), false, true},
        {QDateTime(QDate(2018, 11, 3), QTime(23, 59, 59)), false, false},
        {QDateTime(QDate(2018, 11, 5), QTime(1, 0), Qt::UTC), true, false}, // 23:00 local
        {QDateTime(), false, false},
    };
    for (const Case &c : cases) {
        // Milliseconds are part of the trace because two rows differ by just one.
        SCOPED_TRACE(c.date.toString(Qt::ISODateWithMs).toStdString());
        EXPECT_EQ(ZTTime::isToday(c.date), c.today);
        EXPECT_EQ(ZTTime::isFuture(c.date), c.future);
    }
}

} // namespace

} // namespace ZTTimeTestFile
} // namespace
