#pragma once

#include "ztcore/platform/ZTKeyCodeMap.h"

#include <QString>
#include <Qt>

// Modifier flags come in two encodings: the one of key events (here "Cocoa
// flags", stored as "modifierFlags") and the one of hot keys ("Carbon flags",
// stored as "modifiers"). Each bit of one maps to exactly one bit of the other.
namespace SRCocoaFlag {
inline constexpr quint64 shift = 0x20000;
inline constexpr quint64 control = 0x40000;
inline constexpr quint64 option = 0x80000;
inline constexpr quint64 command = 0x100000;
inline constexpr quint64 function = 0x800000;
inline constexpr quint64 all = shift | control | option | command | function;
} // namespace SRCocoaFlag

namespace SRCarbonFlag {
inline constexpr quint32 command = ZTKeyCodeMap::commandKey;
inline constexpr quint32 shift = ZTKeyCodeMap::shiftKey;
inline constexpr quint32 option = ZTKeyCodeMap::optionKey;
inline constexpr quint32 control = ZTKeyCodeMap::controlKey;
inline constexpr quint32 function = ZTKeyCodeMap::functionKey;
} // namespace SRCarbonFlag

quint64 SRCarbonToCocoaFlags(quint32 carbonFlags);
quint32 SRCocoaToCarbonFlags(quint64 cocoaFlags);

// Shift, Control, Alt and Meta (Super) are Shift, Control, Option and Command.
quint64 SRCocoaFlagsForQtModifiers(Qt::KeyboardModifiers modifiers);
Qt::KeyboardModifiers SRQtModifiersForCocoaFlags(quint64 cocoaFlags);

// The recorder's texts, from the "ShortcutRecorder" catalog; English by default.
QString SRLocalizedString(const QString &english);

// The key's name; empty for a negative code or a key that has none.
QString SRStringForKeyCode(qint64 keyCode);

// Modifier names as this desktop shows them, each followed by "+", in the
// order Ctrl, Alt, Shift, Meta (Control, Option, Shift, Command); Function
// has none: "Ctrl+Alt+K".
QString SRStringForCarbonModifierFlags(quint32 carbonFlags);
QString SRStringForCocoaModifierFlags(quint64 cocoaFlags);
QString SRStringForCarbonModifierFlagsAndKeyCode(quint32 carbonFlags, qint64 keyCode);
QString SRStringForCocoaModifierFlagsAndKeyCode(quint64 cocoaFlags, qint64 keyCode);

// The same text, for messages.
QString SRReadableStringForCarbonModifierFlagsAndKeyCode(quint32 carbonFlags, qint64 keyCode);
QString SRReadableStringForCocoaModifierFlagsAndKeyCode(quint64 cocoaFlags, qint64 keyCode);

// The character the key types with the Shift state of the flags, capitalised;
// the key's name when the layout gives none. Alt types no other characters here.
QString SRCharacterForKeyCodeAndCocoaFlags(qint64 keyCode, quint64 cocoaFlags);
QString SRCharacterForKeyCodeAndCarbonFlags(qint64 keyCode, quint32 carbonFlags);
