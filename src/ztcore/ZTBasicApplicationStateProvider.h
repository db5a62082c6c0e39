#pragma once

#include "ZTApplicationStateItem.h"

#include <QList>

// Gives the items of the diagnostic report on the application's state. The
// program derives from it to add its own items after the basic ones.
class ZTBasicApplicationStateProvider {
public:
    virtual ~ZTBasicApplicationStateProvider();

    // The application, its version, the system, Qt and the locale. Nothing that
    // names the user (no paths).
    virtual QList<ZTApplicationStateItem> stateItems() const;

    // One "name: value" line per item; an item that asks for it is followed by
    // an empty line. A value that starts on its own line follows the colon directly.
    QString stateReport() const;
    static QString stateReport(const QList<ZTApplicationStateItem> &items);
};
