#include "ZTHeartBeat.h"

#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/ZTIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTProjectPosting.h"

#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTSystemSleep.h"
#include "ztcore/ZTUserDefaults.h"

#include <optional>

namespace {
ZTHeartBeat *g_sharedHeartBeat = nullptr;
}

ZTHeartBeat &ZTHeartBeat::sharedHeartBeat()
{
    if (!g_sharedHeartBeat)
        g_sharedHeartBeat = new ZTHeartBeat;
    return *g_sharedHeartBeat;
}

void ZTHeartBeat::resetSharedForTesting()
{
    ZTSystemSleep::setAsleep(false);
    delete g_sharedHeartBeat;
    g_sharedHeartBeat = nullptr;
}

ZTHeartBeat::ZTHeartBeat()
    : m_lock(QStringLiteral("ZTHeartBeat"), NamedLock::Kind::recursive)
{
    const qint64 total =
        ZTPreferences::shared().integer(ZTPreferenceKeys::HeartBeatTotalNumberOfBeats());
    m_totalTime = total < 0 ? 0 : quint64(total);
    m_timeChangeObserver = ZTNotificationCenter::defaultCenter().addObserver(
        ZTIntegrationProjectTimeDidChangeNotification,
        [this](const ZTNotification &) { noticeExternalTimeChange(); });
}

ZTHeartBeat::~ZTHeartBeat() = default;

QString ZTHeartBeat::formattedTime(quint64 t)
{
    // Written digit by digit: it runs at every beat.
    char buffer[32];
    char *end = buffer + sizeof buffer;
    char *at = end;
    const auto twoDigits = [&at](quint64 value) {
        *--at = char('0' + value % 10);
        *--at = char('0' + value / 10);
    };
    twoDigits(t % 60);
    *--at = ':';
    twoDigits((t % 3600) / 60);
    *--at = ':';
    quint64 hours = t / 3600;
    if (hours < 100) {
        twoDigits(hours);
    } else {
        for (; hours > 0; hours /= 10)
            *--at = char('0' + hours % 10);
    }
    return QString::fromLatin1(at, end - at);
}

void ZTHeartBeat::addVein(ZTHeartBeatVein *vein)
{
    if (!m_veins.contains(vein))
        m_veins.append(vein);
    vein->heartBeatDidUpdateTime(*this, m_currentTimeString);
}

void ZTHeartBeat::removeVein(ZTHeartBeatVein *vein)
{
    m_veins.removeAll(vein);
}

void ZTHeartBeat::notifyVeins()
{
    const QString text = formattedTime(m_currentTime);
    for (ZTHeartBeatVein *vein : QList<ZTHeartBeatVein *>(m_veins))
        vein->heartBeatDidUpdateTime(*this, text);
    m_currentTimeString = text;
}

quint64 ZTHeartBeat::elapsedSinceStart() const
{
    if (!m_startDate)
        return 0;
    // Read every second: the local time would look up the time zone each time.
    const qint64 milliseconds = ZTClock::currentMSecsSinceEpoch() - m_startMSecs;
    return quint64((milliseconds < 0 ? -milliseconds : milliseconds) / 1000);
}

void ZTHeartBeat::keepCountedSeconds()
{
    if (m_currentTime > m_timeAtStartDate)
        m_runSeconds += m_currentTime - m_timeAtStartDate;
}

void ZTHeartBeat::setCurrentTime(quint64 seconds)
{
    if (m_beat)
        keepCountedSeconds();
    m_currentTime = seconds;
    if (m_beat)
        countOnFrom(seconds);
    notifyVeins();
}

void ZTHeartBeat::countOnFrom(quint64 seconds)
{
    const QDateTime now = ZTClock::now();
    const qint64 nowMSecs = now.toMSecsSinceEpoch();
    // The part of a second the run already counted stays counted: a count started
    // afresh would drop it, up to a second at each new base (a move of running time).
    const qint64 elapsed = m_startDate ? nowMSecs - m_startMSecs : 0;
    m_timeAtStartDate = seconds;
    m_startDate = now;
    m_startMSecs = nowMSecs - (elapsed > 0 ? elapsed % 1000 : 0);
    scheduleBeat();
}

