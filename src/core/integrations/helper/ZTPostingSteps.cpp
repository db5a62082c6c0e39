#include "ZTPostingSteps.h"

#include "ztcore/ZTLog.h"

QString ZTPostingSteps::perform(const QString &step, const std::function<QString()> &request)
{
    {
        const std::lock_guard lock(m_mutex);
        if (const auto done = m_done.constFind(step); done != m_done.cend()) {
            ZT_LOG(
                QLatin1String("Not sending ") + step + QLatin1String(" again: it was accepted."));
            return *done;
        }
    }
    // Not held while the request runs: it may ask the user.
    const QString result = request();
    const std::lock_guard lock(m_mutex);
    m_done.insert(step, result);
    return result;
}

bool ZTPostingSteps::isDone(const QString &step) const
{
    const std::lock_guard lock(m_mutex);
    return m_done.contains(step);
}

void ZTPostingSteps::begin(quint64 time)
{
    const std::lock_guard lock(m_mutex);
    if (time != m_time)
        m_done.clear();
    m_time = time;
}

void ZTPostingSteps::clear()
{
    const std::lock_guard lock(m_mutex);
    m_done.clear();
}
