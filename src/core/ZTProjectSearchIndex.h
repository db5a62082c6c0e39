#pragma once

#include "core/integrations/ZTIntegration.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

// The leaf projects of every account and of the local projects with their full
// paths, for the quick search. The paths are built and case-folded once when a
// tree changes, not at every keystroke, so a query over tens of thousands of
// projects costs about as much as a plain scan of their paths.
//
// The index is rebuilt before a query when an account posted that its projects
// changed, or when the accounts, their names or any node of their trees (at any
// depth) are not those it was built from. Main thread only, except that the change notification
// may come from any thread.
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
    // How often the index was built (for tests of when it is rebuilt).
    int buildCount() const { return m_buildCount; }
    size_t size() const { return m_entries.size(); }

private:
    // One node of a tree as it was indexed, in depth-first order.
    struct Node {
        ZTIntegrationProjectPtr project;
        QString name;
        int depth = 0;
        bool operator==(const Node &) const = default;
    };
    struct Source {
        ZTIntegrationPtr integration;
        QString name;
        std::vector<Node> nodes;
    };

    static Source sourceOf(const ZTIntegrationPtr &integration);
    static void collectNodes(
        const ZTIntegrationProjectPtr &project, int depth, std::vector<Node> &nodes);
    bool isCurrent(const QList<ZTIntegrationPtr> &integrations) const;
    void rebuild(const QList<ZTIntegrationPtr> &integrations);
    void addLeaves(const ZTIntegrationProjectPtr &project, const QString &parentPath);

    std::vector<Entry> m_entries;
    std::vector<Source> m_sources;
    std::atomic<bool> m_dirty {true};
    int m_buildCount = 0;
    ZTNotificationObserver m_changeObserver;
};
