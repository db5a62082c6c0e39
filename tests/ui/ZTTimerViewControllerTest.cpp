#include "ZTUITestSupport.h"
#include "support/ZTProcessEvents.h"

#include "core/ZTHeartBeat.h"
#include "core/ZTMenuManager.h"
#include "core/ZTProjectSearchIndex.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTTimerViewController.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTFocusRing.h"
#include "ui_elements/ZTFont.h"
#include "ui_elements/ZTPopUpButton.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTSearchFieldWithResults.h"
#include "ui_elements/ZTTableRowView.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/ZTString.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QScreen>
#include <QSet>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

#include <sys/resource.h>

namespace {
namespace ZTTimerViewControllerTestFile {

namespace {

const QString kArrow = QStringLiteral(" \u2794 ");

QString path(QString text)
{
    return text.replace(QLatin1String(" > "), kArrow);
}

QStringList resultPaths(const ZTSearchResults &results)
{
    QStringList paths;
    for (qsizetype row = 0; row < results.size(); ++row)
        paths.append(ZTTimerViewController::projectOf(results.at(row))->fullProjectPath());
    return paths;
}

long minorFaultsOfThisThread()
{
    rusage usage {};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// Two accounts and the local projects.
struct QuickSearch : ::testing::Test {
    std::shared_ptr<ZTUITestIntegration> acme;
    std::shared_ptr<ZTUITestIntegration> beta;
    ZTTimerViewController controller;

    QuickSearch()
    {
        acme = ZTAddTestAccount(QStringLiteral("Acme"),
            {QStringLiteral("Website/Design"), QStringLiteral("Website/Build"),
                QStringLiteral("Support")});
        beta =
            ZTAddTestAccount(QStringLiteral("Beta Corp"), {QStringLiteral("Website Ops/Deploy")});
        ZTAddLocalProject(QStringLiteral("Website notes"));
        ZTAddLocalProject(QStringLiteral("Admin"));
    }

    ZTSearchResults search(const QString &query)
    {
        ZTSearchResults found;
        int calls = 0;
        controller.searchFieldDidChangeQuery(
            *controller.searchField(), query, [&](const ZTSearchResults &results) {
                found = results;
                ++calls;
            });
        EXPECT_EQ(calls, 1);
        return found;
    }

    // The window shown and its launch work done: what the result list holds
    // before a letter is typed.
    QListView *settledResultsList()
    {
        controller.show();
        QApplication::processEvents();
        QApplication::processEvents();
        return controller.searchField()->resultsView();
    }
};

} // namespace

TEST(ZTTimerViewController, QueriesWriteTheSeparatorAsAnAngleBracket)
{
    const struct {
        const char *query;
        QString normalized;
    } cases[] = {
        {"web > design", QStringLiteral("web") + kArrow + QStringLiteral("design")},
        {"web >design", QStringLiteral("web") + kArrow + QStringLiteral("design")},
        {"web> design", QStringLiteral("web") + kArrow + QStringLiteral("design")},
        {"web>design", QStringLiteral("web") + kArrow + QStringLiteral("design")},
        {">", kArrow},
        {"a>>b", QStringLiteral("a") + kArrow + kArrow + QStringLiteral("b")},
        {"  web  ", QStringLiteral("  web  ")},
        {"Web\u2794Design", QStringLiteral("Web\u2794Design")},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.query);
        EXPECT_EQ(ZTTimerViewController::normalizedQuery(QString::fromUtf8(entry.query)),
            entry.normalized);
    }
}

TEST_F(QuickSearch, FindsLeafProjectsByTheirPath)
{
    const struct {
        const char *query;
        QStringList paths;
    } cases[] = {
        // An account's name: all its leaves, never a parent.
        {"acme",
            {path("Acme > Website > Design"), path("Acme > Website > Build"),
                path("Acme > Support")}},
        // Accounts first, in the center's order, then the local projects.
        {"website",
            {path("Acme > Website > Design"), path("Acme > Website > Build"),
                path("Beta Corp > Website Ops > Deploy"), path("Projects > Website notes")}},
        // Two levels in another case, written with ">".
        {"WEBSITE>design", {path("Acme > Website > Design")}},
        {"website > BUILD", {path("Acme > Website > Build")}},
        {"ops>", {path("Beta Corp > Website Ops > Deploy")}},
        // The separator alone lists every leaf.
        {">",
            {path("Acme > Website > Design"), path("Acme > Website > Build"),
                path("Acme > Support"), path("Beta Corp > Website Ops > Deploy"),
                path("Projects > Website notes"), path("Projects > Admin")}},
        {"nothing like this", {}},
        {"website  > design", {}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.query);
        EXPECT_EQ(resultPaths(search(QString::fromUtf8(entry.query))), entry.paths);
    }
}

TEST_F(QuickSearch, MatchingIgnoresCaseAsTheLocaleIndependentFoldingDoes)
{
    ZTAddLocalProject(
        QStringLiteral("Stra\u00dfe \u00c4rger \u0130stanbul \u03a3\u039f\u03a6\u0399\u0391 "
                       "\u00c0\u00de\u00b5"));
    const QStringList queries {QStringLiteral("\u00e4rger"), QStringLiteral("STRASSE"),
        QStringLiteral("\u00e0\u00fe\u03bc"), QStringLiteral("\u00e0\u00fe\u00b5"),
        QStringLiteral("stra\u00dfe"), QStringLiteral("\u03c3\u03bf\u03c6\u03b9\u03b1"),
        QStringLiteral("i\u0307stanbul"), QStringLiteral("\u0130STANBUL")};
    const QString stored =
        ZTVekIntegration::sharedIntegration()->availableProjects().last()->fullProjectPath();
    for (const QString &query : queries) {
        SCOPED_TRACE(query.toStdString());
        const bool expected = stored.contains(query, Qt::CaseInsensitive);
        EXPECT_EQ(resultPaths(search(query)).contains(stored), expected);
    }
}

TEST_F(QuickSearch, TheResultListIsAtLeast220Wide)
{
    search(QStringLiteral("admin"));
    EXPECT_EQ(controller.searchField()->searchResultsWidth(), 220);

    ZTAddLocalProject(QString(300, QLatin1Char('w')));
    search(QStringLiteral("www"));
    EXPECT_GT(controller.searchField()->searchResultsWidth(), 220);

    // No hit leaves the width as it was.
    const qreal before = controller.searchField()->searchResultsWidth();
    search(QStringLiteral("nothing like this"));
    EXPECT_EQ(controller.searchField()->searchResultsWidth(), before);
}

// A hit renamed in place is measured by its new name, not the old one's width.
TEST_F(QuickSearch, ARenamedHitIsMeasuredAgain)
{
    const auto memo = ZTAddLocalProject(QStringLiteral("Memo ") + QString(80, QLatin1Char('W')));
    search(QStringLiteral("memo"));
    ASSERT_GT(controller.searchField()->searchResultsWidth(), 220);
    memo->setName(QStringLiteral("Memo"));
    search(QStringLiteral("memo"));
    EXPECT_EQ(controller.searchField()->searchResultsWidth(), 220);
}

// More hits than are measured in full, many of more characters than the
// widest: the widest is found all the same, and its own measure gives the
// list's width.
TEST_F(QuickSearch, TheResultListIsAsWideAsTheWidestOfManyHits)
{
    const QString wide = QStringLiteral("Memo ") + QString(60, QLatin1Char('W'));
    for (int note = 0; note < 24; ++note)
        ZTAddLocalProject(QStringLiteral("Memo %1 ").arg(note) + QString(80, QLatin1Char('i')));
    ZTAddLocalProject(wide);
    ZTAddLocalProject(QStringLiteral("Memo last"));

    ASSERT_EQ(search(QStringLiteral("memo")).size(), 26);
    const QFontMetricsF name(ZTFont::smallSystemFont(true));
    const QFontMetricsF path(ZTFont::smallSystemFont(false));
    const qreal widest = qMax(name.horizontalAdvance(wide),
        path.horizontalAdvance(QStringLiteral("Projects") + kArrow + wide));
    EXPECT_DOUBLE_EQ(controller.searchField()->searchResultsWidth(), widest + 20);
}

// Siblings share the sum of their parent's path; a parent of the same length
// but wider letters, after them, is summed on its own and its hit measured.
TEST_F(QuickSearch, HitsUnderOtherParentsAreEstimatedByTheirOwnPath)
{
    const QString narrow = QString(40, QLatin1Char('i'));
    const QString wide = QString(40, QLatin1Char('W'));
    QStringList projects;
    for (int task = 0; task < 20; ++task)
        projects.append(narrow + QStringLiteral("/Item %1").arg(task + 10));
    projects.append(wide + QStringLiteral("/Item"));
    ZTAddTestAccount(QStringLiteral("Gamma"), projects);

    ASSERT_EQ(search(QStringLiteral("item")).size(), 21);
    const QFontMetricsF name(ZTFont::smallSystemFont(true));
    const QFontMetricsF path(ZTFont::smallSystemFont(false));
    const qreal widest = qMax(name.horizontalAdvance(QStringLiteral("Item")),
        path.horizontalAdvance(
            QStringLiteral("Gamma") + kArrow + wide + kArrow + QStringLiteral("Item")));
    EXPECT_DOUBLE_EQ(controller.searchField()->searchResultsWidth(), widest + 20);
}

TEST_F(QuickSearch, TheIndexFollowsTheTrees)
{
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    search(QStringLiteral("website"));
    const int builds = index.buildCount();
    search(QStringLiteral("admin"));
    EXPECT_EQ(index.buildCount(), builds) << "nothing changed, nothing to rebuild";

    // Added through the model, which posts the change.
    ZTAddLocalProject(QStringLiteral("Invoices"));
    EXPECT_EQ(
        resultPaths(search(QStringLiteral("invoices"))), QStringList {path("Projects > Invoices")});

    // Renamed and reordered without a notification.
    const auto local = ZTVekIntegration::sharedIntegration();
    ZTProjectAt(local, QStringLiteral("Admin"))->setName(QStringLiteral("Administration"));
    EXPECT_EQ(resultPaths(search(QStringLiteral("administration"))),
        QStringList {path("Projects > Administration")});
    local->moveProjectAtIndex(0, 3);
    EXPECT_EQ(resultPaths(search(QStringLiteral("projects"))),
        (QStringList {path("Projects > Administration"), path("Projects > Invoices"),
            path("Projects > Website notes")}));

    // An account that goes takes its projects out of the search.
    ZTIntegrationCenter::shared().removeIntegration(beta);
    EXPECT_TRUE(search(QStringLiteral("deploy")).isEmpty());
}

TEST(ZTProjectSearchIndex, TheFirstLetterAfterAnUpdateWritesIntoPagesAlreadyThere)
{
    // A first letter finds nearly every leaf: its hit list is as long as the
    // index, and each fresh page of it would cost a fault on the key.
    QStringList paths;
    for (int leaf = 0; leaf < 20000; ++leaf)
        paths.append(QStringLiteral("Client %1/Issue %2").arg(leaf / 100).arg(leaf));
    ZTAddTestAccount(QStringLiteral("Large"), paths);
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    index.updateSoon();
    QApplication::processEvents();
    const long pages = long(index.size() * sizeof(void *) / 4096);

    const long before = minorFaultsOfThisThread();
    const auto hits = index.search(QStringLiteral("i"));
    const long faults = minorFaultsOfThisThread() - before;
    EXPECT_GE(hits.size(), size_t(20000));
    // A search faults a few pages of its own whatever its hits (nine on some
    // kernels); a hit list in fresh pages would add one a page.
    EXPECT_LT(faults, pages / 2) << "a hit list of " << pages << " pages";
}

TEST_F(QuickSearch, ASynchronizationThatChangesTasksBelowTheTopLevelIsSearchedAtOnce)
{
    const QString build = path("Acme > Website > Build");
    ASSERT_EQ(resultPaths(search(QStringLiteral("build"))), QStringList {build});

    // The service now has "Copy" in place of "Build" under "Website".
    auto website = ZTIntegrationProject::create(QStringLiteral("Website"), QStringLiteral("1"));
    website->addSubproject(
        ZTIntegrationProject::create(QStringLiteral("Design"), QStringLiteral("2")));
    website->addSubproject(
        ZTIntegrationProject::create(QStringLiteral("Copy"), QStringLiteral("5")));
    acme->mergeWithRemoteProjects(
        {website, ZTIntegrationProject::create(QStringLiteral("Support"), QStringLiteral("4"))});
    ASSERT_TRUE(ZTProjectAt(acme, QStringLiteral("Website/Copy")));

    EXPECT_EQ(
        resultPaths(search(QStringLiteral("copy"))), QStringList {path("Acme > Website > Copy")});
    EXPECT_TRUE(search(QStringLiteral("build")).isEmpty());
}

// After a change only the account that changed is indexed again; the parts of
// the others are kept and still find what they found, in the accounts' order.
TEST_F(QuickSearch, OnlyTheAccountThatChangedIsIndexedAgain)
{
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    search(QStringLiteral("website"));
    const int before = index.sourceBuildCount();

    // Renamed without a notice.
    ZTProjectAt(acme, QStringLiteral("Website/Build"))->setName(QStringLiteral("Release"));
    EXPECT_EQ(resultPaths(search(QStringLiteral("release"))),
        QStringList {path("Acme > Website > Release")});
    EXPECT_EQ(index.sourceBuildCount(), before + 1);
    EXPECT_EQ(resultPaths(search(QStringLiteral("website"))),
        (QStringList {path("Acme > Website > Design"), path("Acme > Website > Release"),
            path("Beta Corp > Website Ops > Deploy"), path("Projects > Website notes")}));
    EXPECT_EQ(index.sourceBuildCount(), before + 1) << "nothing changed since";

    // A posted change is indexed again even where the tree looks the same.
    ZTNotificationCenter::defaultCenter().post(
        ZTIntegrationAvailableProjectsDidChangeNotification, beta);
    EXPECT_EQ(resultPaths(search(QStringLiteral("deploy"))),
        QStringList {path("Beta Corp > Website Ops > Deploy")});
    EXPECT_EQ(index.sourceBuildCount(), before + 2);

    // An account renamed: its paths change, the others' do not.
    beta->setName(QStringLiteral("Gamma"));
    EXPECT_EQ(resultPaths(search(QStringLiteral("ops"))),
        QStringList {path("Gamma > Website Ops > Deploy")});
    EXPECT_EQ(index.sourceBuildCount(), before + 3);
}

TEST_F(QuickSearch, ANodeChangedDeepInATreeWithoutANoticeIsFoundToo)
{
    ASSERT_TRUE(search(QStringLiteral("review")).isEmpty());
    ZTProjectAt(acme, QStringLiteral("Website/Design"))
        ->addSubproject(
            ZTIntegrationProject::create(QStringLiteral("Review"), QStringLiteral("9")));
    EXPECT_EQ(resultPaths(search(QStringLiteral("review"))),
        QStringList {path("Acme > Website > Design > Review")});

    ZTProjectAt(acme, QStringLiteral("Website/Design/Review"))->setName(QStringLiteral("Critique"));
    EXPECT_TRUE(search(QStringLiteral("review")).isEmpty());
}

// The paths of one account are searched as one run of text; a match must end
// within the path it starts in, and may begin in any parent above the leaf and
// run on through several names shorter than itself.
TEST_F(QuickSearch, AMatchNeverRunsOnFromOnePathIntoTheNext)
{
    ZTAddTestAccount(
        QStringLiteral("Q"), {QStringLiteral("b/c/d/Leaf"), QStringLiteral("b/Other")});
    const struct {
        const char *query;
        QStringList paths;
    } cases[] = {
        // Design and Build stand side by side in Acme, Website notes and Admin
        // in the local projects.
        {"designacme", {}},
        {"notesprojects", {}},
        {"buildacme > support", {}},
        // Matches that end where a path ends, the account's last one too.
        {"website > DESIGN", {path("Acme > Website > Design")}},
        {"ops > deploy", {path("Beta Corp > Website Ops > Deploy")}},
        {"projects > admin", {path("Projects > Admin")}},
        // Through the levels of Q.
        {"q > b > c > d > le", {path("Q > b > c > d > Leaf")}},
        {"q>b>c>d>leaf", {path("Q > b > c > d > Leaf")}},
        {"c > d", {path("Q > b > c > d > Leaf")}},
        {"q > b", {path("Q > b > c > d > Leaf"), path("Q > b > Other")}},
        {"b > o", {path("Q > b > Other")}},
        {"d > leafy", {}},
        {"q > c", {}},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.query);
        const QString query =
            ZTTimerViewController::normalizedQuery(QString::fromUtf8(entry.query));
        EXPECT_EQ(resultPaths(search(query)), entry.paths);
    }
}

// A service may send a name of megabytes. The list made at launch with every
// leaf, the first letter's rows and the list's width lay out only the start of
// it, so it costs what a long name costs; the search still finds its end. Each
// row then cuts what it shows to the list, which fits the screen.
TEST_F(QuickSearch, AHugeNameIsLaidOutOnlyAsFarAsItIsShown)
{
    const QString huge = QStringLiteral("Huge ") + QString(2 * 1024 * 1024, QLatin1Char('W'))
        + QStringLiteral(" end");
    ZTAddTestAccount(
        QStringLiteral("Gamma"), {huge + QStringLiteral("/Task"), QStringLiteral("Other/") + huge});
    const long before = minorFaultsOfThisThread();
    controller.show();
    QApplication::processEvents();
    QApplication::processEvents();
    ZTSearchFieldWithResults &field = *controller.searchField();
    ASSERT_NE(field.resultsView(), nullptr);
    EXPECT_EQ(field.resultsView()->model()->rowCount(), 0) << "a small account waits for a letter";

    ZTTypeText(field, QStringLiteral("end"));
    ASSERT_TRUE(field.isShowingResults());
    // Pages touched, not time: a machine's load cannot move it. Laying the
    // whole name out once touches some two hundred times the pages its text
    // fills; showing, indexing and searching it here touch under ten times.
    const long namePages = long(huge.size() * sizeof(QChar) / 4096);
    const long faults = minorFaultsOfThisThread() - before;
    EXPECT_LT(faults, 40 * namePages) << "pages touched; the name fills " << namePages;
    QListView *list = field.resultsView();
    ASSERT_EQ(list->model()->rowCount(), 2);
    const QString shown = ZTString::elided(huge);
    ASSERT_LE(shown.size(), ZTString::maximumShownLength);
    // Each row cuts its texts to the list, which fits the screen: the path
    // cuts the long name in it and keeps the others whole.
    const QString cut = QStringLiteral("W\u2026");
    const struct {
        QString name;
        QString path;
        QString nameStart;
        QString nameEnd;
        QString pathStart;
        QString pathEnd;
    } rows[] = {
        {QStringLiteral("Task"),
            QStringLiteral("Gamma") + kArrow + shown + kArrow + QStringLiteral("Task"),
            QStringLiteral("Task"), QStringLiteral("Task"),
            QStringLiteral("Gamma") + kArrow + QStringLiteral("Huge WWW"),
            cut + kArrow + QStringLiteral("Task")},
        {shown, QStringLiteral("Gamma") + kArrow + QStringLiteral("Other") + kArrow + shown,
            QStringLiteral("Huge WWW"), cut,
            QStringLiteral("Gamma") + kArrow + QStringLiteral("Other") + kArrow
                + QStringLiteral("Huge WWW"),
            cut},
    };
    const QRect screen = field.screen()->availableGeometry();
    EXPECT_TRUE(screen.contains(field.resultsWindow()->geometry()))
        << field.resultsWindow()->width() << " wide on " << screen.width();
    const QFontMetricsF nameFont(ZTFont::smallSystemFont(true));
    const QFontMetricsF pathFont(ZTFont::smallSystemFont(false));
    qreal widest = 0;
    for (int row = 0; row < 2; ++row) {
        SCOPED_TRACE(row);
        auto *view =
            qobject_cast<ZTTableRowView *>(list->indexWidget(list->model()->index(row, 0)));
        ASSERT_NE(view, nullptr);
        QWidget *cell = view->viewAtColumn(0);
        ASSERT_LE(cell->width(), list->viewport()->width());
        const auto *name = cell->findChild<QLabel *>(QStringLiteral("_projectNameField"));
        const auto *path = cell->findChild<QLabel *>(QStringLiteral("_projectPathField"));
        for (const auto &[label, start, end] :
            {std::tuple(name, rows[row].nameStart, rows[row].nameEnd),
                std::tuple(path, rows[row].pathStart, rows[row].pathEnd)}) {
            const QString text = label->text();
            EXPECT_TRUE(text.startsWith(start) && text.endsWith(end)) << text.toStdString();
            EXPECT_LE(label->geometry().right(), cell->width());
        }
        EXPECT_EQ(
            list->model()->index(row, 0).data(Qt::AccessibleTextRole).toString(), rows[row].name);
        widest = qMax(widest,
            qMax(nameFont.horizontalAdvance(rows[row].name),
                pathFont.horizontalAdvance(rows[row].path)));
    }
    EXPECT_DOUBLE_EQ(field.searchResultsWidth(), widest + 20);
}

// A name of megabytes above many parents is held once, not again in the path
// of each: building and searching the index take the time of its names.
TEST_F(QuickSearch, AHugeNameAboveManyParentsIsIndexedOnce)
{
    auto client = ZTIntegrationProject::create(
        QString(1024 * 1024, QLatin1Char('x')) + QStringLiteral("Client"), QStringLiteral("c"));
    for (int project = 0; project < 300; ++project) {
        auto node = ZTIntegrationProject::create(
            QStringLiteral("Project %1").arg(project), QStringLiteral("p%1").arg(project));
        node->addSubproject(ZTIntegrationProject::create(
            QStringLiteral("Task"), QStringLiteral("t%1").arg(project)));
        client->addSubproject(node);
    }
    const auto account = ZTAddTestAccount(QStringLiteral("Delta"), {});
    client->setIntegration(account);
    account->setAvailableProjects({client});

    const long before = minorFaultsOfThisThread();
    ZTProjectSearchIndex &index = ZTProjectSearchIndex::shared();
    EXPECT_EQ(
        index.search(ZTTimerViewController::normalizedQuery(QStringLiteral("xclient > project 1")))
            .size(),
        111u);
    EXPECT_EQ(index.search(QStringLiteral("task")).size(), 300u);
    EXPECT_TRUE(index.search(QStringLiteral("clientx")).empty());
    // A copy of the name in each of the 300 paths would touch 300 times its
    // pages; held once, building and searching touch under ten times.
    const long namePages = long(client->name().size() * sizeof(QChar) / 4096);
    EXPECT_LT(minorFaultsOfThisThread() - before, 40 * namePages)
        << "pages touched; the name fills " << namePages;
}

// Trees edited in place, with no notice: the index tells a leaf that became a
// parent, a parent that became a leaf and a task dropped at any place.
TEST_F(QuickSearch, ShapesChangedWithoutANoticeAreFound)
{
    const struct {
        const char *edit;
        std::function<void()> change;
        const char *query;
        QStringList paths;
    } steps[] = {
        {"the only task of a project dropped",
            [&] {
                const auto ops = ZTProjectAt(beta, QStringLiteral("Website Ops"));
                ops->removeSubproject(ops->subprojects().constFirst());
            },
            "ops", {path("Beta Corp > Website Ops")}},
        {"the last task of a project dropped",
            [&] {
                ZTProjectAt(acme, QStringLiteral("Website"))
                    ->removeSubproject(ZTProjectAt(acme, QStringLiteral("Website/Build")));
            },
            "website",
            {path("Acme > Website > Design"), path("Beta Corp > Website Ops"),
                path("Projects > Website notes")}},
        {"a project with a sibling after it lost its tasks",
            [&] {
                ZTProjectAt(acme, QStringLiteral("Website"))
                    ->removeSubproject(ZTProjectAt(acme, QStringLiteral("Website/Design")));
            },
            "acme", {path("Acme > Website"), path("Acme > Support")}},
        {"the last project of an account gained a task",
            [&] {
                ZTProjectAt(acme, QStringLiteral("Support"))
                    ->addSubproject(ZTIntegrationProject::create(
                        QStringLiteral("Tickets"), QStringLiteral("7")));
            },
            "acme", {path("Acme > Website"), path("Acme > Support > Tickets")}},
    };
    ASSERT_EQ(search(QStringLiteral("acme")).size(), 3);
    for (const auto &step : steps) {
        SCOPED_TRACE(step.edit);
        step.change();
        EXPECT_EQ(resultPaths(search(QString::fromUtf8(step.query))), step.paths);
    }
}

TEST_F(QuickSearch, ChoosingAHitMakesItCurrentAndARunningTimerGoesOn)
{
    ZTIntegrationCenter::shared().setCurrentProject(ZTProjectAt(acme, QStringLiteral("Support")));
    ZTHeartBeat::sharedHeartBeat().start();
    controller.show();

    ZTSearchFieldWithResults &field = *controller.searchField();
    ZTTypeText(field, QStringLiteral("deploy"));
    ASSERT_TRUE(field.isShowingResults());
    ZTPressKey(field, Qt::Key_Return);

    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(),
        ZTProjectAt(beta, QStringLiteral("Website Ops/Deploy")));
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    ZTHeartBeat::sharedHeartBeat().stop();
}

