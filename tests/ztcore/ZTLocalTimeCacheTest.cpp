#include "ztcore/ZTLocalTimeCache.h"

#include "support/ZTTestTimeZone.h"

#include <gtest/gtest.h>

namespace {
namespace ZTLocalTimeCacheTestFile {

namespace {

struct Span {
    const char *zone;
    QDateTime fromUtc;
};

// Dates every seven minutes over two days around a change of offset (or none),
// made from instants in UTC and in local time (which settles a repeated hour)
// and from wall-clock times (which may fall into a skipped one).
QList<QDateTime> datesAround(const QDateTime &fromUtc)
{
    QList<QDateTime> dates;
    for (qint64 minutes = 0; minutes < 2 * 24 * 60; minutes += 7) {
        const QDateTime instant = fromUtc.addSecs(minutes * 60);
        const QDateTime local = instant.toLocalTime();
        dates.append(instant);
        dates.append(local);
        dates.append(QDateTime(local.date(), local.time()));
    }
    return dates;
}

} // namespace

// Whatever it caches, the answers are Qt's own, also next to a change of
// offset and in zones that change by half an hour.
TEST(ZTLocalTimeCache, AgreesWithQtAroundChangesOfOffset)
{
    const Span spans[] = {
        {"UTC", QDateTime(QDate(2024, 3, 30), QTime(0, 0), Qt::UTC)},
        {"Europe/Berlin", QDateTime(QDate(2024, 3, 30), QTime(0, 0), Qt::UTC)},
        {"Europe/Berlin", QDateTime(QDate(2024, 10, 26), QTime(0, 0), Qt::UTC)},
        {"America/St_Johns", QDateTime(QDate(2024, 11, 2), QTime(12, 0), Qt::UTC)},
        {"Australia/Lord_Howe", QDateTime(QDate(2024, 4, 6), QTime(0, 0), Qt::UTC)},
        {"Asia/Kolkata", QDateTime(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC)},
        // A day skipped when the zone crossed the date line.
        {"Pacific/Apia", QDateTime(QDate(2011, 12, 29), QTime(0, 0), Qt::UTC)},
        // Left to Qt: before 1970 and after 2038.
        {"Europe/Berlin", QDateTime(QDate(1969, 12, 31), QTime(0, 0), Qt::UTC)},
        {"Europe/Berlin", QDateTime(QDate(2100, 3, 27), QTime(0, 0), Qt::UTC)},
    };
    for (const Span &span : spans) {
        SCOPED_TRACE(span.zone);
        ZTTestTimeZone zone(span.zone);
        ZTLocalTimeCache cache;
        // Twice over, so the second pass answers from the cache.
        for (int pass = 0; pass < 2; ++pass) {
            for (const QDateTime &date : datesAround(span.fromUtc)) {
                SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
                ASSERT_EQ(cache.offsetFromUtc(date), date.offsetFromUtc());
                ASSERT_EQ(cache.msecsSinceEpoch(date), date.toMSecsSinceEpoch());
                // As shown in local time: Qt's own wall clock and offset.
                const QDateTime local = date.toLocalTime();
                const auto shown = cache.localWallClock(date);
                ASSERT_EQ(QDateTime::fromMSecsSinceEpoch(shown.msecs, Qt::UTC),
                    QDateTime(local.date(), local.time(), Qt::UTC));
                ASSERT_EQ(shown.offset, local.offsetFromUtc());
            }
        }
    }
}

TEST(ZTLocalTimeCache, DatesOfOtherKindsAreConvertedAsTheyStand)
{
    ZTTestTimeZone zone("Europe/Berlin");
    ZTLocalTimeCache cache;
    const QDateTime utc(QDate(2024, 5, 1), QTime(7, 30), Qt::UTC);
    const QDateTime offset(QDate(2024, 5, 1), QTime(7, 30), Qt::OffsetFromUTC, -5 * 3600);
    EXPECT_EQ(cache.offsetFromUtc(utc), 0);
    EXPECT_EQ(cache.msecsSinceEpoch(utc), utc.toMSecsSinceEpoch());
    EXPECT_EQ(cache.offsetFromUtc(offset), -5 * 3600);
    EXPECT_EQ(cache.msecsSinceEpoch(offset), offset.toMSecsSinceEpoch());
}

// The day of a wall-clock time, in QDate's calendar: leap years of every kind,
// the turn from 1 BC to AD 1, years of five digits, and a day asked for again.
TEST(ZTLocalTimeCache, CalendarDatesAreQDatesOwn)
{
    constexpr qint64 msecsPerDay = 24 * 60 * 60 * 1000;
    const qint64 epochDay = QDate(1970, 1, 1).toJulianDay();
    QList<QDate> days;
    for (const int year : {-401, -1, 1, 1600, 1899, 1900, 1969, 2000, 2024, 2100, 9999})
        for (QDate date(year, 1, 1); date <= QDate(year, 12, 31).addDays(1); date = date.addDays(1))
            days.append(date);
    for (QDate date(-4000, 1, 1); date < QDate(12000, 1, 1); date = date.addDays(97))
        days.append(date);
    ZTLocalTimeCache cache;
    for (const QDate &date : days) {
        SCOPED_TRACE(date.toString(Qt::ISODate).toStdString());
        const qint64 midnight = (date.toJulianDay() - epochDay) * msecsPerDay;
        for (const qint64 wallClock : {midnight, midnight + msecsPerDay - 1}) {
            const auto found = cache.calendarDate(wallClock);
            ASSERT_EQ(found.year, date.year());
            ASSERT_EQ(found.month, date.month());
            ASSERT_EQ(found.day, date.day());
        }
    }
}

} // namespace ZTLocalTimeCacheTestFile
} // namespace
