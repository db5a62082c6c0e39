#include "../ZTTestIntegrations.h"
#include "ZTPostingFakes.h"

#include "core/ZTActionCenter.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"
#include "core/integrations/helper/ZTTimeTransfer.h"
#include "core/log_entries/ZTTimeLogEntry.h"
#include "core/log_entries/ZTTimeSetLogEntry.h"

#include "support/ZTFakeLogind.h"
#include "support/ZTHeldResponse.h"
#include "support/ZTProcessEvents.h"
#include "support/ZTSmallFileSizeLimit.h"

#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTPreferences.h"
#include "ztcore/ZTSystemSleep.h"
#include "ztcore/ZTTime.h"
#include "ztcore/ZTUserDefaults.h"
#include "ztcore/platform/ZTLogindSleepMonitor.h"

#include <QCoreApplication>
#include <QTimer>

namespace {
namespace ZTUncertainPostsTestFile {

namespace {

const QString kPosted = QStringLiteral("Posted successfully");
constexpr quint64 kHour = 3600;

// Posts whose earlier time the service may hold, or holds in part, through the real
// download center against the services' fakes.
class ZTUncertainPostsTest : public ZTPostingFixture {
protected:
    void TearDown() override
    {
        if (posting)
            ZTIntegrationCenter::shared().removeIntegration(posting->account);
        // The next case of this process starts with the title prompt and no rounding.
        auto &preferences = ZTPreferences::shared();
        preferences.setBoolean(false, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
        preferences.setBoolean(false, ZTPreferenceKeys::AutomaticallyRoundTime());
        ZTPostingFixture::TearDown();
    }

    // Serves the service's entries: the replies given first, in turn, then its own.
    // Records the seconds each entry carried, read by `seconds`.
    void serveEntries(
        QList<ZTFakeResponse> first, std::function<quint64(const ZTFakeRequest &)> seconds)
    {
        // The fake's own answer, not an earlier call's: each post counts once.
        const QString route = posting->fake.method + u' ' + posting->fake.requestPath;
        if (m_entryRoute != route) {
            m_entryRoute = route;
            m_entryAnswer = server.handler(posting->fake.method, posting->fake.requestPath);
        }
        const auto original = m_entryAnswer;
        ASSERT_TRUE(original);
        server.on(posting->fake.method, posting->fake.requestPath,
            [this, first, seconds, original](const ZTFakeRequest &request) {
                sent.push_back(seconds(request));
                return qsizetype(sent.size()) <= first.size() ? first.at(qsizetype(sent.size()) - 1)
                                                              : original(request);
            });
    }
    // The node rebuilt from its stored form in its place, as after a restart.
    ZTIntegrationProjectPtr restarted(const ZTIntegrationProjectPtr &node)
    {
        const auto parent = node->parentProject();
        const auto reloaded = ZTIntegrationProject::projectWithDictionary(
            node->dictionaryRepresentation(), posting->account, parent);
        parent->removeSubproject(node);
        parent->addSubproject(reloaded);
        return reloaded;
    }
    // The program started again from its files: the account and the node as read.
    void relaunch()
    {
        const QString id = posting->account->integrationID();
        ZTRelaunch();
        posting->account = nullptr;
        for (const auto &account : ZTIntegrationCenter::shared().integrations()) {
            if (account->integrationID() == id)
                posting->account = account;
        }
        ASSERT_TRUE(posting->account);
        posting->node = node(*posting->account, posting->fake.path);
        ASSERT_TRUE(posting->node);
    }
    // Runs the action from inside the post's wait, once its request waits at the fake,
    // then lets the reply go.
    static std::unique_ptr<QTimer> whileHeld(ZTHeldResponse &held, std::function<void()> action)
    {
        auto timer = std::make_unique<QTimer>();
        timer->setInterval(1);
        QObject::connect(timer.get(), &QTimer::timeout,
            [timer = timer.get(), &held, action = std::move(action)] {
                if (!held.isHolding())
                    return;
                timer->stop();
                action();
                held.release();
            });
        timer->start();
        return timer;
    }
    bool postedSuccessfully(qsizetype noticesBefore) const
    {
        return notifications->messages().size() > noticesBefore
            && notifications->messages().last() == kPosted;
    }

    // "Reset timer after posting" off, no title prompt, and automatic rounding to a
    // quarter of an hour in the direction given (none: no rounding).
    static void keepTimeAfterPosting(std::optional<ZTTimeRoundingDirection> rounding)
    {
        auto &preferences = ZTPreferences::shared();
        preferences.setBoolean(false, ZTPreferenceKeys::ResetTimerUponPosting());
        preferences.setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
        preferences.setBoolean(rounding.has_value(), ZTPreferenceKeys::AutomaticallyRoundTime());
        preferences.setInteger(15, ZTPreferenceKeys::AutomaticRoundingDuration());
        preferences.setInteger(qint64(rounding.value_or(ZTTimeRoundingDirection::up)),
            ZTPreferenceKeys::AutomaticRoundingDirection());
    }
    // The time set as the time editor sets it.
    static void editTime(const ZTIntegrationProjectPtr &node, quint64 seconds)
    {
        auto change = std::make_shared<ZTTimeSetLogEntry>(node);
        change->setOriginalTime(node->time());
        change->setNewTime(seconds);
        node->addLogEntry(change);
        node->setTimeByHand(seconds);
    }
    // A first post of the time, taken, then the time set lower, as the editor sets it.
    void postThenLower(
        quint64 posted, quint64 lowered, std::optional<ZTTimeRoundingDirection> rounding)
    {
        keepTimeAfterPosting(rounding);
        sent.clear();
        posting->node->setTime(0);
        posting->node->setTime(posted);
        posting->node->postTime();
        ASSERT_EQ(sent, std::vector<quint64> {posted});
        editTime(posting->node, lowered);
    }
    QString nothingPosted() const
    {
        return QStringLiteral("Nothing was posted for '%1'.").arg(posting->node->shownName());
    }
    // "<what was posted> for '<project>' was posted to <account> at "
    QString postedTo(const QString &posted) const
    {
        return posted + QStringLiteral(" for '") + posting->node->shownName()
            + QStringLiteral("' was posted to ") + posting->account->shownName()
            + QStringLiteral(" at ");
    }

    std::optional<Posting> posting;
    // A std::vector: UBSan flags the comparison of two empty lists of numbers.
    std::vector<quint64> sent;

private:
    QString m_entryRoute;
    ZTFakeServer::Handler m_entryAnswer;
};

quint64 apolloSeconds(const ZTFakeRequest &request)
{
    return ZTDictionary::stringForKeyPath(request.json(), QStringLiteral("[time-entry][seconds]"))
        .value_or(QString())
        .toULongLong();
}

quint64 freeAgentSeconds(const ZTFakeRequest &request)
{
    const auto hours =
        ZTDictionary::stringForKeyPath(request.json(), QStringLiteral("[timeslip][hours]"));
    return quint64(hours.value_or(QString()).toDouble() * 3600.0 + 0.5);
}

} // namespace

// Cut off, then ten more minutes: nothing goes out before the user answers, also after
// a restart, and the answer may send only the ten minutes.
TEST_F(ZTUncertainPostsTest, AfterAnUncertainPostMoreTimeAsksBeforeAnythingGoesOut)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({ZTFakeResponse::cutOff()}, apolloSeconds);
    auto node = posting->node;
    node->setTime(5400);
    alerts.enqueueText(QStringLiteral("Copy"));
    alerts.enqueueButton(0); // "OK" to "Vek cannot tell whether..."
    node->postTime();
    ASSERT_EQ(sent, std::vector<quint64> {5400});
    ASSERT_TRUE(alerts.shownAlerts().last().messageText.startsWith(
        QLatin1String("Vek cannot tell whether")));

