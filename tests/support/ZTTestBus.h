#pragma once

#include <QCoreApplication>
#include <QString>

// Test processes run in parallel on one private bus: a well-known name of a
// test's own, so two tests never compete for it.
inline QString ZTTestBusName(const QString &name)
{
    return name + QLatin1String(".test") + QString::number(QCoreApplication::applicationPid());
}
