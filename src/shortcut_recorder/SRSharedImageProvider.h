#pragma once

#include <QPixmap>
#include <QSizeF>
#include <QString>

class QPainter;

// The recorder's button images, drawn in code once per name and kept for the
// life of the process: "SRSnapback", "SRRemoveShortcut", "SRRemoveShortcutRollover"
// and "SRRemoveShortcutPressed", all 14 x 14.
class SRSharedImageProvider {
public:
    // A null pixmap for an unknown name.
    static QPixmap supportingImageWithName(const QString &name);
    // How many images have been drawn so far (each name once).
    static int drawnImageCount();

private:
    static void drawSnapback(QPainter &painter, const QSizeF &size);
    static void drawRemoveShortcut(QPainter &painter, const QSizeF &size, double opacity);
};
