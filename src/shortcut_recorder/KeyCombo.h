#pragma once

#include <QtGlobal>

// One recorded key combination: modifier flags in the key-event encoding
// (SRModifierFlags.h) and a key code, -1 for no key.
struct KeyCombo {
    quint64 flags = 0;
    qint64 code = -1;
    friend bool operator==(const KeyCombo &, const KeyCombo &) = default;
};
