#include "ZTPostingFakes.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTDictionary.h"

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
        ZTPostingFixture::TearDown();
    }

    // Serves the service's entries: the replies given first, in turn, then its own.
    // Records the seconds each entry carried, read by `seconds`.
    void serveEntries(
        QList<ZTFakeResponse> first, std::function<quint64(const ZTFakeRequest &)> seconds)
    {
        const auto original = server.handler(posting->fake.method, posting->fake.requestPath);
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
    bool postedSuccessfully(qsizetype noticesBefore) const
    {
        return notifications->messages().size() > noticesBefore
            && notifications->messages().last() == kPosted;
    }

    std::optional<Posting> posting;
    // A std::vector: UBSan flags the comparison of two empty lists of numbers.
    std::vector<quint64> sent;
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
    alerts.enqueueButton(0); // "No"
    node->postTime();
    EXPECT_EQ(sent.size(), 1u) << "sent without asking";
    const ZTShownAlert question = alerts.shownAlerts().last();
    EXPECT_TRUE(question.messageText.startsWith(
        QLatin1String("01:30:00 of this time may have been posted to ")))
        << question.messageText.toStdString();
    EXPECT_EQ(question.buttonTitles,
        QStringList({QStringLiteral("No"), QStringLiteral("Post Again"),
            QStringLiteral("Post Only the 00:10:00 Added")}));
    EXPECT_EQ(node->time(), 6000u);

    // Asked again on the next try; only the added time goes out.
    const qsizetype notices = notifications->messages().size();
    alerts.enqueueButton(2);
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
    const QStringList noOrAgain {QStringLiteral("No"), QStringLiteral("Post Again")};
    const QStringList orAdded =
        noOrAgain + QStringList {QStringLiteral("Post Only the 00:10:00 Added")};
    const Case cases[] = {
        {"no, after more time", 6000, 0, {}, orAdded, false, "01:30:00 of this time may have"},
        {"again, after more time", 6000, 1, {6000}, {}},
        {"the added time", 9000, 2, {3600}, {}},
        {"no, with the same time", 5400, 0, {}, noOrAgain},
        {"again, with less time", 1800, 1, {1800}, noOrAgain},
        {"no, with less time", 1800, 0, {}, noOrAgain},
        {"taken, then more time: no", 6000, 0, {}, orAdded, true, "01:30:00 of this time was"},
        {"taken, then more time: the added time", 6000, 2, {600}, {}, true},
        {"taken, then the same time: no", 5400, 0, {}, noOrAgain, true, "This time was posted"},
        {"taken, then less time: an edit, sent as it is", 1800, -1, {1800}, {}, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        sent.clear();
        const auto node = posting->node;
        node->setTime(c.time);
        node->setLastPost(ZTIntegrationProject::LastPost {5400, ZTClock::now(), c.taken});
        if (c.answer >= 0)
            alerts.enqueueButton(c.answer);
        if (!c.sent.empty())
            alerts.enqueueText(QStringLiteral("Copy"));
        const qsizetype shown = alerts.shownAlerts().size();
        node->postTime();
        EXPECT_EQ(sent, c.sent);
        ASSERT_GT(alerts.shownAlerts().size(), shown);
        const ZTShownAlert question = alerts.shownAlerts().at(shown);
        if (c.answer < 0) {
            EXPECT_TRUE(question.buttonTitles.contains(QStringLiteral("Cancel")))
                << "the title prompt comes first, not a question";
            EXPECT_EQ(node->time(), 0u);
            continue;
        }
        EXPECT_EQ(question.buttonTitles.first(), QStringLiteral("No"));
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

} // namespace ZTUncertainPostsTestFile
} // namespace
