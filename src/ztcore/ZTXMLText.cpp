/*
 * Builds XML text by hand: element() wraps what escaped() returns, and escaped() starts from
 * xmlCharacters().
 */
#include "ZTXMLText.h"

namespace {

bool isXMLCharacter(char32_t c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF)
        || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

} // namespace

QString ZTXMLText::escaped(const QString &text)
{
    QString result = xmlCharacters(text);
    // '&' must go first: run after '<', it would turn "&lt;" into "&amp;lt;".
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return result;
}

QString ZTXMLText::element(const QString &name, const QString &text)
{
    return u'<' + name + u'>' + escaped(text) + QLatin1String("</") + name + u'>';
}

QString ZTXMLText::xmlCharacters(const QString &text)
{
    QString kept;
    kept.reserve(text.size());
    // Whole code points, so a surrogate pair is judged as one character.
    for (const char32_t c : text.toUcs4()) {
        if (isXMLCharacter(c))
            kept.append(QString::fromUcs4(&c, 1));
    }
    return kept;
}
