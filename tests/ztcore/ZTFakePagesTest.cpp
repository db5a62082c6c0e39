/*
 * Checks how the fake services turn the paging parameters of a request into a window of items,
 * given as offset and size. A ZTFakePages is set up by page number or by offset, with parameter
 * names and a default size; window then reads a request's query and gives either a window or
 * nothing, which stands for a refusal. Window::of cuts that range out of a list.
 */
#include "support/ZTFakePages.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace ZTFakePagesTestFile {

namespace {

// The target gets its question mark only when there is a query, so an empty query gives plain
// /items.
ZTFakeRequest requestWithQuery(const QString &query)
{
    ZTFakeRequest request;
    request.method = QStringLiteral("GET");
    request.path = QStringLiteral("/items");
    request.query = query;
    request.target = request.path + (query.isEmpty() ? QString() : u'?' + query);
    return request;
}

// "offset+size", or "refused".
QString windowText(const ZTFakePages &pages, const QString &query)
{
    const auto window = pages.window(requestWithQuery(query));
    return window ? QStringLiteral("%1+%2").arg(window->offset).arg(window->size)
                  : QStringLiteral("refused");
}

} // namespace

// The fake services read their paging parameters as the real ones do, so a pager that
// asks for the wrong window, or asks past a server that ignores the position, shows.
TEST(ZTFakePages, WindowsByNumberAndByOffset)
{
    // By number, the offset is the page minus the first page, times the size: page=3 with
    // per_page=100 gives (3 - 1) * 100 = 200. With a first page of 0, page=2 and limit=5 give 2 *
    // 5 = 10. An offset too large for a signed 64-bit number stops at 9223372036854775807 and does
    // not wrap round to a negative one.
    auto byNumber = ZTFakePages::byNumber(QStringLiteral("page"), QStringLiteral("per_page"), 25);
    auto fromZero = ZTFakePages::byNumber(QStringLiteral("page"), QStringLiteral("limit"), 10, 0);
    auto byOffset =
        ZTFakePages::byOffset(QStringLiteral("startAt"), QStringLiteral("maxResults"), 50);
    auto capped = ZTFakePages::byOffset(QStringLiteral("offset"), QStringLiteral("limit"), 25);
    // A larger limit is cut to the maximum and not refused: limit=1000 gives a size of 100, and
    // the offset of 100 stays.
    capped.setMaximumSize(100);
    auto ignoring = ZTFakePages::byNumber(QStringLiteral("page"), QStringLiteral("per_page"), 100);
    ignoring.setIgnoresPosition(true);

    const struct {
        const ZTFakePages &pages;
        const char *query;
        const char *window;
    } cases[] = {
        {byNumber, "", "0+25"},
        {byNumber, "page=1", "0+25"},
        {byNumber, "page=3&per_page=100", "200+100"},
        // Below the first page reads as the first.
        {byNumber, "page=0", "0+25"},
        {byNumber, "page=-4", "0+25"},
        {byNumber, "page=two", "refused"},
        {byNumber, "page=2&per_page=0", "refused"},
        {byNumber, "page=1.5", "refused"},
        {byNumber, "page=9223372036854775807&per_page=100", "9223372036854775807+100"},
        {fromZero, "page=0", "0+10"},
        {fromZero, "page=2&limit=5", "10+5"},
        {byOffset, "", "0+50"},
        {byOffset, "startAt=120&maxResults=30", "120+30"},
        {byOffset, "startAt=-1", "refused"},
        {capped, "offset=100&limit=1000", "100+100"},
        {ignoring, "page=5", "0+100"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(windowText(c.pages, QString::fromLatin1(c.query)), QString::fromLatin1(c.window))
            << c.query;
    }

    const QStringList items {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
    // A window reaching past the end gives what is left: from offset 1, five are asked for and two
    // come back. An offset equal to the item count gives an empty list.
    EXPECT_EQ(ZTFakePages::Window({1, 5}).of(items),
        QStringList({QStringLiteral("b"), QStringLiteral("c")}));
    EXPECT_EQ(ZTFakePages::Window({3, 5}).of(items), QStringList());
}

} // namespace ZTFakePagesTestFile
} // namespace
