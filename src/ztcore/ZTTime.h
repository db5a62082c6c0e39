#pragma once

#include <QDateTime>
#include <QString>

#include <concepts>
#include <optional>

// Directions of ZTTime::round(); the raw values are stored in the preferences.
enum class ZTTimeRoundingDirection : int {
    nearest = 0, // to the nearest multiple; half-way goes up
    up = 1, // to the next multiple unless already one
    down = 2, // to the previous multiple unless already one
};

// ZTTimeRoundingDirection(rawValue:): nothing for a raw value other than 0, 1, 2.
std::optional<ZTTimeRoundingDirection> ZTTimeRoundingDirectionFromRawValue(qint64 rawValue);

// Lengths of time in seconds.
namespace ZTTimeInterval {
inline constexpr double minute = 60;
inline constexpr double hour = 3600;
inline constexpr double day = 86400;
} // namespace ZTTimeInterval

namespace ZTTime {

// A duration as "HH:MM:SS" ("%02i:%02i:%02i"): each part at least two digits, hours
// never wrapped into days ("123:04:05"). When skipHoursWhenZero is set and there
// are no whole hours, only "MM:SS" ("05:07").
QString timeString(quint64 seconds, bool skipHoursWhenZero = false);
// The fraction is dropped; negative or NaN gives zero, beyond the range the largest
// duration.
QString timeString(double seconds, bool skipHoursWhenZero = false);
template<std::integral Integer> QString timeString(Integer seconds, bool skipHoursWhenZero = false)
{
    return timeString(quint64(seconds < 0 ? 0 : seconds), skipHoursWhenZero);
}

// The time rounded to a whole multiple of the base in the direction. A base that is
// not a positive finite number, or a time that is not finite, leaves the time as it
// is. Exact multiples stay; half-way rounds up when rounding to nearest.
double round(double time, ZTTimeRoundingDirection direction, double roundingBase);

// Dates judged against ZTClock::now() in the local time zone.
bool isToday(const QDateTime &date);
bool isFuture(const QDateTime &date);
// The first moment of the date's local day (not always midnight: some zones skip
// midnight on their daylight-saving day). Invalid for an invalid date.
QDateTime startOfDay(const QDateTime &date);

} // namespace ZTTime
