#pragma once

#include "ZTIntegrationProject.h"

#include <QString>

#include <memory>
#include <optional>

// Time moved or copied from one node to another. The part of it that the
// source's last post holds keeps a record on the target, so the target's next
// post asks before it sends that part again; a move takes that part off the
// source's record as an amount, so what the source keeps of the post is still
// posted time there.
//
// The amounts are fixed when the transfer is made, so the words said before it
// are what it does; the times are read when it is performed.
class ZTTimeTransfer {
public:
    enum class Action { move, copy };

    ZTTimeTransfer(std::shared_ptr<ZTIntegrationProject> source,
        std::shared_ptr<ZTIntegrationProject> target, quint64 amount, Action action);

    // What the service holds of the time that goes over; nothing when none of it
    // was posted.
    struct PostedPart {
        quint64 seconds = 0;
        QDateTime date;
        bool taken = false;
        // The source's path, account first.
        QString postedFor;
    };
    const std::optional<PostedPart> &postedPart() const { return m_postedPart; }
    // The words that tell it before the transfer; empty when nothing was posted.
    QString postedPartMessage() const;
    QString postedPartInformativeText() const;

    // Whether the source still holds the amount and its posted part as they were
    // when the transfer was made (a post while the user read the words may have
    // taken them). Seconds it gained meanwhile stay with it, as time not posted.
    bool fits() const;

    // Adds the amount to the target, with a record of its posted part, and for a
    // move takes it off the source, which keeps the record of what it still holds.
    // Only when it fits; gives whether it did.
    bool perform();

private:
    void takePostedPartOffSource() const;

    std::shared_ptr<ZTIntegrationProject> m_source;
    std::shared_ptr<ZTIntegrationProject> m_target;
    quint64 m_amount = 0;
    Action m_action = Action::move;
    std::optional<PostedPart> m_postedPart;
};
