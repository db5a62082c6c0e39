/*
 * Translates stored key codes to X keycodes and back through one table, and modifier flags bit by
 * bit. Both directions search the same rows, so a row added there serves xKeycode(), keyCode() and
 * knownKeyCodes() together. Each key code and each evdev code may stand in the table only once, or
 * the two directions would no longer agree. The two lists of function keys at the end are separate
 * from the table and have to be kept in step by hand.
 */
#include "ZTKeyCodeMap.h"

#include <algorithm>
#include <array>

namespace {

// One row of the table. The X keycode is not stored but worked out from evdevCode.
struct KeyPosition {
    int keyCode;
    int evdevCode;
};

// Key code and Linux input code of the same physical key.
constexpr std::array keyPositions {
    // letters, by their place on a US keyboard
    KeyPosition {0, 30},
    KeyPosition {1, 31},
    KeyPosition {2, 32},
    KeyPosition {3, 33},
    KeyPosition {4, 35},
    KeyPosition {5, 34},
    KeyPosition {6, 44},
    KeyPosition {7, 45},
    KeyPosition {8, 46},
    KeyPosition {9, 47},
    KeyPosition {11, 48},
    KeyPosition {12, 16},
    KeyPosition {13, 17},
    KeyPosition {14, 18},
    KeyPosition {15, 19},
    KeyPosition {16, 21},
    KeyPosition {17, 20},
    KeyPosition {31, 24},
    KeyPosition {32, 22},
    KeyPosition {34, 23},
    KeyPosition {35, 25},
    KeyPosition {37, 38},
    KeyPosition {38, 36},
    KeyPosition {40, 37},
    KeyPosition {45, 49},
    KeyPosition {46, 50},
    // digit row
    KeyPosition {18, 2},
    KeyPosition {19, 3},
    KeyPosition {20, 4},
    KeyPosition {21, 5},
    KeyPosition {23, 6},
    KeyPosition {22, 7},
    KeyPosition {26, 8},
    KeyPosition {28, 9},
    KeyPosition {25, 10},
    KeyPosition {29, 11},
    KeyPosition {27, 12},
    KeyPosition {24, 13},
    // punctuation
    KeyPosition {33, 26},
    KeyPosition {30, 27},
    KeyPosition {41, 39},
    KeyPosition {39, 40},
    KeyPosition {50, 41},
    KeyPosition {42, 43},
    KeyPosition {43, 51},
    KeyPosition {47, 52},
    KeyPosition {44, 53},
    KeyPosition {10, 86},
    // Japanese keys
    KeyPosition {93, 124},
    KeyPosition {94, 89},
    KeyPosition {95, 95},
    // editing and navigation
    KeyPosition {36, 28},
    KeyPosition {48, 15},
    KeyPosition {49, 57},
    KeyPosition {51, 14},
    KeyPosition {53, 1},
    KeyPosition {117, 111},
    KeyPosition {114, 110},
    KeyPosition {115, 102},
    KeyPosition {119, 107},
    KeyPosition {116, 104},
    KeyPosition {121, 109},
    KeyPosition {123, 105},
    KeyPosition {124, 106},
    KeyPosition {125, 108},
    KeyPosition {126, 103},
    KeyPosition {110, 127},
    // modifier keys
    KeyPosition {55, 125},
    KeyPosition {54, 126},
    KeyPosition {56, 42},
    KeyPosition {60, 54},
    KeyPosition {57, 58},
    KeyPosition {58, 56},
    KeyPosition {61, 100},
    KeyPosition {59, 29},
    KeyPosition {62, 97},
    // function keys
    KeyPosition {122, 59},
    KeyPosition {120, 60},
    KeyPosition {99, 61},
    KeyPosition {118, 62},
    KeyPosition {96, 63},
    KeyPosition {97, 64},
    KeyPosition {98, 65},
    KeyPosition {100, 66},
    KeyPosition {101, 67},
    KeyPosition {109, 68},
    KeyPosition {103, 87},
    KeyPosition {111, 88},
    KeyPosition {105, 183},
    KeyPosition {107, 184},
    KeyPosition {113, 185},
    KeyPosition {106, 186},
    KeyPosition {64, 187},
    KeyPosition {79, 188},
    KeyPosition {80, 189},
    KeyPosition {90, 190},
    // keypad; Clear sits where Num Lock is
    KeyPosition {71, 69},
    KeyPosition {81, 117},
    KeyPosition {75, 98},
    KeyPosition {67, 55},
    KeyPosition {89, 71},
    KeyPosition {91, 72},
    KeyPosition {92, 73},
    KeyPosition {78, 74},
    KeyPosition {86, 75},
    KeyPosition {87, 76},
    KeyPosition {88, 77},
    KeyPosition {69, 78},
    KeyPosition {83, 79},
    KeyPosition {84, 80},
    KeyPosition {85, 81},
    KeyPosition {76, 96},
    KeyPosition {82, 82},
    KeyPosition {65, 83},
    // volume
    KeyPosition {72, 115},
    KeyPosition {73, 114},
    KeyPosition {74, 113},
};

// X keycodes begin at 8, so X numbers a key 8 above its evdev code: 30 becomes 38.
constexpr int xKeycodeOffset = 8;

// Null when no row matches. The comparison is made in 64 bits, so a stored value too large for int
// is not cut down to some other key's code, and -1, the default in ZTHotKeyRef, finds nothing.
const KeyPosition *positionOfKeyCode(qint64 keyCode)
{
    const auto found = std::find_if(keyPositions.begin(), keyPositions.end(),
        [keyCode](const KeyPosition &position) { return position.keyCode == keyCode; });
    return found == keyPositions.end() ? nullptr : &*found;
}

} // namespace

