/*
 * Checks key code naming in both directions: code to name through SRStringForKeyCode and the
 * shared transformer, and name back to code through that transformer. Names that depend on the
 * layout come from the shared ZTKeyboardLayout, so a test picks another layout by calling
 * setShared before it asks. The reverse lookups begin on the layout the fixture provides, where Z
 * is key code 6.
 */
#include "shortcut_recorder/SRKeyCodeTransformer.h"
#include "SRTestKeyboard.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "support/ZTTestPrinters.h"

namespace {
namespace SRKeyCodeTransformerTestFile {

namespace {

class SRKeyCodeTransformerTest : public SRKeyboardTest { };

struct NameCase {
    const char *layout;
    int keyCode;
    QString name;
};

} // namespace

TEST_F(SRKeyCodeTransformerTest, KeysAreNamedByTheFixedTableThenByTheLayout)
{
    const NameCase cases[] = {
        {"us", 122, QStringLiteral("F1")},
        {"us", 80, QStringLiteral("F19")},
        {"us", 49, QStringLiteral("Space")},
        {"us", 114, QStringLiteral("?")},
        {"us", 76, QStringLiteral("⌅")}, // keypad Enter is in the table, not a "Pad" key
        {"us", 71, QStringLiteral("⌧")},
        {"us", 36, QStringLiteral("↩")},
        {"us", 53, QStringLiteral("⎋")},
        {"us", 123, QStringLiteral("←")},
        {"us", 0, QStringLiteral("A")},
        {"us", 40, QStringLiteral("K")},
        {"us", 18, QStringLiteral("1")},
        {"us", 41, QStringLiteral(";")},
        {"us", 65, QStringLiteral("Pad .")},
        {"us", 82, QStringLiteral("Pad 0")},
        {"us", 67, QStringLiteral("Pad *")},
        {"us", 55, QStringLiteral("Super_L")}, // types nothing: its symbol
        {"us", -1, QString()},
        {"us", 127, QString()},
        {"de", 6, QStringLiteral("Y")},
        {"de", 16, QStringLiteral("Z")},
        {"de", 65, QStringLiteral("Pad ,")},
        {"ru", 0, QStringLiteral("Ф")},
        {"ru", 122, QStringLiteral("F1")},
    };
    // Every row installs its own layout first, so rows can be added or reordered freely.
    for (const NameCase &key : cases) {
        SCOPED_TRACE(std::string(key.layout) + " " + std::to_string(key.keyCode));
        ZTKeyboardLayout::setShared(ZTKeyboardLayout::fromNames(QString::fromLatin1(key.layout)));
        EXPECT_EQ(SRStringForKeyCode(key.keyCode), key.name);
        EXPECT_EQ(SRKeyCodeTransformer::shared().transformedValue(key.keyCode), key.name);
    }
}

TEST_F(SRKeyCodeTransformerTest, OnlyNumbersHaveNames)
{
    const SRKeyCodeTransformer &transformer = SRKeyCodeTransformer::shared();
    // The text "0" must not be converted to key code 0, which would come out as the A key.
    EXPECT_EQ(transformer.transformedValue(QVariant(QStringLiteral("0"))), QString());
    EXPECT_EQ(transformer.transformedValue(QVariant()), QString());
    EXPECT_EQ(transformer.transformedValue(QVariant(qint64(40))), QStringLiteral("K"));
    // Key codes are 16-bit: 65535 is -1.
    EXPECT_EQ(transformer.transformedValue(QVariant(65535)), QString());
}

TEST_F(SRKeyCodeTransformerTest, NamesTurnBackIntoTheKeyCodesOfTheLayoutInUse)
{
    // This reference is kept across the layout change below, so the same object has to follow the
    // new layout.
    const SRKeyCodeTransformer &transformer = SRKeyCodeTransformer::shared();
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("Z")), QVariant(6));
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("F5")), QVariant(96));
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("Pad 5")), QVariant(87));
    // Failure is an invalid QVariant rather than 0, because 0 is a real key code.
    EXPECT_FALSE(transformer.reverseTransformedValue(QStringLiteral("No Such Key")).isValid());
    EXPECT_FALSE(transformer.reverseTransformedValue(QVariant(6)).isValid());

    // Another layout: the map is rebuilt at once.
    ZTKeyboardLayout::setShared(ZTKeyboardLayout::fromNames(QStringLiteral("de")));
    // Y and Z trade places between the two layouts, so a map left over from before would still
    // answer 6 here.
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("Z")), QVariant(16));
    EXPECT_EQ(transformer.reverseTransformedValue(QStringLiteral("Y")), QVariant(6));
}

TEST_F(SRKeyCodeTransformerTest, TheFixedTableAndTheKeypadList)
{
    EXPECT_EQ(SRKeyCodeTransformer::keyCodeToStringDict().size(), 36);
    // The comparison includes the order. Codes 71 and 76 are absent because they have symbols of
    // their own, as the first test shows.
    EXPECT_EQ(SRKeyCodeTransformer::padKeysArray(),
        (QList<int> {65, 67, 69, 75, 78, 81, 82, 83, 84, 85, 86, 87, 88, 89, 91, 92}));
}

} // namespace SRKeyCodeTransformerTestFile
} // namespace
