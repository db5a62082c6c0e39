/*
 * Checks the segmented switch: where its separators fall, how its segments are labelled and how
 * one is selected. A click or an arrow key that changes the selection emits selectedSegmentChanged
 * with the new index; a key at the edge and a selection made by code emit nothing.
 */
#include "ui/ZTUITestSupport.h"

#include "ui_elements/ZTLogSwitchButton.h"

#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTLogSwitchButtonTestFile {

TEST(ZTLogSwitchButton, SeparatorsSplitTheWidthEvenly)
{
    // There is one separator fewer than segments, at whole pixels: 100 split in three gives 33.3
    // and 66.7, so 33 and 67. No segments must give an empty list too.
    const struct {
        qreal width;
        int segments;
        QList<int> separators;
    } cases[] = {
        {100, 1, {}},
        {100, 3, {33, 67}},
        {210, 3, {70, 140}},
        {50, 0, {}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ZTLogSwitchButton::separatorPositions(c.width, c.segments), c.separators)
            << c.width << " " << c.segments;
}

TEST(ZTLogSwitchButton, UnlabelledSegmentsSayWhichTheyAre)
{
    ZTLogSwitchButton control;
    control.setSegmentCount(3);
    control.setLabel(QStringLiteral("Week"), 1);
    EXPECT_EQ(control.labelForSegment(0), QStringLiteral("???0???"));
    EXPECT_EQ(control.labelForSegment(1), QStringLiteral("Week"));
    EXPECT_EQ(control.labelForSegment(2), QStringLiteral("???2???"));
    // Adding segments and labels selects nothing; -1 stands for no selection.
    EXPECT_EQ(control.selectedSegment(), -1);
}

TEST(ZTLogSwitchButton, ClicksAndArrowKeysSelectAndReport)
{
    ZTLogSwitchButton control;
    control.setLabels({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
    control.resize(300, 22);
    control.show();
    QSignalSpy changes(&control, &ZTLogSwitchButton::selectedSegmentChanged);

    // Each segment is 100 wide, so x = 250 falls in the last, index 2.
    QTest::mouseClick(&control, Qt::LeftButton, {}, QPoint(250, 10));
    EXPECT_EQ(control.selectedSegment(), 2);
    // The edge stays put and reports nothing.
    ZTPressKey(control, Qt::Key_Right);
    EXPECT_EQ(control.selectedSegment(), 2);
    ZTPressKey(control, Qt::Key_Left);
    ZTPressKey(control, Qt::Key_Left);
    ZTPressKey(control, Qt::Key_Left);
    EXPECT_EQ(control.selectedSegment(), 0);
    // The click and two of the three Left presses count; the third finds the selection already at
    // 0.
    ASSERT_EQ(changes.size(), 3);
    EXPECT_EQ(changes.at(0).at(0).toInt(), 2);
    EXPECT_EQ(changes.at(2).at(0).toInt(), 0);
    // Set by code: no report.
    control.setSelectedSegment(1);
    EXPECT_EQ(changes.size(), 3);
}

} // namespace ZTLogSwitchButtonTestFile
} // namespace
