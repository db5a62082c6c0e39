#include "ZTPostDecision.h"

#include "core/ZTLocalized.h"

#include "ztcore/ZTTime.h"

#include <QLocale>

namespace {

// The first sentence of the question: how much of the node's time the service
// holds in all, and when the last of it went out.
QString postedSentence(const ZTIntegrationProject::LastPost &last, const ZTPostDecision::Input &in,
    bool lowered, bool nothingAdded)
{
    // Stored in UTC; the user reads the local time.
    const QString when = QLocale().toString(last.date.toLocalTime(), QLocale::ShortFormat);
    const QString held = ZTTime::timeString(last.time);
    if (!last.postedFor.isEmpty())
        return last.taken
            ? ZTLocalized(QStringLiteral("%@ of this time was posted for '%@' at %@"),
                {held, last.postedFor, when})
            : ZTLocalized(QStringLiteral("%@ of this time may have been posted for '%@' at %@"),
                {held, last.postedFor, when});
    // Posted over more than one post: the total, then the last one.
    const bool several = last.sentTime() < last.time;
    QString subject;
    if (lowered)
        subject = ZTLocalized(QStringLiteral("%@ for '%@'"), {held, in.projectName});
    else if (nothingAdded && several)
        subject = ZTLocalized(QStringLiteral("All %@ of the time for '%@'"), {held, in.projectName});
    else if (nothingAdded)
        subject = ZTLocalized(QStringLiteral("This time for '%@'"), {in.projectName});
    else
        subject = ZTLocalized(QStringLiteral("%@ of the time for '%@'"), {held, in.projectName});
    const QString posted = last.taken
        ? ZTLocalized(QStringLiteral("%@ was posted to %@"), {subject, in.accountName})
        : ZTLocalized(QStringLiteral("%@ may have been posted to %@"), {subject, in.accountName});
    if (!several)
        return ZTLocalized(QStringLiteral("%@ at %@"), {posted, when});
    const QString lastSent = ZTTime::timeString(last.sentTime());
    if (nothingAdded && !lowered)
        return ZTLocalized(QStringLiteral("%@, the last %@ of it at %@"), {posted, lastSent, when});
    return ZTLocalized(
        QStringLiteral("%@ in all, the last %@ of it at %@"), {posted, lastSent, when});
}

} // namespace

ZTPostDecision ZTPostDecision::decide(const Input &in)
{
    // The seconds as they go out, or none where the service would receive nothing.
    const auto rounded = [&in](quint64 seconds) {
        const quint64 out = in.rounded ? in.rounded(seconds) : seconds;
        return out >= qMax<quint64>(in.smallestAmount, 1) ? out : 0;
    };
    ZTPostDecision decision;
    const auto &last = in.lastPost;
    if (!last) {
        decision.m_amount = rounded(in.time);
        // Sending nothing would set the node to nothing: its time stays instead.
        if (decision.m_amount == 0) {
            decision.m_sending = Sending::nothing;
            decision.m_why = QStringLiteral("its time rounds to nothing");
        }
        return decision;
    }
    const quint64 time = in.time;
    const quint64 from = qMin(last->countedFrom(), time);
    decision.m_from = from;
    if (!in.mayAsk) {
        decision.m_sending = Sending::nothing;
        decision.m_why = QStringLiteral("its last post asks first");
        return decision;
    }

    const quint64 added = time > from ? rounded(time - from) : 0;
    const quint64 whole = rounded(time);
    // Set below what was posted since: the service still holds the whole post.
    const bool lowered = from < last->time;

    Question question;
    if (time > from && added > 0)
        question.choices.append({ZTLocalized(QStringLiteral("Post Only the %@ Added"),
                                     {ZTTime::timeString(added)}),
            Sending::added, added});
    const bool offersSome = !question.choices.isEmpty() || whole > 0;
    question.cancelChoice = int(question.choices.size());
    question.choices.append({offersSome ? ZTLocalized(QStringLiteral("No"))
                                        : ZTLocalized(QStringLiteral("OK")),
        Sending::nothing, 0});
    if (whole > 0)
        question.choices.append({lowered && time == from
                ? ZTLocalized(QStringLiteral("Post %@ More"), {ZTTime::timeString(whole)})
                : ZTLocalized(QStringLiteral("Post %@"), {ZTTime::timeString(whole)}),
            Sending::whole, whole});

    const QString sentence = postedSentence(*last, in, lowered, time == from);
    // What a lowered time offers is named as more time; otherwise it is the same again.
    const quint64 more = time > from ? added : whole;
    if (lowered) {
        // The figures the question speaks of: what it was set to, and what was timed since.
        const QString setTo = time > from
            ? ZTLocalized(QStringLiteral("The time was set to %@ after that post, and %@ was "
                                         "timed since"),
                {ZTTime::timeString(from), ZTTime::timeString(time - from)})
            : ZTLocalized(QStringLiteral("The time was set to %@ after that post"),
                {ZTTime::timeString(from)});
        question.messageText = more > 0
            ? ZTLocalized(QStringLiteral("%@. %@; post %@ more?"),
                {sentence, setTo, ZTTime::timeString(more)})
            : ZTLocalized(QStringLiteral("%@. %@."), {sentence, setTo});
    } else if (offersSome)
        question.messageText = ZTLocalized(QStringLiteral("%@. Post it again?"), {sentence});
    else
        question.messageText = sentence + QLatin1Char('.');

    QStringList notes;
    if (!last->taken)
        notes.append(
            ZTLocalized(QStringLiteral("Check it there first, so the time is not entered twice.")));
    if (lowered)
        notes.append(ZTLocalized(QStringLiteral("Vek cannot take time back: correct the entry at "
                                                "%@ if it holds more than you meant."),
            {in.accountName}));
    if (time > from)
        notes.append(
            ZTLocalized(QStringLiteral("The project now holds %@."), {ZTTime::timeString(time)}));
    // The whole sends what was posted once more: said with the total it makes.
    if (whole > 0 && whole != last->time)
        notes.append(ZTLocalized(QStringLiteral("%@ sends all of it again, on top of the %@ at %@."),
            {question.choices.last().title, ZTTime::timeString(last->time), in.accountName}));
    if (whole == 0)
        notes.append(ZTLocalized(QStringLiteral("The %@ it holds rounds to nothing."),
            {ZTTime::timeString(time)}));
    else if (time > from && added == 0)
        notes.append(ZTLocalized(QStringLiteral("The %@ added since rounds to nothing."),
            {ZTTime::timeString(time - from)}));
    question.informativeText = notes.join(QLatin1Char(' '));

    decision.m_sending = Sending::nothing;
    decision.m_why = QStringLiteral("the user was asked");
    decision.m_question = std::move(question);
    return decision;
}

ZTPostDecision ZTPostDecision::answered(int choice) const
{
    ZTPostDecision decision = *this;
    decision.m_question.reset();
    decision.m_sending = Sending::nothing;
    decision.m_amount = 0;
    decision.m_why = QStringLiteral("the user said no");
    if (!m_question || choice < 0 || choice >= m_question->choices.size())
        return decision;
    const Choice &chosen = m_question->choices.at(choice);
    decision.m_sending = chosen.sending;
    decision.m_amount = chosen.amount;
    return decision;
}
