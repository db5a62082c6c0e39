/*
 * Formats durations, rounds times to a grid and judges dates against the program's clock. The
 * overload for doubles only reduces its argument to a whole count and hands it to the unsigned
 * one, which lays out the text. Nothing is kept between calls, but the two date tests read ZTClock
 * afresh, so their answer for one date can change as time passes.
 */
#include "ZTTime.h"

#include "ZTClock.h"
#include "ZTPOSIXFormat.h"

#include <cmath>
#include <limits>

namespace {

QString twoDigits(quint64 value)
{
    const QString digits = ZTPOSIXFormat::unsignedInteger(value);
    return digits.size() < 2 ? QLatin1Char('0') + digits : digits;
}

} // namespace

std::optional<ZTTimeRoundingDirection> ZTTimeRoundingDirectionFromRawValue(qint64 rawValue)
{
    switch (rawValue) {
    case 0:
        return ZTTimeRoundingDirection::nearest;
    case 1:
        return ZTTimeRoundingDirection::up;
    case 2:
        return ZTTimeRoundingDirection::down;
    default:
        return std::nullopt;
    }
}

QString ZTTime::timeString(quint64 seconds, bool skipHoursWhenZero)
{
    // 3725 seconds give 1 hour, 125 / 60 = 2 minutes and 5 seconds: "01:02:05".
    const quint64 hours = seconds / 3600;
    const QString minutesAndSeconds =
        twoDigits(seconds % 3600 / 60) + QLatin1Char(':') + twoDigits(seconds % 60);
    if (skipHoursWhenZero && hours == 0)
        return minutesAndSeconds;
    return twoDigits(hours) + QLatin1Char(':') + minutesAndSeconds;
}

QString ZTTime::timeString(double seconds, bool skipHoursWhenZero)
{
    // 2^64 is exact as a double; from there on the count does not fit.
    constexpr double limit = 18446744073709551616.0;
    // NaN fails both comparisons below and so keeps this zero. The bounds come before the cast
    // because converting a double outside the range of quint64 is undefined.
    quint64 whole = 0;
    if (seconds >= limit)
        whole = std::numeric_limits<quint64>::max();
    else if (seconds > 0)
        whole = quint64(seconds);
    return timeString(whole, skipHoursWhenZero);
}

double ZTTime::round(double time, ZTTimeRoundingDirection direction, double roundingBase)
{
    if (!std::isfinite(time) || !std::isfinite(roundingBase) || roundingBase <= 0)
        return time;
    double remainder = std::fmod(time, roundingBase);
    // fmod takes the sign of the time. For -10 with base 60 it gives -10, which becomes 50, so
    // that below is -60 and not 0.
    if (remainder < 0)
        remainder += roundingBase;
    if (remainder == 0)
        return time;
    const double below = time - remainder;
    switch (direction) {
    case ZTTimeRoundingDirection::down:
        return below;
    case ZTTimeRoundingDirection::up:
        return below + roundingBase;
    case ZTTimeRoundingDirection::nearest:
        return remainder >= roundingBase - remainder ? below + roundingBase : below;
    }
    return time;
}

bool ZTTime::isToday(const QDateTime &date)
{
    return date.isValid() && date.toLocalTime().date() == ZTClock::now().toLocalTime().date();
}

bool ZTTime::isFuture(const QDateTime &date)
{
    return date.isValid() && date > ZTClock::now();
}

QDateTime ZTTime::startOfDay(const QDateTime &date)
{
    if (!date.isValid())
        return {};
    return date.toLocalTime().date().startOfDay();
}
