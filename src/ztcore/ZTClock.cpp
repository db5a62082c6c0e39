#include "ZTClock.h"

#include <QtMath>

#include <mutex>
#include <optional>

namespace {

std::mutex &clockMutex()
{
    static std::mutex mutex;
    return mutex;
}

std::optional<QDateTime> &fixedMoment()
{
    static std::optional<QDateTime> moment;
    return moment;
}

} // namespace

QDateTime ZTClock::now()
{
    std::lock_guard guard(clockMutex());
    if (fixedMoment())
        return *fixedMoment();
    return QDateTime::currentDateTime();
}

void ZTClock::setFixedTime(const QDateTime &moment)
{
    std::lock_guard guard(clockMutex());
    fixedMoment() = moment.toLocalTime();
}

void ZTClock::advance(double seconds)
{
    std::lock_guard guard(clockMutex());
    const QDateTime start = fixedMoment() ? *fixedMoment() : QDateTime::currentDateTime();
    fixedMoment() = start.addMSecs(qRound64(seconds * 1000.0));
}

void ZTClock::reset()
{
    std::lock_guard guard(clockMutex());
    fixedMoment().reset();
}

bool ZTClock::isFixed()
{
    std::lock_guard guard(clockMutex());
    return fixedMoment().has_value();
}
