/*
 * Merges a remote project tree into the cached one below a project or an account and checks which
 * projects are renamed, adopted, kept or dropped, and which the user is asked about. Trees are
 * written as text and printed back for comparison, while a scripted answerer supplies the answers
 * to alerts and records what was shown. Further tests cover the key used to match projects, the
 * current project and its running timer, sorting at the top level, speed, and a quit that
 * interrupts a merge. The integration center, the heart beat, the clock and the cancel flag are
 * shared by the whole process, so tests that change the last three put them back.
 */
#include "ZTProjectTrees.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTIntegrationSyncHelper.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

#include "core/ZTTestIntegrations.h"

#include "support/ZTProcessEvents.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include "ztcore/ZTClock.h"
#include "ztcore/ZTTransferDeadline.h"

#include <QElapsedTimer>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {
namespace ZTIntegrationSyncHelperTestFile {

namespace {

// These are button positions and must follow the order of the titles Keep and Remove, which the
// merge table checks for each alert.
constexpr int keep = 0;
constexpr int removeIt = 1;

// Takes the text between the first two apostrophes: for "Tracker cannot find 'B' at ..." the start
// is 21, just after the quote, and the length is 1. A project name that itself holds an apostrophe
// would be cut there, so the trees here avoid them. Without any apostrophe the length becomes -1
// and mid() returns the whole message, which then fails the comparison.
QString askedName(const ZTShownAlert &alert)
{
    // "<account> cannot find '<project>' at the remote site, ..."
    const qsizetype start = alert.messageText.indexOf(QLatin1Char('\'')) + 1;
    return alert.messageText.mid(
        start, alert.messageText.indexOf(QLatin1Char('\''), start) - start);
}

// An account with one top-level project "R" whose subprojects are the cached
// tree, so the table exercises a level with a parent.
class ZTSyncHelperFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        integration = ZTIntegration::create<ZTNoAuthTestIntegration>();
        // The alert text and the full project path both begin with this name, so the expected
        // strings in the tests depend on it.
        integration->setName(QStringLiteral("Tracker"));
        root = ZTIntegrationProject::create(QStringLiteral("R"), QStringLiteral("root"));
        root->setIntegration(integration);
        integration->setAvailableProjects({root});
        ZTIntegrationCenter::shared().addIntegration(integration);
    }

    // Adds to what R already holds instead of replacing it; each parsed root becomes a direct
    // child of R.
    void cache(const QString &tree)
    {
        for (const auto &project : ZTParseProjectTree(tree))
            root->addSubproject(project);
    }

    std::shared_ptr<ZTNoAuthTestIntegration> integration;
    ZTIntegrationProjectPtr root;
};

// One row of the merge table. A tree reads id:name@time with the subprojects in parentheses, so
// "1:A(11:X@4, 12:Y)" is project 1 with two children, the first holding time 4. The answers are
// used up in the order of the questions, and asked lists the names in that same order.
struct MergeCase {
    const char *name;
    QString cached;
    QString remote;
    QList<int> answers;
    QString expected;
    QStringList asked;
};

// GoogleTest finds this overload through the argument's namespace and uses it for the parameter in
// failure messages, which would otherwise be a dump of the bytes.
void PrintTo(const MergeCase &merge, std::ostream *stream)
{
    *stream << merge.name;
}

class ZTSyncHelperMerge : public ZTSyncHelperFixture,
                          public ::testing::WithParamInterface<MergeCase> { };

} // namespace

