#pragma once

#include "KeyCombo.h"

#include <QString>

class SRRecorderCell;

// What a recorder cell tells its owner. Every notice is optional: the defaults
// refuse nothing and ignore changes.
class SRRecorderCellDelegate {
public:
    virtual ~SRRecorderCellDelegate() = default;

    // True when the owner refuses the combination (Cocoa flags); the reason, when
    // set, ends the sentence "... can't be used because <reason>."
    virtual bool shortcutRecorderCellIsKeyCodeAndFlagsTaken(
        SRRecorderCell &cell, qint64 keyCode, quint64 cocoaFlags, QString &reason)
    {
        Q_UNUSED(cell);
        Q_UNUSED(keyCode);
        Q_UNUSED(cocoaFlags);
        Q_UNUSED(reason);
        return false;
    }

    virtual void shortcutRecorderCellKeyComboDidChange(SRRecorderCell &cell, const KeyCombo &combo)
    {
        Q_UNUSED(cell);
        Q_UNUSED(combo);
    }
};
