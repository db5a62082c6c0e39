/*
 * Shortens texts to a pixel width in steps of rising cost: a sum of character advances first,
 * exact measuring only when that sum passes three quarters of the width, and eliding last. Single
 * texts, words and tool tips go through the piece-list version of fitted, which shares the width
 * among the pieces. Fitters are shared per font through forFont.
 */
#include "ZTTextFitter.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QToolTip>

#include <algorithm>
#include <numeric>
#include <vector>

namespace {

// How far an estimate may fall short of the laid-out width: shaping seldom
// widens a text, and never by a third.
constexpr qreal estimateShare = 0.75;
// Fonts whose fitters are kept; a program draws names in a handful.
constexpr qsizetype keptFonts = 8;
// The frame and margin of a tool tip on each side.
constexpr int toolTipPadding = 8;

} // namespace

std::shared_ptr<ZTTextFitter> ZTTextFitter::forFont(const QFont &font)
{
    static QHash<QFont, std::shared_ptr<ZTTextFitter>> fitters;
    auto found = fitters.constFind(font);
    if (found != fitters.cend())
        return *found;
    // With eight fonts held, the whole map is emptied before the ninth goes in; a fitter a caller
    // still holds lives on through its shared pointer.
    if (fitters.size() >= keptFonts)
        fitters.clear();
    return *fitters.insert(font, std::make_shared<ZTTextFitter>(font));
}

ZTTextFitter::ZTTextFitter(const QFont &font)
    : m_advances(font)
{
}

bool ZTTextFitter::mayBeWiderThan(QStringView text, qreal width)
{
    return m_advances.sum(text) > width * estimateShare;
}

QList<ZTTextFitter::Piece> ZTTextFitter::fitted(QList<Piece> pieces, qreal width)
{
    qreal estimate = 0;
    for (const Piece &piece : std::as_const(pieces))
        estimate = m_advances.sum(piece.text, estimate);
    if (estimate <= width * estimateShare)
        return pieces;
    std::vector<qreal> widths;
    widths.reserve(size_t(pieces.size()));
    for (const Piece &piece : std::as_const(pieces))
        widths.push_back(m_advances.measure(piece.text));
    if (std::accumulate(widths.cbegin(), widths.cend(), qreal(0)) <= width)
        return pieces;
    // The room the kept pieces leave is shared out among the others, the
    // narrowest first: one narrower than its share stays whole and leaves the
    // rest of its share to the wider ones.
    qreal room = width;
    // Width 100 with a kept piece of 20 leaves 80: of two others, one 30 wide stays whole under
    // its share of 40, and one 90 wide is cut to the remaining 50.
    std::vector<qsizetype> cuttable;
    for (qsizetype index = 0; index < pieces.size(); ++index) {
        if (pieces.at(index).mayBeCut)
            cuttable.push_back(index);
        else
            room -= widths[size_t(index)];
    }
    std::stable_sort(cuttable.begin(), cuttable.end(),
        [&](qsizetype a, qsizetype b) { return widths[size_t(a)] < widths[size_t(b)]; });
    for (size_t order = 0; order < cuttable.size(); ++order) {
        const qsizetype index = cuttable[order];
        // Kept pieces alone may overrun the width and make the room negative; the share then stops
        // at zero.
        const qreal share = qMax<qreal>(0, room / qreal(cuttable.size() - order));
        if (widths[size_t(index)] <= share) {
            room -= widths[size_t(index)];
            continue;
        }
        QString &text = pieces[index].text;
        text = m_advances.metrics().elidedText(text, Qt::ElideRight, share);
        // A share too narrow for the ellipsis can elide to nothing; the ellipsis put back may then
        // run past the width.
        if (text.isEmpty())
            text = QString(QChar(0x2026));
        // Takes off what the cut text really uses, so any unused part of its share reaches the
        // next piece.
        room -= m_advances.measure(text);
    }
    return pieces;
}

QString ZTTextFitter::fitted(const QString &text, qreal width)
{
    if (!mayBeWiderThan(text, width))
        return text;
    return joined(fitted(QList<Piece> {{text, true}}, width));
}

QString ZTTextFitter::fittedWords(const QString &text, qreal width)
{
    if (!mayBeWiderThan(text, width))
        return text;
    QString shown;
    shown.reserve(text.size());
    qsizetype start = 0;
    // Runs one step past the end so the last word is added too; each space is copied as it stands.
    for (qsizetype index = 0; index <= text.size(); ++index) {
        if (index < text.size() && !text.at(index).isSpace())
            continue;
        shown += fitted(text.mid(start, index - start), width);
        if (index < text.size())
            shown += text.at(index);
        start = index + 1;
    }
    return shown;
}

QString ZTTextFitter::fittedToolTip(const QString &text, const QScreen *screen)
{
    if (text.isEmpty() || !screen)
        return text;
    return forFont(QToolTip::font())->fittedWords(text, toolTipRoom(*screen));
}

qreal ZTTextFitter::toolTipRoom(const QScreen &screen)
{
    // A screen 1920 wide leaves 1920 - 2 * (16 + 8) = 1872.
    return qMax(0, screen.availableGeometry().width() - 2 * (screenMargin + toolTipPadding));
}

QString ZTTextFitter::joined(const QList<Piece> &pieces)
{
    QString text;
    for (const Piece &piece : pieces)
        text += piece.text;
    return text;
}

QList<ZTTextFitter::Piece> ZTTextFitter::pathPieces(const QString &path, const QString &separator)
{
    QList<Piece> pieces;
    qsizetype start = 0;
    // An empty separator would match without moving start on, so the loop refuses it and the path
    // stays one piece.
    for (qsizetype found = path.indexOf(separator); found >= 0 && !separator.isEmpty();
         found = path.indexOf(separator, start)) {
        pieces.append({path.mid(start, found - start), true});
        pieces.append({separator, false});
        start = found + separator.size();
    }
    pieces.append({path.mid(start), true});
    return pieces;
}