TEST_P(ZTSyncHelperMerge, GivesTheTreeAndAsksOnlyWhereTimeWouldBeLost)
{
    const MergeCase &merge = GetParam();
    cache(merge.cached);
    ZTScriptedAlertAnswerer alerts;
    // The answers must be queued before the merge, because it asks its questions before it
    // returns.
    for (const int answer : merge.answers)
        alerts.enqueueButton(answer);

    // The parsed remote projects are separate objects, so an expected time such as @5 can only
    // come from the cached ones.
    root->mergeSubprojectsWithRemoteProjects(ZTParseProjectTree(merge.remote));

    EXPECT_EQ(ZTProjectTreeText(root->subprojects()), merge.expected);
    QStringList asked;
    for (const auto &alert : alerts.shownAlerts()) {
        asked.append(askedName(alert));
        EXPECT_TRUE(alert.messageText.startsWith(QLatin1String("Tracker cannot find '")));
        EXPECT_EQ(
            alert.buttonTitles, (QStringList {QStringLiteral("Keep"), QStringLiteral("Remove")}));
    }
    EXPECT_EQ(asked, merge.asked);
    // The parent link must hold for kept and adopted children alike; only the direct children of R
    // are checked here.
    for (const auto &child : root->subprojects())
        EXPECT_EQ(child->parentProject(), root);
}

// Worked example, LastOfSeveralMatchesWins: 1:P matches cached 1:A, renames it and adds 12:y; then
// 1:Q matches the same project and renames it again. 12:y is not under Q and has no time, so it
// goes without a question, while 11:x keeps its time 2. The result is "1:Q(11:x@2)". Order matters
// too: cached projects keep their places and new ones follow in the order of the remote list, as
// "2:B" merged with "3:C, 1:A, 2:B" gives "2:B, 3:C, 1:A".
INSTANTIATE_TEST_SUITE_P(Trees, ZTSyncHelperMerge,
    ::testing::Values(
        MergeCase {"NamesAreTakenOverAndTimeStays", "1:Old@5", "1:New", {}, "1:New@5", {}},
        MergeCase {"NewProjectsFollowTheCachedOnesInServiceOrder", "2:B", "3:C, 1:A, 2:B", {},
            "2:B, 3:C, 1:A", {}},
        MergeCase {"EmptyRemoteDropsEmptyProjectsSilentlyAndAsksForTime", "1:A, 2:B@5", "", {keep},
            "2:B@5", {"B"}},
        MergeCase {"RemoveAnswerDropsTheTime", "1:A@1", "", {removeIt}, "", {"A"}},
        MergeCase {"VanishedBranchOfEmptyProjectsGoesSilently", "1:A(11:X, 12:Y(121:Z))", "2:B", {},
            "2:B", {}},
        MergeCase {"VanishedBranchLosesItsEmptyLeavesBeforeTheQuestion",
            "1:A(11:X, 12:Y@3, 13:W(131:V))", "", {keep}, "1:A(12:Y@3)", {"A"}},
        MergeCase {"MatchedParentMergesItsSubprojects", "1:A(11:X@4, 12:Y)", "1:A2(12:Y2, 13:Z)",
            {keep}, "1:A2(11:X@4, 12:Y2, 13:Z)", {"X"}},
        MergeCase {"SecondEqualRemoteProjectMergesIntoTheAdoptedOne", "",
            "1:First(11:a), 1:Second(12:b)", {}, "1:Second(12:b)", {}},
        MergeCase {
            "OnlyTheFirstOfTwoEqualCachedProjectsIsUpdated", "1:A, 1:B", "1:C", {}, "1:C, 1:B", {}},
        MergeCase {"LastOfSeveralMatchesWinsAndEarlierOnlySubprojectsGo", "1:A(11:x@2)",
            "1:P(11:x, 12:y), 1:Q(11:x)", {}, "1:Q(11:x@2)", {}},
        // A project found again by a later equal remote project stays, unasked.
        MergeCase {"ProjectFoundAgainByALaterMatchIsNotAsked", "1:A(11:x@2)",
            "1:P(12:y), 1:Q(11:x)", {}, "1:Q(11:x@2)", {}}),
    [](const ::testing::TestParamInfo<MergeCase> &info) { return std::string(info.param.name); });

