/*
 * Returns the theme's icon if there is one, and otherwise paints a white symbol on a rounded tile
 * at three sizes, with measures that scale with the size.
 */
#include "ZTPreferencePaneIcon.h"

#include <QFont>
#include <QPainter>
#include <QPixmap>

QIcon ZTPreferencePaneIcon(const QString &themeName, const QString &symbol, const QColor &tile)
{
    if (QIcon::hasThemeIcon(themeName))
        return QIcon::fromTheme(themeName);
    QIcon icon;
    for (const int size : {16, 32, 64}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(tile);
        // At 32 pixels the inset is 2, the tile 28 wide, the corner radius 6.4 and the symbol's
        // font 19 pixels.
        const qreal inset = size / 16.0;
        painter.drawRoundedRect(
            QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size / 5.0, size / 5.0);
        QFont font = painter.font();
        font.setPixelSize(qRound(size * 0.6));
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(Qt::white);
        painter.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, symbol);
        // The painter must let go of the pixmap before the icon takes it.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}