    node = restarted(node);
    node->setTime(6000);
    alerts.enqueueButton(1); // "No"
    node->postTime();
    EXPECT_EQ(sent.size(), 1u) << "sent without asking";
    const ZTShownAlert question = alerts.shownAlerts().last();
    EXPECT_TRUE(question.messageText.startsWith(QLatin1String("01:30:00 of the time for '")
        + node->shownName() + QLatin1String("' may have been posted to ")))
        << question.messageText.toStdString();
    EXPECT_EQ(question.buttonTitles,
        QStringList({QStringLiteral("Post Only the 00:10:00 Added"), QStringLiteral("No"),
            QStringLiteral("Post 01:40:00")}));
    EXPECT_EQ(node->time(), 6000u);

    // Asked again on the next try; only the added time goes out.
    const qsizetype notices = notifications->messages().size();
    alerts.enqueueButton(0);
    alerts.enqueueText(QStringLiteral("Copy"));
    node->postTime();
    EXPECT_EQ(sent, std::vector<quint64>({5400, 600}));
    EXPECT_TRUE(postedSuccessfully(notices));
    EXPECT_EQ(node->time(), 0u);
    EXPECT_FALSE(node->lastPost());
}

// Each answer to the question, on a node whose last post of 5400 s is uncertain,
// or was taken and the timer ran on (with no reset after posting).
TEST_F(ZTUncertainPostsTest, TheAnswerSaysWhatGoesOut)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    struct Case {
        const char *what;
        quint64 time;
        int answer;
        // A std::vector: UBSan flags the comparison of two empty lists of numbers.
        std::vector<quint64> sent;
        QStringList buttons;
        bool taken = false;
        // The first words of the question; none for a post that asks nothing.
        const char *question = "";
    };
    const QStringList noOrAgain {QStringLiteral("No"), QStringLiteral("Post 01:30:00")};
    const QStringList orAdded = QStringList {QStringLiteral("Post Only the 00:10:00 Added"),
        QStringLiteral("No"), QStringLiteral("Post 01:40:00")};
    const QStringList orMore {QStringLiteral("No"), QStringLiteral("Post 00:30:00 More")};
    const Case cases[] = {
        {"no, after more time", 6000, 1, {}, orAdded, false, "01:30:00 of the time for '"},
        {"again, after more time", 6000, 2, {6000}, {}},
        {"the added time", 9000, 0, {3600}, {}},
        {"no, with the same time", 5400, 0, {}, noOrAgain, false, "This time for '"},
        {"more, with less time", 1800, 1, {1800}, orMore, false, "01:30:00 for '"},
        {"no, with less time", 1800, 0, {}, orMore},
        {"taken, then more time: no", 6000, 1, {}, orAdded, true, "01:30:00 of the time for '"},
        {"taken, then more time: the added time", 6000, 0, {600}, {}, true},
        {"taken, then the same time: no", 5400, 0, {}, noOrAgain, true, "This time for '"},
        // The service holds the 01:30:00 and does not see the edit: asked as well.
        {"taken, then less time: no", 1800, 0, {}, orMore, true, "01:30:00 for '"},
        {"taken, then less time: more", 1800, 1, {1800}, orMore, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        const auto node = posting->node;
        node->setTime(c.time);
        node->setLastPost(ZTIntegrationProject::LastPost {5400, ZTClock::now(), c.taken});
        alerts.enqueueButton(c.answer);
        if (!c.sent.empty())
            alerts.enqueueText(QStringLiteral("Copy"));
        const qsizetype shown = alerts.shownAlerts().size();
        node->postTime();
        EXPECT_EQ(sent, c.sent);
        ASSERT_GT(alerts.shownAlerts().size(), shown);
        const ZTShownAlert question = alerts.shownAlerts().at(shown);
        EXPECT_TRUE(question.buttonTitles.contains(QStringLiteral("No")));
        EXPECT_TRUE(question.messageText.startsWith(QLatin1String(c.question)))
            << question.messageText.toStdString();
        if (!c.buttons.isEmpty()) {
            EXPECT_EQ(question.buttonTitles, c.buttons);
        }
        EXPECT_EQ(node->time(), c.sent.empty() ? c.time : 0u);
    }
}

// After a partial post (the first day's timeslip taken, the second refused), less
// time than the service holds is never called posted, and more sends only the rest.
TEST_F(ZTUncertainPostsTest, LessTimeThanAPartialPostLeftAtTheServiceIsSaidAndKept)
{
    posting = setUpPosting(QStringLiteral("FreeAgent"));
    ASSERT_TRUE(posting);
    const ZTFakeResponse taken = ZTFakeResponse::json(R"({"timeslip": {"url": "x"}})", 201);
    serveEntries(
        {taken, ZTFakeResponse::json(R"({"errors": [{"message": "Task is locked"}]})", 422)},
        freeAgentSeconds);
    const auto node = posting->node;
    node->setTime(30 * kHour);
    alerts.enqueueText(QStringLiteral("Build"));
    alerts.enqueueButton(0); // "OK" to "Could not post time..."
    node->postTime();
    ASSERT_EQ(sent, std::vector<quint64>({24 * kHour, 6 * kHour}));
    ASSERT_EQ(node->time(), 30 * kHour);

    for (const quint64 time : {20 * kHour, 2 * kHour}) {
        node->setTime(time);
        const qsizetype notices = notifications->messages().size();
        alerts.enqueueText(QStringLiteral("Build"));
        alerts.enqueueButton(0); // "OK"
        node->postTime();
        EXPECT_EQ(sent.size(), 2u) << time;
        EXPECT_FALSE(postedSuccessfully(notices)) << time;
        EXPECT_EQ(node->time(), time) << "the time was reset";
        const QString said = alerts.shownAlerts().last().messageText;
        EXPECT_TRUE(said.contains(QLatin1String("24:00:00"))
            && said.contains(QLatin1String("FreeAgent"))
            && said.contains(QLatin1String("cannot take time back")))
            << said.toStdString();
    }

    // More than it holds: only the rest goes out.
    node->setTime(30 * kHour + 600);
    const qsizetype notices = notifications->messages().size();
    alerts.enqueueText(QStringLiteral("Build"));
    node->postTime();
    EXPECT_EQ(sent, std::vector<quint64>({24 * kHour, 6 * kHour, 6 * kHour + 600}));
    EXPECT_TRUE(postedSuccessfully(notices));
    EXPECT_EQ(node->time(), 0u);
}

// Rows with automatic rounding to a quarter of an hour, and without.
struct Rounding {
    const char *what;
    std::optional<ZTTimeRoundingDirection> direction;
};
const Rounding kRoundings[] = {{"no rounding", std::nullopt}, {"up", ZTTimeRoundingDirection::up},
    {"down", ZTTimeRoundingDirection::down}, {"nearest", ZTTimeRoundingDirection::nearest}};

// 30 minutes posted and taken, the time then set to 20: the service holds the 30 and
// does not see the edit. Nothing goes out before the user says so, No leaves a word,
// and the question names what goes out once rounded and where to correct the entry.
TEST_F(ZTUncertainPostsTest, ATimeSetBelowATakenPostAsksBeforeItGoesOut)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    const auto node = posting->node;
    // What 20 minutes go out as.
    const quint64 goesOut[] = {1200, 1800, 900, 900};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(kRoundings[row].what);
        postThenLower(1800, 1200, kRoundings[row].direction);

