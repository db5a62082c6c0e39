#pragma once

#include "ztcore/ZTBasicApplicationStateProvider.h"

// Adds the accounts and the current project to the application-state report.
class ZTVekApplicationStateProvider : public ZTBasicApplicationStateProvider {
public:
    QList<ZTApplicationStateItem> stateItems() const override;
};