namespace {

// Two sets of IDs and whether they mean the same project. The optionals keep an absent ID apart
// from an empty one, a difference that decides some rows and not others.
struct IdentityCase {
    const char *name;
    QString projectID;
    std::optional<QString> subprojectID;
    std::optional<QString> additionalID;
    QString otherProjectID;
    std::optional<QString> otherSubprojectID;
    std::optional<QString> otherAdditionalID;
    bool same;
};

void PrintTo(const IdentityCase &identity, std::ostream *stream)
{
    *stream << identity.name;
}

class ZTSyncHelperIdentity : public ::testing::TestWithParam<IdentityCase> { };

ZTIntegrationProjectPtr node(const QString &projectID, const std::optional<QString> &subprojectID,
    const std::optional<QString> &additionalID, const QString &name)
{
    auto project = ZTIntegrationProject::create(name, projectID, subprojectID);
    project->setAdditionalID(additionalID);
    // The fourth ID and the name differ between the two projects of every pair, so a rule or key
    // that took either into account would fail the rows that expect equality.
    project->setFourthID(name);
    return project;
}

const std::optional<QString> none;
// Holds a value, the empty string, whereas none holds no value at all.
const std::optional<QString> empty = QString();

} // namespace

TEST_P(ZTSyncHelperIdentity, HashKeyAgreesWithTheIdentityRule)
{
    const IdentityCase &identity = GetParam();
    const auto a = node(
        identity.projectID, identity.subprojectID, identity.additionalID, QStringLiteral("one"));
    const auto b = node(identity.otherProjectID, identity.otherSubprojectID,
        identity.otherAdditionalID, QStringLiteral("two"));
    EXPECT_EQ(a->isEqualToProject(*b), identity.same);
    // Asked in both directions, since equality must not depend on which side holds the empty or
    // absent ID.
    EXPECT_EQ(b->isEqualToProject(*a), identity.same);
    // The merge matches through the hash, so the key has to agree with isEqualToProject both ways:
    // a stricter key would miss a match and adopt a duplicate, a looser one would merge two
    // different projects.
    EXPECT_EQ(ZTIntegrationSyncHelper::identityKey(*a) == ZTIntegrationSyncHelper::identityKey(*b),
        identity.same);
}

// Empty and absent count as the same when the subproject IDs are equal and filled, or when all the
// optional IDs are blank. They differ once an additional ID is present: project 7 with additional
// ID 7 and an empty subproject ID is not the one whose subproject ID is absent.
INSTANTIATE_TEST_SUITE_P(Pairs, ZTSyncHelperIdentity,
    ::testing::Values(
        IdentityCase {"ProjectIDAloneDecides", "7", none, none, "7", none, none, true},
        IdentityCase {"OtherProjectID", "7", none, none, "8", none, none, false},
        IdentityCase {"SubprojectAgainstNone", "7", QString("5"), none, "7", none, none, false},
        IdentityCase {"EqualSubprojects", "7", QString("5"), none, "7", QString("5"), none, true},
        IdentityCase {"EqualSubprojectsEmptyAgainstAbsentAdditional", "7", QString("5"), empty, "7",
            QString("5"), none, true},
        IdentityCase {"AllFourBlankEmptyAgainstAbsent", "7", empty, empty, "7", none, none, true},
        IdentityCase {"EmptySubprojectAgainstAbsentWithAdditional", "7", empty, QString("7"), "7",
            none, QString("7"), false},
        IdentityCase {
            "EmptySubprojectAgainstSubproject", "7", empty, none, "7", QString("5"), none, false},
        IdentityCase {"AdditionalAgainstNone", "7", QString("5"), QString("9"), "7", QString("5"),
            none, false},
        IdentityCase {"EqualAdditional", "7", none, QString("9"), "7", none, QString("9"), true},
        IdentityCase {"OtherAdditional", "7", none, QString("9"), "7", none, QString("8"), false},
        IdentityCase {"BlankIsNotASpace", "7", QString(" "), none, "7", none, none, false}),
    [](const ::testing::TestParamInfo<IdentityCase> &info) {
        return std::string(info.param.name);
    });

