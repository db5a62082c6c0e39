#pragma once

#include "ZTCharacterAdvances.h"

#include <QFont>
#include <QList>
#include <QString>
#include <QStringView>

#include <memory>

class QScreen;

// Cuts what is drawn of a text to a width in pixels, with an ellipsis where it
// is cut; the text itself stays whole. Names come already cut to a number of
// characters, which bounds their layout, yet a short run of wide letters still
// runs past a screen. A text is measured only when the sum of its characters'
// advances says it may not fit: an ordinary name costs a table look-up a
// character.
class ZTTextFitter {
public:
    // A part of a shown text. Parts that may not be cut (a time, a count, the
    // separator of a path) are kept whole.
    struct Piece {
        QString text;
        bool mayBeCut = true;
        bool operator==(const Piece &) const = default;
    };

    // What a menu or list cut to fit its screen leaves free at each side.
    static constexpr int screenMargin = 16;

    // The fitter of the font, shared with the next texts drawn in it.
    static std::shared_ptr<ZTTextFitter> forFont(const QFont &font);
    explicit ZTTextFitter(const QFont &font);

    // False only when the text surely fits in the width.
    bool mayBeWiderThan(QStringView text, qreal width);
    // The pieces, those that may be cut shortened so that all of them fit in
    // the width: the widest first, down to the same width. Unchanged when they
    // fit. A cut piece keeps at least its ellipsis.
    QList<Piece> fitted(QList<Piece> pieces, qreal width);
    // The text with its end cut, to fit in the width.
    QString fitted(const QString &text, qreal width);
    // The text, whole or cut, of the pieces.
    static QString joined(const QList<Piece> &pieces);
    // The text with each word cut to the width. A tool tip wraps at spaces:
    // only a word wider than its screen runs past it.
    QString fittedWords(const QString &text, qreal width);
    // The tool tip as it fits the screen; the whole text when no screen is known.
    static QString fittedToolTip(const QString &text, const QScreen *screen);
    // The width a tool tip's words have on the screen.
    static qreal toolTipRoom(const QScreen &screen);

    // A path as pieces: its names may be cut, its separators are kept.
    static QList<Piece> pathPieces(const QString &path, const QString &separator);
    const QFontMetricsF &metrics() const { return m_advances.metrics(); }

private:
    ZTCharacterAdvances m_advances;
};
