#include "core/integrations/helper/ZTPostDecision.h"


#include "ztcore/ZTTime.h"

#include <gtest/gtest.h>

namespace {
namespace ZTPostDecisionTestFile {

using Sending = ZTPostDecision::Sending;
using LastPost = ZTIntegrationProject::LastPost;

constexpr quint64 kMinute = 60;

quint64 downToQuarter(quint64 seconds)
{
    return seconds / (15 * kMinute) * (15 * kMinute);
}

quint64 upToQuarter(quint64 seconds)
{
    return (seconds + 15 * kMinute - 1) / (15 * kMinute) * (15 * kMinute);
}

struct Offer {
    QString title;
    Sending sending;
    quint64 amount;
};

struct Row {
    const char *what;
    quint64 time;
    std::optional<LastPost> last;
    std::function<quint64(quint64)> rounded;
    bool mayAsk = true;
    // Without a question: what goes out at once.
    Sending sending = Sending::nothing;
    quint64 amount = 0;
    // With one: the first words and the choices in order.
    QString message = {};
    QList<Offer> offers = {};
    // Said in the question too, its words or its details: the totals and what a
    // choice sends.
    QStringList says = {};
};

LastPost taken(quint64 time, std::optional<quint64> loweredTo = std::nullopt,
    std::optional<quint64> sent = std::nullopt)
{
    return LastPost {time, QDateTime(QDate(2026, 2, 3), QTime(9, 0), Qt::UTC), true, loweredTo, sent};
}

LastPost uncertain(quint64 time)
{
    LastPost post = taken(time);
    post.taken = false;
    return post;
}

QString t(quint64 seconds)
{
    return ZTTime::timeString(seconds);
}

// Each row: who asks, what the node holds and what its last post was; what goes
// out, or the question with each choice and what it sends.
TEST(ZTPostDecision, EachChoiceSendsWhatItNames)
{
    const Offer no {QStringLiteral("No"), Sending::nothing, 0};
    const Offer ok {QStringLiteral("OK"), Sending::nothing, 0};
    const auto onlyAdded = [](quint64 s) {
        return Offer {QStringLiteral("Post Only the %1 Added").arg(t(s)), Sending::added, s};
    };
    const auto whole = [](quint64 s) {
        return Offer {QStringLiteral("Post %1").arg(t(s)), Sending::whole, s};
    };
    const auto more = [](quint64 s) {
        return Offer {QStringLiteral("Post %1 More").arg(t(s)), Sending::whole, s};
    };
    const Row rows[] = {
        {"a first post sends the whole time", 1800, std::nullopt, {}, true, Sending::whole, 1800},
        {"a first post sends it rounded", 1000, std::nullopt, upToQuarter, true, Sending::whole,
            900 * 2},
        {"a first post that rounds to nothing sends nothing", 600, std::nullopt, downToQuarter,
            true, Sending::nothing, 0},
        {"at sleep a first post needs no word", 1800, std::nullopt, {}, false, Sending::whole,
            1800},
        {"at sleep a post that asks first sends nothing", 2400, taken(1800), {}, false},
        {"the same time again", 1800, taken(1800), {}, true, Sending::nothing, 0,
            QStringLiteral("This time for 'Site' was posted to Acme at "),
            {no, whole(1800)}},
        {"more time after a taken post", 2400, taken(1800), {}, true, Sending::nothing, 0,
            QStringLiteral("00:30:00 of the time for 'Site' was posted to Acme at "),
            {onlyAdded(600), no, whole(2400)},
            {QStringLiteral(". Post it again?"), QStringLiteral("The project now holds 00:40:00."),
                QStringLiteral("Post 00:40:00 sends all of it again, on top of the 00:30:00 at "
                               "Acme.")}},
        {"more time after an uncertain post", 2400, uncertain(1800), {}, true, Sending::nothing,
            0, QStringLiteral("00:30:00 of the time for 'Site' may have been posted to Acme at "),
            {onlyAdded(600), no, whole(2400)},
            {QStringLiteral("Check it there first, so the time is not entered twice.")}},
        // Posted 30, set to 20 by hand, then 20 s timed: the whole goes out as the
        // 00:20:20 its button names.
        {"edited below a taken post, then more time", 1220, taken(1800, 1200), {}, true,
            Sending::nothing, 0, QStringLiteral("00:30:00 for 'Site' was posted to Acme at "),
            {onlyAdded(20), no, whole(1220)},
            {QStringLiteral(". The time was set to 00:20:00 after that post, and 00:00:20 was "
                            "timed since; post 00:00:20 more?"),
                QStringLiteral("Vek cannot take time back: correct the entry at Acme"),
                QStringLiteral("Post 00:20:20 sends all of it again, on top of the 00:30:00 at "
                               "Acme.")}},
        {"edited below a taken post", 1200, taken(1800, 1200), {}, true, Sending::nothing, 0,
            QStringLiteral("00:30:00 for 'Site' was posted to Acme at "), {no, more(1200)},
            {QStringLiteral(". The time was set to 00:20:00 after that post; post 00:20:00 more?"),
                QStringLiteral("Post 00:20:00 More sends all of it again, on top of the 00:30:00 "
                               "at Acme.")}},
        // Posted 30, set to 10, rounding down to a quarter: nothing would go out.
        {"edited below a post to a time that rounds to nothing", 600, taken(1800, 600),
            downToQuarter, true, Sending::nothing, 0,
            QStringLiteral("00:30:00 for 'Site' was posted to Acme at "), {ok},
            {QStringLiteral(". The time was set to 00:10:00 after that post."),
                QStringLiteral("The 00:10:00 it holds rounds to nothing.")}},
        {"the added time rounds to nothing, the whole does not", 2000, taken(1800),
            downToQuarter, true, Sending::nothing, 0,
            QStringLiteral("00:30:00 of the time for 'Site' was posted to Acme at "),
            {no, whole(1800)}, {QStringLiteral("The 00:03:20 added since rounds to nothing.")}},
        // 40 s went out on top of 30 minutes: the question names both, and the total.
        {"a post of the added part, then more time", 1900, taken(1840, std::nullopt, 40), {},
            true, Sending::nothing, 0,
            QStringLiteral("00:30:40 of the time for 'Site' was posted to Acme in all, the last "
                           "00:00:40 of it at "),
            {onlyAdded(60), no, whole(1900)},
            {QStringLiteral("Post 00:31:40 sends all of it again, on top of the 00:30:40 at "
                            "Acme.")}},
        // 30 minutes, then the 10 added: the service holds all 40, which the button
        // sends again.
        {"two posts hold the whole time", 2400, taken(2400, std::nullopt, 600), {}, true,
            Sending::nothing, 0,
            QStringLiteral("All 00:40:00 of the time for 'Site' was posted to Acme, the last "
                           "00:10:00 of it at "),
            {no, whole(2400)}, {QStringLiteral(". Post it again?")}},
        // 10 minutes posted, set to 5, then 8 s timed: every figure is named.
        {"edited down after a post, then a little timed", 308, taken(600, 300), {}, true,
            Sending::nothing, 0, QStringLiteral("00:10:00 for 'Site' was posted to Acme at "),
            {onlyAdded(8), no, whole(308)},
            {QStringLiteral(". The time was set to 00:05:00 after that post, and 00:00:08 was "
                            "timed since; post 00:00:08 more?"),
                QStringLiteral("The project now holds 00:05:08."),
                QStringLiteral("Post 00:05:08 sends all of it again, on top of the 00:10:00 at "
                               "Acme.")}},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const ZTPostDecision decision = ZTPostDecision::decide({row.time, row.last,
            QStringLiteral("Site"), QStringLiteral("Acme"), row.mayAsk, row.rounded});
        const auto &question = decision.question();
        if (row.offers.isEmpty()) {
            EXPECT_FALSE(question);
            EXPECT_EQ(decision.sending(), row.sending);
            if (row.sending != Sending::nothing)
                EXPECT_EQ(decision.amount(), row.amount);
            else
                EXPECT_FALSE(decision.why().isEmpty());
            continue;
        }
        ASSERT_TRUE(question);
        EXPECT_EQ(decision.sending(), Sending::nothing) << "nothing goes out before the answer";
        EXPECT_TRUE(question->messageText.startsWith(row.message))
            << question->messageText.toStdString();
        const QString said = question->messageText + QLatin1Char('\n') + question->informativeText;
        for (const QString &words : row.says)
            EXPECT_TRUE(said.contains(words)) << said.toStdString();
        // Nothing was set lower: the question never offers the rest as more time.
        if (!row.last->loweredTo) {
            EXPECT_FALSE(said.contains(QStringLiteral("more?"))) << said.toStdString();
        }
        ASSERT_EQ(question->choices.size(), row.offers.size());
        for (qsizetype i = 0; i < row.offers.size(); ++i) {
            const auto &choice = question->choices.at(i);
            EXPECT_EQ(choice.title, row.offers.at(i).title);
            const ZTPostDecision answer = decision.answered(int(i));
            EXPECT_EQ(answer.sending(), row.offers.at(i).sending) << choice.title.toStdString();
            if (answer.sending() == Sending::nothing)
                continue;
            EXPECT_EQ(answer.amount(), row.offers.at(i).amount) << choice.title.toStdString();
            // A choice that sends names what it sends, and never sends nothing.
            EXPECT_GT(answer.amount(), 0u);
            EXPECT_TRUE(choice.title.contains(t(answer.amount()))) << choice.title.toStdString();
        }
        // Escape answers with the choice that sends nothing.
        EXPECT_EQ(decision.answered(question->cancelChoice).sending(), Sending::nothing);
    }
}

// A question about a part of the time moved in from another project names that
// project, and the node's own time is offered apart.
TEST(ZTPostDecision, TimeMovedInFromAPostNamesWhereItWasPosted)
{
    LastPost moved = taken(26);
    moved.postedFor = QStringLiteral("Acme \u25b8 021");
    const ZTPostDecision decision = ZTPostDecision::decide(
        {26, moved, QStringLiteral("024"), QStringLiteral("Acme"), true, {}});
    ASSERT_TRUE(decision.question());
    EXPECT_TRUE(decision.question()->messageText.startsWith(
        QStringLiteral("00:00:26 of this time was posted for 'Acme \u25b8 021' at ")))
        << decision.question()->messageText.toStdString();
    EXPECT_EQ(decision.answered(decision.question()->cancelChoice).sending(), Sending::nothing);
}

// Where the service takes time in steps (hours with two decimals: the least it
// receives as more than nothing is 18 s; whole minutes: 60 s), an amount it would
// receive as zero is neither sent at once nor offered; the rest of the decision holds.
TEST(ZTPostDecision, AnAmountTheServiceReceivesAsNothingIsNeitherSentNorOffered)
{
    struct Case {
        const char *what;
        quint64 time;
        std::optional<LastPost> last;
        quint64 smallestAmount;
        std::function<quint64(quint64)> rounded = {};
        // Without a question: what goes out at once; with one, the choices' titles.
        std::optional<quint64> sent = std::nullopt;
        QStringList choices = {};
    };
    const Case cases[] = {
        {"4 s where hundredths of an hour are sent", 4, std::nullopt, 18},
        {"17 s where hundredths of an hour are sent", 17, std::nullopt, 18},
        {"18 s where hundredths of an hour are sent", 18, std::nullopt, 18, {}, 18},
        {"59 s where whole minutes are sent", 59, std::nullopt, 60},
        {"4 s where every second is taken", 4, std::nullopt, 1, {}, 4},
        // Rounded by the user's rule first, then received as the service writes it.
        {"4 s rounded up to a quarter", 4, std::nullopt, 60, upToQuarter, 900},
        {"4 s added to a taken post", 604, taken(600), 18, {}, std::nullopt,
            {QStringLiteral("No"), QStringLiteral("Post 00:10:04")}},
        {"40 s added where whole minutes are sent", 640, uncertain(600), 60, {}, std::nullopt,
            {QStringLiteral("No"), QStringLiteral("Post 00:10:40")}},
        {"18 s added to a taken post", 618, taken(600), 18, {}, std::nullopt,
            {QStringLiteral("Post Only the 00:00:18 Added"), QStringLiteral("No"),
                QStringLiteral("Post 00:10:18")}},
        {"the same 10 s again", 10, taken(10), 18, {}, std::nullopt, {QStringLiteral("OK")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ZTPostDecision::Input input {c.time, c.last, QStringLiteral("Site"), QStringLiteral("Acme"),
            true, c.rounded};
        input.smallestAmount = c.smallestAmount;
        const ZTPostDecision decision = ZTPostDecision::decide(input);
        if (c.choices.isEmpty()) {
            EXPECT_FALSE(decision.question());
            EXPECT_EQ(decision.sending() == Sending::nothing ? std::nullopt
                                                             : std::optional(decision.amount()),
                c.sent);
            continue;
        }
        ASSERT_TRUE(decision.question());
        QStringList titles;
        for (const auto &choice : decision.question()->choices)
            titles.append(choice.title);
        EXPECT_EQ(titles, c.choices);
    }
}

} // namespace ZTPostDecisionTestFile
} // namespace
