#pragma once

#include <QString>

#include <memory>
#include <optional>

// The project paths whose post a quit cut short; the service may hold them.
inline const QString ZTPostsUncertainAtQuitDefaultsKey = QStringLiteral("ZTPostsUncertainAtQuit");

class ZTIntegrationProject;

// Sends a project's time to its account: stops the timer, settles the text,
// rounds, posts, and reports the outcome. Main thread; returns when the
// workflow ends, the request itself having run on a worker meanwhile.
class ZTProjectPosting {
public:
    // How a post ended, for a caller whose next step depends on it (a reset).
    enum class Outcome {
        // Nothing went out, on the user's word or with nothing to ask: no time, a
        // local project, No or Cancel, a title the service needs missing.
        notSent,
        // It went out: the service took it, or may have.
        sent,
        // The service refused it.
        refused,
        // A question or the title prompt came down with no answer (a quit): nothing
        // went out, and nobody said not to send it.
        unanswered,
    };

    // The text offered is the one the user typed, when given, else the last run's.
    // It is written into the log only when the post goes ahead: a cancelled
    // prompt or a refused empty text leaves every run as it was (a posted one too).
    static Outcome postTime(const std::shared_ptr<ZTIntegrationProject> &project,
        const std::optional<QString> &typedText = std::nullopt);
    // The automatic post of the stop at system sleep, when no one is there to
    // answer: a post that would ask before sending time again sends nothing and
    // keeps the time; the question comes with the next post.
    static Outcome postTimeAtSleep(const std::shared_ptr<ZTIntegrationProject> &project);

    // Posts a quit cut short may have delivered are told at the next launch,
    // once: the user was gone when they ended.
    static void tellPostsUncertainAtLastQuit();

private:
    static Outcome post(const std::shared_ptr<ZTIntegrationProject> &project,
        const std::optional<QString> &typedText, bool atSleep);
};