namespace {

class ZTSyncHelperCurrentProject : public ZTSyncHelperFixture {
protected:
    void SetUp() override
    {
        // GoogleTest calls only the most derived SetUp, so without this call there would be no
        // account and no root.
        ZTSyncHelperFixture::SetUp();
        ZTClock::setFixedTime(QDateTime(QDate(2026, 3, 4), QTime(10, 0)));
    }
    void TearDown() override
    {
        // Stopped while the clock is still fixed, so that the span being closed does not run up to
        // the real time. The heart beat is shared, and a timer left running would reach into the
        // next test.
        ZTHeartBeat::sharedHeartBeat().stop();
        ZTClock::reset();
    }
    // Simulates elapsed time without waiting: runTimerFor(600) starts the timer at 10:00 and moves
    // the clock to 10:10. The start has to come before the clock moves, and the current project
    // has to be chosen before the call. The timer is left running on return.
    static void runTimerFor(qint64 seconds)
    {
        ZTHeartBeat::sharedHeartBeat().start();
        ZTClock::setFixedTime(ZTClock::now().addSecs(seconds));
    }
};

} // namespace

TEST_F(ZTSyncHelperCurrentProject, EmptyVanishedCurrentProjectIsClearedWithANotice)
{
    cache(QStringLiteral("1:A, 2:B"));
    const auto a = ZTFindProject(root->subprojects(), QStringLiteral("A"));
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.setCurrentProject(a);
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(0);

    root->mergeSubprojectsWithRemoteProjects(ZTParseProjectTree(QStringLiteral("2:B")));

    EXPECT_EQ(ZTProjectTreeText(root->subprojects()), QStringLiteral("2:B"));
    // The notice need not be up when the merge returns, so events are processed until it appears.
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return alerts.shownAlerts().size() == 1; }));
    EXPECT_EQ(center.currentProject(), nullptr);
    EXPECT_EQ(alerts.shownAlerts().at(0).messageText,
        QStringLiteral("\"A\" is no longer available - it has been removed from the server."));
    // The vanished project must also leave the recent ones, or it could still be offered there.
    EXPECT_FALSE(center.recentProjects().contains(a));
}

TEST_F(ZTSyncHelperCurrentProject, RunningTimerCountsAsTimeOnTheVanishedProject)
{
    // The timer's time is not on the project until it stops: a silent drop would lose it.
    cache(QStringLiteral("1:A, 2:B"));
    const auto a = ZTFindProject(root->subprojects(), QStringLiteral("A"));
    ZTIntegrationCenter::shared().setCurrentProject(a);
    runTimerFor(600);
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(keep);

    root->mergeSubprojectsWithRemoteProjects(ZTParseProjectTree(QStringLiteral("2:B")));

    ASSERT_EQ(alerts.shownAlerts().size(), 1);
    EXPECT_EQ(askedName(alerts.shownAlerts().at(0)), QStringLiteral("A"));
    // A is printed without a time although ten minutes have run, since they reach it only at the
    // stop below.
    EXPECT_EQ(ZTProjectTreeText(root->subprojects()), QStringLiteral("1:A, 2:B"));
    ZTHeartBeat::sharedHeartBeat().stop();
    EXPECT_EQ(a->time(), 600u);
    EXPECT_EQ(ZTIntegrationCenter::shared().currentProject(), a);
}

TEST_F(ZTSyncHelperCurrentProject, EmptyBranchHoldingTheRunningTimerIsNotPruned)
{
    // Nothing in this branch has recorded time; only the timer on Y sets it apart from X, which is
    // pruned.
    cache(QStringLiteral("1:A(11:X, 12:Y)"));
    const auto y = ZTFindProject(root->subprojects(), QStringLiteral("Y"));
    ZTIntegrationCenter::shared().setCurrentProject(y);
    runTimerFor(90);
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(keep);

    root->mergeSubprojectsWithRemoteProjects({});

    EXPECT_EQ(ZTProjectTreeText(root->subprojects()), QStringLiteral("1:A(12:Y)"));
    // Y stays under A and A under R: a kept project is not lifted out of its branch.
    EXPECT_EQ(y->parentProject()->parentProject(), root);
    ZTHeartBeat::sharedHeartBeat().stop();
    EXPECT_EQ(y->time(), 90u);
}

