/*
 * Checks how text is shortened with an ellipsis to fit a width: as a list of pieces, as a tool tip
 * of separate words, and as one plain string. Pieces carry a flag that says whether they may be
 * cut, and pathPieces and joined convert between a path and such a list. The expected results are
 * not fixed strings, because widths depend on the application's font; the tests measure with the
 * same font as the fitter and check prefixes, endings and widths.
 */
#include "ui_elements/ZTTextFitter.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {
namespace ZTTextFitterTestFile {

namespace {

using Piece = ZTTextFitter::Piece;

// The spaces belong to the separator, so names on either side come out without them.
const QString kArrow = QStringLiteral(" \u2794 ");
const QString kEllipsis = QString(QChar(0x2026));

QString wide(qsizetype count)
{
    return QString(count, QLatin1Char('W'));
}

} // namespace

// Pieces are cut only where they do not fit, the widest first and down to
// the same width; kept pieces stay whole, and what is left spells the start
// of each cut piece.
TEST(ZTTextFitter, CutsTheWidestPiecesAndKeepsTheOthers)
{
    const QFont font = QApplication::font();
    ZTTextFitter fitter(font);
    const QFontMetricsF metrics(font);
    const qreal width = 400;
    const QString time = QStringLiteral(" \u2014 1:30");
    const struct {
        const char *what;
        QList<Piece> pieces;
        // Which pieces come out whole.
        QList<bool> whole;
        // False where the pieces that must stay whole are wider than the room by themselves. The
        // name is still cut, but the total width is not checked.
        bool fits = true;
    } cases[] = {
        {"short name and time", {{QStringLiteral("Website"), true}, {time, false}}, {true, true}},
        {"wide name and time", {{wide(150), true}, {time, false}}, {false, true}},
        {"path with one wide name",
            {{QStringLiteral("Acme"), true}, {kArrow, false}, {wide(150), true}, {kArrow, false},
                {QStringLiteral("Task"), true}},
            {true, true, false, true, true}},
        {"two wide names", {{wide(150), true}, {kArrow, false}, {wide(100), true}},
            {false, true, false}},
        {"kept pieces wider than the room", {{QStringLiteral("Name"), true}, {wide(60), false}},
            {false, true}, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.what);
        const QList<Piece> fitted = fitter.fitted(entry.pieces, width);
        ASSERT_EQ(fitted.size(), entry.pieces.size());
        // Negative until the first cut piece of this case has been measured.
        qreal cutWidth = -1;
        for (qsizetype index = 0; index < fitted.size(); ++index) {
            const QString &before = entry.pieces.at(index).text;
            const QString &after = fitted.at(index).text;
            EXPECT_EQ(fitted.at(index).mayBeCut, entry.pieces.at(index).mayBeCut);
            if (entry.whole.at(index)) {
                EXPECT_EQ(after, before) << index;
                continue;
            }
            ASSERT_TRUE(after.endsWith(kEllipsis)) << after.toStdString();
            // The ellipsis is a single QChar, so chopped(1) leaves just the kept start of the
            // piece.
            EXPECT_TRUE(before.startsWith(after.chopped(1))) << after.toStdString();
            // Every cut piece gets the same share of the room.
            const qreal shown = metrics.horizontalAdvance(after);
            if (cutWidth >= 0) {
                // Cuts fall between letters, so equal shares may still differ by up to about one
                // letter. The names of 150 and 100 letters therefore end up nearly equally wide.
                EXPECT_NEAR(shown, cutWidth, metrics.horizontalAdvance(QLatin1Char('W')));
            }
            cutWidth = shown;
        }
        if (entry.fits) {
            EXPECT_LE(metrics.horizontalAdvance(ZTTextFitter::joined(fitted)), width);
        }
    }
}

TEST(ZTTextFitter, PathsSplitIntoNamesAndSeparators)
{
    // A path that begins with the separator yields an empty name first, so names and separators
    // keep alternating and joined gives back the exact path.
    const struct {
        QString path;
        QList<Piece> pieces;
    } cases[] = {
        {QStringLiteral("Acme"), {{QStringLiteral("Acme"), true}}},
        {QStringLiteral("Acme") + kArrow + QStringLiteral("Task"),
            {{QStringLiteral("Acme"), true}, {kArrow, false}, {QStringLiteral("Task"), true}}},
        {kArrow + QStringLiteral("Task"),
            {{QString(), true}, {kArrow, false}, {QStringLiteral("Task"), true}}},
    };
    for (const auto &entry : cases) {
        EXPECT_EQ(ZTTextFitter::pathPieces(entry.path, kArrow), entry.pieces);
        EXPECT_EQ(ZTTextFitter::joined(entry.pieces), entry.path);
    }
}

// A tool tip wraps at spaces: each word is cut to the width, the spaces and
// line breaks between them stay.
TEST(ZTTextFitter, EachWordOfAToolTipFits)
{
    const QFont font = QApplication::font();
    ZTTextFitter fitter(font);
    const QFontMetricsF metrics(font);
    const qreal width = 300;
    const QString shortText = QStringLiteral("00:01:00\nAcme") + kArrow + QStringLiteral("Task");
    // Text whose words all fit comes back unchanged, line break included.
    EXPECT_EQ(fitter.fittedWords(shortText, width), shortText);

    const QString text = QStringLiteral("00:01:00\nAcme") + kArrow + wide(150) + kArrow
        + QStringLiteral("Task ") + wide(100);
    const QString fitted = fitter.fittedWords(text, width);
    // Splits at every single whitespace character, so the arrows count as words too: seven in all
    // here. A space lost or added by the cut would change that number.
    const QStringList words = fitted.split(QRegularExpression(QStringLiteral("\\s")));
    ASSERT_EQ(words.size(), text.split(QRegularExpression(QStringLiteral("\\s"))).size());
    for (const QString &word : words)
        EXPECT_LE(metrics.horizontalAdvance(word), width) << word.toStdString();
    EXPECT_TRUE(
        fitted.startsWith(QStringLiteral("00:01:00\nAcme") + kArrow + QStringLiteral("WWW")));
    EXPECT_TRUE(fitted.contains(kEllipsis + kArrow + QStringLiteral("Task WWW")));
    EXPECT_TRUE(fitted.endsWith(kEllipsis));
}

// Letters beyond ASCII and beyond the Basic Multilingual Plane are measured
// too, and a cut never splits a surrogate pair.
TEST(ZTTextFitter, WideLettersOfAnyPlaneAreCutWhole)
{
    const QFont font = QApplication::font();
    ZTTextFitter fitter(font);
    const QFontMetricsF metrics(font);
    // The last letter takes two QChars, so its text is 300 units long for 150 letters.
    for (const QString &letter :
        {QStringLiteral("\u00c6"), QStringLiteral("\u6f22"), QString::fromUcs4(U"\U0001D54E")}) {
        QString text;
        for (int count = 0; count < 150; ++count)
            text += letter;
        const QString fitted = fitter.fitted(text, 200);
        EXPECT_TRUE(fitted.endsWith(kEllipsis));
        EXPECT_LE(metrics.horizontalAdvance(fitted), 200);
        // A high surrogate right before the ellipsis would be the first half of a split pair.
        EXPECT_FALSE(fitted.chopped(1).back().isHighSurrogate());
        EXPECT_TRUE(text.startsWith(fitted.chopped(1)));
    }
}

} // namespace ZTTextFitterTestFile
} // namespace
