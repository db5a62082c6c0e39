#pragma once

#include <QList>
#include <QtGlobal>

#include <optional>

// Shortcuts are stored with the key codes and modifier flags of the hot-key
// format, whatever the desktop. A key code names a physical key position, so a
// stored shortcut keeps its key when the user switches to another layout
// (Cyrillic, Greek, Dvorak). This table turns them into X11 keys and back.
class ZTKeyCodeMap {
public:
    // Modifier flags of the hot-key format.
    static constexpr quint32 commandKey = 0x100;
    static constexpr quint32 shiftKey = 0x200;
    static constexpr quint32 optionKey = 0x800;
    static constexpr quint32 controlKey = 0x1000;
    static constexpr quint32 functionKey = 0x800000;
    // The four that a key grab can tell apart.
    static constexpr quint32 grabbableModifiers = commandKey | shiftKey | optionKey | controlKey;

    // X11 modifier masks.
    static constexpr quint16 xShiftMask = 0x01;
    static constexpr quint16 xLockMask = 0x02;
    static constexpr quint16 xControlMask = 0x04;
    static constexpr quint16 xMod1Mask = 0x08;
    static constexpr quint16 xMod4Mask = 0x40;

    // The X keycode (evdev code + 8) of the key; nothing for an unknown code.
    static std::optional<quint8> xKeycode(qint64 keyCode);
    // The key code of an X keycode; nothing for a key without a place in the format.
    static std::optional<int> keyCode(int xKeycode);
    // Every key code the table knows, ascending.
    static QList<int> knownKeyCodes();

    // Shift, Control, Option and Command as X's Shift, Control, Mod1 and Mod4;
    // the Function flag has no X counterpart and is dropped.
    static quint16 xModifiers(quint32 modifiers);
    static quint32 modifiers(quint16 xModifiers);

    // Keys that carry the Function flag in key events (function keys, arrows, the
    // navigation block): a shortcut of one of them alone is still a combination.
    static bool isFunctionFlagKey(qint64 keyCode);
    // F1 to F19.
    static bool isFunctionKey(qint64 keyCode);
};
