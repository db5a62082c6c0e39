#pragma once

#include "KeyCombo.h"

#include <QString>

class SRRecorderControl;

// What a recorder control tells its owner. Every notice is optional: the
// defaults refuse nothing and ignore changes.
class SRRecorderControlDelegate {
public:
    virtual ~SRRecorderControlDelegate() = default;

    // True when the owner refuses the combination (Cocoa flags); the reason, when
    // set, ends the sentence "... can't be used because <reason>."
    virtual bool shortcutRecorderIsKeyCodeAndFlagsTaken(
        SRRecorderControl &recorder, qint64 keyCode, quint64 cocoaFlags, QString &reason)
    {
        Q_UNUSED(recorder);
        Q_UNUSED(keyCode);
        Q_UNUSED(cocoaFlags);
        Q_UNUSED(reason);
        return false;
    }

    virtual void shortcutRecorderKeyComboDidChange(
        SRRecorderControl &recorder, const KeyCombo &combo)
    {
        Q_UNUSED(recorder);
        Q_UNUSED(combo);
    }
};
