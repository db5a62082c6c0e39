/*
 * Pins down two kinds of integration error. The shared ones come from accessor functions and are
 * compared by address, domain, code and reason, so a table of accessors drives that test. Errors
 * built from a service's explanation carry another code and must hand the text back unchanged.
 */
#include "core/integrations/ZTIntegrationError.h"

#include <gtest/gtest.h>

#include <thread>

namespace {
namespace ZTIntegrationErrorTestFile {

namespace {

struct SharedError {
    const char *name;
    const ZTIntegrationError &(*error)();
    // An empty optional means the error must report no reason at all, which differs from a reason
    // that is an empty string.
    std::optional<QString> reason;
};

} // namespace

TEST(ZTIntegrationError, SharedErrorsAreOneObjectEachWithTheirReason)
{
    const SharedError cases[] = {
        {"no connection", &ZTIntegrationNoConnectionError,
            QStringLiteral("Vek cannot load data for this integration.")},
        {"authentication", &ZTIntegrationAuthenticationError,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
        // Without a reason the alerts show their own advice.
        {"time posting", &ZTIntegrationGenericTimePostingError, std::nullopt},
        {"synchronization", &ZTIntegrationGenericSyncError, std::nullopt},
    };
    for (const SharedError &shared : cases) {
        SCOPED_TRACE(shared.name);
        const ZTIntegrationError *fromAnotherThread = nullptr;
        // The join finishes the write before the pointer is read. An object kept per thread would
        // show a different address here.
        std::thread([&] { fromAnotherThread = &shared.error(); }).join();
        const ZTIntegrationError &error = shared.error();
        EXPECT_EQ(&error, fromAnotherThread);
        EXPECT_EQ(error.domain(), QStringLiteral("ZTIntegrationErrorDomain"));
        EXPECT_EQ(error.code(), -345);
        EXPECT_EQ(error.localizedFailureReason(), shared.reason);
    }
    // Both have code -345 and no reason, so only the address tells them apart.
    EXPECT_NE(&ZTIntegrationGenericTimePostingError(), &ZTIntegrationGenericSyncError());
}

TEST(ZTIntegrationError, AServicesExplanationIsKeptAsGivenEvenWhenEmpty)
{
    const QString explanations[] = {
        QStringLiteral("Issue ABC-1 is closed"), QStringLiteral("  \u00dcberstunden  "), QString()};
    for (const QString &explanation : explanations) {
        const ZTIntegrationError error = ZTIntegrationErrorWithFailureReason(explanation);
        EXPECT_EQ(error.domain(), ZTIntegrationErrorDomain);
        EXPECT_EQ(error.code(), -346);
        // Stops the test here because the next line dereferences the optional.
        ASSERT_TRUE(error.localizedFailureReason().has_value()) << "an empty reason is no reason";
        EXPECT_EQ(*error.localizedFailureReason(), explanation);
    }
}

} // namespace ZTIntegrationErrorTestFile
} // namespace
