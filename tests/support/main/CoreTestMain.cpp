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
    // "--serve-fake <Service> <port> <ca.pem>": a service's fake for the running program.
    if (argc == 3 && qstrcmp(argv[1], "--fake-host") == 0)
        return ZTServiceFakes::printHost(QString::fromLocal8Bit(argv[2]));
    if (argc == 5 && qstrcmp(argv[1], "--serve-fake") == 0)
        return ZTServiceFakes::serve(
            QString::fromLocal8Bit(argv[2]), atoi(argv[3]), QString::fromLocal8Bit(argv[4]));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
