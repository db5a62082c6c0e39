#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ZTIntegration;
class ZTIntegrationProject;

// The user actions that several menus and shortcuts share. Main thread only;
// the actions wait for the user's answers.
class ZTActionCenter {
public:
    static ZTActionCenter &shared();

    // What Brixa receives for a project's time.
    struct BrixaTimeEntry {
        double hourPrice = 0;
        QString notes;
        // Hours.
        double time = 0;
    };

    // What the actions need of the windows and the application, filled in by
    // the UI. An action whose hook is missing logs and does nothing more.
    struct Hooks {
        // Brings the application to the front.
        std::function<void()> activateApplication;
        // Runs the rounding window for the project, modally.
        std::function<void(const std::shared_ptr<ZTIntegrationProject> &)> runTimeRoundingWindow;
        // Runs the release notes window, modally.
        std::function<void()> runReleaseNotesWindow;
        // Stores the text of the timer window's task field into the current project.
        std::function<void()> commitTimeEntryText;
        // The text of that field, none without the window.
        std::function<std::optional<QString>()> typedTimeEntryText;
        // Hands a time entry to Brixa.
        std::function<void(const BrixaTimeEntry &)> addBrixaInvoiceItem;
    };
    void setHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    const Hooks &hooks() const { return m_hooks; }

    // Names the project in a transient desktop notification.
    void showSystemNotification(const std::shared_ptr<ZTIntegrationProject> &project);
    // Asks, then sets the current project's time to 0 with a reset log entry.
    void resetTimer();
    // Stops the timer and runs the rounding window for the project.
    void roundTime(const std::shared_ptr<ZTIntegrationProject> &project);
    // Posts every project with time of every account, one after the other.
    void postAllTimes();
    void postAllTimes(const std::shared_ptr<ZTIntegration> &integration);
    // Hands the project's time (in hours) to Brixa, with the task field's text
    // (the last entry's without the window).
    void sendTimeToBrixa2(const std::shared_ptr<ZTIntegrationProject> &project);
    void showReleaseNotes();

    static BrixaTimeEntry brixaTimeEntry(const ZTIntegrationProject &project);

private:
    Hooks m_hooks;
};
