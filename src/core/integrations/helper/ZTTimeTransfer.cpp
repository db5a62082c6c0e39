#include "ZTTimeTransfer.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTIntegration.h"

#include "ztcore/ZTTime.h"

#include <QLocale>

ZTTimeTransfer::ZTTimeTransfer(std::shared_ptr<ZTIntegrationProject> source,
    std::shared_ptr<ZTIntegrationProject> target, quint64 amount, Action action)
    : m_source(std::move(source))
    , m_target(std::move(target))
    , m_amount(amount)
    , m_action(action)
{
    const quint64 posted = m_source->postedPartOf(m_amount);
    const auto last = m_source->lastPost();
    if (posted == 0 || !last)
        return;
    // Moved on from elsewhere before: it still names the project it went out for.
    const QString postedFor =
        last->postedFor.isEmpty() ? m_source->shownProjectPath() : last->postedFor;
    m_postedPart = PostedPart {posted, last->date, last->taken, postedFor};
}

QString ZTTimeTransfer::postedPartMessage() const
{
    if (!m_postedPart)
        return {};
    const QString seconds = ZTTime::timeString(m_postedPart->seconds);
    // Stored in UTC; the user reads the local time.
    const QString when =
        QLocale().toString(m_postedPart->date.toLocalTime(), QLocale::ShortFormat);
    if (m_action == Action::move)
        return m_postedPart->taken
            ? ZTLocalized(QStringLiteral("%@ of the time to move was posted for '%@' at %@."),
                {seconds, m_postedPart->postedFor, when})
            : ZTLocalized(
                QStringLiteral("%@ of the time to move may have been posted for '%@' at %@."),
                {seconds, m_postedPart->postedFor, when});
    return m_postedPart->taken
        ? ZTLocalized(QStringLiteral("%@ of the time to copy was posted for '%@' at %@."),
            {seconds, m_postedPart->postedFor, when})
        : ZTLocalized(QStringLiteral("%@ of the time to copy may have been posted for '%@' at %@."),
            {seconds, m_postedPart->postedFor, when});
}

QString ZTTimeTransfer::postedPartInformativeText() const
{
    if (!m_postedPart)
        return {};
    // A local project never posts: only a project the time goes on to would ask.
    if (!m_target->canPostTime())
        return ZTLocalized(QStringLiteral("'%@' posts no time. If the time goes on to a project "
                                          "that posts, that project will ask before it posts "
                                          "that part, so it is not entered twice."),
            {m_target->shownName()});
    return ZTLocalized(
        QStringLiteral("'%@' will ask before it posts that part, so it is not entered twice."),
        {m_target->shownName()});
}

bool ZTTimeTransfer::fits() const
{
    const quint64 time = m_source->time();
    const quint64 posted = m_source->postedPartOf(time);
    const quint64 part = m_postedPart ? m_postedPart->seconds : 0;
    return m_amount <= time && part <= posted && m_amount - part <= time - posted;
}

void ZTTimeTransfer::takePostedPartOffSource() const
{
    auto record = m_source->lastPost();
    if (!record)
        return;
    const quint64 part = m_postedPart->seconds;
    const quint64 kept = qMin(record->countedFrom(), m_source->time());
    // None of the posted time stays: what the source holds next is new.
    if (kept <= part) {
        m_source->setLastPost(std::nullopt);
        return;
    }
    // The service still holds the whole post; this node now answers for less of it.
    record->time -= qMin(part, record->time);
    if (record->loweredTo)
        *record->loweredTo -= qMin(part, *record->loweredTo);
    if (record->sent)
        record->sent = qMin(*record->sent, record->time);
    m_source->setLastPost(record);
}

bool ZTTimeTransfer::perform()
{
    if (!fits())
        return false;
    const quint64 before = m_target->time();
    if (m_postedPart) {
        // The target's own posted time comes first, then the part that came over.
        const auto own = m_target->lastPost();
        const quint64 ownPosted = own ? qMin(own->countedFrom(), before) : 0;
        ZTIntegrationProject::LastPost record {ownPosted + m_postedPart->seconds,
            own ? qMax(own->date, m_postedPart->date) : m_postedPart->date,
            m_postedPart->taken && (!own || own->taken)};
        if (!own)
            record.postedFor = m_postedPart->postedFor;
        // Set before the time, whose change saves the account.
        m_target->setLastPost(record);
    }
    m_target->setTime(before + m_amount);
    const bool move = m_action == Action::move;
    if (move) {
        // Taken off as the amount it is, so the source's time never reads as set
        // lower than its post: its rest is what the service holds of it.
        if (m_postedPart)
            takePostedPartOffSource();
        m_source->setTime(m_source->time() - m_amount);
    }
    // Below the step at which a change of time saves: the records must reach the disk.
    if (m_postedPart && m_amount < 3) {
        const auto targetOwner = m_target->integration();
        if (targetOwner)
            targetOwner->save();
        if (const auto sourceOwner = m_source->integration();
            move && sourceOwner && sourceOwner != targetOwner)
            sourceOwner->save();
    }
    return true;
}