        const qsizetype shown = alerts.shownAlerts().size();
        alerts.enqueueButton(0); // Return: "No"
        node->postTime();
        EXPECT_EQ(sent.size(), 1u) << "sent without asking";
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
        const ZTShownAlert question = alerts.shownAlerts().last();
        const QString more = ZTTime::timeString(goesOut[row]);
        EXPECT_TRUE(question.messageText.startsWith(postedTo(QStringLiteral("00:30:00")))
            && question.messageText.endsWith(QStringLiteral("; post %1 more?").arg(more)))
            << question.messageText.toStdString();
        EXPECT_EQ(question.buttonTitles,
            QStringList({QStringLiteral("No"), QStringLiteral("Post %1 More").arg(more)}));
        EXPECT_TRUE(question.informativeText.contains(
            QStringLiteral("cannot take time back: correct the entry at ")
            + posting->account->shownName()))
            << question.informativeText.toStdString();
        EXPECT_EQ(notifications->messages().last(), nothingPosted());
        EXPECT_EQ(node->time(), 1200u) << "the rounding changed the time, nothing went out";

        alerts.enqueueButton(1);
        node->postTime();
        EXPECT_EQ(sent, std::vector<quint64>({1800, goesOut[row]}));
        EXPECT_EQ(node->time(), goesOut[row]);
    }
}

// Four hours posted, the time set to 30 minutes, then 3:42 timed: the time added
// counts from the edit, and on Return only it goes out, rounded as the button says.
TEST_F(ZTUncertainPostsTest, AfterATimeSetBelowAPostTheAddedTimeCountsFromTheEdit)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    const auto node = posting->node;
    const quint64 goesOut[] = {13320, 13500, 12600, 13500};
    for (int row = 0; row < 4; ++row) {
        SCOPED_TRACE(kRoundings[row].what);
        postThenLower(4 * kHour, 1800, kRoundings[row].direction);
        // As the timer stores it when it stops.
        node->setTime(1800 + 13320);

        alerts.enqueueButton(0); // Return
        node->postTime();
        EXPECT_EQ(sent, std::vector<quint64>({4 * kHour, goesOut[row]}));
        const ZTShownAlert question = alerts.shownAlerts().last();
        const QString added = ZTTime::timeString(goesOut[row]);
        EXPECT_TRUE(question.messageText.startsWith(postedTo(QStringLiteral("04:00:00")))
            && question.messageText.endsWith(QStringLiteral("; post %1 more?").arg(added)))
            << question.messageText.toStdString();
        EXPECT_EQ(
            question.buttonTitles.first(), QStringLiteral("Post Only the %1 Added").arg(added));
        EXPECT_EQ(node->time(), 1800 + goesOut[row]);
    }
}

// Ten minutes timed after a taken post: only they are rounded, the button names what
// then goes out, and Return sends it. When the rounding leaves nothing to send, the
// question says so, the time stays as it was and No leaves a word.
TEST_F(ZTUncertainPostsTest, OnlyTheAddedTimeIsRoundedAndTheButtonNamesWhatGoesOut)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    struct Case {
        const char *what;
        std::optional<ZTTimeRoundingDirection> rounding;
        quint64 posted;
        // Nothing: the rounding leaves nothing to send.
        std::optional<quint64> goesOut;
        // The whole time as it goes out.
        quint64 wholeGoesOut;
    };
    const auto up = ZTTimeRoundingDirection::up;
    const auto down = ZTTimeRoundingDirection::down;
    const auto nearest = ZTTimeRoundingDirection::nearest;
    const Case cases[] = {
        {"no rounding", std::nullopt, 1800, 600, 2400},
        {"up", up, 1800, 900, 2700},
        {"nearest", nearest, 1800, 900, 2700},
        {"down", down, 1800, std::nullopt, 1800},
        {"up, the posted time no multiple of the base", up, 1000, 900, 1800},
        {"nearest, the posted time no multiple of the base", nearest, 1000, 900, 1800},
        {"down, the posted time no multiple of the base", down, 1000, std::nullopt, 900},
    };
    const auto node = posting->node;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        keepTimeAfterPosting(c.rounding);
        sent.clear();
        node->setTime(c.posted + 600);
        node->setLastPost(ZTIntegrationProject::LastPost {c.posted, ZTClock::now(), true});
        const qsizetype notices = notifications->messages().size();
        alerts.enqueueButton(0); // Return
        node->postTime();
        const ZTShownAlert question = alerts.shownAlerts().last();
        EXPECT_TRUE(question.messageText.startsWith(ZTTime::timeString(c.posted)
            + QStringLiteral(" of the time for '") + node->shownName()
            + QStringLiteral("' was posted to ") + posting->account->shownName()))
            << question.messageText.toStdString();
        if (c.goesOut) {
            EXPECT_EQ(question.buttonTitles,
                QStringList(
                    {QStringLiteral("Post Only the %1 Added").arg(ZTTime::timeString(*c.goesOut)),
                        QStringLiteral("No"), QStringLiteral("Post %1").arg(ZTTime::timeString(c.wholeGoesOut))}));
            EXPECT_EQ(sent, std::vector<quint64> {*c.goesOut});
            EXPECT_EQ(node->time(), c.posted + *c.goesOut);
            EXPECT_EQ(notifications->messages().last(), kPosted);
            continue;
        }
        EXPECT_EQ(question.buttonTitles,
            QStringList({QStringLiteral("No"),
                QStringLiteral("Post %1").arg(ZTTime::timeString(c.wholeGoesOut))}));
        EXPECT_TRUE(question.informativeText.contains(
            QStringLiteral("The 00:10:00 added since rounds to nothing.")))
            << question.informativeText.toStdString();
        EXPECT_TRUE(sent.empty());
        EXPECT_EQ(node->time(), c.posted + 600) << "rounded with nothing sent";
        ASSERT_GT(notifications->messages().size(), notices);
        EXPECT_EQ(notifications->messages().last(), nothingPosted());
    }
}

