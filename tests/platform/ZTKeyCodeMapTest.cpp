/*
 * Checks the translation between the program's key codes and modifier flags and those of X, in
 * both directions. Tables pin single pairs, a walk over the known key codes shows that no two
 * share an X keycode, and codes without a counterpart must give an empty optional. Modifiers are
 * translated as sets of bits, and those without a counterpart are dropped. The last test covers
 * two separate questions about function keys.
 */
#include "ztcore/platform/ZTKeyCodeMap.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {
namespace ZTKeyCodeMapTestFile {

namespace {

// One key in both numberings, which overlap: 114 is Insert (Help) as a key code but Right as an X
// keycode. Mixing up the two members would therefore often give a valid but wrong key.
struct KeyCase {
    const char *name;
    int keyCode;
    int xKeycode;
};

} // namespace

TEST(ZTKeyCodeMap, KeysMapToTheirPhysicalPosition)
{
    // X keycodes of a standard PC keyboard (evdev code + 8).
    const KeyCase cases[] = {
        {"A", 0, 38},
        {"S", 1, 39},
        {"Z", 6, 52},
        {"Q", 12, 24},
        {"K", 40, 45},
        {"1", 18, 10},
        {"0", 29, 19},
        {"grave", 50, 49},
        {"section (ISO)", 10, 94},
        {"Return", 36, 36},
        {"Tab", 48, 23},
        {"Space", 49, 65},
        {"Backspace", 51, 22},
        {"Escape", 53, 9},
        {"Delete", 117, 119},
        {"Insert (Help)", 114, 118},
        {"Home", 115, 110},
        {"End", 119, 115},
        {"Page Up", 116, 112},
        {"Page Down", 121, 117},
        {"Left", 123, 113},
        {"Right", 124, 114},
        {"Down", 125, 116},
        {"Up", 126, 111},
        {"F1", 122, 67},
        {"F5", 96, 71},
        {"F10", 109, 76},
        {"F11", 103, 95},
        {"F12", 111, 96},
        {"F13", 105, 191},
        {"F19", 80, 197},
        {"F20", 90, 198},
        {"keypad 0", 82, 90},
        {"keypad 7", 89, 79},
        {"keypad 9", 92, 81},
        {"keypad decimal", 65, 91},
        {"keypad enter", 76, 104},
        {"keypad clear (Num Lock)", 71, 77},
        {"keypad divide", 75, 106},
        {"keypad equals", 81, 125},
        {"left Super", 55, 133},
        {"left Alt", 58, 64},
        {"right Control", 62, 105},
    };
    for (const KeyCase &key : cases) {
        SCOPED_TRACE(key.name);
        // Each pair must hold both ways. For F1, key code 122 gives X keycode 67, and 67 gives 122
        // again.
        EXPECT_EQ(ZTKeyCodeMap::xKeycode(key.keyCode), std::optional<quint8>(key.xKeycode));
        EXPECT_EQ(ZTKeyCodeMap::keyCode(key.xKeycode), std::optional<int>(key.keyCode));
    }
}

TEST(ZTKeyCodeMap, EveryKnownKeyRoundTripsAndNoTwoShareAPosition)
{
    const QList<int> codes = ZTKeyCodeMap::knownKeyCodes();
    QSet<int> positions;
    for (int code : codes) {
        SCOPED_TRACE(code);
        const std::optional<quint8> xKeycode = ZTKeyCodeMap::xKeycode(code);
        // Asserted, since the optional is dereferenced below.
        ASSERT_TRUE(xKeycode.has_value());
        EXPECT_EQ(ZTKeyCodeMap::keyCode(*xKeycode), std::optional<int>(code));
        EXPECT_FALSE(positions.contains(*xKeycode));
        positions.insert(*xKeycode);
    }
    // The set drops duplicates, so the sizes differ if a code is listed twice.
    EXPECT_EQ(codes.size(), QSet<int>(codes.begin(), codes.end()).size());
}

TEST(ZTKeyCodeMap, KeysWithoutAPlaceHaveNoCode)
{
    // Values outside the range and gaps within it: 52 lies between Backspace at 51 and Escape at
    // 53, which both have a place.
    for (qint64 code : {qint64(-1), qint64(52), qint64(63), qint64(127), qint64(1000)})
        EXPECT_FALSE(ZTKeyCodeMap::xKeycode(code).has_value()) << code;
    // Print Screen, Scroll Lock, Pause and keycodes outside the keyboard.
    for (int xKeycode : {107, 78, 127, 0, 7, 255})
        EXPECT_FALSE(ZTKeyCodeMap::keyCode(xKeycode).has_value()) << xKeycode;
}

TEST(ZTKeyCodeMap, ModifiersMapToTheXModifierBits)
{
    struct ModifierCase {
        quint32 modifiers;
        quint16 xModifiers;
    };
    const ModifierCase cases[] = {
        {0, 0},
        {ZTKeyCodeMap::shiftKey, 0x01},
        {ZTKeyCodeMap::controlKey, 0x04},
        {ZTKeyCodeMap::optionKey, 0x08},
        {ZTKeyCodeMap::commandKey, 0x40},
        {ZTKeyCodeMap::commandKey | ZTKeyCodeMap::shiftKey, 0x41},
        {ZTKeyCodeMap::grabbableModifiers, 0x4D},
    };
    for (const ModifierCase &modifier : cases) {
        SCOPED_TRACE(modifier.modifiers);
        // The bits add up: 0x4D is 0x01 + 0x04 + 0x08 + 0x40, so the grabbable modifiers are
        // Shift, Control, Option and Command. Function can't be among them, as the way back from X
        // would lose it.
        EXPECT_EQ(ZTKeyCodeMap::xModifiers(modifier.modifiers), modifier.xModifiers);
        EXPECT_EQ(ZTKeyCodeMap::modifiers(modifier.xModifiers), modifier.modifiers);
    }
    // Function has no X bit; Lock, Num Lock (Mod2) and AltGr (Mod5) are no modifiers of ours.
    EXPECT_EQ(ZTKeyCodeMap::xModifiers(ZTKeyCodeMap::functionKey), 0);
    // Foreign bits are ignored rather than refused, leaving an empty set here.
    EXPECT_EQ(ZTKeyCodeMap::modifiers(0x02 | 0x10 | 0x80), 0u);
}

TEST(ZTKeyCodeMap, FunctionKeysAndKeysThatCarryTheFunctionFlag)
{
    // The two answers are independent columns: F19 is a function key and carries the flag, while
    // F20 and Left carry the flag without counting as function keys.
    struct FunctionCase {
        const char *name;
        int keyCode;
        bool isFunctionKey;
        bool carriesFunctionFlag;
    };
    const FunctionCase cases[] = {
        {"F1", 122, true, true},
        {"F12", 111, true, true},
        {"F19", 80, true, true},
        {"F20", 90, false, true},
        {"Left", 123, false, true},
        {"Page Down", 121, false, true},
        {"Delete", 117, false, true},
        {"Help", 114, false, true},
        {"A", 0, false, false},
        {"Escape", 53, false, false},
        {"Space", 49, false, false},
        {"keypad 1", 83, false, false},
    };
    for (const FunctionCase &key : cases) {
        SCOPED_TRACE(key.name);
        EXPECT_EQ(ZTKeyCodeMap::isFunctionKey(key.keyCode), key.isFunctionKey);
        EXPECT_EQ(ZTKeyCodeMap::isFunctionFlagKey(key.keyCode), key.carriesFunctionFlag);
    }
}

} // namespace ZTKeyCodeMapTestFile
} // namespace
