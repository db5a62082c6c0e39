#pragma once

#include "core/integrations/ZTIntegration.h"

#include "ztcore/ZTNotificationCenter.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// The leaf projects of every account and of the local projects, for the quick
// search. Each account's part is built once when its tree changes, not at every
// keystroke: every parent's own name once, case-folded, and the leaves' folded
// names end to end in one string, so a query over tens of thousands of
// projects is one pass of a string matcher over each account plus a look at
// each parent's name. No leaf keeps a whole path, and a parent keeps only the
// path it shows (Node::shownPath), of cut names: tens of thousands of whole
// paths would hold more memory than the trees themselves, and a name of
// megabytes would be copied into every path below it.
//
// Each account's part is rebuilt before a query when the account posted that its
// projects changed, or when its name or any node of its tree (at any depth) is
// not what it was built from; the other accounts' parts are kept, so the first
// query after a synchronization costs one account, not all. Main thread only,
// except that the change notification may come from any thread.
class ZTProjectSearchIndex {
public:
    // A parent as it was indexed: the account itself, or a project with subprojects.
    struct Node {
        ZTIntegrationProjectPtr project;
        QString name;
        qsizetype childCount = 0;
        // Where it and the node above it stand among the part's parents; the
        // account is above itself.
        size_t index = 0;
        size_t above = 0;
        // Its folded name and the separator after it: what it adds to the path
        // its children's paths begin with.
        QString foldedSegment;
        // That path as the screen shows it (shown names), the separator after it.
        QString shownPath;
    };
    struct Entry {
        ZTIntegrationProjectPtr project;
        // The project's name; shares its text with the project until renamed.
        QString name;
        // Valid while the index keeps the account's part.
        const Node *parent = nullptr;
        // Where the folded name ends in the part's folded names.
        quint32 foldedEnd = 0;
        // The widest of the name and the path in the result list, estimated
        // from the characters' advances; -1 until estimated.
        mutable float estimatedWidth = -1;

        // The path as the result list shows it.
        QString shownPath() const;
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
    // Every leaf in tree order, the index brought up to date first.
    std::vector<const Entry *> entries();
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
    // An account's parents and leaves in tree order, the leaves' folded names
    // end to end in `foldedNames`. Apart from the tree: what is handed on
    // keeps only this.
    struct Part {
        // The account first. Never moved: the leaves point at their parents.
        std::deque<Node> parents;
        std::vector<Entry> entries;
        QString foldedNames;
    };
    // One account's part.
    struct Source {
        ZTIntegrationPtr integration;
        std::shared_ptr<Part> part;
    };

    // Indexes the account's tree and its leaves in one walk. The widths
    // estimated for the leaves of `before` (the part built before) are kept for
    // the leaves whose path is still the same.
    static Source sourceOf(const ZTIntegrationPtr &integration, const Part *before);
    static void keepWidths(const Part &before, Part &part);
    // How much a tree takes in the index, so that it is allocated once: a
    // large index grown step by step costs more in copies and fresh pages
    // than in building.
    struct Extent {
        size_t leaves = 0;
        qsizetype nameLength = 0;
    };
    static void measureNodes(const ZTIntegrationProjectPtr &project, Extent &extent);
    void prepareRoom();
    static void addNodes(const QList<ZTIntegrationProjectPtr> &projects, size_t parent, Part &part);
    // Whether the tree is still, node for node, the one indexed; walks it
    // without copying it, as it runs at every keystroke.
    static bool isUnchanged(const Source &source);
    static bool matchNodes(const QList<ZTIntegrationProjectPtr> &projects, const Part &part,
        size_t &parent, size_t &leaf);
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
    // Room for the next search's hits, written while nobody waits: a first
    // letter finds nearly every leaf, and each fresh page of its list would
    // cost a fault on the key.
    std::vector<const Entry *> m_room;
    // Tells a scheduled update whether the index is still there.
    const std::shared_ptr<const bool> m_alive = std::make_shared<const bool>(true);
    int m_buildCount = 0;
    int m_sourceBuildCount = 0;
    ZTNotificationObserver m_changeObserver;
};
