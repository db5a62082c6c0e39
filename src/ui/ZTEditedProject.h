#pragma once

#include <memory>

class ZTIntegrationProject;

// A project that a modal window works on. A background merge, or the removal
// of its account, may take it out of every tree while the window is open, so
// the window checks it again before it changes anything.
class ZTEditedProject {
public:
    // Whether the project still hangs in the tree of an account that the
    // integration center (or the local projects) holds.
    static bool isAvailable(const std::shared_ptr<ZTIntegrationProject> &project);
    // The same; when it is gone, tells the user so and gives false.
    static bool checkAvailable(const std::shared_ptr<ZTIntegrationProject> &project);
};
