/*
 * Exercises a notification center that delivers by name and, if asked, by sender. Adding an
 * observer returns a token, and the registration lasts as long as that token, so the tests keep
 * tokens in locals even where they do not use them again. The single-threaded tests cover order,
 * sender identity, token lifetime, changes made during a delivery, and exceptions. The last two
 * use threads to check that delivery happens on the posting thread and that remove() returns after
 * a running delivery has ended.
 */
#include "ztcore/ZTNotificationCenter.h"

#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
namespace ZTNotificationCenterTestFile {

namespace {

const QString kDidChange = QStringLiteral("ZTIntegrationAvailableProjectsDidChange");
const QString kOther = QStringLiteral("ZTHeartBeatStateDidChange");

struct Named {
    virtual ~Named() = default;
    QString name;
};
struct Counted {
    virtual ~Counted() = default;
    int count = 0;
};
// Two bases, so a pointer to the second base has another address than the object.
struct Account : Counted, Named { };

void waitFor(const std::atomic<bool> &flag)
{
    // Gives up after 5000 rounds of at least a millisecond each, without reporting it. A lost
    // signal then shows up in the caller's later checks and not as a hang.
    for (int round = 0; round < 5000 && !flag; ++round)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(ZTNotificationCenter, DeliversByNameInOrderWithSenderAndUserInfo)
{
    ZTNotificationCenter center;
    auto account = std::make_shared<Account>();
    account->name = QStringLiteral("My Harvest Account");
    QStringList calls;
    std::shared_ptr<Account> received;
    QVariantMap receivedInfo;
    auto first = center.addObserver(kDidChange, [&](const ZTNotification &notification) {
        calls << QStringLiteral("first");
        // Copies a shared pointer out of the notification, so the sender can still be compared
        // after post() has returned.
        received = notification.sender.shared<Account>();
        receivedInfo = notification.userInfo;
    });
    auto second = center.addObserver(kDidChange, [&](const ZTNotification &notification) {
        calls << QStringLiteral("second:") + notification.name;
        EXPECT_EQ(notification.sender.pointer<Account>(), account.get());
        EXPECT_EQ(notification.sender.shared<Named>(), nullptr); // posted as Account
    });
    auto other = center.addObserver(kOther, [&](const ZTNotification &) { calls << u"other"_qs; });

    center.post(kDidChange, account, {{u"count"_qs, 2}});
    EXPECT_EQ(calls, (QStringList {u"first"_qs, u"second:"_qs + kDidChange}));
    EXPECT_EQ(received, account);
    EXPECT_EQ(receivedInfo.value(u"count"_qs), 2);

    calls.clear();
    // Posting a name without observers is allowed and reaches none of the three.
    center.post(QStringLiteral("Unobserved"));
    center.post(kOther);
    EXPECT_EQ(calls, QStringList {u"other"_qs});
}

TEST(ZTNotificationCenter, FiltersBySenderIdentityThroughAnyBase)
{
    ZTNotificationCenter center;
    auto mine = std::make_shared<Account>();
    auto theirs = std::make_shared<Account>();
    // The conversion to the second base moves the pointer past the first one. The check below
    // stops the test if both addresses were equal, since the filter would then prove nothing.
    const Named *mineAsNamed = mine.get();
    ASSERT_NE(static_cast<const void *>(mineAsNamed), static_cast<const void *>(mine.get()));

    int fromMine = 0;
    int fromAny = 0;
    auto filtered =
        center.addObserver(kDidChange, mineAsNamed, [&](const ZTNotification &) { ++fromMine; });
    auto unfiltered = center.addObserver(kDidChange, [&](const ZTNotification &) { ++fromAny; });

    struct Post {
        ZTNotificationSender sender;
        int mine;
    };
    // The first three rows name one object through different types and addresses, and all must
    // pass the filter. The rest are another account, a null sender and no sender.
    std::vector<Post> posts {
        {mine, 1},
        {std::shared_ptr<Counted>(mine), 1},
        {static_cast<Named *>(mine.get()), 1},
        {theirs, 0},
        {nullptr, 0},
        {ZTNotificationSender(), 0},
    };
    for (const Post &post : posts) {
        fromMine = 0;
        center.post(kDidChange, post.sender);
        EXPECT_EQ(fromMine, post.mine);
    }
    // The observer without a filter sees all six posts, those with no sender included.
    EXPECT_EQ(fromAny, 6);
    // The posts were made from shared pointers to the accounts. They go first, so that they cannot
    // keep the object alive when watch is checked.
    posts.clear();

    // The filter does not keep the sender alive.
    const std::weak_ptr<Account> watch = mine;
    auto byShared = center.addObserver(kDidChange, mine, [](const ZTNotification &) {});
    mine.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(ZTNotificationCenter, TokensRemoveTheirObserver)
{
    ZTNotificationCenter center;
    int calls = 0;
    const auto count = [&](const ZTNotification &) { ++calls; };
    {
        // The token ends with this block and takes its registration along, so the post after the
        // block leaves calls at 1.
        auto scoped = center.addObserver(kDidChange, count);
        center.post(kDidChange);
    }
    center.post(kDidChange);
    EXPECT_EQ(calls, 1);

    ZTNotificationObserver kept = center.addObserver(kDidChange, count);
    // Moving hands over the one registration: the next post adds one call, not two.
    ZTNotificationObserver moved = std::move(kept);
    EXPECT_FALSE(kept.isActive());
    EXPECT_TRUE(moved.isActive());
    center.post(kDidChange);
    EXPECT_EQ(calls, 2);

    // Assigning over an active token removes what it held. If both registrations stayed, the next
    // post would bring calls to 4 instead of 3.
    moved = center.addObserver(kDidChange, count); // the old one goes
    center.post(kDidChange);
    EXPECT_EQ(calls, 3);

    moved.remove();
    // Removing twice is allowed, and the second call does nothing.
    moved.remove();
    center.post(kDidChange);
    EXPECT_EQ(calls, 3);

    // Declared outside the block so that the token outlives its center. It must then report itself
    // inactive, and remove() must not reach for the destroyed center.
    ZTNotificationObserver outliving;
    {
        ZTNotificationCenter shortLived;
        outliving = shortLived.addObserver(kDidChange, count);
    }
    EXPECT_FALSE(outliving.isActive());
    outliving.remove();
}

TEST(ZTNotificationCenter, ObserversChangeDuringDelivery)
{
    ZTNotificationCenter center;
    QStringList calls;
    ZTNotificationObserver self;
    ZTNotificationObserver later;
    ZTNotificationObserver added;
    self = center.addObserver(kDidChange, [&](const ZTNotification &) {
        calls << u"self"_qs;
        // remove() waits for running deliveries, but a call from inside the observer's own
        // delivery must not, or it would wait for itself.
        self.remove(); // removes itself while running
        later.remove();
        added =
            center.addObserver(kDidChange, [&](const ZTNotification &) { calls << u"added"_qs; });
    });
    later = center.addObserver(kDidChange, [&](const ZTNotification &) { calls << u"later"_qs; });
    auto nested = center.addObserver(kOther, [&](const ZTNotification &) {
        calls << u"nested"_qs;
        center.post(kDidChange);
    });

    center.post(kDidChange);
    EXPECT_EQ(calls, QStringList {u"self"_qs}); // the removed one is skipped, the new one waits
    // This posts kDidChange from within another delivery. The observer added during the first post
    // gets its first call here, while self and later are gone.
    center.post(kOther);
    EXPECT_EQ(calls, (QStringList {u"self"_qs, u"nested"_qs, u"added"_qs}));
}

TEST(ZTNotificationCenter, AThrowingObserverLeavesTheCenterUsable)
{
    ZTNotificationCenter center;
    auto throwing = center.addObserver(
        kDidChange, [](const ZTNotification &) { throw std::runtime_error("observer failed"); });
    // The exception passes through post() to the caller.
    EXPECT_THROW(center.post(kDidChange), std::runtime_error);
    throwing.remove(); // would wait forever if the delivery were still counted
    int calls = 0;
    auto next = center.addObserver(kDidChange, [&](const ZTNotification &) { ++calls; });
    center.post(kDidChange);
    EXPECT_EQ(calls, 1);
}

TEST(ZTNotificationCenter, DeliversOnThePostingThreadAndRemovalWaitsForIt)
{
    ZTNotificationCenter center;
    std::atomic<bool> started {false};
    std::atomic<bool> proceed {false};
    std::atomic<bool> finished {false};
    std::thread::id deliveredOn;
    auto observer = center.addObserver(kDidChange, [&](const ZTNotification &) {
        deliveredOn = std::this_thread::get_id();
        started = true;
        waitFor(proceed);
        // Holds the delivery open a little longer after proceed is set, so a remove() that did not
        // wait would return while finished is still false.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        finished = true;
    });

    std::thread poster([&] { center.post(kDidChange); });
    // Read before the join, because a joined thread no longer has its id.
    const std::thread::id posterID = poster.get_id();
    waitFor(started);
    std::atomic<bool> finishedWhenRemoved {false};
    std::thread remover([&] {
        observer.remove();
        // Copied right after remove() returns; checking finished after the joins would be true in
        // any case.
        finishedWhenRemoved = finished.load();
    });
    // Gives the remover time to enter remove() during the delivery. If it starts late, the test
    // still passes but shows less.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    proceed = true;
    remover.join();
    poster.join();
    EXPECT_EQ(deliveredOn, posterID);
    EXPECT_TRUE(finishedWhenRemoved);
}

TEST(ZTNotificationCenter, ManyThreadsPostAddAndRemove)
{
    ZTNotificationCenter center;
    std::atomic<int> delivered {0};
    std::atomic<bool> stop {false};
    std::vector<std::thread> threads;
    for (int poster = 0; poster < 3; ++poster) {
        threads.emplace_back([&] {
            while (!stop)
                center.post(kDidChange, nullptr, {{u"n"_qs, 1}});
        });
    }
    for (int churner = 0; churner < 3; ++churner) {
        threads.emplace_back([&] {
            for (int round = 0; round < 300; ++round) {
                auto counter = std::make_unique<int>(0);
                auto observer = center.addObserver(
                    kDidChange, [&delivered, raw = counter.get()](const ZTNotification &) {
                        ++*raw; // freed right after removal: ASan would see a late call
                        ++delivered;
                    });
                std::this_thread::yield();
                observer.remove();
            }
        });
    }
    // The churning threads, at indexes 3 to 5, end by themselves and are joined first. The posters
    // run until stop is set, so joining them earlier would hang.
    for (int thread = 3; thread < 6; ++thread)
        threads[thread].join();
    stop = true;
    for (int thread = 0; thread < 3; ++thread)
        threads[thread].join();
    // How many posts meet a registered observer depends on scheduling, so the number is printed
    // and not checked.
    SUCCEED() << delivered << " deliveries";
}

} // namespace

} // namespace ZTNotificationCenterTestFile
} // namespace
