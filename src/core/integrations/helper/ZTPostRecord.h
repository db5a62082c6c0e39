#pragma once

#include "ZTIntegrationProject.h"

#include <QDateTime>

#include <optional>

// One post as its node keeps it (the node's last post), from before its request to
// its answer. Written as "sent, answer unknown" before the request goes out, so a
// kill at any moment after leaves a post that may have arrived; settled by the
// answer; taken back when nothing reached the service. It always counts what was
// sent, never what the node holds when the answer comes (a wake's run, an edit).
class ZTPostRecord {
public:
    // heldWhenSent: the node's time as the post goes out; sent: the seconds that go
    // out, less when only the time added since an earlier post does.
    ZTPostRecord(quint64 heldWhenSent, quint64 sent);

    // Makes it the node's last post, its answer unknown, dated now.
    void write(ZTIntegrationProject &project);
    // The answer came: the service took the post, or may have.
    void settle(ZTIntegrationProject &project, bool taken) const;
    // Nothing reached the service: the node's last post is the one before again.
    // A node that no longer holds this post (its time went) is left as it is.
    void withdraw(ZTIntegrationProject &project,
        const std::optional<ZTIntegrationProject::LastPost> &before) const;
    // Of `now` seconds on the node, those beyond this post: timed after it went out,
    // or above a time set below it meanwhile. All of them when the node no longer
    // holds the post.
    quint64 timeAfter(const ZTIntegrationProject &project, quint64 now) const;

private:
    // The node's last post when it is still this one, with what happened to the
    // node's time since (a time set lower).
    std::optional<ZTIntegrationProject::LastPost> heldBy(
        const ZTIntegrationProject &project) const;

    quint64 m_heldWhenSent = 0;
    quint64 m_sent = 0;
    QDateTime m_date;
};
