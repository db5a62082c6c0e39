/*
 * Remembers the result of each accepted posting step under the step's name, so that a repeated
 * post gets the stored result instead of sending the request again. perform() fills the record,
 * dictionary() turns it into a map to store and restore() replaces it from such a map. One mutex
 * guards the steps and the time together.
 */
#include "ZTPostingSteps.h"

#include "ztcore/ZTLog.h"

namespace {
const QString kTimeKey = QStringLiteral("Time");
const QString kStepsKey = QStringLiteral("Steps");
} // namespace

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

void ZTPostingSteps::begin(quint64 time)
{
    const std::lock_guard lock(m_mutex);
    // Only stored beside the steps: perform() looks up the name alone, so a new time makes no
    // accepted step run again.
    m_time = time;
}

void ZTPostingSteps::clear()
{
    const std::lock_guard lock(m_mutex);
    m_done.clear();
}

bool ZTPostingSteps::isEmpty() const
{
    const std::lock_guard lock(m_mutex);
    return m_done.isEmpty();
}

std::optional<QString> ZTPostingSteps::result(const QString &step) const
{
    const std::lock_guard lock(m_mutex);
    if (const auto done = m_done.constFind(step); done != m_done.cend())
        return *done;
    return std::nullopt;
}

std::optional<QVariantMap> ZTPostingSteps::dictionary() const
{
    const std::lock_guard lock(m_mutex);
    if (m_done.isEmpty())
        return std::nullopt;
    QVariantMap steps;
    for (auto it = m_done.cbegin(); it != m_done.cend(); ++it)
        steps.insert(it.key(), it.value());
    return QVariantMap {{kTimeKey, QVariant::fromValue<quint64>(m_time)}, {kStepsKey, steps}};
}

void ZTPostingSteps::restore(const QVariant &stored)
{
    // Read into locals without the lock, then put in place together below, so no other thread sees
    // new steps with an old time.
    QHash<QString, QString> done;
    quint64 time = 0;
    if (stored.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = stored.toMap();
        const QVariant storedTime = map.value(kTimeKey);
        const QVariant steps = map.value(kStepsKey);
        bool timeRead = false;
        const qulonglong seconds = storedTime.toULongLong(&timeRead);
        if (timeRead && steps.typeId() == QMetaType::QVariantMap) {
            time = seconds;
            const QVariantMap stepMap = steps.toMap();
            for (auto it = stepMap.cbegin(); it != stepMap.cend(); ++it) {
                // A result that is not a text is left out and the rest stay: of "a" = "17" and "b"
                // = 5, only "a" is taken up.
                if (it.value().typeId() == QMetaType::QString)
                    done.insert(it.key(), it.value().toString());
            }
        }
    }
    // An invalid variant means nothing was stored, so it empties the record without a log line.
    if (stored.isValid() && done.isEmpty())
        ZT_LOG(QStringLiteral("A stored record of accepted posting steps is damaged; dropped."));
    const std::lock_guard lock(m_mutex);
    m_done = std::move(done);
    m_time = time;
}
