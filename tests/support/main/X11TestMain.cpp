#include "support/ZTTestHome.h"
#include "support/ZTXvfb.h"
#include "support/main/ZTSanitizerDefaults.h"
#include "ztcore/ZTAppSetup.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char **argv)
{
    ZTTestHome home;
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests needs no display.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();

    // These tests need a real X server: without one they fail, never skip.
    ZTXvfb xvfb;
    std::string error;
    const std::string display = xvfb.start(error);
    if (display.empty()) {
        std::fprintf(stderr, "X11 tests cannot run: %s\n", error.c_str());
        return 1;
    }
    qputenv("DISPLAY", display.c_str());
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ZTAppSetup::setTestingMode(true);
    return RUN_ALL_TESTS();
}
