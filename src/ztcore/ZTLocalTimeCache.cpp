#include "ZTLocalTimeCache.h"

namespace {

constexpr qint64 kMSecsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kEpochJulianDay = 2440588;
constexpr qint64 kMSecsPerQuarter = 15 * 60 * 1000;
// Zones change their offset by less than this, and only at quarter hours.
constexpr qint64 kSafetyMargin = 3 * 60 * 60 * 1000;

// The date's wall-clock time as if it were UTC, without any conversion.
qint64 wallClockMSecs(const QDateTime &local)
{
    return (local.date().toJulianDay() - kEpochJulianDay) * kMSecsPerDay
        + local.time().msecsSinceStartOfDay();
}

int offsetAtInstant(qint64 msecs)
{
    return QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).offsetFromUtc();
}

} // namespace

std::optional<int> ZTLocalTimeCache::quarterOffset(qint64 quarter, const QDateTime &local)
{
    if (quarter == m_lastQuarter)
        return m_lastOffset;
    std::optional<int> offset;
    if (const auto found = m_offsets.constFind(quarter); found != m_offsets.cend()) {
        offset = *found;
    } else {
        // Cached only where the offset is the same hours before and after:
        // a wall-clock time in a skipped or repeated hour is left to Qt.
        const int candidate = local.offsetFromUtc();
        const qint64 instant = quarter * kMSecsPerQuarter - qint64(candidate) * 1000;
        if (offsetAtInstant(instant - kSafetyMargin) == candidate
            && offsetAtInstant(instant + kSafetyMargin) == candidate)
            offset = candidate;
        m_offsets.insert(quarter, offset);
    }
    m_lastQuarter = quarter;
    m_lastOffset = offset;
    return offset;
}

int ZTLocalTimeCache::offsetFromUtc(const QDateTime &date)
{
    if (date.timeSpec() != Qt::LocalTime || !date.isValid())
        return date.offsetFromUtc();
    const qint64 wallClock = wallClockMSecs(date);
    const qint64 quarter = wallClock >= 0 ? wallClock / kMSecsPerQuarter
                                          : (wallClock - kMSecsPerQuarter + 1) / kMSecsPerQuarter;
    if (const auto offset = quarterOffset(quarter, date))
        return *offset;
    return date.offsetFromUtc();
}

qint64 ZTLocalTimeCache::msecsSinceEpoch(const QDateTime &date)
{
    if (date.timeSpec() != Qt::LocalTime || !date.isValid())
        return date.toMSecsSinceEpoch();
    return wallClockMSecs(date) - qint64(offsetFromUtc(date)) * 1000;
}
