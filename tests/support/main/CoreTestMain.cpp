#include "support/ZTTestHome.h"
#include "support/main/ZTSanitizerDefaults.h"
#include "ztcore/ZTAppSetup.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Every test process gets its own empty home before anything reads a path.
    ZTTestHome home;
    QCoreApplication app(argc, argv);
    ZTAppSetup::setTestingMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
