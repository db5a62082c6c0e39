/*
 * Estimates text widths by adding up advances that are each measured once and then remembered.
 * sum() picks one of three stores by code point: a table filled at construction for ASCII, pages
 * filled on demand for other single units, and a hash for surrogate pairs. measure() bypasses them
 * all.
 */
#include "ZTCharacterAdvances.h"

#include <QString>

ZTCharacterAdvances::ZTCharacterAdvances(const QFont &font)
    : m_metrics(font)
{
    for (char16_t unit = 0; unit < m_ascii.size(); ++unit)
        m_ascii[unit] = m_metrics.horizontalAdvance(QChar(unit));
}

qreal ZTCharacterAdvances::sum(QStringView text, qreal width)
{
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t unit = text[index].unicode();
        if (unit < m_ascii.size()) {
            width += m_ascii[unit];
            continue;
        }
        // A pair counts as one character and uses up two units. A surrogate without its partner
        // falls through and is measured as a single unit.
        if (QChar::isHighSurrogate(unit) && index + 1 < text.size()
            && text[index + 1].isLowSurrogate()) {
            ++index;
            const char32_t character = QChar::surrogateToUcs4(unit, text[index].unicode());
            auto advance = m_others.constFind(character);
            if (advance == m_others.cend())
                advance = m_others.insert(character, measureCharacter(character));
            width += *advance;
            continue;
        }
        // The high byte picks the page and the low byte the slot: U+2192 is slot 0x92 of page
        // 0x21.
        std::unique_ptr<Page> &page = m_pages[unit >> 8];
        if (!page) {
            page = std::make_unique<Page>();
            page->fill(-1);
        }
        qreal &advance = (*page)[unit & 0xff];
        // `advance` refers into the page, so the measured value is stored for the next time.
        if (advance < 0)
            advance = measureCharacter(unit);
        width += advance;
    }
    return width;
}

qreal ZTCharacterAdvances::measureCharacter(char32_t character) const
{
    const char32_t units[] = {character};
    return m_metrics.horizontalAdvance(QString::fromUcs4(units, 1));
}

qreal ZTCharacterAdvances::measure(QStringView text) const
{
    return m_metrics.horizontalAdvance(text.toString());
}
