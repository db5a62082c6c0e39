#pragma once

#include <memory>

class ZTIntegrationProject;

// The user actions that several menus and shortcuts share.
class ZTActionCenter {
public:
    static ZTActionCenter &shared();

    // Names the project in a transient desktop notification.
    void showSystemNotification(const std::shared_ptr<ZTIntegrationProject> &project);
};
