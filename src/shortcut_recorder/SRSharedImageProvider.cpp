/*
 * Draws the recorder's small button images on demand and keeps each in a process-wide cache keyed
 * by name. A lookup first tries the cache, then picks a drawing routine for the name, paints into
 * a transparent pixmap, counts the drawing and stores the result. An unknown name returns before
 * anything is drawn, counted or cached.
 */
#include "SRSharedImageProvider.h"

#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <functional>

namespace {

// In logical units: with a scale of 2 the pixmap holds 28 x 28 pixels.
constexpr double imageSide = 14;
// Drawn at twice the size, so the images stay sharp on high-density screens.
constexpr double scale = 2;

QHash<QString, QPixmap> &imageCache()
{
    static QHash<QString, QPixmap> cache;
    return cache;
}

int &drawCount()
{
    static int count = 0;
    return count;
}

} // namespace

QPixmap SRSharedImageProvider::supportingImageWithName(const QString &name)
{
    const auto cached = imageCache().constFind(name);
    if (cached != imageCache().constEnd())
        return *cached;

    std::function<void(QPainter &, const QSizeF &)> draw;
    if (name == QLatin1String("SRSnapback"))
        draw = &drawSnapback;
    else if (name == QLatin1String("SRRemoveShortcut"))
        draw = [](QPainter &painter, const QSizeF &size) {
            drawRemoveShortcut(painter, size, 0.75);
        };
    else if (name == QLatin1String("SRRemoveShortcutRollover"))
        draw = [](QPainter &painter, const QSizeF &size) {
            drawRemoveShortcut(painter, size, 0.65);
        };
    else if (name == QLatin1String("SRRemoveShortcutPressed"))
        draw = [](QPainter &painter, const QSizeF &size) {
            drawRemoveShortcut(painter, size, 0.55);
        };
    else
        return {};

    QPixmap image(int(imageSide * scale), int(imageSide * scale));
    // Set before the painter opens, so that it works in 14 x 14 logical units and the drawing code
    // need not know the scale.
    image.setDevicePixelRatio(scale);
    // A new pixmap's content is undefined until it is filled.
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the pixmap is copied into the cache.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        draw(painter, QSizeF(imageSide, imageSide));
    }
    ++drawCount();
    imageCache().insert(name, image);
    return image;
}

int SRSharedImageProvider::drawnImageCount()
{
    return drawCount();
}

void SRSharedImageProvider::drawSnapback(QPainter &painter, const QSizeF &size)
{
    const double width = size.width();
    const double height = size.height();
    // The outline is given with y upwards, as fractions of the size.
    const auto at = [&](double x, double y) { return QPointF(x * width, (1 - y) * height); };
    QPainterPath arrow;
    // For a 14 x 14 size this is about (0.69, 5.35), the arrow's left tip.
    arrow.moveTo(at(0.0489685, 0.6181513));
    arrow.lineTo(at(0.408575, 0.9469318));
    arrow.lineTo(at(0.408575, 0.7226146));
    arrow.cubicTo(at(0.408575, 0.7226146), at(0.8371143, 0.7491841), at(0.8508247, 0.4836237));
    arrow.cubicTo(at(0.8677834, 0.1545071), at(0.5507195, 0.0530682), at(0.5507195, 0.0530682));
    arrow.cubicTo(at(0.5507195, 0.0530682), at(0.7458685, 0.1913146), at(0.7421721, 0.3391942));
    arrow.cubicTo(at(0.7383412, 0.4930328), at(0.408575, 0.515413), at(0.408575, 0.515413));
    // The path is left open; filling closes it with a straight line back to the left tip.
    arrow.lineTo(at(0.408575, 0.2654));
    QTransform transform;
    transform.scale(0.9, 1.0);
    // Qt applies the later call to the points first: they move by 0.5, then x shrinks to 0.9. The
    // left tip's x becomes (0.69 + 0.5) * 0.9, about 1.07.
    transform.translate(0.5, 0.5);
    arrow = transform.map(arrow);

    // A soft shadow one point below, then the arrow.
    painter.fillPath(arrow.translated(0, 1), QColor::fromRgbF(0, 0, 0, 0.45f));
    painter.fillPath(arrow, Qt::white);
}

void SRSharedImageProvider::drawRemoveShortcut(
    QPainter &painter, const QSizeF &size, double opacity)
{
    const double u = size.width() / 14;
    const double v = size.height() / 14;
    painter.setPen(Qt::NoPen);
    // The opacity works inversely: 0.75 gives the disc an alpha of 0.25, and 0.55 gives 0.45, so
    // the pressed image is the darkest.
    painter.setBrush(QColor::fromRgbF(0, 0, 0, float(1 - opacity)));
    painter.drawEllipse(QRectF(QPointF(0, 0), size));
    painter.setPen(QPen(Qt::white, 1.2 * u));
    painter.drawLine(QPointF(4 * u, 4 * v), QPointF(10 * u, 10 * v));
    painter.drawLine(QPointF(10 * u, 4 * v), QPointF(4 * u, 10 * v));
}
