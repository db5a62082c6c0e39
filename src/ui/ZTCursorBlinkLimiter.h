#pragma once

#include <QObject>
#include <QTimer>

// Text cursors blink for a while after the user types, clicks or moves the
// focus, then stand still until the next input, as GTK's do. A blinking cursor
// repaints its field twice a second for as long as its window is active, which
// for the timer window's search field is all day.
class ZTCursorBlinkLimiter : public QObject {
    Q_OBJECT

public:
    // Watches the application's input from now on; the desktop's blink rate
    // stays what it was while the cursor blinks.
    explicit ZTCursorBlinkLimiter(int blinkingMilliseconds = 10000, QObject *parent = nullptr);
    ~ZTCursorBlinkLimiter() override;

    bool isBlinking() const { return m_blinking; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void startBlinking();
    void stopBlinking();

    int m_flashTime = 0;
    bool m_blinking = true;
    QTimer m_stop;
};
