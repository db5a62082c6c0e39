/*
 * Drives the project management controller and its list model against the shared integration,
 * without a user at the screen. The fixture adds four local projects, A to D, and the tests then
 * reorder, rename or remove them through the model or the controller. Results are read back twice,
 * from the integration's live list and from the user defaults, so that a change which is shown but
 * not saved is noticed. Alerts are answered by a script whose buttons have to be queued before the
 * call that raises the alert. The last test opens the same pane in its popover and checks how
 * keyboard focus and clicks close it.
 */
#include "integration_editing/ZTVekProjectManagementViewController.h"
#include "integration_editing/ZTVekProjectListModel.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "integration_editing/ZTIntegrationPopovers.h"
#include "support/ZTScriptedAlertAnswerer.h"
#include "ui/ZTUITestSupport.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTPopover.h"
#include "ztcore/ZTNotificationCenter.h"
#include "ztcore/ZTUserDefaults.h"

#include <QApplication>
#include <QDataStream>
#include <QIODevice>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTVekProjectManagementViewControllerTestFile {

namespace {

// The names in the integration's own order, so a comparison with a list checks the order as well
// as the content.
QStringList projectNames()
{
    QStringList names;
    for (const auto &project : ZTVekIntegration::sharedIntegration()->availableProjects())
        names.append(project->name());
    return names;
}

// The names as the user defaults hold them.
QStringList storedNames()
{
    // Entries come in stored order, and within an entry a key counts when it contains "Name". The
    // helper therefore needs no exact key, but an entry with two such keys would add two names.
    QStringList names;
    const QVariantList stored =
        ZTUserDefaults::standard().value(ZTVekIntegrationDefaultsKey).toList();
    for (const QVariant &entry : stored) {
        const QVariantMap map = entry.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            if (it.key().contains(QLatin1String("Name")))
                names.append(it.value().toString());
        }
    }
    return names;
}

// Builds what a drag of these rows carries: the row numbers written by QDataStream under the
// model's own data type. An empty list is still valid data, with a count of zero, which is how the
// "no rows" case differs from garbage.
std::unique_ptr<QMimeData> dragData(const QList<int> &rows)
{
    QByteArray encoded;
    QDataStream stream(&encoded, QIODevice::WriteOnly);
    stream << rows;
    auto data = std::make_unique<QMimeData>();
    data->setData(ZTVekProjectManagementPasteboardDataType, encoded);
    return data;
}

// Each test starts from the projects A, B, C, D and a counter that stands at zero until the list
// changes.
class ZTVekProjectManagementViewControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char *name : {"A", "B", "C", "D"})
            ZTAddLocalProject(QString::fromLatin1(name));
        // The controller is a member and so was built before the projects were added; without the
        // reload its model would not have been asked to read them.
        controller.reloadData();
        // Registered after the projects are added, so that their arrival is not counted as an
        // announcement.
        observer = ZTNotificationCenter::defaultCenter().addObserver(
            ZTIntegrationAvailableProjectsDidChangeNotification,
            [this](const auto &) { ++notifications; });
    }

    ZTVekProjectManagementViewController controller;
    int notifications = 0;
    // Declared after the counter its callback writes to, so it is destroyed before the counter is.
    ZTNotificationObserver observer;
};

TEST_F(ZTVekProjectManagementViewControllerTest, showsTheLocalProjectsInOrder)
{
    ZTVekProjectListModel &model = *controller.model();
    // Fatal, because the loop below reads four rows and four names by position.
    ASSERT_EQ(model.rowCount(), 4);
    for (int row = 0; row < 4; ++row)
        EXPECT_EQ(model.data(model.index(row)).toString(), projectNames().at(row));
}

