#pragma once

#include "core/integrations/helper/ZTProjectPosting.h"

#include "ztcore/NamedLock.h"
#include "ztcore/ZTNotificationCenter.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QTimer>

#include <optional>

class ZTHeartBeat;

inline const QString ZTHeartBeatStateDidChangeNotification =
    QStringLiteral("ZTHeartBeatStateDidChangeNotification");

// Shows the running time (the timer window's field, the tray item).
class ZTHeartBeatVein {
public:
    virtual ~ZTHeartBeatVein() = default;
    virtual void heartBeatDidUpdateTime(ZTHeartBeat &heartBeat, const QString &time) = 0;
};

// The one running timer, on the current project. It counts from its start date
// (read from ZTClock), never by adding ticks, so a late tick or a suspended
// process loses nothing. Main thread only.
class ZTHeartBeat : public QObject {
    Q_OBJECT

public:
    static ZTHeartBeat &sharedHeartBeat();
    // Drops the shared heart beat, so a test can start from nothing.
    static void resetSharedForTesting();

    bool isBeating() const { return m_beat != nullptr; }
    quint64 currentTime() const { return m_currentTime; }
    // The seconds counted up to now, between beats too.
    quint64 countedTime() const
    {
        return m_startDate ? m_timeAtStartDate + elapsedSinceStart() : m_currentTime;
    }
    // Counting goes on from the value when running.
    void setCurrentTime(quint64 seconds);
    // The seconds the run under way, or the one last stopped, added by counting:
    // a time set while it ran is not counted.
    quint64 runSeconds() const { return m_runSeconds; }
    QString currentTimeString() const { return m_currentTimeString; }

    void start();
    // With automatic posting on, also posts the time: how that post ended (nothing
    // sent when there was none).
    ZTProjectPosting::Outcome stop();
    // Stops, then sets the time to 0, unless the stop's post was left unanswered.
    void reset();

    // A vein sees the current time at once and at every tick.
    void addVein(ZTHeartBeatVein *vein);
    void removeVein(ZTHeartBeatVein *vein);

    void computerWillGoToSleep();
    void computerDidWakeUp();

    // "%02i:%02i:%02i", hours never wrapped.
    static QString formattedTime(quint64 seconds);

    // The stop made by posting does not post again.
    void stopWithoutAutomaticPosting();

    // Told by posting while any of its workflows is under way: its questions may be
    // up and its end may reset the time, so a wake meanwhile starts the timer only
    // once the last of them ends.
    void setPostingUnderWay(bool underWay);

    // The wait from a count of the milliseconds given to the next beat: the beat
    // wakes the program once a second, as the shown second turns.
    static int millisecondsToNextBeat(qint64 elapsedMilliseconds);

private:
    ZTHeartBeat();
    ~ZTHeartBeat() override;

    void updateTime();
    void scheduleBeat();
    void notifyVeins();
    void noticeExternalTimeChange();
    // What a stop posts when automatic posting is on: nothing (the stop of a
    // post), the time, or at sleep only what needs no question.
    enum class AutomaticPost { none, asking, withoutQuestions };
    ZTProjectPosting::Outcome stop(AutomaticPost automaticPost);
    quint64 elapsedSinceStart() const;
    // Keeps what the run counted up to a new base of its count.
    void keepCountedSeconds();
    // Counts on from a new base while running.
    void countOnFrom(quint64 seconds);

    NamedLock m_lock;
    QTimer *m_beat = nullptr;
    quint64 m_currentTime = 0;
    std::optional<QDateTime> m_startDate;
    qint64 m_startMSecs = 0;
    quint64 m_timeAtStartDate = 0;
    quint64 m_totalTime = 0;
    quint64 m_runSeconds = 0;
    QList<ZTHeartBeatVein *> m_veins;
    bool m_wasRunningWhenWentToSleep = false;
    bool m_postingUnderWay = false;
    bool m_startWhenPostingEnds = false;
    // The stop at sleep is posting with no post of the user's under way.
    bool m_postingAtSleep = false;
    QString m_currentTimeString = QStringLiteral("00:00:00");
    ZTNotificationObserver m_timeChangeObserver;
};
