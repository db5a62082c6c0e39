/*
 * Checks that a result list reads the same whether its rows were appended or come from a count and
 * a function that makes a row when it is read. wordsOf walks a list through size() and at(), so
 * both kinds go down one path and can be compared as plain strings. made builds the second kind
 * and can count how often its function runs, which is how the tests tell asking for the size from
 * making a row.
 */
#include "ui_elements/ZTSearchResults.h"

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace ZTSearchResultsTestFile {

namespace {

QStringList wordsOf(const ZTSearchResults &results)
{
    QStringList words;
    for (qsizetype row = 0; row < results.size(); ++row)
        words.append(std::any_cast<QString>(results.at(row)));
    return words;
}

ZTSearchResults made(qsizetype count, int *calls = nullptr)
{
    // The pointer is captured, not the count, so the caller's int has to outlive the returned
    // results.
    return ZTSearchResults(count, [calls](qsizetype row) {
        if (calls)
            ++*calls;
        return std::any(QStringLiteral("made %1").arg(row));
    });
}

} // namespace

TEST(ZTSearchResults, ListedAndMadeResultsReadAlike)
{
    ZTSearchResults listed;
    listed.append(QStringLiteral("made 0"));
    listed.append(QStringLiteral("made 1"));
    const struct {
        const char *name;
        ZTSearchResults results;
        QStringList words;
    } cases[] = {
        {"empty", ZTSearchResults(), {}},
        {"listed", listed, {QStringLiteral("made 0"), QStringLiteral("made 1")}},
        {"made", made(2), {QStringLiteral("made 0"), QStringLiteral("made 1")}},
        {"made none", made(0), {}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.name);
        EXPECT_EQ(entry.results.size(), entry.words.size());
        EXPECT_EQ(entry.results.isEmpty(), entry.words.isEmpty());
        EXPECT_EQ(wordsOf(entry.results), entry.words);
    }
}

// Only the rows asked for are made; one appended to made results keeps them.
TEST(ZTSearchResults, MadeResultsAreMadeWhenAskedFor)
{
    int calls = 0;
    ZTSearchResults results = made(50000, &calls);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(std::any_cast<QString>(results.at(42000)), QStringLiteral("made 42000"));
    EXPECT_EQ(calls, 1);

    ZTSearchResults grown = made(2);
    // Row 2 lies past the count of 2, so it has to come from the appended value.
    grown.append(QStringLiteral("listed"));
    EXPECT_EQ(wordsOf(grown),
        (QStringList {
            QStringLiteral("made 0"), QStringLiteral("made 1"), QStringLiteral("listed")}));

    results.clear();
    EXPECT_TRUE(results.isEmpty());
}

} // namespace ZTSearchResultsTestFile
} // namespace
