/*
 * Checks how a key position and the Shift state become a character under a named layout, and how
 * the process-wide shared layout is replaced and watched. The first tests build their own layouts
 * with fromNames and query them directly. The later ones go through the static setShared and
 * shared, so the order of calls inside them matters, and the last one ends by clearing what it
 * set.
 */
#include "ztcore/platform/ZTKeyboardLayout.h"
#include "support/ZTTestPrinters.h"

#include <gtest/gtest.h>

namespace {
namespace ZTKeyboardLayoutTestFile {

namespace {

struct CharacterCase {
    const char *layout;
    int keyCode;
    bool shift;
    QString character;
};

} // namespace

TEST(ZTKeyboardLayout, KeysTypeWhatTheirLayoutPutsAtTheirPosition)
{
    // Codes name positions, not letters: code 6 gives z under us but y under de, where z sits at
    // 16.
    const CharacterCase cases[] = {
        {"us", 0, false, QStringLiteral("a")},
        {"us", 0, true, QStringLiteral("A")},
        {"us", 6, false, QStringLiteral("z")},
        {"us", 18, true, QStringLiteral("!")},
        {"us", 49, false, QStringLiteral(" ")},
        {"us", 65, false, QStringLiteral(".")}, // keypad keys as with Num Lock on
        {"us", 82, false, QStringLiteral("0")},
        {"de", 6, false, QStringLiteral("y")},
        {"de", 16, false, QStringLiteral("z")},
        {"de", 41, false, QStringLiteral("ö")},
        {"de", 65, false, QStringLiteral(",")},
        {"de", 50, false, QStringLiteral("^")}, // a dead key gives its accent
        {"ru", 0, false, QStringLiteral("ф")},
        {"ru", 0, true, QStringLiteral("Ф")},
    };
    for (const CharacterCase &key : cases) {
        SCOPED_TRACE(std::string(key.layout) + " " + std::to_string(key.keyCode));
        const auto layout = ZTKeyboardLayout::fromNames(QString::fromLatin1(key.layout));
        // fromNames returns null for a layout it cannot build, so this must come before the
        // dereferences below.
        ASSERT_NE(layout, nullptr);
        EXPECT_EQ(layout->character(key.keyCode, key.shift), key.character);
    }
}

TEST(ZTKeyboardLayout, KeysThatTypeNothingHaveOnlyASymbolName)
{
    const auto layout = ZTKeyboardLayout::fromNames(QStringLiteral("us"));
    ASSERT_NE(layout, nullptr);
    struct SymbolCase {
        int keyCode;
        QString symbol;
    };
    const SymbolCase cases[] = {
        {122, QStringLiteral("F1")},
        {110, QStringLiteral("Menu")},
        {114, QStringLiteral("Insert")},
        {55, QStringLiteral("Super_L")},
        {36, QStringLiteral("Return")},
    };
    for (const SymbolCase &key : cases) {
        SCOPED_TRACE(key.keyCode);
        EXPECT_EQ(layout->symbolName(key.keyCode), key.symbol);
        // Return types a carriage return, a control character: nothing to show.
        EXPECT_EQ(layout->character(key.keyCode), QString());
    }
    // A code with no key behind it gives an empty string from both lookups.
    EXPECT_EQ(layout->character(-1), QString());
    EXPECT_EQ(layout->symbolName(127), QString());
}

TEST(ZTKeyboardLayout, UnknownLayoutsAreRefused)
{
    EXPECT_EQ(ZTKeyboardLayout::fromNames(QStringLiteral("no-such-layout")), nullptr);
}

TEST(ZTKeyboardLayout, ObserversHearOfANewSharedLayoutUntilTheyLeave)
{
    int changes = 0;
    // The lambda captures a local by reference, so the observer has to be removed before this test
    // returns.
    const int token = ZTKeyboardLayout::addChangeObserver([&] { ++changes; });
    ZTKeyboardLayout::setShared(ZTKeyboardLayout::fromNames(QStringLiteral("de")));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ZTKeyboardLayout::shared().character(6), QStringLiteral("y"));

    ZTKeyboardLayout::removeChangeObserver(token);
    ZTKeyboardLayout::setShared(ZTKeyboardLayout::fromNames(QStringLiteral("us")));
    // Key 6 below shows that the layout did change; the count stays at 1 because the observer had
    // left.
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(ZTKeyboardLayout::shared().character(6), QStringLiteral("z"));
}

TEST(ZTKeyboardLayout, WithoutADisplayTheSharedLayoutIsTheDefaultOne)
{
    // Set before the shared layout is cleared, so that the default layout is built with the
    // variable in place.
    qputenv("XKB_DEFAULT_LAYOUT", "fr");
    ZTKeyboardLayout::setShared(nullptr);
    EXPECT_EQ(ZTKeyboardLayout::shared().character(0), QStringLiteral("q")) << "AZERTY";
    qunsetenv("XKB_DEFAULT_LAYOUT");
    // Drops the French layout, which would otherwise stay shared for later tests in the same
    // process.
    ZTKeyboardLayout::setShared(nullptr);
}

} // namespace ZTKeyboardLayoutTestFile
} // namespace
