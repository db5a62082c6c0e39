#pragma once

#include "core/integrations/ZTIntegration.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The leaf projects of every account and of the local projects with their full
// paths, for the quick search. The paths are built and case-folded once when a
// tree changes, not at every keystroke, and each account's folded paths lie end
// to end in one string, so a query over tens of thousands of projects is one
// pass of a string matcher over each account.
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
        // Views into the account's part of the index, valid while it is kept.
        QStringView path;
        QStringView foldedPath;
        // The project's name: the end of its path.
        QStringView name;
        // The widest of the name and the path in the result list; -1 until measured.
        mutable qreal resultWidth = -1;
        // The same estimated from the characters' advances; -1 until estimated.
        mutable qreal estimatedWidth = -1;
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
    // empty query finds nothing. The entries stay valid while the index keeps
    // their account's part, or while something holds `entriesOwner()`.
    std::vector<const Entry *> search(const QString &query);
    // Keeps the entries the index holds now alive, however it is rebuilt after:
    // what hands them on holds one owner, not a reference to each project.
    std::shared_ptr<const void> entriesOwner() const;

    // Brings the index up to date at the main thread's next turn of the event
    // loop, once however often it is asked: a launch or a synchronization pays
    // for building it then, not the first letter typed after it. Any thread;
    // the index itself asks after each posted change.
    void updateSoon();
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
    };
    // Where a leaf's texts lie in its account's strings, while they are built.
    struct Span {
        qsizetype path = 0;
        qsizetype pathLength = 0;
        qsizetype folded = 0;
        qsizetype foldedLength = 0;
        qsizetype nameLength = 0;
    };
    // An account's leaves in tree order, their paths and folded paths end to end
    // in `paths` and `foldedPaths`. Apart from the tree: what is handed on keeps
    // only these, and the tree's nodes go when the part is rebuilt.
    struct Leaves {
        std::vector<Entry> entries;
        QString paths;
        QString foldedPaths;
    };
    // One account's part: its tree as indexed and its leaves.
    struct Source {
        ZTIntegrationPtr integration;
        QString name;
        std::vector<Node> nodes;
        std::shared_ptr<Leaves> leaves;
    };
    // The paths of the node being walked, plain and folded.
    struct Prefix {
        QString path;
        QString folded;
    };

    // Indexes the account's tree and its leaves in one walk. The widths
    // measured for the leaves of `before` (the part built before) are kept for
    // the leaves whose path is still the same.
    static Source sourceOf(const ZTIntegrationPtr &integration, const Leaves *before);
    static void keepWidths(const Leaves &before, Leaves &leaves);
    // How much a tree takes in the index, so that it is allocated once: a
    // large index grown step by step costs more in copies and fresh pages
    // than in building.
    struct Extent {
        size_t nodes = 0;
        size_t leaves = 0;
        qsizetype pathLength = 0;
    };
    static void measureNodes(
        const ZTIntegrationProjectPtr &project, qsizetype parentLength, Extent &extent);
    static void addNodes(const ZTIntegrationProjectPtr &project, int depth, const Prefix &parent,
        Source &source, std::vector<Span> &spans);
    // Whether the tree is still, node for node, the one indexed; walks it
    // without copying it, as it runs at every keystroke.
    static bool isUnchanged(const Source &source);
    static bool matchNodes(const QList<ZTIntegrationProjectPtr> &projects, int depth,
        const std::vector<Node> &nodes, size_t &position);
    // Brings every account's part up to date, building only those that changed.
    void update(const QList<ZTIntegrationPtr> &integrations);

    std::vector<Source> m_sources;
    // The trees' revision the parts were checked or built at.
    std::optional<quint64> m_builtRevision;
    std::atomic<bool> m_dirty {true};
    // The accounts (by identity) that posted a change since the last query.
    std::mutex m_changedMutex;
    QSet<const void *> m_changed;
    std::atomic<bool> m_updateScheduled {false};
    // Tells a scheduled update whether the index is still there.
    const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    int m_buildCount = 0;
    int m_sourceBuildCount = 0;
    ZTNotificationObserver m_changeObserver;
};
