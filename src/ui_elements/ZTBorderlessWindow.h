#pragma once

#include <QWidget>

// A window without title bar or frame. One that does not take the keyboard
// focus (a list of results under a field) leaves typing in the window below.
class ZTBorderlessWindow : public QWidget {
    Q_OBJECT

public:
    // The window type: Qt::Tool for a panel, Qt::ToolTip for a list that stays
    // exactly where it is put, above everything.
    explicit ZTBorderlessWindow(QWidget *parent = nullptr, Qt::WindowType type = Qt::Tool);

    bool takesKeyboardFocus() const { return m_takesKeyboardFocus; }
    void setTakesKeyboardFocus(bool takes);

private:
    bool m_takesKeyboardFocus = true;
};
