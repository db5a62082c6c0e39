#pragma once

#include <memory>

class ZTIntegrationProject;

// Sends a project's time to its account: stops the timer, settles the text,
// rounds, posts, and reports the outcome. Main thread; the post is synchronous.
class ZTProjectPosting {
public:
    static void postTime(const std::shared_ptr<ZTIntegrationProject> &project);
};