// After a taken post of 30 minutes, times set by hand: each button sends the amount
// it names, none offers to send nothing, and an edit down and up again counts the
// added time from the post.
TEST_F(ZTUncertainPostsTest, AfterTimesSetByHandEachButtonSendsWhatItNames)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    const auto node = posting->node;
    struct Case {
        const char *what;
        std::optional<ZTTimeRoundingDirection> rounding;
        // The times set by hand after the post, then the time the timer stores.
        std::vector<quint64> edits;
        std::optional<quint64> timed;
        const char *button;
        // What goes out on it (nothing: no button sends), and the time then.
        std::optional<quint64> goesOut;
        quint64 timeAfter;
    };
    const Case cases[] = {
        {"set to 20 minutes, then 20 s timed: the whole", std::nullopt, {1200}, 1220,
            "Post 00:20:20", 1220, 1220},
        {"set to 20 minutes, then 20 s timed: the added", std::nullopt, {1200}, 1220,
            "Post Only the 00:00:20 Added", 20, 1220},
        {"set to 10 minutes that round down to nothing", ZTTimeRoundingDirection::down, {600},
            std::nullopt, "OK", std::nullopt, 600},
        {"set to 5 minutes, then to 40", std::nullopt, {300, 2400}, std::nullopt,
            "Post Only the 00:10:00 Added", 600, 2400},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        postThenLower(1800, c.edits.front(), c.rounding);
        for (std::size_t i = 1; i < c.edits.size(); ++i)
            editTime(node, c.edits.at(i));
        if (c.timed)
            node->setTime(*c.timed);
        const QString button = QString::fromUtf8(c.button);
        ZTScriptedAlertAnswer answer;
        answer.inspect = [&](ZTAlert &alert) {
            const QStringList titles = alert.buttonTitles();
            EXPECT_TRUE(titles.contains(button)) << titles.join(u'|').toStdString();
            for (const QString &title : titles)
                EXPECT_FALSE(title.contains(QLatin1String("00:00:00"))) << title.toStdString();
            if (!c.goesOut) {
                EXPECT_EQ(titles, QStringList {button});
            }
        };
        answer.buttonTitle = button;
        alerts.enqueue(answer);
        node->postTime();
        std::vector<quint64> expected {1800};
        if (c.goesOut)
            expected.push_back(*c.goesOut);
        EXPECT_EQ(sent, expected);
        EXPECT_EQ(node->time(), c.timeAfter);
    }
}

// Four hours posted, the time set to 30 minutes, the program restarted, then 3:42
// timed: the added time still counts from the edit.
TEST_F(ZTUncertainPostsTest, ATimeSetBelowAPostCountsAcrossARestart)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    postThenLower(4 * kHour, 1800, std::nullopt);
    const auto node = restarted(posting->node);
    node->setTime(1800 + 13320);
    alerts.enqueueButton(0); // Return
    node->postTime();
    EXPECT_EQ(sent, std::vector<quint64>({4 * kHour, 13320}));
    EXPECT_EQ(alerts.shownAlerts().last().buttonTitles.first(),
        QStringLiteral("Post Only the 03:42:00 Added"));
}

// Only the 40 s added went out last: the question says how much the service holds
// in all, and that 40 s of it were posted then.
TEST_F(ZTUncertainPostsTest, TheQuestionSaysHowMuchThePostBeforeSent)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    keepTimeAfterPosting(std::nullopt);
    auto node = posting->node;
    node->setTime(1800);
    node->postTime();
    node->setTime(1840);
    alerts.enqueueButton(0); // Return: the 40 s added
    node->postTime();
    ASSERT_EQ(sent, std::vector<quint64>({1800, 40}));
    node = restarted(node);
    node->setTime(1900);
    alerts.enqueueButton(1); // No
    node->postTime();
    const QString asked = alerts.shownAlerts().last().messageText;
    EXPECT_TRUE(asked.startsWith(QStringLiteral("00:30:40 of the time for '") + node->shownName()
                    + QStringLiteral("' was posted to ") + posting->account->shownName()
                    + QStringLiteral(" in all, the last 00:00:40 of it at ")))
        << asked.toStdString();
}

// Posted time moved to another project keeps its post: the target asks before it
// sends that part, and sends it only on the user's word.
TEST_F(ZTUncertainPostsTest, MovedPostedTimeIsSentOnlyOnTheUsersWord)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    keepTimeAfterPosting(std::nullopt);
    const auto target = posting->node;
    const auto parent = target->parentProject();
    ASSERT_TRUE(parent);
    const auto source = ZTIntegrationProject::create(
        QStringLiteral("Wrong One"), parent->projectID(), QStringLiteral("43"));
    parent->addSubproject(source);
    source->setIntegration(posting->account);
    source->setTime(26);
    source->setLastPost(ZTIntegrationProject::LastPost {26, ZTClock::now(), true});
    target->setTime(0);

    ZTTimeTransfer transfer(source, target, 26, ZTTimeTransfer::Action::move);
    ASSERT_TRUE(transfer.postedPart());
    EXPECT_EQ(transfer.postedPart()->seconds, 26u);
    transfer.perform();
    EXPECT_EQ(source->time(), 0u);
    EXPECT_EQ(target->time(), 26u);

    // After a restart too.
    const auto node = restarted(target);
    alerts.enqueueButton(0); // Return: No
    node->postTime();
    EXPECT_TRUE(sent.empty()) << "moved posted time sent without a word";
    const ZTShownAlert question = alerts.shownAlerts().last();
    EXPECT_TRUE(question.messageText.startsWith(
        QStringLiteral("00:00:26 of this time was posted for '") + source->shownProjectPath()))
        << question.messageText.toStdString();
    EXPECT_EQ(question.buttonTitles,
        QStringList({QStringLiteral("No"), QStringLiteral("Post 00:00:26")}));

    alerts.enqueueButton(1);
    node->postTime();
    EXPECT_EQ(sent, std::vector<quint64> {26});
}

// Post All Times asks of each project on its own: each question names the project and
// the account.
TEST_F(ZTUncertainPostsTest, EachQuestionOfPostAllNamesItsProjectAndAccount)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    serveEntries({}, apolloSeconds);
    keepTimeAfterPosting(std::nullopt);
    const auto node = posting->node;
    const auto other = node->parentProject();
    ASSERT_TRUE(other);
    const auto sibling = ZTIntegrationProject::create(
        QStringLiteral("Proofread"), other->projectID(), QStringLiteral("43"));
    other->addSubproject(sibling);
    sibling->setIntegration(posting->account);
    for (const auto &project : {node, sibling}) {
        project->setTime(1800);
        project->setLastPost(ZTIntegrationProject::LastPost {1800, ZTClock::now(), true});
        alerts.enqueueButton(0); // "No"
    }
    const qsizetype shown = alerts.shownAlerts().size();
    ZTActionCenter::shared().postAllTimes(posting->account);
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(alerts.shownAlerts().size(), shown + 2);
    QStringList asked;
    for (qsizetype index = shown; index < shown + 2; ++index)
        asked.append(alerts.shownAlerts().at(index).messageText);
    for (const auto &project : {node, sibling}) {
        const QString named = QStringLiteral("This time for '") + project->shownName()
            + QStringLiteral("' was posted to ") + posting->account->shownName()
            + QStringLiteral(" at ");
        EXPECT_TRUE(std::any_of(asked.cbegin(), asked.cend(),
            [&](const QString &question) { return question.startsWith(named); }))
            << named.toStdString() << " not in " << asked.join(u'\n').toStdString();
    }
}

