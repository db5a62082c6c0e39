#pragma once

#include <QString>

#include <memory>

// The project paths whose post a quit cut short; the service may hold them.
inline const QString ZTPostsUncertainAtQuitDefaultsKey = QStringLiteral("ZTPostsUncertainAtQuit");

class ZTIntegrationProject;

// Sends a project's time to its account: stops the timer, settles the text,
// rounds, posts, and reports the outcome. Main thread; returns when the
// workflow ends, the request itself having run on a worker meanwhile.
class ZTProjectPosting {
public:
    static void postTime(const std::shared_ptr<ZTIntegrationProject> &project);

    // Posts a quit cut short may have delivered are told at the next launch,
    // once: the user was gone when they ended.
    static void tellPostsUncertainAtLastQuit();
};
