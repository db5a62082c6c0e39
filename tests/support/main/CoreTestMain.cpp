#include "support/ZTServiceFakes.h"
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
    // A service's fake for the running program (scripts/serve-fake).
    if (argc == 3 && qstrcmp(argv[1], "--fake-host") == 0)
        return ZTServiceFakes::printHost(QString::fromLocal8Bit(argv[2]));
    // "--serve-fake <Service> <address> <port> <ca.pem>"
    if (argc == 6 && qstrcmp(argv[1], "--serve-fake") == 0)
        return ZTServiceFakes::serve(QString::fromLocal8Bit(argv[2]),
            QString::fromLocal8Bit(argv[3]), atoi(argv[4]), QString::fromLocal8Bit(argv[5]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
