/*
 * Runs a pager over made-up listings and checks which positions it asks for, how many pages it
 * counts and why it stops. The table test sends a Server's pages through walk(), which records the
 * positions in order, so a walk with the right ending but a wrong path still fails. The remaining
 * tests give run() callbacks of their own for missing identifiers, an endless listing and a thrown
 * error. A callback replies with a page, with nullopt for a failed request, or by throwing.
 */
#include "ztcore/ZTPager.h"
#include "ztcore/ZTLog.h"

#include "support/ZTTestHome.h"

#include <QFile>

#include <gtest/gtest.h>

#include <stdexcept>

namespace {
namespace ZTPagerTestFile {

namespace {

// The count and the identifiers are set independently, so a page can claim three items while one
// of them has an identifier.
ZTPager::Page page(qsizetype itemCount, const QStringList &identifiers)
{
    ZTPager::Page page;
    page.itemCount = itemCount;
    page.identifiers = identifiers;
    return page;
}

// A listing of numbered items as a server pages it, with the faults servers have.
struct Server {
    qint64 itemCount = 0;
    qsizetype pageSize = 10;
    // Caps a page below the size asked for.
    qsizetype servedPageSize = 10;
    bool ignoresPosition = false;
    bool tellsTotal = false;
    bool tellsLastPage = false;
    // The request (counted from 1) that fails.
    int failingRequest = 0;

