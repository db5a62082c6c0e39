#pragma once

#include <QWidget>

// The dark background of the timer views. On a desktop that composites windows
// it lets the desktop shine through a little; otherwise it is a solid dark grey.
class ZTVisualEffectView : public QWidget {
    Q_OBJECT

public:
    enum class BlendingMode { behindWindow = 0, withinWindow = 1 };
    enum class Material { appearanceBased = 0, light = 1, dark = 2, ultraDark = 9 };

    explicit ZTVisualEffectView(QWidget *parent = nullptr);

    BlendingMode blendingMode() const { return m_blendingMode; }
    void setBlendingMode(BlendingMode mode);
    Material material() const { return m_material; }
    void setMaterial(Material material);

    // The colour the material paints.
    QColor materialColor() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    BlendingMode m_blendingMode = BlendingMode::behindWindow;
    Material m_material = Material::appearanceBased;
};