// A kill at any write of a post, from the Post Time key (the timer running) to the
// settled record and the reset: when the entry had gone out before the kill (or
// was on its way), the next launch asks before sending it again; when nothing
// had, it asks nothing.
TEST_F(ZTUncertainPostsTest, AKillAtAnyWriteOfAPostLeavesTheNextLaunchAsking)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    serveEntries({}, apolloSeconds);
    for (const bool reset : {true, false}) {
        ZTPreferences::shared().setBoolean(reset, ZTPreferenceKeys::ResetTimerUponPosting());
        for (int kill = 1;; ++kill) {
            SCOPED_TRACE(testing::Message() << (reset ? "reset" : "no reset") << ", killed at write "
                                            << kill);
            ASSERT_LT(kill, 12);
            sent.clear();
            // 300 s on the node, 600 more on the running timer.
            auto node = posting->node;
            node->setTime(0);
            node->setTime(300);
            ZTIntegrationCenter::shared().setCurrentProject(node);
            ZTHeartBeat::sharedHeartBeat().setCurrentTime(300);
            posting->account->save();
            ZTHeartBeat::sharedHeartBeat().start();
            ZTClock::advance(600);

            // The writes of the accounts file, where the post's record lives, in the
            // order the post makes them; other files' writes come when they will.
            const QString accounts = ZTIntegrationCenter::shared().databasePath();
            int writes = 0;
            std::optional<size_t> sentAtKill;
            ZTAtomicFile::setCommitInterceptorForTesting([&](const QString &path) {
                if (path != accounts)
                    return !sentAtKill;
                if (++writes == kill)
                    sentAtKill = sent.size();
                return writes < kill;
            });
            node->postTime();
            ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
            ASSERT_EQ(sent, std::vector<quint64> {900});
            ASSERT_TRUE(sentAtKill || kill > 2) << "the post wrote its account too seldom";
            if (!sentAtKill)
                break;

            relaunch();
            sent.clear();
            const qsizetype shown = alerts.shownAlerts().size();
            // What the kill left on disk: the post's record, written before its
            // request. A request already at the fake had one; so may a request still
            // on its way when the kill came, which the fake had not counted yet.
            const bool recorded = posting->node->lastPost().has_value();
            if (*sentAtKill > 0) {
                EXPECT_TRUE(recorded) << "a post that went out left no record";
            }
            if (recorded)
                alerts.enqueueButtonTitled(QStringLiteral("No"));
            posting->node->postTime();
            if (recorded) {
                EXPECT_TRUE(sent.empty()) << "sent again without asking";
                ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
                EXPECT_TRUE(alerts.shownAlerts().last().messageText.endsWith(
                    QLatin1String("Post it again?")))
                    << alerts.shownAlerts().last().messageText.toStdString();
                EXPECT_EQ(posting->node->time(), 900u);
            } else {
                EXPECT_EQ(alerts.shownAlerts().size(), shown) << "asked of a post never sent";
            }
        }
    }
}

// The process killed while the service holds its reply: the next launch asks before
// the time goes out again.
TEST_F(ZTUncertainPostsTest, AKillWhileTheReplyIsHeldLeavesTheNextLaunchAsking)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset after posting" : "time kept after posting");
        ZTPreferences::shared().setBoolean(reset, ZTPreferenceKeys::ResetTimerUponPosting());
        ZTHeldResponse held(posting->fake.confirmation);
        server.on(posting->fake.method, posting->fake.requestPath, held.handler());
        posting->node->setTime(0);
        posting->node->setTime(900);
        const auto kill = whileHeld(held, [] {
            ZTAtomicFile::setCommitInterceptorForTesting([](const QString &) { return false; });
        });
        posting->node->postTime();
        ZTAtomicFile::setCommitInterceptorForTesting(nullptr);
        ASSERT_EQ(held.received(), 1);

        relaunch();
        alerts.enqueueButtonTitled(QStringLiteral("No"));
        posting->node->postTime();
        EXPECT_EQ(held.received(), 1) << "sent again without asking";
        EXPECT_EQ(alerts.pendingAnswers(), 0) << "not asked";
        EXPECT_EQ(posting->node->time(), 900u);
    }
}

// A record of the post that the disk will not take (it is full): nothing goes out,
// the user is told, the time stays; once the disk takes it, the post goes out unasked.
TEST_F(ZTUncertainPostsTest, APostWhoseRecordCannotBeWrittenSendsNothing)
{
    posting = setUpPosting(QStringLiteral("Apollo"));
    ASSERT_TRUE(posting);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    serveEntries({}, apolloSeconds);
    const auto node = posting->node;
    node->setTime(900);
    posting->account->save();
    const std::optional<ZTIntegrationProject::LastPost> before = node->lastPost();

    const qsizetype shown = alerts.shownAlerts().size();
    {
        ZTSmallFileSizeLimit full;
        alerts.enqueueButton(0); // OK, not posted
        alerts.enqueueButton(0); // OK, the accounts file
        node->postTime();
        // The accounts file's own alert comes on a later turn of the event loop.
        ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() >= shown + 2; });
    }
    EXPECT_TRUE(sent.empty()) << "sent with no record on disk";
    QStringList told;
    for (qsizetype index = shown; index < alerts.shownAlerts().size(); ++index)
        told.append(alerts.shownAlerts().at(index).messageText);
    EXPECT_TRUE(std::any_of(told.cbegin(), told.cend(),
        [](const QString &text) { return text.contains(QLatin1String("was not posted")); }))
        << told.join(u'\n').toStdString();
    EXPECT_EQ(node->time(), 900u);
    EXPECT_EQ(node->lastPost().has_value(), before.has_value());

    const qsizetype shownBeforeRetry = alerts.shownAlerts().size();
    node->postTime();
    EXPECT_EQ(sent, std::vector<quint64> {900});
    EXPECT_EQ(alerts.shownAlerts().size(), shownBeforeRetry) << "asked of a post never sent";
}