// A drop names the gap it lands in, counted while the dragged row is still in place. A drag of row
// 0 to gap 2 puts A before C, giving B, A, C, D, and not behind it. Gap 4, after the last row, is
// valid for four projects.
TEST_F(ZTVekProjectManagementViewControllerTest, reordersByDropBetweenRows)
{
    struct Case {
        const char *what;
        std::function<std::unique_ptr<QMimeData>()> data;
        // The gap the rows are dropped into; -1 together with a valid parent is Qt's way of saying
        // that the drop landed on an item.
        int row;
        bool onRow;
        bool accepted;
        QStringList order;
    };
    const QStringList unchanged {"A", "B", "C", "D"};
    const QList<Case> cases {
        {"down, before the third", [] { return dragData({0}); }, 2, false, true,
            {"B", "A", "C", "D"}},
        {"down, after the last", [] { return dragData({1}); }, 4, false, true,
            {"A", "C", "D", "B"}},
        {"up, to the top", [] { return dragData({3}); }, 0, false, true, {"D", "A", "B", "C"}},
        {"in place", [] { return dragData({1}); }, 2, false, true, unchanged},
        {"three rows move the first",
            [] {
                // The lowest row moves, not the one listed first: the data says 2, 1, 3, and B
                // from row 1 goes to the top while C and D stay behind A.
                return dragData({2, 1, 3});
            },
            0, false, true, {"B", "A", "C", "D"}},
        {"onto a row", [] { return dragData({0}); }, -1, true, false, unchanged},
        {"index past the end", [] { return dragData({7}); }, 0, false, false, unchanged},
        {"negative index", [] { return dragData({-1}); }, 0, false, false, unchanged},
        {"no rows", [] { return dragData({}); }, 0, false, false, unchanged},
        {"garbage",
            [] {
                auto data = std::make_unique<QMimeData>();
                // Two bytes are too few even for the 32-bit count that starts a streamed list, so
                // decoding fails before a row is read.
                data->setData(ZTVekProjectManagementPasteboardDataType, "\x01\x02");
                return data;
            },
            0, false, false, unchanged},
        {"foreign type",
            [] {
                auto data = std::make_unique<QMimeData>();
                // The text would pass for row 0, but it is not under the pasteboard type of the
                // project list and has to be ignored.
                data->setText(QStringLiteral("0"));
                return data;
            },
            0, false, false, unchanged},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases leave the list in another order, so it is sorted back to A, B, C, D under
        // the integration's lock before the next drop.
        ZTVekIntegration::sharedIntegration()->lock().perform([] {
            auto projects = ZTVekIntegration::sharedIntegration()->availableProjects();
            std::sort(projects.begin(), projects.end(),
                [](const auto &a, const auto &b) { return a->name() < b->name(); });
            ZTVekIntegration::sharedIntegration()->setAvailableProjects(projects);
        });
        ZTVekProjectListModel &model = *controller.model();
        const auto data = c.data();
        // Row 1 as the parent means a drop onto B, while an invalid index means a drop between
        // rows of the list itself.
        const QModelIndex parent = c.onRow ? model.index(1) : QModelIndex();
        EXPECT_EQ(model.dropMimeData(data.get(), Qt::MoveAction, c.row, 0, parent), c.accepted);
        EXPECT_EQ(projectNames(), c.order);
        // Dropping a row into its own gap is accepted too, so the stored order is compared even
        // where nothing moved. A refused drop is judged by the live list alone.
        if (c.accepted) {
            EXPECT_EQ(storedNames(), c.order);
        }
    }
}

