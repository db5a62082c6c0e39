/*
 * Tests both sides of the smallest amount of time a service can receive. The threshold comes from
 * the account's resolution for the node; times below it must cause no request and no alert, only a
 * notice, and leave the node as it was, which lets the same node be used again. The threshold
 * itself is then posted, and the amount is read back from the request.
 */
#include "ZTPostingFakes.h"

#include "core/integrations/center/ZTIntegrationCenter.h"
#include "core/integrations/helper/ZTIntegrationProject.h"

#include <QRegularExpression>

namespace {
namespace ZTPostedAmountsTestFile {

namespace {

// Each service whose request can write an amount of time as zero ("0.00" hours, "0"
// minutes): an amount that would reach it as nothing is not sent and stays on the
// node, and the least amount it receives as more than nothing goes out as such.
class ZTPostedAmountsTest : public ZTPostingFixture {
protected:
    // The count runs from the start of the test, so callers compare it before and after a post.
    // Where other requests share the path, carriesEntry sorts them out.
    qsizetype entries(const ZTPostingFake &fake) const
    {
        const auto requests = server.requests(fake.method, fake.requestPath);
        return std::count_if(requests.cbegin(), requests.cend(), [&](const ZTFakeRequest &request) {
            return !fake.carriesEntry || fake.carriesEntry(request);
        });
    }
};

QStringList servicesThatWriteAnAmount()
{
    QStringList names;
    for (const QString &name : ZTPostingFakes::names()) {
        // The test calls sentAmount to read the amount back, so a service without it cannot take
        // part.
        if (ZTPostingFakes::find(name)->sentAmount)
            names.append(name);
    }
    return names;
}

} // namespace

TEST_P(ZTPostedAmountsTest, AnAmountTheServiceWouldReceiveAsNothingStaysOnTheNode)
{
    const auto posting = setUpPosting(GetParam());
    ASSERT_TRUE(posting);
    const ZTPostingFake &fake = posting->fake;
    const ZTIntegrationProjectPtr node = posting->node;
    const quint64 smallest = posting->account->postedTimeResolution(*node).smallestAmount();
    const QString nothingPosted =
        QStringLiteral("Nothing was posted for '%1'.").arg(node->shownName());

    for (const quint64 seconds : {quint64(1), quint64(4), smallest - 1}) {
        // With a smallest amount of 36, the times 1, 4 and 35 are tried; with 3, only 1 and 2.
        // With 1, nothing lies below it and the loop posts nothing. The check also drops the huge
        // value that smallest - 1 wraps to when smallest is 0.
        if (seconds == 0 || seconds >= smallest)
            continue;
        SCOPED_TRACE(seconds);
        node->setTime(seconds);
        const qsizetype before = entries(fake);
        const qsizetype shown = alerts.shownAlerts().size();
        node->postTime();
        EXPECT_EQ(entries(fake), before) << "sent an amount the service reads as zero";
        EXPECT_EQ(node->time(), seconds) << "the time went";
        EXPECT_FALSE(node->lastPost());
        // Not even the title is asked for, which is why no answers are queued until after the
        // loop.
        EXPECT_EQ(alerts.shownAlerts().size(), shown);
        ASSERT_FALSE(notifications->messages().isEmpty());
        EXPECT_EQ(notifications->messages().last(), nothingPosted);
    }

    // The least amount the service receives as more than nothing goes out as such.
    node->setTime(smallest);
    alerts.enqueueText(QStringLiteral("Release notes"));
    if (fake.answerQuestions)
        fake.answerQuestions(alerts);
    const qsizetype before = entries(fake);
    node->postTime();
    EXPECT_EQ(alerts.pendingAnswers(), 0);
    ASSERT_EQ(entries(fake), before + 1);
    const auto requests = server.requests(fake.method, fake.requestPath);
    const QString amount = fake.sentAmount(requests.last());
    // One nonzero digit anywhere is enough: "0.01" passes, "0.00" does not.
    EXPECT_TRUE(amount.contains(QRegularExpression(QStringLiteral("[1-9]"))))
        << smallest << " s went out as \"" << amount.toStdString() << '"';
    EXPECT_EQ(node->time(), 0u);
    ZTIntegrationCenter::shared().removeIntegration(posting->account);
}

INSTANTIATE_TEST_SUITE_P(Services, ZTPostedAmountsTest,
    ::testing::ValuesIn(servicesThatWriteAnAmount()),
    [](const ::testing::TestParamInfo<QString> &info) {
        // GoogleTest allows only letters, digits and underscores here, and names that become equal
        // once stripped would clash.
        QString name = info.param;
        name.remove(QRegularExpression(QStringLiteral("[^A-Za-z0-9]")));
        return name.toStdString();
    });
// Without this, GoogleTest reports a failure when the list of services is empty.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(ZTPostedAmountsTest);

} // namespace ZTPostedAmountsTestFile
} // namespace