// The stop at system sleep with "Automatically post time after stopping" on.
class ZTPostAtSleepTest : public ZTUncertainPostsTest {
protected:
    void SetUp() override
    {
        ZTUncertainPostsTest::SetUp();
        posting = setUpPosting(QStringLiteral("Apollo"));
        ASSERT_TRUE(posting);
        ZTPreferences::shared().setBoolean(
            true, ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
        ZTIntegrationCenter::shared().setCurrentProject(posting->node);
    }
    void TearDown() override
    {
        ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();
        ZTUncertainPostsTest::TearDown();
    }
    static ZTHeartBeat &heartBeat() { return ZTHeartBeat::sharedHeartBeat(); }
    // The event loop runs between the sleep and the wake, as it does in the program: what
    // was queued for later gets its turn, and a window it opens fails the test.
    static void runWhileAsleep()
    {
        for (int turn = 0; turn < 3; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
        EXPECT_TRUE(ZTSystemSleep::isAsleep());
    }
};

// An uncertain automatic post, ten more minutes, then a sleep: the sleep asks nothing
// and sends nothing; the timer runs on after the wake, and the user's next post asks,
// sending on Return the time added since, the wake's two minutes too.
TEST_F(ZTPostAtSleepTest, ASleepAfterAnUncertainPostAsksNothingAndLosesNothing)
{
    serveEntries({ZTFakeResponse::cutOff()}, apolloSeconds);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    for (const bool reset : {true, false}) {
        SCOPED_TRACE(reset ? "reset after posting" : "time kept after posting");
        ZTPreferences::shared().setBoolean(reset, ZTPreferenceKeys::ResetTimerUponPosting());
        const auto node = posting->node;
        node->setTime(0);
        heartBeat().setCurrentTime(0);
        sent.clear();
        heartBeat().start();
        ZTClock::advance(5400);
        alerts.enqueueButton(0); // "OK" to "Vek cannot tell whether..."
        heartBeat().stop();
        ASSERT_EQ(sent, std::vector<quint64> {5400});

        heartBeat().start();
        ZTClock::advance(600);
        const qsizetype shown = alerts.shownAlerts().size();
        for (int sleep = 0; sleep < 2; ++sleep) {
            heartBeat().computerWillGoToSleep();
            runWhileAsleep();
            EXPECT_EQ(alerts.shownAlerts().size(), shown) << "asked at sleep";
            EXPECT_EQ(sent.size(), 1u);
            EXPECT_FALSE(heartBeat().isBeating());
            ZTClock::advance(3600);
            heartBeat().computerDidWakeUp();
            EXPECT_TRUE(heartBeat().isBeating());
            ZTClock::advance(60);
        }

        alerts.enqueueButton(0); // Return
        node->postTime();
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
        EXPECT_EQ(alerts.shownAlerts().last().buttonTitles.first(),
            QStringLiteral("Post Only the 00:12:00 Added"));
        EXPECT_EQ(sent, std::vector<quint64>({5400, 720}));
        EXPECT_EQ(node->time(), reset ? 0u : 6120u);
        EXPECT_FALSE(heartBeat().isBeating());
    }
}

// Every way into the post at sleep, with the title prompt on (its default) and off:
// nothing opens between the sleep and the wake; the post goes out only when it needs
// no word, and what did not go through is told by a notice after the wake, the timer
// running meanwhile.
TEST_F(ZTPostAtSleepTest, APostAtSleepAsksNothingAndTellsOnlyAfterTheWake)
{
    enum class Reply { taken, refused, uncertain };
    struct Row {
        const char *what;
        bool titlePrompt;
        bool earlierPost;
        const char *runText;
        Reply reply;
        // Seconds sent, and the time the node holds at the wake.
        std::vector<quint64> sent;
        quint64 timeAtWake;
        // The first words of the notice told after the wake; none: nothing told.
        const char *notice;
    };
    const Row rows[] = {
        {"prompt on, a run's text", true, false, "Sweep", Reply::taken, {600}, 0, nullptr},
        {"prompt on, no text, a service that takes none", true, false, "", Reply::taken, {600}, 0,
            nullptr},
        {"prompt off, a run's text", false, false, "Sweep", Reply::taken, {600}, 0, nullptr},
        {"prompt on, an earlier post", true, true, "Sweep", Reply::taken, {}, 900, nullptr},
        {"prompt off, an earlier post", false, true, "", Reply::taken, {}, 900, nullptr},
        {"prompt on, refused", true, false, "Sweep", Reply::refused, {600}, 600,
            "Could not post time for '"},
        {"prompt off, refused", false, false, "", Reply::refused, {600}, 600,
            "Could not post time for '"},
        {"prompt on, uncertain", true, false, "Sweep", Reply::uncertain, {600}, 600,
            "Vek cannot tell whether the time for '"},
        {"prompt off, uncertain", false, false, "", Reply::uncertain, {600}, 600,
            "Vek cannot tell whether the time for '"},
    };
    const auto node = posting->node;
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        ZTPreferences::shared().setBoolean(
            !row.titlePrompt, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
        const QList<ZTFakeResponse> first = row.reply == Reply::refused
            ? QList<ZTFakeResponse> {ZTFakeResponse::json("{\"error\": \"Task is closed\"}", 422)}
            : row.reply == Reply::uncertain ? QList<ZTFakeResponse> {ZTFakeResponse::cutOff()}
                                            : QList<ZTFakeResponse> {};
        serveEntries(first, apolloSeconds);
        sent.clear();
        node->setLastPost(std::nullopt);
        node->postingSteps().clear();
        node->setTime(row.earlierPost ? 300 : 0);
        if (row.earlierPost)
            node->setLastPost(ZTIntegrationProject::LastPost {300, ZTClock::now(), true});
        heartBeat().setCurrentTime(node->time());
        auto run = std::make_shared<ZTTimeLogEntry>(node);
        run->setStartDate(ZTClock::now());
        run->setStopDate(ZTClock::now());
        run->setText(QString::fromUtf8(row.runText));
        node->addLogEntry(run);
        const qsizetype shown = alerts.shownAlerts().size();

        heartBeat().start();
        ZTClock::advance(600);
        heartBeat().computerWillGoToSleep();
        runWhileAsleep();
        EXPECT_EQ(sent, row.sent);
        EXPECT_EQ(alerts.shownAlerts().size(), shown);
        ZTClock::advance(3600);
        if (row.notice)
            alerts.enqueueButton(0);
        heartBeat().computerDidWakeUp();
        EXPECT_TRUE(heartBeat().isBeating());
        EXPECT_EQ(node->time(), row.timeAtWake);
        if (row.notice) {
            ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.pendingAnswers() == 0; }));
            ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
            EXPECT_TRUE(
                alerts.shownAlerts().last().messageText.startsWith(QString::fromUtf8(row.notice)))
                << alerts.shownAlerts().last().messageText.toStdString();
            EXPECT_TRUE(heartBeat().isBeating()) << "the notice held the timer";
        }
        EXPECT_EQ(alerts.shownAlerts().size(), shown + (row.notice ? 1 : 0));
        ZTClock::advance(30);
        heartBeat().stopWithoutAutomaticPosting();
        EXPECT_EQ(node->time(), row.timeAtWake + 30);
        server.on(posting->fake.method, posting->fake.requestPath, ZTFakeResponse::json("{}", 201));
    }
}

// Read after the wake, what a post at sleep tells says that it went out as the
// computer went to sleep, and a success names the project and the time sent.
TEST_F(ZTPostAtSleepTest, WhatAPostAtSleepTellsSaysItWentOutAtTheSleep)
{
    const auto node = posting->node;
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "cut off" : "taken");
        serveEntries(cut ? QList<ZTFakeResponse> {ZTFakeResponse::cutOff()}
                         : QList<ZTFakeResponse> {},
            apolloSeconds);
        sent.clear();
        node->setLastPost(std::nullopt);
        node->postingSteps().clear();
        node->setTime(0);
        heartBeat().setCurrentTime(0);
        auto run = std::make_shared<ZTTimeLogEntry>(node);
        run->setText(QStringLiteral("Sweep"));
        node->addLogEntry(run);
        const qsizetype shown = alerts.shownAlerts().size();

        heartBeat().start();
        ZTClock::advance(600);
        heartBeat().computerWillGoToSleep();
        ZTClock::advance(3600);
        if (cut)
            alerts.enqueueButton(0);
        heartBeat().computerDidWakeUp();
        if (cut) {
            ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.pendingAnswers() == 0; }));
            ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
            EXPECT_TRUE(alerts.shownAlerts().last().informativeText.startsWith(
                QStringLiteral("Vek sent it as the computer went to sleep. ")))
                << alerts.shownAlerts().last().informativeText.toStdString();
        } else {
            EXPECT_EQ(notifications->messages().last(),
                QStringLiteral("Posted successfully: 00:10:00 for '%1', as the computer went to "
                               "sleep.")
                    .arg(node->shownName()));
        }
        heartBeat().stopWithoutAutomaticPosting();
    }
}

