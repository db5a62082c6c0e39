#pragma once

#include "ZTPopUpButton.h"

#include "ztcore/ZTNotificationCenter.h"

#include <vector>

// The "Actions..." pull-down of the timer window: a faint rounded plate with a
// bold title and a double triangle at its right end. Its menu is the timer's
// action menu, built afresh whenever the current project, a project's time or
// the timer's state changes.
class ZTActionPopUpButton : public ZTPopUpButton {
    Q_OBJECT

public:
    explicit ZTActionPopUpButton(QWidget *parent = nullptr);

    // The plate's colour in either state.
    static QColor plateColor(bool highlighted);

    // Room for the drawn title and the marker, whatever text the form gave.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void updateMenu();

    std::vector<ZTNotificationObserver> m_observers;
};
