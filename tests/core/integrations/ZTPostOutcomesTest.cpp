#include "ZTPostingFakes.h"

#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include "support/ZTServiceFakes.h"

#include "ztcore/ZTClock.h"

#include <QRegularExpression>

namespace {
namespace ZTPostOutcomesTestFile {

namespace {

enum class Outcome { taken, refused, uncertain };

const char *name(Outcome outcome)
{
    switch (outcome) {
    case Outcome::taken:
        return "taken";
    case Outcome::refused:
        return "refused";
    case Outcome::uncertain:
        return "uncertain";
    }
    return "?";
}

struct Row {
    QString what;
    ZTFakeResponse reply;
    Outcome outcome;
    // Words the alert must quote.
    QString words = {};
};

const QString kPosted = QStringLiteral("Posted successfully");
// What the uncertain alert gives as the reason.
const QString kNoAnswer = QStringLiteral("did not answer in time");
const QString kBadGateway = QStringLiteral("A gateway got no valid answer from the server");
const QString kBrokeOff = QStringLiteral("broke off its reply");
const QString kConfirmedWithError =
    QStringLiteral("confirmed the entry but answered with an error");

ZTFakeResponse underStatus(ZTFakeResponse reply, int status)
{
    reply.status = status;
    return reply;
}
// The page nginx answers with in place of the service's reply.
QByteArray gatewayPage(const QByteArray &title)
{
    return "<html>\r\n<head><title>" + title + "</title></head>\r\n<body>\r\n<center><h1>" + title
        + "</h1></center>\r\n<hr><center>nginx</center>\r\n</body>\r\n</html>\r\n";
}
constexpr quint64 kTime = 5400;

// Every service's post, answered in each of the ways its own rules name and the
// ways a reply to it can come, ends taken, refused or uncertain by the one rule;
// the time goes only when taken, and the fake never holds the entry twice.
class ZTPostOutcomesTest : public ZTPostingFixture {
protected:
    QList<Row> rows(const ZTPostingFake &fake) const
    {
        QList<Row> rows {
            {QStringLiteral("its confirmation"), fake.confirmation, Outcome::taken},
            // Right after a taken post, whose connection stays open: the server read the whole
            // entry and closed without a status line. A client that sends it again on a new
            // connection makes a second entry.
            {QStringLiteral("the connection closed after the whole request"),
                ZTFakeResponse::hangUp(), Outcome::uncertain, kBrokeOff},
            {QStringLiteral("an empty 2xx"), ZTFakeResponse::text("", "text/plain", 200),
                fake.confirmsWithEmptyReply ? Outcome::taken : Outcome::uncertain},
            {QStringLiteral("a web page under 200"),
                ZTFakeResponse::text(
                    "<!DOCTYPE html><html><body>Sign in to the network</body></html>", "text/html",
                    200),
                Outcome::uncertain},
            {QStringLiteral("a web page under 500"),
                ZTFakeResponse::text("<html><body>Internal error</body></html>", "text/html", 500),
                Outcome::refused},
            // Well-formed XML whose root is "HTML": a page all the same, by its label or its start.
            {QStringLiteral("an upper-case web page under 200"),
                ZTFakeResponse::text(
                    "<HTML><BODY>Sign in to the network</BODY></HTML>", "text/html", 200),
                Outcome::uncertain},
            {QStringLiteral("an upper-case web page sent as XML"),
                ZTFakeResponse::text("<?xml version=\"1.0\"?>\n<HTML><BODY>Sign in to the "
                                     "network</BODY></HTML>",
                    "application/xml", 200),
                Outcome::uncertain},
            // A sign-in page behind a long comment or many blank lines, labelled as the
            // service's own document (a misconfigured portal or proxy).
            {QStringLiteral("a web page behind a long comment"),
                ZTFakeResponse::text(
                    "<!-- " + QByteArray(1536, 'x') + " -->\n<html><body>Sign in</body></html>",
                    fake.confirmation.contentType, 200),
                Outcome::uncertain},
            {QStringLiteral("a web page behind 1,100 blank lines"),
                ZTFakeResponse::text(QByteArray(1100, '\n') + "<HTML><BODY>Sign in</BODY></HTML>",
                    fake.confirmation.contentType, 200),
                Outcome::uncertain},
            {QStringLiteral("its confirmation under 500"), underStatus(fake.confirmation, 500),
                !fake.confirmsUnderAnyStatus         ? Outcome::refused
                    : fake.confirmationNamesTheEntry ? Outcome::taken
                                                     : Outcome::uncertain,
                fake.confirmsUnderAnyStatus && !fake.confirmationNamesTheEntry ? kConfirmedWithError
                                                                               : QString()},
            // A gateway gave up waiting for the service, which may have made the entry.
            {QStringLiteral("a gateway's time-out page under 504"),
                ZTFakeResponse::text(gatewayPage("504 Gateway Time-out"), "text/html", 504),
                Outcome::uncertain, kNoAnswer},
            {QStringLiteral("a gateway's error page under 502"),
                ZTFakeResponse::text(gatewayPage("502 Bad Gateway"), "text/html", 502),
                Outcome::uncertain, kBadGateway},
            {QStringLiteral("a gateway's empty 504"), ZTFakeResponse::text("", "text/plain", 504),
                Outcome::uncertain, kNoAnswer},
            // As a time-out ends, without its wait.
            {QStringLiteral("a reply broken off"), ZTFakeResponse::cutOff(), Outcome::uncertain},
        };
        if (fake.unnamedConfirmation) {
            rows.append({QStringLiteral("its confirmation without the entry"),
                *fake.unnamedConfirmation, Outcome::taken});
            rows.append({QStringLiteral("its confirmation without the entry under 500"),
                underStatus(*fake.unnamedConfirmation, 500),
                fake.confirmsUnderAnyStatus ? Outcome::uncertain : Outcome::refused,
                fake.confirmsUnderAnyStatus ? kConfirmedWithError : QString()});
        }
        if (fake.confirmationWithExtras)
            rows.append({QStringLiteral("its confirmation with an empty error or a message"),
                *fake.confirmationWithExtras, Outcome::taken});
        for (qsizetype i = 0; i < fake.refusals.size(); ++i)
            rows.append({QStringLiteral("its refusal #%1").arg(i + 1), fake.refusals[i].reply,
                Outcome::refused, fake.refusals[i].words});
        for (qsizetype i = 0; i < fake.unconfirmed.size(); ++i)
            rows.append({QStringLiteral("its unconfirmed reply #%1").arg(i + 1),
                fake.unconfirmed[i], Outcome::uncertain});
        return rows;
    }
    // A gateway's, a proxy's or a CDN's edge status: the service may have made the
    // entry, whatever the body says, even in the service's own refusal's words.
    QList<Row> gatewayRows(const ZTPostingFake &fake) const
    {
        QList<Row> rows;
        QList<std::pair<QString, ZTFakeResponse>> gatewayBodies {
            {QStringLiteral("JSON"),
                ZTFakeResponse::json(R"({"message": "Endpoint request timed out"})")},
            {QStringLiteral("XML"),
                ZTFakeResponse::xml("<?xml version=\"1.0\"?>\n<Error><Message>upstream "
                                    "request timeout</Message></Error>")},
            {QStringLiteral("page"),
                ZTFakeResponse::text(gatewayPage("524 A timeout occurred"), "text/html")},
            {QStringLiteral("text"),
                ZTFakeResponse::text("upstream request timeout", "text/plain")},
        };
        for (qsizetype i = 0; i < fake.refusals.size(); ++i)
            gatewayBodies.append(
                {QStringLiteral("service's refusal #%1").arg(i + 1), fake.refusals[i].reply});
        for (const auto &[what, body] : std::as_const(gatewayBodies))
            for (const int status : {502, 504, 520, 522, 524})
                rows.append({QStringLiteral("a gateway's %1 under %2").arg(what).arg(status),
                    underStatus(body, status), Outcome::uncertain,
                    status == 502 || status == 520 ? kBadGateway : kNoAnswer});
        return rows;
    }

