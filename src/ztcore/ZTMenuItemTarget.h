#pragma once

#include <QString>

class ZTMenuItem;

// Answers actions sent by name ("selectProject:", "_editAccount:"), the way a
// responder answers a selector. An item whose target does not answer its
// action is shown disabled.
class ZTMenuItemTarget {
public:
    virtual ~ZTMenuItemTarget() = default;

    virtual bool respondsToAction(const QString &action) const = 0;
    // The sender is the chosen item; its represented object says what was chosen.
    virtual void performAction(const QString &action, ZTMenuItem &sender) = 0;
};
