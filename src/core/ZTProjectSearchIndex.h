#pragma once

#include "core/integrations/ZTIntegration.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QList>
#include <QSet>
#include <QString>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// The leaf projects of every account and of the local projects with their full
// paths, for the quick search. The paths are built and case-folded once when a
// tree changes, not at every keystroke, so a query over tens of thousands of
// projects costs about as much as a plain scan of their paths.
//
// Each account's part is rebuilt before a query when the account posted that its
// projects changed, or when its name or any node of its tree (at any depth) is
// not what it was built from; the other accounts' parts are kept, so the first
// query after a synchronization costs one account, not all. Main thread only,
// except that the change notification may come from any thread.
class ZTProjectSearchIndex {
public:
    struct Entry {
        ZTIntegrationProjectPtr project;
        QString path;
        QString foldedPath;
        // The widest of the name and the path in the result list; -1 until measured.
        mutable qreal resultWidth = -1;
    };

    ZTProjectSearchIndex();
    ~ZTProjectSearchIndex();
    ZTProjectSearchIndex(const ZTProjectSearchIndex &) = delete;
    ZTProjectSearchIndex &operator=(const ZTProjectSearchIndex &) = delete;

    static ZTProjectSearchIndex &shared();

    // The accounts in the integration center's order, then the local projects.
    static QList<ZTIntegrationPtr> searchedIntegrations();

    // The entries whose path contains the query, ignoring case, in tree order:
    // accounts first, then the local projects; parents never, only leaves. An
    // empty query finds nothing.
    std::vector<const Entry *> search(const QString &query);

    // Drops the index; the next query builds it anew.
    void invalidate() { m_dirty = true; }
    // How often the index was built, in part or whole (for tests of when it is rebuilt).
    int buildCount() const { return m_buildCount; }
    // How many accounts' parts were built (for tests of what is rebuilt).
    int sourceBuildCount() const { return m_sourceBuildCount; }
    size_t size() const;

private:
    // One node of a tree as it was indexed, in depth-first order.
    struct Node {
        ZTIntegrationProjectPtr project;
        QString name;
        int depth = 0;
        bool operator==(const Node &) const = default;
    };
    // One account's part: its tree as indexed and its leaves.
    struct Source {
        ZTIntegrationPtr integration;
        QString name;
        std::vector<Node> nodes;
        std::vector<Entry> entries;
    };

    static Source sourceOf(const ZTIntegrationPtr &integration);
    static void collectNodes(
        const ZTIntegrationProjectPtr &project, int depth, std::vector<Node> &nodes);
    static void addLeaves(const ZTIntegrationProjectPtr &project, const QString &parentPath,
        std::vector<Entry> &entries);
    // Brings every account's part up to date, building only those that changed.
    void update(const QList<ZTIntegrationPtr> &integrations);

    std::vector<Source> m_sources;
    std::atomic<bool> m_dirty {true};
    // The accounts (by identity) that posted a change since the last query.
    std::mutex m_changedMutex;
    QSet<const void *> m_changed;
    int m_buildCount = 0;
    int m_sourceBuildCount = 0;
    ZTNotificationObserver m_changeObserver;
};