    // Posts the service's time under each row's reply and checks how it ends.
    void expectOutcomes(bool gateway)
    {
        const auto posting = setUpPosting(GetParam());
        ASSERT_TRUE(posting);
        const auto fake = &posting->fake;
        SCOPED_TRACE(fake->rule.toStdString());
        const ZTIntegrationPtr account = posting->account;
        const ZTIntegrationProjectPtr node = posting->node;
        const auto original = server.handler(fake->method, fake->requestPath);
        ASSERT_TRUE(original) << "the fake does not answer " << fake->method.toStdString() << ' '
                              << fake->requestPath.toStdString();

        for (const Row &row : gateway ? gatewayRows(*fake) : rows(*fake)) {
            SCOPED_TRACE(row.what.toStdString());
            node->setLastPost(std::nullopt);
            node->postingSteps().clear();
            node->setTime(kTime);
            // The first entry is answered by the row; a second one by the service itself.
            int entries = 0;
            server.on(fake->method, fake->requestPath, [&](const ZTFakeRequest &request) {
                if (fake->carriesEntry && !fake->carriesEntry(request))
                    return original(request);
                return ++entries == 1 ? row.reply : original(request);
            });
            const auto answerAPost = [&] {
                alerts.enqueueText(QStringLiteral("Release notes"));
                if (fake->answerQuestions)
                    fake->answerQuestions(alerts);
            };
            answerAPost();
            std::optional<quint64> timeWhenRefused;
            if (row.outcome == Outcome::refused) {
                ZTScriptedAlertAnswer tryAgain;
                tryAgain.button = 1; // "Try Again"
                tryAgain.inspect = [&](ZTAlert &) { timeWhenRefused = node->time(); };
                alerts.enqueue(tryAgain);
                if (fake->answerQuestions)
                    fake->answerQuestions(alerts);
            } else if (row.outcome == Outcome::uncertain) {
                alerts.enqueueButton(0); // "OK"
            }
            const qsizetype shown = alerts.shownAlerts().size();
            const QStringList noticesBefore = notifications->messages();

            node->postTime();

            EXPECT_EQ(alerts.pendingAnswers(), 0) << name(row.outcome);
            const bool posted = notifications->messages().size() > noticesBefore.size()
                && notifications->messages().last() == kPosted;
            const QList<ZTShownAlert> alertsShown = alerts.shownAlerts().mid(shown);
            // The title asks with a text field and a chooser (an activity) with a pop-up.
            const auto failure = std::find_if(
                alertsShown.cbegin(), alertsShown.cend(), [](const ZTShownAlert &alert) {
                    return !alert.hasTextField && alert.popUpTitles.isEmpty();
                });
            switch (row.outcome) {
            case Outcome::taken:
                EXPECT_TRUE(posted);
                EXPECT_EQ(failure, alertsShown.cend()) << failure->messageText.toStdString();
                EXPECT_EQ(entries, 1);
                EXPECT_EQ(node->time(), 0u) << "a taken post keeps its time";
                break;
            case Outcome::refused:
                ASSERT_NE(failure, alertsShown.cend());
                EXPECT_TRUE(failure->messageText.startsWith(QLatin1String("Could not post time")))
                    << failure->messageText.toStdString();
                EXPECT_TRUE(failure->messageText.contains(row.words))
                    << failure->messageText.toStdString();
                EXPECT_EQ(failure->buttonTitles.last(), QStringLiteral("Try Again"));
                EXPECT_EQ(timeWhenRefused, kTime) << "a refused post lost its time";
                // Nothing was made: the second try is the one entry.
                EXPECT_EQ(entries, 2);
                EXPECT_TRUE(posted);
                EXPECT_EQ(node->time(), 0u);
                break;
            case Outcome::uncertain:
                ASSERT_NE(failure, alertsShown.cend());
                EXPECT_TRUE(
                    failure->messageText.startsWith(QLatin1String("Vek cannot tell whether")))
                    << failure->messageText.toStdString();
                EXPECT_TRUE(failure->messageText.contains(row.words))
                    << failure->messageText.toStdString();
                EXPECT_EQ(failure->buttonTitles, QStringList {QStringLiteral("OK")});
                EXPECT_EQ(entries, 1);
                EXPECT_FALSE(posted);
                EXPECT_EQ(node->time(), kTime) << "the time the service may hold was reset";
                // The same time again is sent only with the user's word.
                alerts.enqueueButton(0); // "No"
                node->postTime();
                EXPECT_EQ(entries, 1);
                EXPECT_TRUE(alerts.shownAlerts().last().messageText.startsWith(
                    QLatin1String("This time for '") + node->shownName()
                    + QLatin1String("' may have been posted to ")));
                break;
            }
        }
        server.on(fake->method, fake->requestPath, original);
        ZTIntegrationCenter::shared().removeIntegration(account);
    }
};

} // namespace

TEST_P(ZTPostOutcomesTest, EveryReplyEndsTakenRefusedOrUncertainAndNothingIsPostedTwice)
{
    expectOutcomes(false);
}

TEST_P(ZTPostOutcomesTest, AGatewaysStatusLeavesThePostUncertainWhateverItsBody)
{
    expectOutcomes(true);
}

INSTANTIATE_TEST_SUITE_P(Services, ZTPostOutcomesTest, ::testing::ValuesIn(ZTPostingFakes::names()),
    [](const ::testing::TestParamInfo<QString> &info) {
        QString name = info.param;
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        return name.toStdString();
    });
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZTPostOutcomesTest);

} // namespace ZTPostOutcomesTestFile
} // namespace
