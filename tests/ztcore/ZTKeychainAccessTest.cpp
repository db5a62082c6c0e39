#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTInMemoryKeychainBackend.h"

#include "support/ZTKeychainStored.h"
#include "support/ZTTestHome.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace {
namespace ZTKeychainAccessTestFile {

namespace {

const QString kSecret = QStringLiteral("s3cr3t-\u00e9-token");

struct BackendCase {
    const char *name;
    std::function<std::shared_ptr<ZTKeychainBackend>(const ZTTestHome &)> make;
};

const BackendCase kBackends[] = {
    {"memory", [](const ZTTestHome &) { return std::make_shared<ZTInMemoryKeychainBackend>(); }},
    {"file",
        [](const ZTTestHome &home) {
            return std::make_shared<ZTFileKeychainBackend>(
                home.filePath(QStringLiteral("data/Keychain.plist")));
        }},
};

} // namespace

// The same contract for every back end the keychain can use.
TEST(ZTKeychainAccess, SavesReplacesAndRemovesItemsByUserAndAccount)
{
    for (const BackendCase &backendCase : kBackends) {
        SCOPED_TRACE(backendCase.name);
        ZTTestHome home;
        ZTKeychainAccess access;
        access.setBackend(backendCase.make(home));
        const QString user = QStringLiteral("ada");
        const QString work = QStringLiteral("work.example.com");
        const QString home2 = QStringLiteral("home.example.com");

        EXPECT_EQ(access.read(user, work).password, std::nullopt);
        EXPECT_TRUE(ZTStored(access.store(kSecret, user, work)));
        EXPECT_EQ(access.read(user, work).password, kSecret);

        EXPECT_TRUE(ZTStored(access.store(QStringLiteral("second"), user, work)));
        EXPECT_EQ(access.read(user, work).password, QStringLiteral("second"));

        // Two accounts with the same user name stay apart, and so do two users.
        EXPECT_TRUE(ZTStored(access.store(QStringLiteral("other"), user, home2)));
        EXPECT_TRUE(ZTStored(access.store(QStringLiteral("bob's"), QStringLiteral("bob"), work)));
        EXPECT_EQ(access.read(user, work).password, QStringLiteral("second"));
        EXPECT_EQ(access.read(user, home2).password, QStringLiteral("other"));
        EXPECT_EQ(access.read(QStringLiteral("bob"), work).password, QStringLiteral("bob's"));

        // An empty secret is a stored item, not a missing one; empty keys work too.
        EXPECT_TRUE(ZTStored(access.store(QString(), QString(), QString())));
        EXPECT_EQ(access.read(QString(), QString()).password, QString());

        EXPECT_TRUE(access.removePassword(user, work));
        EXPECT_EQ(access.read(user, work).password, std::nullopt);
        EXPECT_EQ(access.read(user, home2).password, QStringLiteral("other"));
        EXPECT_TRUE(access.removePassword(user, work)); // nothing left to remove
    }
}

TEST(ZTKeychainAccess, KeepsSecretsInMemoryUntilABackendIsInstalled)
{
    EXPECT_NE(std::dynamic_pointer_cast<ZTInMemoryKeychainBackend>(
                  ZTKeychainAccess::sharedAccess().backend()),
        nullptr);
    ZTKeychainAccess access;
    access.setBackend(nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<ZTInMemoryKeychainBackend>(access.backend()), nullptr);
}

// Start-up never waits on the keychain: the back end is chosen when a secret is
// first needed, once, however many threads ask at the same moment.
TEST(ZTKeychainAccess, TheBackendIsChosenAtTheFirstUseOnly)
{
    ZTKeychainAccess access;
    std::atomic<int> made {0};
    const auto chosen = std::make_shared<ZTInMemoryKeychainBackend>();
    access.setBackendFactory([&](std::optional<ZTKeychainBackend::Deadline>) {
        ++made;
        return chosen;
    });
    EXPECT_EQ(made, 0);

    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] { access.read(QStringLiteral("ada"), QStringLiteral("work")); });
    for (std::thread &thread : threads)
        thread.join();
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(ZTStored(
        access.store(QStringLiteral("s3cr3t"), QStringLiteral("ada"), QStringLiteral("work"))));
    EXPECT_EQ(chosen->read(QStringLiteral("ada"), QStringLiteral("work")).password,
        std::optional<QString>(QStringLiteral("s3cr3t")));
    EXPECT_EQ(made, 1);

    // A back end set outright replaces a factory that was never used.
    access.setBackendFactory([&](std::optional<ZTKeychainBackend::Deadline>) {
        ++made;
        return chosen;
    });
    access.setBackend(nullptr);
    EXPECT_FALSE(access.read(QStringLiteral("ada"), QStringLiteral("work")).password);
    EXPECT_EQ(made, 1);
}

// The quit's deadline reaches the back end whether it is made already or made
// by a later call; the earliest deadline given counts.
TEST(ZTKeychainAccess, TheDeadlineReachesTheBackendMadeOrStillToBeMade)
{
    struct Recording : ZTInMemoryKeychainBackend {
        void endCallsBy(Deadline deadline) override { deadlines.push_back(deadline); }
        std::vector<Deadline> deadlines;
    };
    const auto soon = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    const auto later = soon + std::chrono::seconds(1);

    ZTKeychainAccess made;
    const auto backend = std::make_shared<Recording>();
    made.setBackend(backend);
    made.endCallsBy(soon);
    made.endCallsBy(later);
    EXPECT_EQ(backend->deadlines, std::vector {soon});

    ZTKeychainAccess toBeMade;
    const auto fromFactory = std::make_shared<Recording>();
    std::optional<ZTKeychainBackend::Deadline> givenToFactory;
    toBeMade.setBackendFactory([&](std::optional<ZTKeychainBackend::Deadline> callsEndBy) {
        givenToFactory = callsEndBy;
        return fromFactory;
    });
    toBeMade.endCallsBy(soon);
    EXPECT_TRUE(fromFactory->deadlines.empty());
    toBeMade.read(QStringLiteral("ada"), QStringLiteral("work"));
    EXPECT_EQ(givenToFactory, std::optional(soon));
    EXPECT_EQ(fromFactory->deadlines, std::vector {soon});
}

} // namespace ZTKeychainAccessTestFile
} // namespace
