/*
 * Takes the place of the process-wide indicator when built and puts the earlier one back when
 * destroyed, so nested recorders must go in reverse order.
 */
#include "ZTRecordingProgressIndicator.h"

#include "ztcore/ZTProgressService.h"

ZTRecordingProgressIndicator::ZTRecordingProgressIndicator()
    : m_previous(ZTProgressService::indicator())
{
    // Not owned by the service: this object lives on the test's stack.
    ZTProgressService::setIndicator(
        std::shared_ptr<ZTProgressIndicator>(this, [](ZTProgressIndicator *) {}));
}

ZTRecordingProgressIndicator::~ZTRecordingProgressIndicator()
{
    ZTProgressService::setIndicator(m_previous);
}

void ZTRecordingProgressIndicator::show(
    const QString &message, const QString &detail, std::function<void()> cancel)
{
    m_shown.append({message, detail, std::move(cancel)});
    ++m_depth;
    // The wait and the depth are recorded by now, so an observer can read both.
    if (observer)
        observer(QLatin1String("shown: ") + message + QLatin1Char(' ') + detail);
}

void ZTRecordingProgressIndicator::hide()
{
    --m_depth;
    if (observer)
        observer(QStringLiteral("hidden"));
}
