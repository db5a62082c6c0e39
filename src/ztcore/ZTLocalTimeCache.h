#pragma once

#include <QDateTime>
#include <QHash>

#include <limits>
#include <optional>

// Local-time conversions for a batch of dates (a log on screen, an export).
// Qt asks the system for every local-time conversion, and the system checks
// its zone file each time; here the offset is looked up once per quarter hour
// of wall-clock time. Quarters near a change of offset are never cached, so
// the results are always Qt's own. Keep one only as long as the batch: a
// change of the system's zone is not noticed.
class ZTLocalTimeCache {
public:
    // The offset from UTC, in seconds, of a valid date.
    int offsetFromUtc(const QDateTime &date);
    qint64 msecsSinceEpoch(const QDateTime &date);

private:
    // The cached offset of the wall-clock quarter hour, if it may be cached.
    std::optional<int> quarterOffset(qint64 quarter, const QDateTime &local);

    qint64 m_lastQuarter = std::numeric_limits<qint64>::min();
    std::optional<int> m_lastOffset;
    QHash<qint64, std::optional<int>> m_offsets;
};
