// The accounts database loaded alone in a fresh process, by the program's own
// code and the way it loads it at launch, without a window, a tray or an event
// loop: what bench/measure-startup compares the start-up with, both paying
// for a new process and its untouched memory alike. Prints the time of day, in
// milliseconds since the epoch, at which the accounts are there.

#include "core/integrations/center/ZTIntegrationCenter.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Vek"));
    const qsizetype accounts = ZTIntegrationCenter::shared().integrations().size();
    const qint64 loaded = QDateTime::currentMSecsSinceEpoch();
    std::printf("%lld accounts loaded at %lld\n", static_cast<long long>(accounts),
        static_cast<long long>(loaded));
    std::fflush(stdout);
    // What the center starts after its load (its synchronization) is no part of it.
    std::_Exit(0);
}
