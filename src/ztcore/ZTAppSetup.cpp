/*
 * Holds the process-wide settings in file-level state that several threads may use: two atomic
 * flags and a provider behind a mutex. The report comes from whichever provider is installed when
 * it is asked for.
 */
#include "ZTAppSetup.h"

#include "ZTBasicApplicationStateProvider.h"

#include <atomic>
#include <mutex>

namespace {

std::atomic<bool> g_testingMode {false};
std::atomic<bool> g_appStoreDistribution {false};
std::mutex g_providerMutex;
std::shared_ptr<ZTBasicApplicationStateProvider> g_provider;

} // namespace

bool ZTAppSetup::isTestingMode()
{
    return g_testingMode.load();
}

void ZTAppSetup::setTestingMode(bool testingMode)
{
    g_testingMode.store(testingMode);
}

bool ZTAppSetup::isAppStoreDistribution()
{
    return g_appStoreDistribution.load();
}

void ZTAppSetup::setAppStoreDistribution(bool appStore)
{
    g_appStoreDistribution.store(appStore);
}

std::shared_ptr<ZTBasicApplicationStateProvider> ZTAppSetup::applicationStateProvider()
{
    std::lock_guard guard(g_providerMutex);
    // Made on first use, and again after a null provider was set.
    if (!g_provider)
        g_provider = std::make_shared<ZTBasicApplicationStateProvider>();
    return g_provider;
}

void ZTAppSetup::setApplicationStateProvider(
    std::shared_ptr<ZTBasicApplicationStateProvider> provider)
{
    std::lock_guard guard(g_providerMutex);
    g_provider = std::move(provider);
}

QString ZTAppSetup::applicationStateReport()
{
    // The lock is already released when the report is built, and the returned pointer keeps the
    // provider alive meanwhile.
    return applicationStateProvider()->stateReport();
}
