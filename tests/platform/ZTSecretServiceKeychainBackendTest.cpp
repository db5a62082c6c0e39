#include "ztcore/platform/ZTSecretServiceKeychainBackend.h"
#include "ztcore/ZTFileKeychainBackend.h"
#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/platform/ZTPlatform.h"

#include "support/ZTTestFiles.h"

#include <gtest/gtest.h>

namespace {

const QString kFallbackWarning = QStringLiteral("No Secret Service answers");

} // namespace

// The tests run on a private bus without a Secret Service: the platform then
// keeps secrets in the private file store and says so once.
TEST(ZTSecretServiceKeychainBackend, WithoutASecretServiceInstallFallsBackToTheFileStore)
{
    if (ZTSecretServiceKeychainBackend::isAvailable())
        GTEST_SKIP() << "a Secret Service answers on this bus";
    ZTPlatform::install();
    ZTPlatform::install();
    const auto backend = std::dynamic_pointer_cast<ZTFileKeychainBackend>(
        ZTKeychainAccess::sharedAccess().backend());
    ASSERT_NE(backend, nullptr);
    EXPECT_EQ(backend->filePath(), ZTFileKeychainBackend::defaultFilePath());
    EXPECT_EQ(ZTLogText().count(kFallbackWarning), 1);

    EXPECT_TRUE(ZTKeychainAccess::sharedAccess().save(
        QStringLiteral("pw"), QStringLiteral("ada"), QStringLiteral("work")));
    EXPECT_EQ(ZTFileKeychainBackend().password(QStringLiteral("ada"), QStringLiteral("work")),
        QStringLiteral("pw"));
}

// Only where a Secret Service runs (a developer's desktop); never started here.
TEST(ZTSecretServiceKeychainBackend, RoundTripThroughARunningSecretService)
{
    if (!ZTSecretServiceKeychainBackend::isAvailable())
        GTEST_SKIP() << "no Secret Service on this bus";
    ZTSecretServiceKeychainBackend backend;
    const QString user = QStringLiteral("vek-test-user");
    const QString account = QStringLiteral("vek-test.invalid");
    const QString other = QStringLiteral("vek-test-other.invalid");
    ASSERT_TRUE(backend.save(QStringLiteral("first"), user, account));
    EXPECT_TRUE(backend.save(QStringLiteral("second"), user, account));
    EXPECT_TRUE(backend.save(QStringLiteral("elsewhere"), user, other));
    EXPECT_EQ(backend.password(user, account), QStringLiteral("second"));
    EXPECT_EQ(backend.password(user, other), QStringLiteral("elsewhere"));
    EXPECT_TRUE(backend.remove(user, account));
    EXPECT_TRUE(backend.remove(user, other));
    EXPECT_EQ(backend.password(user, account), std::nullopt);
    EXPECT_EQ(ZTLogText().count(kFallbackWarning), 0);
}