TEST_F(QuickSearch, AHitDroppedWhileTheListWasOpenIsNotChosen)
{
    const auto support = ZTProjectAt(acme, QStringLiteral("Support"));
    ZTIntegrationCenter::shared().setCurrentProject(support);
    const ZTSearchResults results = search(QStringLiteral("design"));
    ASSERT_EQ(results.size(), 1);
    // A synchronization replaces the tree.
    acme->setAvailableProjects({support});

    controller.searchFieldDidSelectResult(*controller.searchField(), results.first());
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), support);
}

// The results hold their hits after the index has dropped the part they lie in.
TEST_F(QuickSearch, HitsOutliveTheIndexTheyCameFrom)
{
    const auto support = ZTProjectAt(acme, QStringLiteral("Support"));
    ZTIntegrationCenter::shared().setCurrentProject(support);
    const ZTSearchResults results = search(QStringLiteral("design"));
    ASSERT_EQ(results.size(), 1);
    acme->setAvailableProjects({support});
    // Builds Acme's part anew.
    ASSERT_EQ(resultPaths(search(QStringLiteral("acme"))), QStringList {path("Acme > Support")});

    EXPECT_EQ(ZTTimerViewController::projectOf(results.first())->name(), QStringLiteral("Design"));
    controller.searchFieldDidSelectResult(*controller.searchField(), results.first());
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), support);
}

