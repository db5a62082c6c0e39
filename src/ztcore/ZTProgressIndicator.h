#pragma once

#include <QString>

#include <functional>

// Shows that the program waits for work the user asked for: the application
// installs one that shows a modal window, tests install one that records.
class ZTProgressIndicator {
public:
    virtual ~ZTProgressIndicator() = default;

    // Main thread. Shows the message and a second line of detail (may be empty)
    // until hide(). Waits may nest: each hide() ends the latest show(). The
    // user's cancel calls cancel, which stops waiting for the network; the
    // wait itself still ends with hide().
    virtual void show(
        const QString &message, const QString &detail, std::function<void()> cancel) = 0;
    virtual void hide() = 0;
};