std::optional<quint8> ZTKeyCodeMap::xKeycode(qint64 keyCode)
{
    const KeyPosition *position = positionOfKeyCode(keyCode);
    if (!position)
        return std::nullopt;
    // The highest evdev code in the table is 190, which gives 198. A row above 247 would not fit
    // in quint8 and would wrap to another key.
    return quint8(position->evdevCode + xKeycodeOffset);
}

// Key code 0 is a real key (X keycode 38, evdev 30), so callers must test whether there is a
// value, not whether it is zero.
std::optional<int> ZTKeyCodeMap::keyCode(int xKeycode)
{
    // Keycodes below 8 turn negative here and match no row.
    const int evdevCode = xKeycode - xKeycodeOffset;
    const auto found = std::find_if(keyPositions.begin(), keyPositions.end(),
        [evdevCode](const KeyPosition &position) { return position.evdevCode == evdevCode; });
    if (found == keyPositions.end())
        return std::nullopt;
    return found->keyCode;
}

QList<int> ZTKeyCodeMap::knownKeyCodes()
{
    QList<int> codes;
    for (const KeyPosition &position : keyPositions)
        codes.append(position.keyCode);
    // The table is grouped by kind of key, so its own order is not ascending.
    std::sort(codes.begin(), codes.end());
    return codes;
}

// Command with Shift, 0x300, gives 0x41: Mod4 0x40 and Shift 0x01. Flags without a test here add
// nothing to the mask.
quint16 ZTKeyCodeMap::xModifiers(quint32 modifiers)
{
    quint16 mask = 0;
    if (modifiers & shiftKey)
        mask |= xShiftMask;
    if (modifiers & controlKey)
        mask |= xControlMask;
    // Mod1 and Mod4 are by common X convention the Alt and Super keys.
    if (modifiers & optionKey)
        mask |= xMod1Mask;
    if (modifiers & commandKey)
        mask |= xMod4Mask;
    return mask;
}

// The reverse of xModifiers() for the four grabbable flags. Other bits of an X event's state, such
// as Caps Lock, are dropped: 0x06, Control with Lock, gives just controlKey. A press therefore
// compares equal to its stored shortcut whatever the lock keys are doing.
quint32 ZTKeyCodeMap::modifiers(quint16 xModifiers)
{
    quint32 flags = 0;
    if (xModifiers & xShiftMask)
        flags |= shiftKey;
    if (xModifiers & xControlMask)
        flags |= controlKey;
    if (xModifiers & xMod1Mask)
        flags |= optionKey;
    if (xModifiers & xMod4Mask)
        flags |= commandKey;
    return flags;
}

// Holds all the codes of isFunctionKey(), and besides them 90 and the navigation keys. A code
// added to that list belongs here too.
bool ZTKeyCodeMap::isFunctionFlagKey(qint64 keyCode)
{
    // Function keys, Help, Home, Page Up, Forward Delete, End, Page Down and the arrows.
    static constexpr std::array codes {122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105,
        107, 113, 106, 64, 79, 80, 90, 114, 115, 116, 117, 119, 121, 123, 124, 125, 126};
    return std::find(codes.begin(), codes.end(), keyCode) != codes.end();
}

// Key code 90 is not in this list, although the table and isFunctionFlagKey() know it.
bool ZTKeyCodeMap::isFunctionKey(qint64 keyCode)
{
    static constexpr std::array codes {
        122, 120, 99, 118, 96, 97, 98, 100, 101, 109, 103, 111, 105, 107, 113, 106, 64, 79, 80};
    return std::find(codes.begin(), codes.end(), keyCode) != codes.end();
}