// At the event loop's turn after the view is made, a large account's result
// list is made with every leaf where nobody sees it; the first letter shows its
// own hits in the row views made then.
TEST_F(QuickSearch, ALargeAccountsResultListIsMadeWithEveryLeafBeforeTheFirstLetter)
{
    QStringList manyLeaves;
    const int many = int(ZTTimerViewController::preparedResultsLeastLeaves);
    for (int leaf = 0; leaf < many - 6; ++leaf)
        manyLeaves.append(QStringLiteral("Task %1").arg(leaf));
    ZTAddTestAccount(QStringLiteral("Large"), manyLeaves);
    QListView *list = settledResultsList();
    ASSERT_NE(list, nullptr);
    ZTSearchFieldWithResults &field = *controller.searchField();
    EXPECT_FALSE(field.isShowingResults());
    EXPECT_TRUE(field.results().isEmpty());
    EXPECT_EQ(list->model()->rowCount(), many);
    const auto nameAt = [&](int row) {
        auto *view =
            qobject_cast<ZTTableRowView *>(list->indexWidget(list->model()->index(row, 0)));
        return view
            ? view->viewAtColumn(0)->findChild<QLabel *>(QStringLiteral("_projectNameField"))
            : nullptr;
    };
    ASSERT_NE(nameAt(0), nullptr);
    QLabel *first = nameAt(0);

    ZTTypeText(field, QStringLiteral("website"));
    ASSERT_TRUE(field.isShowingResults());
    EXPECT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(nameAt(0), first);
    EXPECT_EQ(first->text(), QStringLiteral("Design"));
    EXPECT_EQ(nameAt(3)->text(), QStringLiteral("Website notes"));
}