void ZTHeartBeat::start()
{
    bool started = false;
    m_lock.perform([&] {
        if (m_beat)
            return;
        if (!ZTIntegrationCenter::shared().currentProject()) {
            ZTAlert alert;
            alert.setMessageText(ZTLocalized(QStringLiteral("No project selected.")));
            alert.setInformativeText(ZTLocalized(QStringLiteral(
                "You can either add an integration using the + button in the timer window, or add "
                "a local project with Add Project... in the Projects menu of the project "
                "pop-up.")));
            alert.addButton(ZTLocalized(QStringLiteral("OK")));
            alert.runModal();
            return;
        }
        m_startDate = ZTClock::now();
        m_startMSecs = m_startDate->toMSecsSinceEpoch();
        m_timeAtStartDate = m_currentTime;
        m_runSeconds = 0;
        m_beat = new QTimer(this);
        m_beat->setSingleShot(true);
        // Coarse timers may fire early and miss the turn of the second.
        m_beat->setTimerType(Qt::PreciseTimer);
        connect(m_beat, &QTimer::timeout, this, &ZTHeartBeat::updateTime);
        scheduleBeat();
        started = true;
    });
    if (!started)
        return;
    notifyVeins();
    ZTNotificationCenter::defaultCenter().post(ZTHeartBeatStateDidChangeNotification);
}

void ZTHeartBeat::updateTime()
{
    if (!m_startDate)
        return;
    const quint64 time = m_timeAtStartDate + elapsedSinceStart();
    scheduleBeat();
    // A clock set back or stopped gives no new second; the veins hear only of one.
    if (time == m_currentTime)
        return;
    m_currentTime = time;
    notifyVeins();
}

int ZTHeartBeat::millisecondsToNextBeat(qint64 elapsedMilliseconds)
{
    // Just after the next second of the count turns: one beat for each second shown.
    constexpr int margin = 5;
    const qint64 elapsed = elapsedMilliseconds < 0 ? -elapsedMilliseconds : elapsedMilliseconds;
    return int(1000 - elapsed % 1000) + margin;
}

void ZTHeartBeat::scheduleBeat()
{
    if (!m_beat || !m_startDate)
        return;
    m_beat->start(millisecondsToNextBeat(ZTClock::currentMSecsSinceEpoch() - m_startMSecs));
}

ZTProjectPosting::Outcome ZTHeartBeat::stop()
{
    return stop(AutomaticPost::asking);
}

void ZTHeartBeat::stopWithoutAutomaticPosting()
{
    stop(AutomaticPost::none);
}

