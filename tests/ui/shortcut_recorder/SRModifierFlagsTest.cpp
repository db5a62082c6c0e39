/*
 * Checks the conversions between Cocoa flags, Carbon flags and Qt modifiers, and the texts built
 * from modifiers and a key code. The mapping tables are run in both directions, while bits without
 * a counterpart are checked one way after the loops. The texts also depend on the shared keyboard
 * layout, which the last test replaces before its final check.
 */
#include "shortcut_recorder/SRModifierFlags.h"
#include "SRTestKeyboard.h"
#include "support/ZTTestPrinters.h"

namespace {
namespace SRModifierFlagsTestFile {

namespace {

constexpr quint64 cocoaCommand = SRCocoaFlag::command;
constexpr quint64 cocoaShift = SRCocoaFlag::shift;

struct FlagCase {
    const char *name;
    quint64 cocoa;
    quint32 carbon;
};

class SRModifierFlags : public SRKeyboardTest { };

} // namespace

TEST_F(SRModifierFlags, EachCocoaBitMapsToOneCarbonBit)
{
    // Function is the one bit with the same value on both sides. The last row is the sum of the
    // five single ones: 0x100000 + 0x80000 + 0x40000 + 0x20000 + 0x800000 = 0x9E0000.
    const FlagCase cases[] = {
        {"none", 0, 0},
        {"Command", 0x100000, 0x100},
        {"Option", 0x80000, 0x800},
        {"Control", 0x40000, 0x1000},
        {"Shift", 0x20000, 0x200},
        {"Function", 0x800000, 0x800000},
        {"Command Shift", 0x120000, 0x300},
        {"all five", 0x9E0000, 0x801B00},
    };
    for (const FlagCase &flags : cases) {
        SCOPED_TRACE(flags.name);
        EXPECT_EQ(SRCocoaToCarbonFlags(flags.cocoa), flags.carbon);
        // The way back must restore the input exactly, so a row may hold only bits that exist in
        // both encodings.
        EXPECT_EQ(SRCarbonToCocoaFlags(flags.carbon), flags.cocoa);
    }
    // Caps Lock (0x10000) and keypad (0x200000) bits, and Carbon's Caps Lock (0x400), are dropped.
    EXPECT_EQ(SRCocoaToCarbonFlags(0x10000 | 0x200000 | cocoaCommand), 0x100u);
    EXPECT_EQ(SRCarbonToCocoaFlags(0x400 | 0x100), cocoaCommand);
}

TEST_F(SRModifierFlags, QtModifiersAreTheFourModifierKeys)
{
    struct QtCase {
        Qt::KeyboardModifiers qt;
        quint64 cocoa;
    };
    // Control pairs with control and Meta with command, with no swap between them. In the last
    // row, 0x20000 + 0x40000 + 0x80000 + 0x100000 gives 0x1E0000.
    const QtCase cases[] = {
        {Qt::NoModifier, 0},
        {Qt::ShiftModifier, SRCocoaFlag::shift},
        {Qt::ControlModifier, SRCocoaFlag::control},
        {Qt::AltModifier, SRCocoaFlag::option},
        {Qt::MetaModifier, SRCocoaFlag::command},
        {Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier, 0x1E0000},
    };
    for (const QtCase &modifiers : cases) {
        EXPECT_EQ(SRCocoaFlagsForQtModifiers(modifiers.qt), modifiers.cocoa);
        EXPECT_EQ(SRQtModifiersForCocoaFlags(modifiers.cocoa), modifiers.qt);
    }
    EXPECT_EQ(SRCocoaFlagsForQtModifiers(Qt::KeypadModifier | Qt::GroupSwitchModifier), 0u);
    // Function has no Qt modifier, so going from Cocoa to Qt and back loses it.
    EXPECT_EQ(SRQtModifiersForCocoaFlags(SRCocoaFlag::function), Qt::NoModifier);
}

TEST_F(SRModifierFlags, CombinationsShowAsThisDesktopWritesThem)
{
    struct TextCase {
        const char *name;
        quint64 cocoa;
        qint64 keyCode;
        QString glyphs;
        QString words;
    };
    // The order of the names is fixed: Ctrl, Alt, Shift, Meta. Glyphs and words are equal in each
    // row, but stay separate columns because different functions produce them. Without a key, the
    // text keeps its trailing plus sign.
    const TextCase cases[] = {
        {"Command Shift K", cocoaCommand | cocoaShift, SRTestKey::k, QStringLiteral("Shift+Meta+K"),
            QStringLiteral("Shift+Meta+K")},
        {"all four", 0x1E0000, SRTestKey::a, QStringLiteral("Ctrl+Alt+Shift+Meta+A"),
            QStringLiteral("Ctrl+Alt+Shift+Meta+A")},
        {"Control Option K", SRCocoaFlag::control | SRCocoaFlag::option, SRTestKey::k,
            QStringLiteral("Ctrl+Alt+K"), QStringLiteral("Ctrl+Alt+K")},
        {"Function alone", SRCocoaFlag::function, SRTestKey::f5, QStringLiteral("F5"),
            QStringLiteral("F5")},
        {"Control Space", SRCocoaFlag::control, SRTestKey::space, QStringLiteral("Ctrl+Space"),
            QStringLiteral("Ctrl+Space")},
        {"no key", cocoaCommand, -1, QStringLiteral("Meta+"), QStringLiteral("Meta+")},
    };
    for (const TextCase &text : cases) {
        SCOPED_TRACE(text.name);
        EXPECT_EQ(SRStringForCocoaModifierFlagsAndKeyCode(text.cocoa, text.keyCode), text.glyphs);
        // The Carbon functions get the same row after conversion, so both encodings must lead to
        // one text.
        EXPECT_EQ(SRStringForCarbonModifierFlagsAndKeyCode(
                      SRCocoaToCarbonFlags(text.cocoa), text.keyCode),
            text.glyphs);
        EXPECT_EQ(
            SRReadableStringForCocoaModifierFlagsAndKeyCode(text.cocoa, text.keyCode), text.words);
        EXPECT_EQ(SRReadableStringForCarbonModifierFlagsAndKeyCode(
                      SRCocoaToCarbonFlags(text.cocoa), text.keyCode),
            text.words);
    }
    // Function alone adds nothing to the text, which is why F5 above shows without a prefix.
    EXPECT_EQ(SRStringForCocoaModifierFlags(SRCocoaFlag::function), QString());
}

TEST_F(SRModifierFlags, TypedCharactersFollowShiftAndTheLayout)
{
    // A letter comes out in upper case even without Shift, whereas key 18 changes from "1" to "!".
    EXPECT_EQ(SRCharacterForKeyCodeAndCocoaFlags(SRTestKey::a, 0), QStringLiteral("A"));
    EXPECT_EQ(SRCharacterForKeyCodeAndCocoaFlags(18, 0), QStringLiteral("1"));
    EXPECT_EQ(SRCharacterForKeyCodeAndCocoaFlags(18, cocoaShift), QStringLiteral("!"));
    EXPECT_EQ(SRCharacterForKeyCodeAndCarbonFlags(18, 0x200), QStringLiteral("!"));
    // Keys that type nothing fall back to their name.
    EXPECT_EQ(SRCharacterForKeyCodeAndCocoaFlags(SRTestKey::f5, 0), QStringLiteral("F5"));
    ZTKeyboardLayout::setShared(ZTKeyboardLayout::fromNames(QStringLiteral("de")));
    EXPECT_EQ(SRCharacterForKeyCodeAndCocoaFlags(6, 0), QStringLiteral("Y"));
}

} // namespace SRModifierFlagsTestFile
} // namespace
