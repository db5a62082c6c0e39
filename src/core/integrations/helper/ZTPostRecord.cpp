#include "ZTPostRecord.h"

#include "ztcore/ZTClock.h"

ZTPostRecord::ZTPostRecord(quint64 heldWhenSent, quint64 sent)
    : m_heldWhenSent(heldWhenSent)
    , m_sent(sent)
{
}

void ZTPostRecord::write(ZTIntegrationProject &project)
{
    m_date = ZTClock::now();
    // Stored as a post that may have arrived: the form every version reads that way.
    ZTIntegrationProject::LastPost post {m_heldWhenSent, m_date, false};
    if (m_sent != m_heldWhenSent)
        post.sent = m_sent;
    project.setLastPost(post);
}

std::optional<ZTIntegrationProject::LastPost> ZTPostRecord::heldBy(
    const ZTIntegrationProject &project) const
{
    const auto post = project.lastPost();
    if (!post || post->time != m_heldWhenSent || post->date != m_date || post->sentTime() != m_sent)
        return std::nullopt;
    return post;
}

void ZTPostRecord::settle(ZTIntegrationProject &project, bool taken) const
{
    auto post = heldBy(project);
    if (!post)
        return;
    post->taken = taken;
    project.setLastPost(post);
}

void ZTPostRecord::withdraw(ZTIntegrationProject &project,
    const std::optional<ZTIntegrationProject::LastPost> &before) const
{
    if (!heldBy(project))
        return;
    auto restored = before;
    // A time set below the earlier post meanwhile counts from there, as it would have.
    const quint64 time = project.time();
    if (restored && time < restored->countedFrom())
        restored->loweredTo = time;
    project.setLastPost(restored);
}

quint64 ZTPostRecord::timeAfter(const ZTIntegrationProject &project, quint64 now) const
{
    const auto post = heldBy(project);
    if (!post)
        return now;
    return now - qMin(post->countedFrom(), now);
}
