#pragma once

#include <memory>

class ZTIntegrationProject;

// Sends a project's time to its account: stops the timer, settles the text,
// rounds, posts, and reports the outcome. Main thread; returns when the
// workflow ends, the request itself having run on a worker meanwhile.
class ZTProjectPosting {
public:
    static void postTime(const std::shared_ptr<ZTIntegrationProject> &project);
};
