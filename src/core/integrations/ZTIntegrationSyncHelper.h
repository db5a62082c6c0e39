#pragma once

#include "core/integrations/helper/ZTIntegrationProject.h"

#include <QHash>
#include <QList>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

class ZTIntegration;

// Merges a freshly loaded project tree into an account's cached one, level by
// level: cached projects the service still lists stay (with the remote name),
// new ones are adopted, vanished ones go, silently when nothing would be lost,
// else only when the user agrees.
//
// The merge runs in two steps, so no lock is held while the user is asked:
// mergeProjects() works under the account's lock (and the locks of the projects
// it descends into) and only collects the vanished projects; then, with every
// lock released, settleVanishedProjects() decides about them on the main thread,
// where the timer and the time editors change times, and removes them.
//
// Once the program is quitting (every transfer cancelled), a merge under way
// stops at its next project and removes nothing, so the quit's save does not
// wait for the rest of a long merge.
class ZTIntegrationSyncHelper {
public:
    explicit ZTIntegrationSyncHelper(std::shared_ptr<ZTIntegration> integration);
    ~ZTIntegrationSyncHelper();
    ZTIntegrationSyncHelper(const ZTIntegrationSyncHelper &) = delete;
    ZTIntegrationSyncHelper &operator=(const ZTIntegrationSyncHelper &) = delete;

    const std::shared_ptr<ZTIntegration> &integration() const { return m_integration; }

    // Merges the remote list into the list (the parent's subprojects, or the
    // account's top level when there is no parent), which it changes in place.
    void mergeProjects(QList<ZTIntegrationProjectPtr> &projects,
        const ZTIntegrationProjectPtr &parent, const QList<ZTIntegrationProjectPtr> &remote);

    // Removes the projects the merge found vanished, unless they hold time and
    // the user keeps them. Call without holding the account's lock or a
    // project's lock; from a worker it waits for the main thread.
    void settleVanishedProjects();

    // Which projects are the same project, as a value: two projects are the same
    // exactly when isEqualToProject() says so, so siblings match through a hash
    // of it. (The identifiers that take part, each with its length.)
    static QString identityKey(const ZTIntegrationProject &project);

private:
    struct Vanished {
        ZTIntegrationProjectPtr project;
        ZTIntegrationProjectPtr parent;
        bool isCancelled = false;
    };
    class SiblingTable;
    struct Session {
        Session();
        ~Session();
        std::vector<Vanished> vanished;
        QHash<const ZTIntegrationProject *, size_t> pending;
        // One table for each depth of the merge under way: the lists of a level
        // are matched one after another in the same room.
        std::vector<std::unique_ptr<SiblingTable>> tables;
        size_t depth = 0;
        // The program quits: the merge left the rest of the lists alone.
        bool isCutShort = false;
    };

    ZTIntegrationSyncHelper(
        std::shared_ptr<ZTIntegration> integration, std::shared_ptr<Session> session);
    void markVanished(
        const ZTIntegrationProjectPtr &project, const ZTIntegrationProjectPtr &parent);
    void markFound(const ZTIntegrationProject *project);
    void settleOnMainThread();
    bool shouldRemoveProject(const ZTIntegrationProject &project) const;

    std::shared_ptr<ZTIntegration> m_integration;
    std::shared_ptr<Session> m_session;
};