// The wake comes while the sleep's post waits for its reply, once or twice: the timer
// runs from each wake, and the reset after the post takes off only the ten minutes it
// sent, keeping the awake seconds.
TEST_F(ZTPostAtSleepTest, AWakeWhileThePostAtSleepWaitsStartsTheTimerAndKeepsItsTime)
{
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::ResetTimerUponPosting());
    for (const int sleeps : {1, 2}) {
        SCOPED_TRACE(sleeps == 1 ? "one wake under the post" : "a second sleep and wake under it");
        const auto node = posting->node;
        node->setTime(0);
        heartBeat().setCurrentTime(0);
        ZTHeldResponse held(ZTFakeResponse::json("{}", 201));
        server.on(posting->fake.method, posting->fake.requestPath, held.handler());
        std::vector<bool> beatingAtWake;
        heartBeat().start();
        ZTClock::advance(600);
        const auto wakes = whileHeld(held, [&] {
            for (int sleep = 0; sleep < sleeps; ++sleep) {
                if (sleep > 0)
                    heartBeat().computerWillGoToSleep();
                // Short: the transfer's deadline follows the clock.
                ZTClock::advance(40);
                heartBeat().computerDidWakeUp();
                beatingAtWake.push_back(heartBeat().isBeating());
                ZTClock::advance(20);
            }
        });
        heartBeat().computerWillGoToSleep();
        EXPECT_EQ(held.received(), 1) << "sent once";
        EXPECT_EQ(beatingAtWake, std::vector<bool>(size_t(sleeps), true));
        EXPECT_TRUE(heartBeat().isBeating());
        // The awake seconds stay: twenty after each wake.
        EXPECT_EQ(node->time(), quint64(20 * sleeps));
        EXPECT_EQ(heartBeat().currentTime(), quint64(20 * sleeps));
        ZTClock::advance(30);
        heartBeat().stopWithoutAutomaticPosting();
        EXPECT_EQ(node->time(), quint64(20 * sleeps + 30));
    }
}

// The sleep's post is answered only after the wake, a stop, a second sleep, the autosave
// or an Edit Time coming between: the post counts what it sent, so every second the node
// holds beyond it is offered as added next, or kept by the reset.
TEST_F(ZTPostAtSleepTest, AReplyAfterTheWakeCountsOnlyWhatWasSent)
{
    const auto node = posting->node;
    struct Between {
        const char *what;
        // Seconds set by hand above the timed ones.
        quint64 byHand = 0;
        std::function<void()> act;
    };
    const Between betweens[] = {
        {"a stop", 0,
            [] {
                heartBeat().stopWithoutAutomaticPosting();
                heartBeat().start();
            }},
        {"a second sleep", 0,
            [] {
                heartBeat().computerWillGoToSleep();
                ZTClock::advance(50);
                heartBeat().computerDidWakeUp();
            }},
        // What the five-minute autosave does: the node takes the running time.
        {"the autosave", 0,
            [node] {
                node->setTime(heartBeat().countedTime());
                node->integration()->save();
            }},
        // As the time editor sets it, a minute up.
        {"an Edit Time", 60,
            [node] {
                const quint64 edited = heartBeat().countedTime() + 60;
                heartBeat().setCurrentTime(edited);
                editTime(node, edited);
                ZTNotificationCenter::defaultCenter().post(
                    ZTIntegrationProjectTimeDidChangeNotification, node);
            }},
    };
    for (const bool reset : {false, true}) {
        for (const bool taken : {true, false}) {
            for (const Between &between : betweens) {
                SCOPED_TRACE(testing::Message() << between.what << (reset ? ", reset" : ", no reset")
                                                << (taken ? ", taken" : ", cut off"));
                ZTPreferences::shared().setBoolean(reset, ZTPreferenceKeys::ResetTimerUponPosting());
                node->setTime(0);
                heartBeat().setCurrentTime(0);
                ZTHeldResponse held(
                    taken ? posting->fake.confirmation : ZTFakeResponse::cutOff());
                server.on(posting->fake.method, posting->fake.requestPath, held.handler());
                heartBeat().start();
                ZTClock::advance(600);
                const auto wake = whileHeld(held, [&] {
                    ZTClock::advance(40);
                    heartBeat().computerDidWakeUp();
                    ZTClock::advance(20);
                    between.act();
                    ZTClock::advance(10);
                });
                heartBeat().computerWillGoToSleep();
                ASSERT_EQ(held.received(), 1);
                if (!taken) {
                    alerts.enqueueButton(0); // "OK" to the notice of the uncertain post
                    ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.pendingAnswers() == 0; }));
                }
                ZTClock::advance(30);
                heartBeat().stopWithoutAutomaticPosting();

                // Twenty seconds after the wake, ten after the event, thirty after the reply.
                const quint64 beyond = 60 + between.byHand;
                if (reset && taken) {
                    EXPECT_EQ(node->time(), beyond);
                    EXPECT_FALSE(node->lastPost());
                    continue;
                }
                EXPECT_EQ(node->time(), 600 + beyond);
                alerts.enqueueButtonTitled(QStringLiteral("No"));
                node->postTime();
                ASSERT_FALSE(alerts.shownAlerts().isEmpty());
                EXPECT_EQ(alerts.shownAlerts().last().buttonTitles.first(),
                    QStringLiteral("Post Only the %1 Added").arg(ZTTime::timeString(beyond)));
            }
        }
    }
}

// The logind inhibitor: the program holds one after a wake that came while the
// sleep's post waited for its reply.
TEST_F(ZTPostAtSleepTest, AfterAWakeDuringThePostAtSleepOneInhibitorIsHeld)
{
    ZTFakeLogind logind;
    ASSERT_TRUE(logind.isServing());
    ZTLogindSleepMonitor monitor(QDBusConnection::sessionBus(), ZTFakeLogind::busName());
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerWillGoToSleep,
        [] { heartBeat().computerWillGoToSleep(); });
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerDidWakeUp,
        [] { heartBeat().computerDidWakeUp(); });
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return monitor.holdsInhibitor(); }));

    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTHeldResponse held(ZTFakeResponse::json("{}", 201));
    server.on(posting->fake.method, posting->fake.requestPath, held.handler());
    bool woke = false;
    QObject::connect(&monitor, &ZTLogindSleepMonitor::computerDidWakeUp, [&] { woke = true; });
    heartBeat().start();
    ZTClock::advance(600);
    const auto wake = whileHeld(held, [&] {
        ZTClock::advance(40);
        EXPECT_TRUE(logind.announce(false));
        ZTProcessEventsUntil([&] { return woke && monitor.holdsInhibitor(); }, 500);
    });
    ASSERT_TRUE(logind.announce(true));
    ASSERT_TRUE(
        ZTProcessEventsUntil([&] { return woke && held.received() == 1 && !held.isHolding(); }));
    EXPECT_TRUE(heartBeat().isBeating());
    EXPECT_TRUE(ZTProcessEventsUntil(
        [&] { return monitor.holdsInhibitor() && logind.heldInhibitors() == 1; }));
    EXPECT_EQ(logind.heldInhibitors(), 1);
}