ZTProjectPosting::Outcome ZTHeartBeat::stop(AutomaticPost automaticPost)
{
    if (!m_beat)
        return ZTProjectPosting::Outcome::notSent;
    m_lock.perform([&] {
        m_beat->stop();
        m_beat->deleteLater();
        m_beat = nullptr;
        // Up to the moment of the stop, not the last tick: a run shorter than a
        // tick would otherwise count nothing, and every run would lose its rest.
        if (m_startDate)
            m_currentTime = m_timeAtStartDate + elapsedSinceStart();
        keepCountedSeconds();
    });
    // Counted before the account's save: a local project's save writes the
    // preferences, and takes the count along in the same write.
    m_totalTime += elapsedSinceStart();
    m_startDate.reset();
    ZTPreferences::shared().setInteger(qint64(qMin<quint64>(m_totalTime, quint64(INT64_MAX))),
        ZTPreferenceKeys::HeartBeatTotalNumberOfBeats());
    // The project holds the stopped time before the stop is told: menus rebuilt on it
    // offer to post a first run. The account is written once, when the log holds the
    // run too: a kill at any moment leaves the time with its run or neither.
    const auto project = ZTIntegrationCenter::shared().currentProject();
    const auto integration = project ? project->integration() : nullptr;
    {
        std::optional<ZTIntegration::SaveHold> hold;
        if (integration)
            hold.emplace(integration);
        if (project)
            project->setTime(m_currentTime);
        ZTNotificationCenter::defaultCenter().post(ZTHeartBeatStateDidChangeNotification);
        notifyVeins();
        if (integration)
            integration->save();
    }

    auto &preferences = ZTPreferences::shared();
    if (m_totalTime > 43199 && !preferences.boolean(ZTPreferenceKeys::HeartBeatDidAskForReview())
        && ZTAppSetup::isAppStoreDistribution() && !ZTSystemSleep::isAsleep()) {
        ZTAlert alert;
        alert.setMessageText(
            ZTLocalized(QStringLiteral("You seem to be enjoying using Vek! If you like Vek, "
                                       "please, rate it on the AppStore.")));
        alert.setInformativeText(ZTLocalized(
            QStringLiteral("This message will not be shown to you again, don't worry.")));
        // Only store builds ask; this build has no store page to open.
        alert.addButton(ZTLocalized(QStringLiteral("Rate")));
        alert.addButton(ZTLocalized(QStringLiteral("Cancel")));
        alert.runModal();
        preferences.performAndSynchronize(
            [&] { preferences.setBoolean(true, ZTPreferenceKeys::HeartBeatDidAskForReview()); });
    }

    if (automaticPost == AutomaticPost::none || !project
        || !preferences.boolean(ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer()))
        return ZTProjectPosting::Outcome::notSent;
    if (const auto integration = project->integration();
        integration && !integration->canPostTime()) {
        ZT_LOG(QLatin1String("No automatic post for ") + project->fullProjectPath()
            + QLatin1String(": its time stays, as its account posts none."));
        return ZTProjectPosting::Outcome::notSent;
    }
    if (automaticPost == AutomaticPost::withoutQuestions)
        return ZTProjectPosting::postTimeAtSleep(project);
    return ZTProjectPosting::postTime(project);
}

void ZTHeartBeat::reset()
{
    // A quit that took the post's question down is no one's word: the time stays.
    if (stop() == ZTProjectPosting::Outcome::unanswered)
        return;
    m_currentTime = 0;
    notifyVeins();
    if (const auto project = ZTIntegrationCenter::shared().currentProject()) {
        project->setTime(0);
        if (const auto integration = project->integration())
            integration->save();
    }
}

void ZTHeartBeat::noticeExternalTimeChange()
{
    const auto project = ZTIntegrationCenter::shared().currentProject();
    if (!project || project->time() == m_currentTime)
        return;
    if (m_beat)
        keepCountedSeconds();
    m_currentTime = project->time();
    if (m_beat)
        countOnFrom(m_currentTime);
    notifyVeins();
}

void ZTHeartBeat::computerWillGoToSleep()
{
    // No one is there to answer a question, or to read a window, until the wake.
    ZTSystemSleep::setAsleep(true);
    // A start held for a post counts as a running timer: the next wake starts it.
    m_wasRunningWhenWentToSleep = m_beat != nullptr || m_startWhenPostingEnds;
    m_startWhenPostingEnds = false;
    if (!m_beat)
        return;
    // Only a post the user started before this sleep may still ask at the wake;
    // the sleep's own post never does, and its reset keeps what is counted after it.
    const bool outerPostingAtSleep = m_postingAtSleep;
    m_postingAtSleep = !m_postingUnderWay || outerPostingAtSleep;
    stop(AutomaticPost::withoutQuestions);
    m_postingAtSleep = outerPostingAtSleep;
}

void ZTHeartBeat::computerDidWakeUp()
{
    ZTSystemSleep::setAsleep(false);
    if (!m_wasRunningWhenWentToSleep)
        return;
    // Time counted under a question of the user's post would be lost to its reset.
    if (m_postingUnderWay && !m_postingAtSleep) {
        m_startWhenPostingEnds = true;
        return;
    }
    start();
}

void ZTHeartBeat::setPostingUnderWay(bool underWay)
{
    m_postingUnderWay = underWay;
    if (underWay || !m_startWhenPostingEnds)
        return;
    m_startWhenPostingEnds = false;
    start();
}