    std::optional<ZTPager::Page> page(ZTPager::Step step, qint64 position, int request) const
    {
        // Requests count from 1, so the default of 0 matches none of them.
        if (request == failingRequest)
            return std::nullopt;
        qint64 first = 0;
        // An offset is itself the index of the first item, while page numbers count from 1: page 3
        // of ten items starts at (3 - 1) * 10 = 20.
        if (!ignoresPosition)
            first = step == ZTPager::Step::offset ? position : (position - 1) * servedPageSize;
        ZTPager::Page page;
        // With 23 items, page 3 covers 20 to 22 and counts three; a position at or past the end
        // gives a page of zero items, not a failure.
        for (qint64 item = first; item < itemCount && item < first + servedPageSize; ++item) {
            ++page.itemCount;
            page.identifiers.append(QString::number(item));
        }
        if (tellsTotal)
            page.totalItemCount = itemCount;
        // Rounds up so that a partly filled page counts: 12 items at 5 a page give (12 + 4) / 5 =
        // 3.
        if (tellsLastPage)
            page.lastPageNumber = (itemCount + servedPageSize - 1) / servedPageSize;
        return page;
    }
};

struct Walk {
    QList<qint64> positions;
    ZTPager::Result result;
};

Walk walk(const Server &server, ZTPager::Step step, int maximumPageCount = 1000)
{
    Walk walk;
    // The pager is told the size asked for, while the server cuts its pages by servedPageSize; a
    // capped page exists just where the two differ.
    ZTPager pager(step, server.pageSize);
    pager.setMaximumPageCount(maximumPageCount);
    walk.result = pager.run([&](qint64 position) {
        // Recorded before the server is asked, so the list's size is the number of the current
        // request and a failing request still leaves its position behind.
        walk.positions.append(position);
        return server.page(step, position, int(walk.positions.size()));
    });
    return walk;
}

} // namespace

TEST(ZTPager, WalksUntilTheListingEnds)
{
    using Step = ZTPager::Step;
    using Stop = ZTPager::Stop;
    struct Case {
        const char *name;
        Server server;
        Step step;
        QList<qint64> positions;
        Stop stop;
    };
    const Case cases[] = {
        {"pages, short last page", {.itemCount = 23}, Step::pageNumber, {1, 2, 3}, Stop::shortPage},
        {"pages, full last page, then empty", {.itemCount = 20}, Step::pageNumber, {1, 2, 3},
            Stop::emptyPage},
        {"pages, nothing at all", {.itemCount = 0}, Step::pageNumber, {1}, Stop::emptyPage},
        {"offsets advance by the items a page held", {.itemCount = 25}, Step::offset, {0, 10, 20},
            Stop::shortPage},
        {"a server ignoring the page repeats page 1", {.itemCount = 50, .ignoresPosition = true},
            Step::pageNumber, {1, 2}, Stop::nothingNew},
        {"a server ignoring the offset repeats its first items",
            {.itemCount = 50, .ignoresPosition = true}, Step::offset, {0, 10}, Stop::nothingNew},
        // A capped page is short, but the total says more follow.
        {"a total goes on past pages capped below the size asked",
            {.itemCount = 12, .servedPageSize = 5, .tellsTotal = true}, Step::offset, {0, 5, 10},
            Stop::totalReached},
        {"a total ends the walk without an empty page", {.itemCount = 20, .tellsTotal = true},
            Step::pageNumber, {1, 2}, Stop::totalReached},
        {"the last page number ends the walk",
            {.itemCount = 12, .servedPageSize = 5, .tellsLastPage = true}, Step::pageNumber,
            {1, 2, 3}, Stop::totalReached},
        {"a failing page fails the walk and nothing follows",
            {.itemCount = 50, .failingRequest = 2}, Step::pageNumber, {1, 2}, Stop::failed},
        {"a failing first offset", {.itemCount = 50, .failingRequest = 1}, Step::offset, {0},
            Stop::failed},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Walk result = walk(c.server, c.step);
        EXPECT_EQ(result.positions, c.positions);
        EXPECT_EQ(result.result.stop, c.stop);
        // One page is counted for each position asked, including an empty last page and a request
        // that failed.
        EXPECT_EQ(result.result.pageCount, c.positions.size());
        EXPECT_EQ(result.result.succeeded(), c.stop != Stop::failed);
    }
}

TEST(ZTPager, APageOfItemsWithoutIdsBringsNothingNewButSkippedItemsCountTowardsAFullPage)
{
    struct Case {
        const char *name;
        QList<ZTPager::Page> pages;
        int pageCount;
        ZTPager::Stop stop;
    };
    // The pager below expects three items a page. In the first row, page 1 counts three items with
    // one identifier and passes as full; page 2 counts one and ends the walk as short.
    const Case cases[] = {
        // Two of three items lack ids: the page is still full, so the walk goes on.
        {"skipped items count", {page(3, {u"a"_qs}), page(1, {u"b"_qs})}, 2,
            ZTPager::Stop::shortPage},
        {"items without ids", {page(3, {})}, 1, ZTPager::Stop::nothingNew},
        {"one new id among old ones",
            {page(3, {u"a"_qs, u"b"_qs, u"c"_qs}), page(3, {u"a"_qs, u"b"_qs, u"d"_qs}),
                page(0, {})},
            3, ZTPager::Stop::emptyPage},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZTPager pager(ZTPager::Step::pageNumber, 3);
        const auto result = pager.run([&](qint64 number) -> std::optional<ZTPager::Page> {
            // Page numbers start at 1 and the list at 0; a number past the list gets a default
            // page instead of an access out of range.
            return c.pages.value(number - 1);
        });
        EXPECT_EQ(result.pageCount, c.pageCount);
        EXPECT_EQ(result.stop, c.stop);
    }
}

TEST(ZTPager, HardCapEndsAnEndlessListingAndLogsIt)
{
    ZTTestHome home;
    // Every page is full and new: only the cap stops it.
    ZTPager pager(ZTPager::Step::offset, 2);
    pager.setMaximumPageCount(5);
    QList<qint64> offsets;
    const auto result = pager.run([&](qint64 offset) {
        offsets.append(offset);
        // The identifiers follow from the offset, so no two pages share one: offset 4 holds "4"
        // and "5".
        return std::optional(page(2, {QString::number(offset), QString::number(offset + 1)}));
    });
    EXPECT_EQ(result.stop, ZTPager::Stop::pageCap);
    // Reaching the cap counts as success, so a caller that must know whether the listing was cut
    // has to look at the stop reason.
    EXPECT_TRUE(result.succeeded());
    EXPECT_EQ(offsets, (QList<qint64> {0, 2, 4, 6, 8}));

    QFile log(ZTDebugLog::logFilePath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Stopped paging after 5 pages"));
}

TEST(ZTPager, FirstPositionAndAThrownErrorPassThrough)
{
    ZTPager pager(ZTPager::Step::pageNumber, 10);
    pager.setFirstPosition(0);
    QList<qint64> pages;
    // The page list lives outside the callback, so it can be checked after the exception has left
    // run(): page 0 was answered, page 1 threw, and no page 2 was asked for.
    EXPECT_THROW(pager.run([&](qint64 number) -> std::optional<ZTPager::Page> {
        pages.append(number);
        if (number == 1)
            throw std::runtime_error("refused");
        return page(10, {QString::number(number)});
    }),
        std::runtime_error);
    EXPECT_EQ(pages, (QList<qint64> {0, 1}));
}

} // namespace ZTPagerTestFile
} // namespace