TEST_F(ZTSyncHelperCurrentProject, RemovingTheBranchOfTheCurrentProjectClearsIt)
{
    // The current project is X, one level below the project that vanishes, so clearing it must
    // take the whole removed branch into account.
    cache(QStringLiteral("1:A(11:X@5), 2:B"));
    const auto x = ZTFindProject(root->subprojects(), QStringLiteral("X"));
    ZTIntegrationCenter &center = ZTIntegrationCenter::shared();
    center.setCurrentProject(x);
    ZTScriptedAlertAnswerer alerts;
    alerts.enqueueButton(removeIt);
    // The first answer settles the question about A; this one is for the notice that follows once
    // the current project is gone.
    alerts.enqueueButton(0);

    root->mergeSubprojectsWithRemoteProjects(ZTParseProjectTree(QStringLiteral("2:B")));

    EXPECT_EQ(ZTProjectTreeText(root->subprojects()), QStringLiteral("2:B"));
    ASSERT_TRUE(ZTProcessEventsUntil([&] { return !center.currentProject(); }));
    EXPECT_FALSE(center.recentProjects().contains(x));
}

TEST_F(ZTSyncHelperFixture, TopLevelIsSortedAndEveryAdoptedProjectBelongsToTheAccount)
{
    integration->setAvailableProjects(ZTParseProjectTree(QStringLiteral("2:gamma")));
    integration->mergeWithRemoteProjects(
        ZTParseProjectTree(QStringLiteral("2:gamma, 3:Beta(31:b1(311:deep)), 1:alpha")));

    const auto projects = integration->availableProjects();
    // The order ignores case: a plain comparison of character codes would put Beta before alpha.
    // Subprojects, in contrast, keep the order of the merge.
    EXPECT_EQ(
        ZTProjectTreeText(projects), QStringLiteral("1:alpha, 3:Beta(31:b1(311:deep)), 2:gamma"));
    // An adopted branch arrives as a whole, so the account has to be set on its lowest level too,
    // not just on the project that was added.
    const auto deep = ZTFindProject(projects, QStringLiteral("deep"));
    for (const auto &project : {projects.at(0), projects.at(1), projects.at(2),
             ZTFindProject(projects, QStringLiteral("b1")), deep})
        EXPECT_EQ(project->integration(), integration) << project->name().toStdString();
    EXPECT_EQ(deep->fullProjectPath(), QStringLiteral("Tracker \u2794 Beta \u2794 b1 \u2794 deep"));
}

TEST_F(ZTSyncHelperFixture, TenThousandSiblingsMergeInLinearTime)
{
    // Pairwise comparison would make 10^8 comparisons here and take minutes under
    // the sanitizers; matching through the hash takes a moment.
    QList<ZTIntegrationProjectPtr> cached;
    QList<ZTIntegrationProjectPtr> remote;
    for (int index = 0; index < 10000; ++index) {
        const QString id = QString::number(index);
        // All siblings share the project ID P and differ only in the subproject ID, so a hash
        // built on the project ID alone would put them all in one bucket.
        cached.append(ZTIntegrationProject::create(QStringLiteral("old"), QStringLiteral("P"), id));
        remote.append(
            ZTIntegrationProject::create(QLatin1String("new ") + id, QStringLiteral("P"), id));
    }
    root->setSubprojects(cached);
    QElapsedTimer timer;
    timer.start();
    root->mergeSubprojectsWithRemoteProjects(remote);
    EXPECT_LT(timer.elapsed(), 5000);
    const auto merged = root->subprojects();
    ASSERT_EQ(merged.size(), 10000);
    // Compares pointers: the cached object itself must survive and take the new name, not be
    // replaced by the remote one.
    EXPECT_EQ(merged.at(9999), cached.at(9999));
    EXPECT_EQ(merged.at(9999)->name(), QStringLiteral("new 9999"));
}

TEST_F(ZTSyncHelperCurrentProject, DecidedRemovalsAreDoneBeforeTheNextQuestion)
{
    cache(QStringLiteral("1:A, 2:B@5"));
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer keepB;
    keepB.button = keep;
    // Runs while the question about B is on screen. A, which is empty, must already be gone by
    // then, so the tree the user sees matches what has been decided.
    keepB.inspect = [&](ZTAlert &) {
        EXPECT_EQ(ZTProjectTreeText(root->subprojects()), QStringLiteral("2:B@5"));
    };
    alerts.enqueue(keepB);

    root->mergeSubprojectsWithRemoteProjects({});

    EXPECT_EQ(alerts.shownAlerts().size(), 1);
}

