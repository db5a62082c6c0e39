/*
 * Checks that ZTFont turns a font name into a weight, a pixel size and a family that is really
 * installed.
 */
#include "ui_elements/ZTFont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QStringList>

#include <gtest/gtest.h>

namespace {
namespace ZTFontTestFile {

TEST(ZTFont, NamedFontsCarryTheirWeightAndPixelSize)
{
    const struct {
        const char *name;
        QFont::Weight weight;
    } cases[] = {
        {"Helvetica Neue", QFont::Normal},
        {"Helvetica Neue Medium", QFont::Medium},
        {"Helvetica Neue Bold", QFont::Bold},
    };
    for (const auto &entry : cases) {
        const QFont font = ZTFont::named(QLatin1String(entry.name), 18);
        EXPECT_EQ(font.pixelSize(), 18) << entry.name;
        EXPECT_EQ(font.weight(), entry.weight) << entry.name;
        // All three names share one family; "Medium" and "Bold" go into the weight and must not
        // stay in the family name.
        EXPECT_EQ(font.family(), ZTFont::substituteFamily(QStringLiteral("Helvetica Neue")));
    }
}

TEST(ZTFont, ASubstituteIsAnInstalledFamily)
{
    const QString family = ZTFont::substituteFamily(QStringLiteral("Helvetica Neue"));
    ASSERT_FALSE(family.isEmpty());
    // QFontInfo tells which font was really matched, so a missing family would come back under
    // another name. Qt may add the foundry, as in "Name [Foundry]", and the section call cuts that
    // off.
    EXPECT_EQ(QFontInfo(QFont(family)).family().section(QLatin1String(" ["), 0, 0), family);
    // A family that is installed stands for itself.
    const QString installed = QFontDatabase::families().value(0).section(QLatin1String(" ["), 0, 0);
    EXPECT_EQ(ZTFont::substituteFamily(installed), installed);
}

} // namespace ZTFontTestFile
} // namespace
