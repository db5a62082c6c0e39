#include "ZTLocalTimeCache.h"

#include <ctime>

namespace {

constexpr qint64 kMSecsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kEpochJulianDay = 2440588;
constexpr qint64 kMSecsPerQuarter = 15 * 60 * 1000;
// Zones change their offset by less than this, and only at quarter hours.
constexpr qint64 kSafetyMargin = 3 * 60 * 60 * 1000;
// Instants the system converts as Qt does everywhere: within a 32-bit time_t,
// a margin away from either end.
constexpr qint64 kFirstCachedMSecs = 2 * kMSecsPerDay;
constexpr qint64 kLastCachedMSecs = 24835 * kMSecsPerDay;

qint64 floorDivide(qint64 value, qint64 divisor)
{
    return value >= 0 ? value / divisor : (value - divisor + 1) / divisor;
}

// The date's wall-clock time as if it were UTC, without any conversion.
qint64 wallClockMSecs(const QDateTime &local)
{
    return (local.date().toJulianDay() - kEpochJulianDay) * kMSecsPerDay
        + local.time().msecsSinceStartOfDay();
}

bool isCachedRange(qint64 msecs)
{
    return msecs >= kFirstCachedMSecs && msecs <= kLastCachedMSecs;
}

// The system's offset at the instant, from the zone read by the last tzset():
// localtime_r, unlike Qt's conversions, does not check the zone file again.
std::optional<int> systemOffsetAt(qint64 msecs)
{
    const time_t seconds = time_t(floorDivide(msecs, 1000));
    struct tm parts = {};
    if (!localtime_r(&seconds, &parts))
        return std::nullopt;
    return int(parts.tm_gmtoff);
}

} // namespace

template<typename Find>
std::optional<int> ZTLocalTimeCache::lookUp(Quarters &quarters, qint64 quarter, const Find &find)
{
    if (quarter == quarters.last)
        return quarters.lastOffset;
    std::optional<int> offset;
    if (const auto found = quarters.offsets.constFind(quarter); found != quarters.offsets.cend()) {
        offset = *found;
    } else {
        if (!m_zoneRead) {
            // The zone as it is now, read once for the whole batch.
            tzset();
            m_zoneRead = true;
        }
        offset = find();
        quarters.offsets.insert(quarter, offset);
    }
    quarters.last = quarter;
    quarters.lastOffset = offset;
    return offset;
}

std::optional<int> ZTLocalTimeCache::wallQuarterOffset(qint64 quarter)
{
    return lookUp(m_wallQuarters, quarter, [quarter]() -> std::optional<int> {
        const qint64 wallClock = quarter * kMSecsPerQuarter;
        if (!isCachedRange(wallClock))
            return std::nullopt;
        const auto guess = systemOffsetAt(wallClock);
        if (!guess)
            return std::nullopt;
        const auto offset = systemOffsetAt(wallClock - qint64(*guess) * 1000);
        if (!offset)
            return std::nullopt;
        // Cached only where the offset is the same hours before and after: a
        // wall-clock time in a skipped or repeated hour is left to Qt.
        const qint64 instant = wallClock - qint64(*offset) * 1000;
        if (systemOffsetAt(instant) != offset || systemOffsetAt(instant - kSafetyMargin) != offset
            || systemOffsetAt(instant + kSafetyMargin) != offset)
            return std::nullopt;
        return offset;
    });
}

std::optional<int> ZTLocalTimeCache::instantQuarterOffset(qint64 quarter)
{
    return lookUp(m_instantQuarters, quarter, [quarter]() -> std::optional<int> {
        const qint64 start = quarter * kMSecsPerQuarter;
        if (!isCachedRange(start))
            return std::nullopt;
        const auto offset = systemOffsetAt(start);
        if (!offset || systemOffsetAt(start + kMSecsPerQuarter - 1) != offset)
            return std::nullopt;
        return offset;
    });
}

int ZTLocalTimeCache::offsetFromUtc(const QDateTime &date)
{
    if (date.timeSpec() != Qt::LocalTime || !date.isValid())
        return date.offsetFromUtc();
    if (const auto offset = wallQuarterOffset(floorDivide(wallClockMSecs(date), kMSecsPerQuarter)))
        return *offset;
    return date.offsetFromUtc();
}

qint64 ZTLocalTimeCache::msecsSinceEpoch(const QDateTime &date)
{
    if (date.timeSpec() != Qt::LocalTime || !date.isValid())
        return date.toMSecsSinceEpoch();
    return wallClockMSecs(date) - qint64(offsetFromUtc(date)) * 1000;
}

ZTLocalTimeCache::WallClock ZTLocalTimeCache::localWallClock(const QDateTime &date)
{
    if (date.timeSpec() == Qt::LocalTime) {
        const qint64 wallClock = wallClockMSecs(date);
        if (const auto offset = wallQuarterOffset(floorDivide(wallClock, kMSecsPerQuarter)))
            return {wallClock, *offset};
        return {wallClock, date.offsetFromUtc()};
    }
    const qint64 instant = date.toMSecsSinceEpoch();
    if (const auto offset = instantQuarterOffset(floorDivide(instant, kMSecsPerQuarter)))
        return {instant + qint64(*offset) * 1000, *offset};
    const QDateTime local = date.toLocalTime();
    return {wallClockMSecs(local), local.offsetFromUtc()};
}

ZTLocalTimeCache::CalendarDate ZTLocalTimeCache::calendarDate(qint64 wallClockMSecs)
{
    const qint64 days = floorDivide(wallClockMSecs, kMSecsPerDay);
    if (days == m_lastDay)
        return m_lastDate;
    // Counted in eras of 400 years, each starting on 1 March.
    const qint64 shifted = days + 719468;
    const qint64 era = floorDivide(shifted, 146097);
    const int dayOfEra = int(shifted - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // QDate has no year 0: the year before 1 is -1.
    if (year <= 0)
        --year;
    m_lastDay = days;
    m_lastDate = {year, month, dayOfYear - (153 * shiftedMonth + 2) / 5 + 1};
    return m_lastDate;
}