// A small account's list is not made ahead: its rows would be held all day for
// a first letter that lays out its few hits at once.
TEST_F(QuickSearch, ASmallAccountsResultListWaitsForTheFirstLetter)
{
    QListView *list = settledResultsList();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->model()->rowCount(), 0);
    ZTSearchFieldWithResults &field = *controller.searchField();

    ZTTypeText(field, QStringLiteral("website"));
    ASSERT_TRUE(field.isShowingResults());
    EXPECT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(resultPaths(field.results()).value(3), path("Projects > Website notes"));
}

TEST_F(QuickSearch, ResultRowsShowNameAndPathAndTurnWhiteWhenSelected)
{
    controller.show();
    ZTSearchFieldWithResults &field = *controller.searchField();
    ZTTypeText(field, QStringLiteral("website"));
    ASSERT_TRUE(field.isShowingResults());
    QListView *list = field.resultsView();

    const auto rowAt = [&](int row) {
        return qobject_cast<ZTTableRowView *>(list->indexWidget(list->model()->index(row, 0)));
    };
    const auto label = [&](int row, const char *name) {
        return rowAt(row)->viewAtColumn(0)->findChild<QLabel *>(QLatin1String(name));
    };
    ASSERT_NE(rowAt(0), nullptr);
    ASSERT_NE(rowAt(1), nullptr);
    EXPECT_EQ(list->model()->index(0, 0).data(Qt::SizeHintRole).toSize().height(), 32);
    EXPECT_EQ(label(1, "_projectNameField")->text(), QStringLiteral("Build"));
    EXPECT_EQ(label(1, "_projectPathField")->text(), path("Acme > Website > Build"));
    EXPECT_LT(label(1, "_projectNameField")->y(), label(1, "_projectPathField")->y());

    EXPECT_EQ(
        label(0, "_projectNameField")->palette().color(QPalette::WindowText), QColor(Qt::white));
    EXPECT_EQ(
        label(1, "_projectNameField")->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_NEAR(
        label(1, "_projectPathField")->palette().color(QPalette::WindowText).alphaF(), 0.6, 0.01);

    ZTPressKey(field, Qt::Key_Down);
    // What is drawn, not only what is set: white letters on the selection.
    QLabel *selectedName = label(1, "_projectNameField");
    const QRect area(selectedName->mapTo(list->viewport(), QPoint()), selectedName->size());
    const QImage drawn = list->viewport()->grab(area).toImage();
    int whitePixels = 0;
    for (int x = 0; x < drawn.width(); ++x) {
        for (int y = 0; y < drawn.height(); ++y)
            whitePixels += qGray(drawn.pixel(x, y)) > 240 ? 1 : 0;
    }
    EXPECT_GT(whitePixels, 10);
    EXPECT_EQ(
        label(0, "_projectNameField")->palette().color(QPalette::WindowText), QColor(Qt::black));
    EXPECT_EQ(
        label(1, "_projectNameField")->palette().color(QPalette::WindowText), QColor(Qt::white));
}

TEST(ZTTimerViewController, TheActionMenuFollowsTheTimer)
{
    ZTTimerViewController controller;
    const auto firstItem = [&] {
        return ZTActionTexts(controller.actionPopUpButton()->currentMenu()).value(0);
    };
    EXPECT_EQ(ZTActionTexts(controller.actionPopUpButton()->currentMenu()),
        QStringList {QStringLiteral("No Project Selected")});

    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    EXPECT_EQ(firstItem(), QStringLiteral("Start Timer"));

    // Started from elsewhere (a hot key, the tray): the menu follows.
    ZTHeartBeat::sharedHeartBeat().start();
    EXPECT_EQ(firstItem(), QStringLiteral("Stop Timer"));
    ZTActionAt(controller.actionPopUpButton()->currentMenu(), {QStringLiteral("Stop Timer")})
        ->trigger();
    EXPECT_FALSE(ZTHeartBeat::sharedHeartBeat().isBeating());
    EXPECT_EQ(firstItem(), QStringLiteral("Start Timer"));
}

TEST(ZTTimerViewController, TheGearMenuNamesTheProjectInUseAndEndsWithQuit)
{
    ZTTimerViewController controller;
    const auto firstText = [&] {
        return ZTActionTexts(controller.gearButton()->currentMenu()).value(0);
    };
    EXPECT_EQ(firstText(), QStringLiteral("Current Project: (none)"));
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    EXPECT_EQ(firstText(), QStringLiteral("Current Project: Admin"));
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Notes")));
    EXPECT_EQ(firstText(), QStringLiteral("Current Project: Notes"));
    ZTIntegrationCenter::shared().setCurrentProject(nullptr);
    EXPECT_EQ(firstText(), QStringLiteral("Current Project: (none)"));

    const QStringList texts = ZTActionTexts(controller.gearButton()->currentMenu());
    EXPECT_EQ(texts.last(), QStringLiteral("Quit Vek"));
    EXPECT_EQ(controller.gearButton()->currentMenu()->font().pixelSize(), 11);
}

TEST(ZTTimerViewController, RecentProjectsArePickedFromThePullDown)
{
    ZTVekMainWindow window;
    ZTTimerViewController &controller = *window.timerViewController();
    const auto admin = ZTAddLocalProject(QStringLiteral("Admin"));
    const auto notes = ZTAddLocalProject(QStringLiteral("Notes"));
    ZTPopUpButton &recent = *controller.recentProjectsPopUpButton();

    window.show();
    EXPECT_EQ(recent.text(), QStringLiteral("Recent Projects"));
    EXPECT_EQ(
        ZTActionTexts(recent.currentMenu()), QStringList {QStringLiteral("No Recent Projects")});

    ZTIntegrationCenter::shared().setCurrentProject(admin);
    ZTIntegrationCenter::shared().setCurrentProject(notes);
    Q_EMIT recent.menuWillOpen();
    QAction *adminItem = ZTActionAt(recent.currentMenu(), {QStringLiteral("Admin")});
    ASSERT_NE(adminItem, nullptr);
    EXPECT_EQ(recent.currentMenu()->actions().indexOf(adminItem), 1);
    adminItem->trigger();
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), admin);

    // Chosen through the controller itself, the new order shows at once.
    ZTMenuItem notesItem;
    notesItem.setRepresentedObject(notes);
    controller.selectProject(notesItem);
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), notes);
    EXPECT_EQ(recent.currentMenu()->actions().indexOf(
                  ZTActionAt(recent.currentMenu(), {QStringLiteral("Notes")})),
        0);
}

