#include "ZTReceiptDrawerWindow.h"

#include "ZTDrawing.h"
#include "ZTLogSwitchButton.h"
#include "ZTLogWindowButton.h"

#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"

#include "ztcore/ZTSoundCenter.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include <cmath>

namespace {

int &animationDuration()
{
    static int duration = 250;
    return duration;
}

// The receipt is set in the font the program ships, a fixed-width face like a
// till's; the system's fixed-width font stands in when it cannot be loaded.
QFont receiptFont()
{
    static const QString family = [] {
        const int id = QFontDatabase::addApplicationFont(ZTReceiptDrawerWindow::receiptFontFile);
        const QStringList families =
            id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        return families.value(0);
    }();
    QFont font =
        family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::FixedFont) : QFont(family);
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(14);
    return font;
}

} // namespace

ZTReceiptDrawerWindow::ZTReceiptDrawerWindow(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("_logDrawer"));
    setAttribute(Qt::WA_StyledBackground, false);
    auto *layout = new QVBoxLayout(this);
    // The text reaches the paper's right edge, where its scroll bar runs.
    layout->setContentsMargins(paperInset + 4, 10, paperInset, resizeStripHeight + 4);
    layout->setSpacing(8);

    auto *controls = new QHBoxLayout;
    controls->setContentsMargins(0, 0, 4, 0);
    controls->setSpacing(6);
    m_timePeriodControl = new ZTLogSwitchButton(this);
    m_timePeriodControl->setObjectName(QStringLiteral("_timePeriodControl"));
    m_timePeriodControl->setLabels({ZTLocalized(QStringLiteral("30 Days")),
        ZTLocalized(QStringLiteral("7 Days")), ZTLocalized(QStringLiteral("Today"))});
    m_timePeriodControl->setSelectedSegment(2);
    controls->addWidget(m_timePeriodControl, 1);
    m_clearButton = new ZTLogWindowButton(this);
    m_clearButton->setObjectName(QStringLiteral("clearButton"));
    m_clearButton->setText(ZTLocalized(QStringLiteral("Clear")));
    m_exportButton = new ZTLogWindowButton(this);
    m_exportButton->setObjectName(QStringLiteral("exportButton"));
    m_exportButton->setText(ZTLocalized(QStringLiteral("Export...")));
    for (auto *button : {m_clearButton, m_exportButton}) {
        button->setFixedSize(64, 22);
        controls->addWidget(button);
    }
    layout->addLayout(controls);

    m_logTextView = new QPlainTextEdit(this);
    m_logTextView->setObjectName(QStringLiteral("_logTextView"));
    m_logTextView->setReadOnly(true);
    m_logTextView->setFrameShape(QFrame::NoFrame);
    // The receipt font is loaded when the drawer first shows: most starts never
    // open it, and the face with its file costs the program most of a MiB.
    // The scroll bar is slim, so that a receipt line keeps its width beside
    // it: a log long enough to scroll reads as one that is not.
    m_logTextView->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { background: transparent; color: rgb(40, 40, 40); }"
        "QScrollBar:vertical { width: 8px; margin: 0; background: transparent; }"
        "QScrollBar::handle:vertical { min-height: 24px; margin: 0 2px;"
        " border-radius: 2px; background: rgba(40, 40, 40, 80); }"
        "QScrollBar::handle:vertical:hover, QScrollBar::handle:vertical:pressed"
        " { background: rgba(40, 40, 40, 150); }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical"
        " { height: 0; border: none; background: none; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    layout->addWidget(m_logTextView, 1);
    connect(
        m_logTextView, &QPlainTextEdit::textChanged, this, &ZTReceiptDrawerWindow::setNeedsTextFit);
    // The total closes the receipt: the view stays at the end through every new
    // text and every new layout, unless the user scrolled up to read.
    QScrollBar *bar = m_logTextView->verticalScrollBar();
    connect(bar, &QAbstractSlider::actionTriggered, this,
        [this, bar] { m_followsEnd = bar->sliderPosition() >= bar->maximum(); });
    connect(bar, &QAbstractSlider::rangeChanged, this, &ZTReceiptDrawerWindow::keepEndInSight);
    // A new text is put at its start first: followed once that is done.
    connect(m_logTextView, &QPlainTextEdit::textChanged, this,
        &ZTReceiptDrawerWindow::keepEndInSight, Qt::QueuedConnection);

    if (const auto stored =
            ZTPreferences::shared().string(ZTPreferenceKeys::ReceiptDrawerWindowFrameSize())) {
        if (const auto size = sizeFromString(*stored); size && !size->isNull())
            m_height = std::clamp(size->height(), minimumDrawerHeight, maximumDrawerHeight);
    }
    setMouseTracking(true);
    QWidget::hide();
}

ZTReceiptDrawerWindow::~ZTReceiptDrawerWindow() = default;

void ZTReceiptDrawerWindow::setAnimationDuration(int milliseconds)
{
    animationDuration() = std::max(milliseconds, 0);
}

QString ZTReceiptDrawerWindow::stringFromSize(const QSize &size)
{
    return QStringLiteral("{%1, %2}").arg(size.width()).arg(size.height());
}

std::optional<QSize> ZTReceiptDrawerWindow::sizeFromString(const QString &text)
{
    static const QRegularExpression form(
        QStringLiteral(R"(^\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*$)"));
    const auto match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const double width = match.captured(1).toDouble();
    const double height = match.captured(2).toDouble();
    if (width > 100000 || height > 100000)
        return std::nullopt;
    return QSize(int(width), int(height));
}