// The cases run in sequence on row 0 and build on each other. The first turns A into "Renamed",
// the next three are refused and leave that name, and the last takes "A" again, which is free by
// then. Empty, blank and already used names are refused with one alert.
TEST_F(ZTVekProjectManagementViewControllerTest, renamesAreCheckedSavedAndAnnounced)
{
    struct Case {
        QString name;
        bool accepted;
        int alerts;
    };
    const QList<Case> cases {
        {QStringLiteral("Renamed"), true, 0},
        {QString(), false, 1},
        {QStringLiteral("   "), false, 1},
        {QStringLiteral("C"), false, 1},
        {QStringLiteral("A"), true, 0},
    };
    ZTVekProjectListModel &model = *controller.model();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        ZTScriptedAlertAnswerer answerer;
        // One answer is queued for each expected alert, and the count is compared at the end of
        // the case.
        for (int i = 0; i < c.alerts; ++i)
            answerer.enqueueButton(0);
        const QString before = projectNames().at(0);
        const int announced = notifications;
        EXPECT_EQ(model.setData(model.index(0), c.name), c.accepted);
        EXPECT_EQ(projectNames().at(0), c.accepted ? c.name : before);
        // Holds after a refusal as well: the stored name must not run ahead of the live one.
        // value(0) gives an empty string for an empty list, so a lost store shows as a failure and
        // not as a crash.
        EXPECT_EQ(storedNames().value(0), projectNames().at(0));
        if (c.accepted && c.name != before) {
            // At least one announcement is asked for, not exactly one.
            EXPECT_GT(notifications, announced);
        }
        EXPECT_EQ(answerer.shownAlerts().size(), c.alerts);
    }
}

// The project being timed is the one removed. Cancel must leave both the list and the current
// project alone, while Remove takes B out of the live and the stored list and leaves the
// integration center without a current project.
TEST_F(ZTVekProjectManagementViewControllerTest, removingAsksAndStopsTheTimerOnTheProject)
{
    // This copy of the list still holds B after its removal and gives the pointer that the current
    // project is compared with.
    const auto projects = ZTVekIntegration::sharedIntegration()->availableProjects();
    ZTIntegrationCenter::shared().setCurrentProject(projects.at(1));
    controller.tableView()->setCurrentIndex(controller.model()->index(1));

    {
        ZTScriptedAlertAnswerer answerer;
        answerer.enqueueButton(0); // Cancel
        controller.remove();
        EXPECT_EQ(projectNames(), QStringList({"A", "B", "C", "D"}));
        EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), projects.at(1));
    }
    {
        ZTScriptedAlertAnswerer answerer;
        answerer.enqueueButton(1); // Remove
        controller.remove();
        EXPECT_EQ(projectNames(), QStringList({"A", "C", "D"}));
        EXPECT_EQ(storedNames(), QStringList({"A", "C", "D"}));
        EXPECT_FALSE(ZTIntegrationCenter::shared().currentProject());
    }
    // Nothing selected: nothing happens.
    controller.tableView()->clearSelection();
    // clearSelection() does not touch the view's current index, so remove() has to go by the
    // selection. No answerer is in scope here, as no alert is expected.
    controller.remove();
    EXPECT_EQ(controller.model()->rowCount(), 3);
}

} // namespace

// Opened from the project menu, the popover takes the keyboard: Escape where
// the keys go closes it, and so does a click into the timer window.
TEST_F(ZTVekProjectManagementViewControllerTest, escapeOrAClickElsewhereClosesThePopover)
{
    ZTVekMainWindow window;
    ZTVekAppDelegate delegate(&window);
    delegate.awakeFromNib();
    delegate.showTimerWindow();
    // Taken once and used for both openings, so the test follows the same popover object
    // throughout.
    ZTPopover &popover = *delegate.popovers()->popover();

    delegate.manageVekProjects();
    ASSERT_TRUE(popover.isVisible());
    // Lets pending focus and activation events arrive before the focus widget is read.
    QApplication::processEvents();
    QWidget *keyboard = QApplication::focusWidget();
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->window(), &popover) << "the keys go to the timer window";
    // Sent to the widget that really has the focus, not to the popover directly, so the key takes
    // the path a typed one would.
    QTest::keyClick(keyboard, Qt::Key_Escape);
    EXPECT_FALSE(popover.isVisible());

    delegate.manageVekProjects();
    ASSERT_TRUE(popover.isVisible());
    // A search field in the timer window serves as the place outside the popover.
    auto *search = window.findChild<QLineEdit *>();
    ASSERT_NE(search, nullptr);
    QTest::mouseClick(search, Qt::LeftButton);
    EXPECT_FALSE(popover.isVisible());
}

} // namespace ZTVekProjectManagementViewControllerTestFile
} // namespace
