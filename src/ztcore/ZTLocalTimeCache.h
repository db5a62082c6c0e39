#pragma once

#include <QDateTime>
#include <QHash>

#include <limits>
#include <optional>

// Local-time conversions for a batch of dates (a log on screen, an export).
// Qt asks the system for every local-time conversion, and the system checks
// its zone file each time. Here the zone is read once, at the first look-up,
// and the offset is looked up once per quarter hour, from the same system
// tables Qt uses. Quarters near a change of offset, and dates outside the
// years the system answers for alike on every platform, are left to Qt, so
// the results are always Qt's own. Keep one only as long as the batch: a later
// change of the system's zone is not noticed.
class ZTLocalTimeCache {
public:
    // The offset from UTC, in seconds, of a valid date.
    int offsetFromUtc(const QDateTime &date);
    qint64 msecsSinceEpoch(const QDateTime &date);

    // A valid date as shown in local time: its wall-clock time in
    // milliseconds, counted as if it were UTC, and its offset from UTC.
    struct WallClock {
        qint64 msecs;
        int offset;
    };
    WallClock localWallClock(const QDateTime &date);

    // The proleptic Gregorian date (as QDate has it) of the day a wall-clock
    // time falls on, computed once for a run of times of the same day.
    struct CalendarDate {
        qint64 year;
        int month;
        int day;
    };
    CalendarDate calendarDate(qint64 wallClockMSecs);

private:
    // Offsets of the wall-clock or the UTC quarter hour, if they may be cached.
    std::optional<int> wallQuarterOffset(qint64 quarter);
    std::optional<int> instantQuarterOffset(qint64 quarter);

    struct Quarters {
        qint64 last = std::numeric_limits<qint64>::min();
        std::optional<int> lastOffset;
        QHash<qint64, std::optional<int>> offsets;
    };
    template<typename Find>
    std::optional<int> lookUp(Quarters &quarters, qint64 quarter, const Find &find);

    Quarters m_wallQuarters;
    Quarters m_instantQuarters;
    bool m_zoneRead = false;
    qint64 m_lastDay = std::numeric_limits<qint64>::min();
    CalendarDate m_lastDate {};
};