void ZTReceiptDrawerWindow::toggle()
{
    if (!m_hidden) {
        hide();
        return;
    }
    if (!ZTPreferences::shared().boolean(ZTPreferenceKeys::DontPlayPrintSoundWhenShowingLog()))
        ZTSoundCenter::shared().playSound(printerSound);
    show();
}

void ZTReceiptDrawerWindow::show()
{
    if (!m_hidden)
        return;
    m_hidden = false;
    m_followsEnd = true;
    if (QWidget *top = window(); top != this)
        m_windowBaseHeight = top->height();
    QWidget::show();
    slide(0, m_height, false);
    auto &preferences = ZTPreferences::shared();
    preferences.performAndSynchronize(
        [&] { preferences.setBoolean(true, ZTPreferenceKeys::ReceiptDrawerWindowVisible()); });
}

void ZTReceiptDrawerWindow::hide()
{
    if (m_hidden)
        return;
    m_hidden = true;
    slide(height(), 0, true);
    auto &preferences = ZTPreferences::shared();
    preferences.performAndSynchronize(
        [&] { preferences.setBoolean(false, ZTPreferenceKeys::ReceiptDrawerWindowVisible()); });
}

void ZTReceiptDrawerWindow::slide(int from, int to, bool hideAtEnd)
{
    if (m_animation)
        m_animation->stop();
    const auto finish = [this, to, hideAtEnd] {
        setVisibleHeight(to);
        if (hideAtEnd)
            QWidget::hide();
    };
    if (animationDuration() == 0) {
        finish();
        return;
    }
    auto *animation = new QVariantAnimation(this);
    m_animation = animation;
    animation->setDuration(animationDuration());
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation, &QVariantAnimation::valueChanged, this,
        [this](const QVariant &value) { setVisibleHeight(value.toInt()); });
    connect(animation, &QVariantAnimation::finished, this, finish);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void ZTReceiptDrawerWindow::setVisibleHeight(int height)
{
    setFixedHeight(height);
    QWidget *top = window();
    if (top == this)
        return;
    // The window grows and shrinks below the timer, which keeps its place.
    top->setMinimumHeight(0);
    top->resize(top->width(), m_windowBaseHeight + height);
}

void ZTReceiptDrawerWindow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Light and a little translucent, as the receipt paper under the dark timer.
    const QPainterPath paper =
        ZTDrawing::roundedRect(QRectF(rect()).adjusted(paperInset, 0, -paperInset, 0), 4, 4);
    painter.fillPath(paper, QColor(246, 246, 242, 235));
    painter.fillRect(QRectF(width() / 2.0 - 15, height() - 6, 30, 2), ZTDrawing::white(0.6));
}

void ZTReceiptDrawerWindow::mousePressEvent(QMouseEvent *event)
{
    m_resizing = event->position().y() >= height() - resizeStripHeight;
    m_pressY = event->globalPosition().y();
    m_pressHeight = height();
    QWidget::mousePressEvent(event);
}

void ZTReceiptDrawerWindow::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_resizing) {
        // The bottom strip shows that it resizes.
        const bool overStrip = event->position().y() >= height() - resizeStripHeight;
        setCursor(overStrip ? Qt::SizeVerCursor : Qt::ArrowCursor);
        QWidget::mouseMoveEvent(event);
        return;
    }
    const int newHeight = m_pressHeight + int(std::lround(event->globalPosition().y() - m_pressY));
    if (newHeight < minimumDrawerHeight || newHeight > maximumDrawerHeight)
        return;
    m_height = newHeight;
    setVisibleHeight(newHeight);
}

void ZTReceiptDrawerWindow::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_resizing) {
        auto &preferences = ZTPreferences::shared();
        preferences.performAndSynchronize([&] {
            // The size of the paper, which is the drawer the user sees.
            const QSize paper(width() - 2 * paperInset, height());
            preferences.setValue(
                stringFromSize(paper), ZTPreferenceKeys::ReceiptDrawerWindowFrameSize());
        });
    }
    m_resizing = false;
    QWidget::mouseReleaseEvent(event);
}

void ZTReceiptDrawerWindow::showEvent(QShowEvent *event)
{
    if (!m_receiptFontSet) {
        m_receiptFontSet = true;
        m_logTextView->setFont(receiptFont());
    }
    QWidget::showEvent(event);
    setNeedsTextFit();
}

void ZTReceiptDrawerWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    setNeedsTextFit();
    keepEndInSight();
}

void ZTReceiptDrawerWindow::keepEndInSight()
{
    if (!m_followsEnd)
        return;
    QScrollBar *bar = m_logTextView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ZTReceiptDrawerWindow::setNeedsTextFit()
{
    if (m_textFitScheduled)
        return;
    m_textFitScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_textFitScheduled = false;
        fitTextToWidth();
    });
}

// A text laid out while the view was narrower (hidden at launch, before the
// receipt font and the drawer's size) gets a scroll bar. A line wider than the
// receipt's, a long comment, then wraps beside the bar, and the extra line
// keeps the bar, though the text fits the full width without it. Without the
// bar it is laid out at the full width, and the bar comes back only when the
// text needs it there.
void ZTReceiptDrawerWindow::fitTextToWidth()
{
    if (!isVisible() || !m_logTextView->verticalScrollBar()->isVisible())
        return;
    m_logTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_logTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}