TEST(ZTTimerViewController, MakingTheSearchFieldFirstResponderNeedsAVisibleWindow)
{
    QWidget other;
    ZTTimerViewController controller;
    QLineEdit *elsewhere = new QLineEdit(&other);
    other.show();
    elsewhere->setFocus();
    controller.makeSearchFieldFirstResponder();
    EXPECT_FALSE(controller.searchField()->hasFocus());
}

// Each missing child is a case of its own: a death test starts the whole test
// program again, about a second under the sanitizers.
struct MissingFormChild {
    const char *name;
    std::function<void(ZTTimerViewController &)> use;
};

class ZTTimerViewControllerDeathTest : public testing::TestWithParam<MissingFormChild> { };

TEST_P(ZTTimerViewControllerDeathTest, AMissingFormChildStopsTheProgram)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const MissingFormChild &entry = GetParam();
    EXPECT_DEATH(
        {
            ZTIntegrationCenter::shared().setCurrentProject(
                ZTAddLocalProject(QStringLiteral("Admin")));
            ZTTimerViewController controller;
            delete controller.findChild<QWidget *>(QLatin1String(entry.name));
            entry.use(controller);
        },
        entry.name);
}

INSTANTIATE_TEST_SUITE_P(Outlets, ZTTimerViewControllerDeathTest,
    testing::Values(MissingFormChild {"_searchField",
                        [](ZTTimerViewController &c) { c.makeSearchFieldFirstResponder(); }},
        MissingFormChild {"_actionPopUpButton",
            [](ZTTimerViewController &) { ZTHeartBeat::sharedHeartBeat().start(); }},
        MissingFormChild {
            "_recentProjectsPopUpButton", [](ZTTimerViewController &c) { c.show(); }}),
    [](const testing::TestParamInfo<MissingFormChild> &info) {
        return std::string(info.param.name + 1);
    });

