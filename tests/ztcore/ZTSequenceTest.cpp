/*
 * Checks the in-place move and the sum, distinct and maximum helpers of ZTSequence on QList and
 * std::vector. The elements include plain values, move-only owners and shared pointers.
 */
#include "ztcore/ZTSequence.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {
namespace ZTSequenceTestFile {

namespace {

// The target is a gap, 0 to 4 for four rows, while the source is a row, 0 to 3. Moving 0 to gap 2
// first takes out row 0, so the gap becomes index 1 and the result is 1, 0, 2, 3.
TEST(ZTSequence, MoveTakesTheGapCountedBeforeTheMove)
{
    struct Case {
        qsizetype at;
        qsizetype to;
        bool moved;
        QList<int> result;
    };
    const Case cases[] = {
        {2, 0, true, {2, 0, 1, 3}}, // to the front
        {0, 4, true, {1, 2, 3, 0}}, // after the last row
        {0, 2, true, {1, 0, 2, 3}}, // between rows 1 and 2
        {3, 1, true, {0, 3, 1, 2}},
        {1, 1, true, {0, 1, 2, 3}}, // the gap before itself
        {1, 2, true, {0, 1, 2, 3}}, // the gap after itself
        {4, 0, false, {0, 1, 2, 3}}, // out of range changes nothing
        {-1, 0, false, {0, 1, 2, 3}},
        {0, 5, false, {0, 1, 2, 3}},
        {0, -1, false, {0, 1, 2, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.at << " to " << c.to);
        QList<int> list {0, 1, 2, 3};
        EXPECT_EQ(ZTSequence::move(list, c.at, c.to), c.moved);
        EXPECT_EQ(list, c.result);
    }
    // A unique_ptr cannot be copied, so this compiles just as long as move shifts elements without
    // copying them.
    std::vector<std::unique_ptr<int>> owners;
    owners.push_back(std::make_unique<int>(1));
    owners.push_back(std::make_unique<int>(2));
    EXPECT_TRUE(ZTSequence::move(owners, 1, 0));
    EXPECT_EQ(*owners.front(), 2);
}

// The lengths 1 + 2 + 1 + 3 + 2 give 9, and the longest gives 3 * 1.5 = 4.5. Distinct keeps first
// occurrences in their order.
TEST(ZTSequence, SumDistinctAndMaximum)
{
    const QList<QString> names {u"b"_qs, u"aa"_qs, u"b"_qs, u"ccc"_qs, u"aa"_qs};
    EXPECT_EQ(ZTSequence::sum(names, &QString::size), 9);
    EXPECT_EQ(ZTSequence::sum(QList<QString>(), &QString::size), 0);
    EXPECT_EQ(ZTSequence::distinct(names), (QList<QString> {u"b"_qs, u"aa"_qs, u"ccc"_qs}));
    EXPECT_EQ(
        ZTSequence::findMaxValue(names, [](const QString &name) { return name.size() * 1.5; }),
        4.5);
    EXPECT_EQ(ZTSequence::findMaxValue(QList<QString>(), &QString::size), std::nullopt);

    // Shared objects are the same when they are the same object.
    const auto first = std::make_shared<int>(1);
    // Holds an equal number at another address; shared_ptr equality compares addresses, so both
    // stay and the repeated first goes.
    const auto twin = std::make_shared<int>(1);
    const std::vector<std::shared_ptr<int>> recent {first, twin, first};
    EXPECT_EQ(ZTSequence::distinct(recent), (std::vector<std::shared_ptr<int>> {first, twin}));
}

} // namespace

} // namespace ZTSequenceTestFile
} // namespace
