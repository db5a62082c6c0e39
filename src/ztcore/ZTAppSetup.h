#pragma once

#include <QString>

#include <memory>

class ZTBasicApplicationStateProvider;

// The process-wide set-up of the framework: the provider of the application-state
// report and the flags that change how the program behaves.
class ZTAppSetup {
public:
    // Set while tests run. Then an idle time below 60 counts as seconds, not
    // minutes, and services that have one use their sandbox host.
    static bool isTestingMode();
    static void setTestingMode(bool testingMode);

    // Whether the program came from an app store (never, for this build; tests set it).
    static bool isAppStoreDistribution();
    static void setAppStoreDistribution(bool appStore);

    // A basic provider until the program installs its own.
    static std::shared_ptr<ZTBasicApplicationStateProvider> applicationStateProvider();
    static void setApplicationStateProvider(
        std::shared_ptr<ZTBasicApplicationStateProvider> provider);

    static QString applicationStateReport();
};