TEST(ZTVekMainWindow, TabbingThroughTheWindowShowsWhereTheKeysGo)
{
    ZTVekMainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    ZTFocusRing *ring = window.focusRing();
    ASSERT_NE(ring, nullptr);
    window.currentTaskNameField()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return ring->target() != nullptr; }));

    // Every control reached with Tab gets the ring around it, drawn over the window.
    QSet<QWidget *> visited;
    for (int step = 0; step < 8; ++step) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        visited.insert(focused);
        EXPECT_EQ(ring->target(), focused);
        EXPECT_TRUE(ring->isVisible());
        const QRect around(focused->mapTo(&window, QPoint(0, 0)), focused->size());
        EXPECT_TRUE(ring->geometry().contains(around)) << focused->objectName().toStdString();
        const QImage drawn = ring->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(drawn.width() / 2, 1), ZTFocusRing::ringColor());
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    EXPECT_GE(visited.size(), 2);
}

// Tab goes round every control of the timer window, and a click on a button
// leaves the keys where they were.
TEST(ZTVekMainWindow, TabReachesEveryControl)
{
    ZTVekMainWindow window;
    window.show();
    QApplication::setActiveWindow(&window);
    window.currentTaskNameField()->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return QApplication::focusWidget() != nullptr; }));
    const QStringList controls {QStringLiteral("projectListPopUpButton"),
        QStringLiteral("addIntegrationButton"), QStringLiteral("_currentTaskNameField"),
        QStringLiteral("logButton"), QStringLiteral("_actionPopUpButton"),
        QStringLiteral("_gearButton"), QStringLiteral("_searchField"),
        QStringLiteral("_recentProjectsPopUpButton"), QStringLiteral("heartBeatStateButton")};
    // The control a focused widget belongs to (the search field's own line).
    const auto controlOf = [&](QWidget *widget) {
        for (QWidget *w = widget; w && w != &window; w = w->parentWidget()) {
            if (controls.contains(w->objectName()))
                return w->objectName();
        }
        return widget ? widget->objectName() : QString();
    };
    QStringList reached;
    for (int step = 0; step < 2 * controls.size(); ++step) {
        QWidget *focused = QApplication::focusWidget();
        ASSERT_NE(focused, nullptr);
        const QString control = controlOf(focused);
        if (!reached.contains(control))
            reached.append(control);
        QTest::keyClick(focused, Qt::Key_Tab);
    }
    for (const QString &control : controls)
        EXPECT_TRUE(reached.contains(control)) << control.toStdString();

    // Space on the start/stop control starts the timer of the current project.
    ZTIntegrationCenter::shared().setCurrentProject(ZTAddLocalProject(QStringLiteral("Admin")));
    auto *startStop = window.findChild<QWidget *>(QStringLiteral("heartBeatStateButton"));
    ASSERT_TRUE(startStop);
    startStop->setFocus(Qt::TabFocusReason);
    QTest::keyClick(startStop, Qt::Key_Space);
    EXPECT_TRUE(ZTHeartBeat::sharedHeartBeat().isBeating());
    ZTHeartBeat::sharedHeartBeat().stopWithoutAutomaticPosting();

    // A click on a button leaves the keys in the task field.
    window.currentTaskNameField()->setFocus(Qt::MouseFocusReason);
    QTest::mouseClick(window.findChild<QWidget *>(QStringLiteral("logButton")), Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), window.currentTaskNameField());
}

} // namespace ZTTimerViewControllerTestFile
} // namespace
