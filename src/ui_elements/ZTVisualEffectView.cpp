/*
 * Fills the whole widget with one opaque colour chosen by the material; both setters schedule a
 * repaint, even for an unchanged value.
 */
#include "ZTVisualEffectView.h"

#include <QPainter>

ZTVisualEffectView::ZTVisualEffectView(QWidget *parent)
    : QWidget(parent)
{
}

void ZTVisualEffectView::setBlendingMode(BlendingMode mode)
{
    m_blendingMode = mode;
    update();
}

void ZTVisualEffectView::setMaterial(Material material)
{
    m_material = material;
    update();
}

QColor ZTVisualEffectView::materialColor() const
{
    switch (m_material) {
    case Material::ultraDark:
        return QColor(28, 28, 30);
    case Material::dark:
        return QColor(44, 44, 46);
    case Material::light:
        return QColor(236, 236, 236);
    case Material::appearanceBased:
        // Leaves the switch for the palette's window colour, so this material follows the widget's
        // palette instead of a fixed grey.
        break;
    }
    return palette().color(QPalette::Window);
}

void ZTVisualEffectView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), materialColor());
}
