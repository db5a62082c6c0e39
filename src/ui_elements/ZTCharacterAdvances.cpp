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

qreal ZTCharacterAdvances::measure(QStringView text) const
{
    return m_metrics.horizontalAdvance(text.toString());
}
