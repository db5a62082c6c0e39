#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>

#include <optional>

class QPlainTextEdit;
class QVariantAnimation;
class ZTLogSwitchButton;
class ZTLogWindowButton;

// The log drawer: a receipt-like panel that slides out of the bottom of the
// timer window and back, holding the log text, the period control and the
// clear and export buttons. The window grows by the drawer's height, so the
// timer above it never moves. The bottom strip resizes it between 199 and 500
// pixels; the height and whether it is shown are kept in the preferences. It
// starts hidden at every launch.
class ZTReceiptDrawerWindow : public QWidget {
    Q_OBJECT

public:
    explicit ZTReceiptDrawerWindow(QWidget *parent = nullptr);
    ~ZTReceiptDrawerWindow() override;

    static constexpr int minimumDrawerHeight = 199;
    static constexpr int maximumDrawerHeight = 500;
    static constexpr int resizeStripHeight = 10;
    // The receipt paper lies this far in from either side of the window.
    static constexpr int paperInset = 10;
    static inline const QString receiptFontFile =
        QStringLiteral(":/fonts/3270SemiCondensed-Regular.ttf");
    static inline const QString printerSound = QStringLiteral("printer_sound");

    void show();
    void hide();
    void toggle();
    bool isDrawerHidden() const { return m_hidden; }
    // The height the drawer slides out to.
    int drawerHeight() const { return m_height; }

    QPlainTextEdit *logTextView() const { return m_logTextView; }
    ZTLogSwitchButton *timePeriodControl() const { return m_timePeriodControl; }
    ZTLogWindowButton *clearButton() const { return m_clearButton; }
    ZTLogWindowButton *exportButton() const { return m_exportButton; }

    // The stored size form "{width, height}" and back; none when unparsable.
    static QString stringFromSize(const QSize &size);
    static std::optional<QSize> sizeFromString(const QString &text);

    // Slides in milliseconds; 0 sets the end at once (tests).
    static void setAnimationDuration(int milliseconds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    void slide(int from, int to, bool hideAtEnd);
    void setVisibleHeight(int height);
    // Lays the text out anew at the view's full width once things settle; see
    // fitTextToWidth().
    void setNeedsTextFit();
    void fitTextToWidth();
    // Shows the end of the log, where its total is, unless the user scrolled away.
    void keepEndInSight();

    QPlainTextEdit *m_logTextView = nullptr;
    bool m_receiptFontSet = false;
    bool m_textFitScheduled = false;
    // The view shows the end of the text: it keeps doing so as the text and
    // the layout change, until the user scrolls up.
    bool m_followsEnd = true;
    ZTLogSwitchButton *m_timePeriodControl = nullptr;
    ZTLogWindowButton *m_clearButton = nullptr;
    ZTLogWindowButton *m_exportButton = nullptr;
    QPointer<QVariantAnimation> m_animation;
    int m_height = 260;
    // The window's height without the drawer.
    int m_windowBaseHeight = 0;
    bool m_hidden = true;
    bool m_resizing = false;
    qreal m_pressY = 0;
    int m_pressHeight = 0;
};
