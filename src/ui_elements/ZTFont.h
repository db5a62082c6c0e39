#pragma once

#include <QFont>
#include <QString>

// Fonts by the names the controls are designed with ("Helvetica Neue Medium").
// Where the named family is not installed, a free look-alike stands in: Nimbus
// Sans (fonts-urw-base35), then TeX Gyre Heros, Liberation Sans, the default.
class ZTFont {
public:
    // The font at the size in logical pixels; a "Bold" or "Medium" ending of the
    // name picks the weight.
    static QFont named(const QString &name, qreal pixelSize);
    static QFont helveticaNeue(qreal pixelSize)
    {
        return named(QStringLiteral("Helvetica Neue"), pixelSize);
    }
    static QFont boldHelveticaFontOfSize(qreal pixelSize)
    {
        return named(QStringLiteral("Helvetica Neue Bold"), pixelSize);
    }
    // The system font at the size of small controls, as result lists use it.
    static QFont smallSystemFont(bool bold = false);
    static constexpr qreal smallControlPixelSize = 11.0;

    // The installed family that draws the named one.
    static QString substituteFamily(const QString &family);
};
