#include "ZTSearchResultWidth.h"

#include "ztcore/ZTSequence.h"

#include <algorithm>
#include <utility>

ZTSearchResultWidth::Advances::Advances(const QFont &font)
    : m_metrics(font)
{
    for (char16_t unit = 0; unit < m_ascii.size(); ++unit)
        m_ascii[unit] = m_metrics.horizontalAdvance(QChar(unit));
}

qreal ZTSearchResultWidth::Advances::sum(QStringView text)
{
    qreal width = 0;
    for (qsizetype index = 0; index < text.size(); ++index) {
        char32_t character = text[index].unicode();
        if (character < m_ascii.size()) {
            width += m_ascii[character];
            continue;
        }
        if (QChar::isHighSurrogate(character) && index + 1 < text.size()
            && text[index + 1].isLowSurrogate()) {
            ++index;
            character = QChar::surrogateToUcs4(char16_t(character), text[index].unicode());
        }
        auto advance = m_others.constFind(character);
        if (advance == m_others.cend()) {
            const char32_t units[] = {character};
            advance = m_others.insert(
                character, m_metrics.horizontalAdvance(QString::fromUcs4(units, 1)));
        }
        width += *advance;
    }
    return width;
}

qreal ZTSearchResultWidth::Advances::measure(QStringView text) const
{
    return m_metrics.horizontalAdvance(text.toString());
}

ZTSearchResultWidth::ZTSearchResultWidth(const QFont &nameFont, const QFont &pathFont)
    : m_name(nameFont)
    , m_path(pathFont)
{
}

qreal ZTSearchResultWidth::widest(const std::vector<const ZTProjectSearchIndex::Entry *> &hits)
{
    std::vector<std::pair<qreal, const ZTProjectSearchIndex::Entry *>> ranked;
    ranked.reserve(hits.size());
    for (const ZTProjectSearchIndex::Entry *hit : hits) {
        if (hit->estimatedWidth < 0)
            hit->estimatedWidth = qMax(m_name.sum(hit->name), m_path.sum(hit->path));
        ranked.emplace_back(hit->estimatedWidth, hit);
    }
    const size_t count = std::min(ranked.size(), measuredHits);
    std::partial_sort(ranked.begin(), ranked.begin() + qsizetype(count), ranked.end(),
        [](const auto &a, const auto &b) { return a.first > b.first; });
    ranked.resize(count);
    const auto widest = ZTSequence::findMaxValue(ranked, [&](const auto &candidate) {
        const ZTProjectSearchIndex::Entry *hit = candidate.second;
        if (hit->resultWidth < 0)
            hit->resultWidth = qMax(m_name.measure(hit->name), m_path.measure(hit->path));
        return hit->resultWidth;
    });
    return widest.value_or(0);
}
