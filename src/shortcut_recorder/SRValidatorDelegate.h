#pragma once

#include <QString>

class SRValidator;

// The owner of a validator may refuse combinations of its own; by default it
// refuses none.
class SRValidatorDelegate {
public:
    virtual ~SRValidatorDelegate() = default;

    // True when the combination (Cocoa flags) is taken; the reason, when set,
    // ends the sentence "... can't be used because <reason>."
    virtual bool shortcutValidatorIsKeyCodeAndFlagsTaken(
        SRValidator &validator, qint64 keyCode, quint64 cocoaFlags, QString &reason)
    {
        Q_UNUSED(validator);
        Q_UNUSED(keyCode);
        Q_UNUSED(cocoaFlags);
        Q_UNUSED(reason);
        return false;
    }
};
