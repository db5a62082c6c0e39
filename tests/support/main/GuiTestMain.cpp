#include "support/ZTTestHome.h"
#include "support/main/ZTSanitizerDefaults.h"
#include "ztcore/ZTAppSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    // Real widgets on the offscreen platform; every test process gets its own home.
    ZTTestHome home;
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ZTAppSetup::setTestingMode(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