TEST_F(ZTSyncHelperCurrentProject, TimerStartedDuringAQuestionKeepsItsProject)
{
    // B has nothing when the merge starts; while the user is asked about A, they
    // pick B and start the timer on it: B is no longer silently droppable.
    cache(QStringLiteral("1:A@5, 2:B"));
    const auto b = ZTFindProject(root->subprojects(), QStringLiteral("B"));
    ZTScriptedAlertAnswerer alerts;
    ZTScriptedAlertAnswer keepA;
    keepA.button = keep;
    // Runs inside the first question, so B changes after the merge has begun but before B's own
    // turn. The merge must look at B again at that point and not rely on what it saw at the start.
    keepA.inspect = [&](ZTAlert &) {
        ZTIntegrationCenter::shared().setCurrentProject(b);
        runTimerFor(45);
    };
    alerts.enqueue(keepA);
    alerts.enqueueButton(keep);

    root->mergeSubprojectsWithRemoteProjects({});

    ASSERT_EQ(alerts.shownAlerts().size(), 2);
    EXPECT_EQ(askedName(alerts.shownAlerts().at(1)), QStringLiteral("B"));
    EXPECT_EQ(ZTProjectTreeText(root->subprojects()), QStringLiteral("1:A@5, 2:B"));
    ZTHeartBeat::sharedHeartBeat().stop();
    EXPECT_EQ(b->time(), 45u);
}

// A quit that comes while a merge runs does not wait for the rest of it: the
// merge stops at its next project, holding no lock any longer. What it merged
// stays; nothing is adopted, renamed or removed after, though the rest of the
// tree is missing from the service's list.
TEST_F(ZTSyncHelperFixture, AQuitStopsAMergeUnderWayAndItRemovesNothing)
{
    cache(QStringLiteral("1:A(11:a), 2:B(21:b, 23:gone), 3:C, 5:E"));
    const auto b = ZTFindProject(root->subprojects(), QStringLiteral("B"));
    // The cancel state outlives the test; the guard clears it on every way out, or later merges in
    // this process would stop at once.
    const auto quitDone = qScopeGuard([] { ZTTransferDeadline::resetCancelAll(); });
    // The merge is held at B, with the locks it took on the way, until the quit comes.
    b->lock().lock();
    // Atomic because the merge thread sets it while this thread polls it.
    std::atomic<bool> merged {false};
    std::thread merge([&] {
        root->mergeSubprojectsWithRemoteProjects(ZTParseProjectTree(
            QStringLiteral("1:A2(11:a, 12:new), 2:B2(21:b, 22:new), 3:C2, 4:D")));
        merged = true;
    });
    QElapsedTimer waited;
    waited.start();
    // The new name shows that the merge has reached B. The wait ends after two seconds, so a merge
    // that never gets there fails the test instead of hanging it.
    while (b->name() != QLatin1String("B2") && waited.elapsed() < 2000)
        std::this_thread::yield();
    // The quit has to come before the lock is released; the other way round, the merge could pass
    // B before it sees the quit.
    ZTTransferDeadline::cancelAll();
    b->lock().unlock();
    // A merge that went on would hand its removals to this thread: it keeps
    // serving them, so such a merge ends and shows what it did.
    EXPECT_TRUE(ZTProcessEventsUntil([&] { return merged.load(); }, 2000));
    merge.join();

    // A was finished before the quit. B has its new name, but 22:new is not adopted and 23:gone is
    // not removed. C keeps its old name, 4:D is not added, and 5:E stays although the service no
    // longer lists it.
    EXPECT_EQ(ZTProjectTreeText(root->subprojects()),
        QStringLiteral("1:A2(11:a, 12:new), 2:B2(21:b, 23:gone), 3:C, 5:E"));
}

} // namespace ZTIntegrationSyncHelperTestFile
} // namespace
