#include "ZTXMLText.h"

QString ZTXMLText::escaped(const QString &text)
{
    QString result = text;
    result.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"));
    return result;
}

QString ZTXMLText::element(const QString &name, const QString &text)
{
    return u'<' + name + u'>' + escaped(text) + QLatin1String("</") + name + u'>';
}