// The user's own post whose answer comes while the machine sleeps: no window opens
// then, and the refusal or the doubt is told once after the wake, kept until seen.
TEST_F(ZTPostAtSleepTest, AUsersPostAnsweredAsleepIsToldAfterTheWake)
{
    struct Row {
        const char *what;
        ZTFakeResponse reply;
        const char *notice;
    };
    const Row rows[] = {
        {"refused", ZTFakeResponse::json("{\"error\": \"Task is closed\"}", 422),
            "Could not post time for '"},
        {"cut off", ZTFakeResponse::cutOff(), "Vek cannot tell whether the time for '"},
    };
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    const auto node = posting->node;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        node->setLastPost(std::nullopt);
        node->postingSteps().clear();
        node->setTime(600);
        heartBeat().setCurrentTime(600);
        ZTHeldResponse held(row.reply);
        server.on(posting->fake.method, posting->fake.requestPath, held.handler());
        const qsizetype shown = alerts.shownAlerts().size();
        // The lid closes while the post waits for its answer.
        const auto sleep = whileHeld(held, [] { heartBeat().computerWillGoToSleep(); });
        node->postTime();
        EXPECT_EQ(held.received(), 1);
        runWhileAsleep();
        EXPECT_EQ(alerts.shownAlerts().size(), shown) << "a window while asleep";
        EXPECT_FALSE(ZTUserDefaults::standard().value(ZTPendingNotice::DefaultsKey).isNull())
            << "not kept for a quit before the wake";

        ZTClock::advance(3600);
        alerts.enqueueButton(0);
        heartBeat().computerDidWakeUp();
        ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.pendingAnswers() == 0; }));
        ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
        EXPECT_TRUE(
            alerts.shownAlerts().last().messageText.startsWith(QString::fromUtf8(row.notice)))
            << alerts.shownAlerts().last().messageText.toStdString();
        EXPECT_EQ(alerts.shownAlerts().last().buttonTitles, QStringList {QStringLiteral("OK")});
        EXPECT_TRUE(ZTUserDefaults::standard().value(ZTPendingNotice::DefaultsKey).isNull());
        EXPECT_EQ(node->time(), 600u) << "the time stays";
    }
}

// A notice kept at one sleep whose turn comes after the machine has gone to sleep
// again waits for that wake, and shows then, once.
TEST_F(ZTPostAtSleepTest, AKeptNoticeWaitsThroughASecondSleep)
{
    serveEntries({ZTFakeResponse::json("{\"error\": \"Task is closed\"}", 422)}, apolloSeconds);
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    const auto node = posting->node;
    node->setTime(0);
    heartBeat().setCurrentTime(0);
    const qsizetype shown = alerts.shownAlerts().size();
    heartBeat().start();
    ZTClock::advance(600);
    heartBeat().computerWillGoToSleep();
    ASSERT_EQ(sent, std::vector<quint64> {600});
    runWhileAsleep();
    ZTClock::advance(3600);
    heartBeat().computerDidWakeUp();
    // Down again before the notice's turn.
    heartBeat().stopWithoutAutomaticPosting();
    heartBeat().computerWillGoToSleep();
    runWhileAsleep();
    EXPECT_EQ(alerts.shownAlerts().size(), shown);

    ZTClock::advance(3600);
    alerts.enqueueButton(0);
    heartBeat().computerDidWakeUp();
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.pendingAnswers() == 0; }));
    ASSERT_EQ(alerts.shownAlerts().size(), shown + 1);
    EXPECT_TRUE(alerts.shownAlerts().last().messageText.startsWith(
        QStringLiteral("Could not post time for '")));
    EXPECT_TRUE(ZTUserDefaults::standard().value(ZTPendingNotice::DefaultsKey).isNull());
    EXPECT_EQ(sent, std::vector<quint64> {600});
}

// Post Time while the sleep's post still waits for its answer after the wake: nothing
// goes out a second time, and the user hears that a post is under way.
TEST_F(ZTPostAtSleepTest, PostTimeWhileTheSleepsPostWaitsSaysItIsUnderWay)
{
    ZTPreferences::shared().setBoolean(true, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    const auto node = posting->node;
    node->setTime(0);
    heartBeat().setCurrentTime(0);
    ZTHeldResponse held(ZTFakeResponse::json("{}", 201));
    server.on(posting->fake.method, posting->fake.requestPath, held.handler());
    qsizetype notified = 0;
    heartBeat().start();
    ZTClock::advance(600);
    const auto wake = whileHeld(held, [&] {
        ZTClock::advance(40);
        heartBeat().computerDidWakeUp();
        notified = notifications->messages().size();
        node->postTime();
    });
    heartBeat().computerWillGoToSleep();
    EXPECT_EQ(held.received(), 1) << "sent once";
    ASSERT_GT(notifications->messages().size(), notified);
    EXPECT_EQ(notifications->messages().at(notified),
        QStringLiteral("Vek is still posting the time for '%1'.").arg(node->shownName()));
}

// The wake is never announced (the system bus dropped): once the machine has run on
// well past the announcement, the user's post asks for its title and goes out.
TEST_F(ZTPostAtSleepTest, AfterASleepWithoutAWakeThePromptOpensAgain)
{
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::DontConfirmMessageBeforePosting());
    ZTPreferences::shared().setBoolean(false, ZTPreferenceKeys::AutomaticallyPostTimeAfterStoppingTimer());
    serveEntries({}, apolloSeconds);
    const auto node = posting->node;
    node->setTime(0);
    heartBeat().setCurrentTime(0);
    heartBeat().start();
    ZTClock::advance(600);
    heartBeat().computerWillGoToSleep();
    // An hour at once is a sleep, not a machine that runs.
    ZTClock::advance(3600);
    runWhileAsleep();
    for (double awake = ZTSystemSleep::checkSeconds; awake < ZTSystemSleep::lostWakeSeconds;
        awake += ZTSystemSleep::checkSeconds) {
        ZTClock::advance(ZTSystemSleep::checkSeconds);
        runWhileAsleep();
    }
    EXPECT_EQ(sent, std::vector<quint64> {});
    ZTClock::advance(ZTSystemSleep::checkSeconds);
    ASSERT_TRUE(ZTProcessEventsUntil([] { return !ZTSystemSleep::isAsleep(); }));

    alerts.enqueueText(QStringLiteral("Sweep"));
    node->postTime();
    EXPECT_EQ(alerts.pendingAnswers(), 0) << "no title prompt";
    EXPECT_EQ(sent, std::vector<quint64> {600});
}

} // namespace ZTUncertainPostsTestFile
} // namespace
