#include "ui/ZTUITestSupport.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTTimerViewController.h"
#include "ui_elements/ZTPopUpButton.h"
#include "ui_elements/ZTTimeTextField.h"

#include "ztcore/ZTClock.h"

#include <QAccessible>
#include <QApplication>
#include <QFontMetrics>
#include <QHash>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTTimeTextFieldTestFile {

namespace {

void click(QWidget &widget, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
    const QPointF position(5, 5);
    QMouseEvent press(QEvent::MouseButtonPress, position, widget.mapToGlobal(position), button,
        button, modifiers);
    QApplication::sendEvent(&widget, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, position, widget.mapToGlobal(position), button,
        Qt::NoButton, modifiers);
    QApplication::sendEvent(&widget, &release);
}

} // namespace

TEST(ZTTimeTextField, ShowsTheRunningTimeAtOnceAndAtEveryTick)
{
    ZTTimeTextField before;
    EXPECT_EQ(before.time(), QStringLiteral("00:00:00"));
    ZTHeartBeat::sharedHeartBeat().setCurrentTime(3725);
    EXPECT_EQ(before.time(), QStringLiteral("01:02:05"));
    // A field made later shows the time at once, not zero.
    ZTTimeTextField after;
    EXPECT_EQ(after.time(), QStringLiteral("01:02:05"));
}

TEST(ZTTimeTextField, ATickAfterTheFieldIsGoneReachesNothing)
{
    auto *field = new ZTTimeTextField;
    delete field;
    ZTHeartBeat::sharedHeartBeat().setCurrentTime(42);
    EXPECT_EQ(ZTHeartBeat::sharedHeartBeat().currentTimeString(), QStringLiteral("00:00:42"));
}

TEST(ZTTimeTextField, ControlClickAndRightClickAskForTimeEditing)
{
    const struct {
        const char *name;
        Qt::MouseButton button;
        Qt::KeyboardModifiers modifiers;
        int requests;
    } cases[] = {
        {"plain click", Qt::LeftButton, Qt::NoModifier, 0},
        {"control-click", Qt::LeftButton, Qt::ControlModifier, 1},
        {"right click", Qt::RightButton, Qt::NoModifier, 1},
    };
    for (const auto &entry : cases) {
        ZTTimeTextField field;
        int requests = 0;
        QObject::connect(&field, &ZTTimeTextField::timeEditingRequested, [&] { ++requests; });
        click(field, entry.button, entry.modifiers);
        EXPECT_EQ(requests, entry.requests) << entry.name;
    }
}

namespace {

// What the event loop did to the widgets of one window: paints per widget name
// and layout requests.
class ZTRepaintRecorder : public QObject {
public:
    explicit ZTRepaintRecorder(QWidget &window)
        : m_window(window)
    {
        QApplication::instance()->installEventFilter(this);
    }
    ~ZTRepaintRecorder() override { QApplication::instance()->removeEventFilter(this); }

    void clear()
    {
        painted.clear();
        paintedRegions.clear();
        layoutRequests = 0;
    }

    QStringList painted;
    // What each paint covered, by widget name, in the widget's coordinates.
    QHash<QString, QRegion> paintedRegions;
    int layoutRequests = 0;

protected:
    bool eventFilter(QObject *object, QEvent *event) override
    {
        auto *widget = qobject_cast<QWidget *>(object);
        if (!widget || (widget != &m_window && !m_window.isAncestorOf(widget)))
            return false;
        if (event->type() == QEvent::Paint) {
            painted.append(widget->objectName());
            paintedRegions[widget->objectName()] += static_cast<QPaintEvent *>(event)->region();
        } else if (event->type() == QEvent::LayoutRequest)
            ++layoutRequests;
        return false;
    }

private:
    QWidget &m_window;
};

// The timer view as the program shows it, with the time of the heart beat.
struct ShownTimerView : ::testing::Test {
    ZTTimerViewController view;
    ZTTimeTextField *field = nullptr;

    ShownTimerView()
    {
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(0);
        view.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&view));
        field = view.findChild<ZTTimeTextField *>(QStringLiteral("timeTextField"));
        EXPECT_NE(field, nullptr);
        QApplication::processEvents();
    }

    void show(quint64 seconds)
    {
        ZTHeartBeat::sharedHeartBeat().setCurrentTime(seconds);
        QApplication::processEvents();
    }

    // The time as a label of the field's name, font and size draws it itself.
    QImage labelDrawing(const QString &time)
    {
        QLabel label(field->parentWidget());
        label.setObjectName(field->objectName());
        label.setFont(field->font());
        label.setFixedSize(field->size());
        label.setText(time);
        label.ensurePolished();
        return ZTDrawnImage(label);
    }
};

} // namespace

TEST_F(ShownTimerView, ATickRepaintsTheFieldAloneAndMovesNothing)
{
    ASSERT_NE(field, nullptr);
    const QRect geometry = field->geometry();
    const QRect actions = view.actionPopUpButton()->geometry();
    ZTRepaintRecorder recorder(view);
    // Seconds, minutes and hours turning, narrow and wide digits.
    const quint64 times[] = {1, 11, 59, 60, 600, 3599, 3600, 11 * 3600 + 11 * 60 + 11,
        88 * 3600 + 48 * 60 + 48, 99 * 3600 + 59 * 60 + 59};
    for (const quint64 seconds : times) {
        SCOPED_TRACE(seconds);
        recorder.clear();
        show(seconds);
        EXPECT_EQ(field->time(), ZTHeartBeat::formattedTime(seconds));
        EXPECT_EQ(field->geometry(), geometry);
        EXPECT_EQ(view.actionPopUpButton()->geometry(), actions);
        EXPECT_EQ(recorder.layoutRequests, 0);
        // The field, and beneath it the panel and the view it lets show through.
        // Once: text laid out during the paint would ask for a second one.
        EXPECT_EQ(recorder.painted.count(QStringLiteral("timeTextField")), 1);
        for (const QString &name : recorder.painted) {
            EXPECT_TRUE(name == QStringLiteral("timeTextField")
                || name == QStringLiteral("timerPanel") || name == QStringLiteral("_backgroundView")
                || name == QStringLiteral("ZTTimerViewController"))
                << name.toStdString();
        }
    }
}

TEST_F(ShownTimerView, ABeatThatDoesNotChangeTheTextRepaintsNothing)
{
    show(42);
    ZTRepaintRecorder recorder(view);
    // The veins hear of the same time again, as after a time edit to the same value.
    show(42);
    EXPECT_TRUE(recorder.painted.isEmpty()) << recorder.painted.join(u' ').toStdString();
    EXPECT_EQ(recorder.layoutRequests, 0);
}

TEST_F(ShownTimerView, EveryTimeFitsAndTheFieldGrowsOnlyForAThirdHourDigit)
{
    ASSERT_NE(field, nullptr);
    const int twoDigitWidth = field->width();
    const struct {
        quint64 seconds;
        bool wider;
    } cases[] = {
        {0, false},
        {88 * 3600 + 48 * 60 + 48, false},
        {99 * 3600 + 59 * 60 + 59, false},
        {100 * 3600, true},
        {888 * 3600 + 48 * 60 + 48, true},
        {7, false},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.seconds);
        show(entry.seconds);
        EXPECT_EQ(field->width() > twoDigitWidth, entry.wider);
        // The whole text shows: no digit cut off at the field's edge.
        const QFontMetrics metrics(field->font());
        EXPECT_LE(metrics.horizontalAdvance(field->time()), field->contentsRect().width());
    }
}

TEST_F(ShownTimerView, TheTimeIsDrawnInTheStyleSheetsWhite)
{
    ASSERT_NE(field, nullptr);
    show(3725);
    EXPECT_EQ(field->palette().color(field->foregroundRole()), QColor(Qt::white));
    const QImage image = ZTDrawnImage(*field);
    int white = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y) == QColor(Qt::white))
                ++white;
        }
    }
    EXPECT_GT(white, 50);
}

TEST(ZTTimeTextField, TheWidestTimeOfAShapeWritesEveryDigitAsTheWidestOne)
{
    const QFont font = QApplication::font();
    const QFontMetricsF metrics(font);
    const QString widest = ZTTimeTextField::widestTimeOfShape(QStringLiteral("123:04:56"), font);
    ASSERT_EQ(widest.size(), 9);
    EXPECT_EQ(widest.at(3), QLatin1Char(':'));
    EXPECT_EQ(widest.at(6), QLatin1Char(':'));
    for (const qsizetype index : {1, 2, 4, 5, 7, 8})
        EXPECT_EQ(widest.at(index), widest.at(0));
    for (char digit = '0'; digit <= '9'; ++digit) {
        EXPECT_LE(
            metrics.horizontalAdvance(QLatin1Char(digit)), metrics.horizontalAdvance(widest.at(0)));
    }
}

TEST_F(ShownTimerView, APressSelectsTheTimeUntilTheNextTickAfterTheRelease)
{
    ASSERT_NE(field, nullptr);
    show(3725);
    // Plain text at first: no text document to lay out at every tick.
    EXPECT_EQ(field->textInteractionFlags(), Qt::NoTextInteraction);

    const auto mouse = [&](QEvent::Type type, int x, Qt::MouseButtons buttons) {
        const QPointF position(x, field->height() / 2);
        QMouseEvent event(type, position, field->mapToGlobal(position),
            type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(field, &event);
    };
    mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton);
    EXPECT_EQ(field->textInteractionFlags(), Qt::TextSelectableByMouse);
    EXPECT_TRUE(field->hasFocus());
    // A tick while the button is held leaves the text selectable.
    show(3726);
    EXPECT_EQ(field->textInteractionFlags(), Qt::TextSelectableByMouse);
    mouse(QEvent::MouseButtonRelease, 1, Qt::NoButton);
    mouse(QEvent::MouseButtonPress, 1, Qt::LeftButton);
    mouse(QEvent::MouseMove, field->width() - 1, Qt::LeftButton);
    mouse(QEvent::MouseButtonRelease, field->width() - 1, Qt::NoButton);
    EXPECT_EQ(field->selectedText(), QStringLiteral("01:02:06"));

    // The next time replaces the text and ends the selection; it is drawn plain
    // again, once, and still in full.
    ZTRepaintRecorder recorder(view);
    show(3727);
    EXPECT_EQ(field->textInteractionFlags(), Qt::NoTextInteraction);
    EXPECT_EQ(field->time(), QStringLiteral("01:02:07"));
    EXPECT_EQ(recorder.painted.count(QStringLiteral("timeTextField")), 1);
    const QFontMetrics metrics(field->font());
    EXPECT_LE(metrics.horizontalAdvance(field->time()), field->contentsRect().width());
    EXPECT_EQ(ZTDrawnImage(*field), labelDrawing(QStringLiteral("01:02:07")));
}

TEST_F(ShownTimerView, ATickRepaintsOnlyTheCharactersThatChanged)
{
    ASSERT_NE(field, nullptr);
    const struct {
        quint64 from;
        quint64 to;
        // How many characters, counted from the right, may differ.
        int changed;
    } cases[] = {
        {41, 42, 1},
        {59, 60, 4},
        {3599, 3600, 7},
        {9 * 3600 + 59 * 60 + 59, 10 * 3600, 8},
        {11 * 3600 + 11 * 60 + 11, 11 * 3600 + 11 * 60 + 18, 1},
    };
    for (const auto &entry : cases) {
        SCOPED_TRACE(entry.to);
        show(entry.from);
        const QString before = field->time();
        ZTRepaintRecorder recorder(view);
        show(entry.to);
        const QString after = field->time();
        ASSERT_EQ(recorder.painted.count(QStringLiteral("timeTextField")), 1);
        const QRegion painted = recorder.paintedRegions.value(QStringLiteral("timeTextField"));
        // Every changed character, with its smoothed edges, in full height.
        const QList<qreal> edges = field->characterEdges(after);
        const QFontMetricsF metrics(field->font());
        for (qsizetype index = 0; index < after.size(); ++index) {
            if (before.at(index) == after.at(index))
                continue;
            const QRectF glyph = metrics.boundingRect(after.at(index));
            const QRect reach =
                QRectF(edges.at(index) + glyph.left() - 1, 0, glyph.width() + 2, field->height())
                    .toAlignedRect()
                    .intersected(field->rect());
            EXPECT_TRUE(painted.contains(reach)) << index;
        }
        // The unchanged characters on the left are left alone, but for the
        // smoothed edge of the last one.
        const qsizetype kept = after.size() - entry.changed;
        if (kept > 0) {
            EXPECT_GT(painted.boundingRect().left(), (edges.at(kept - 1) + edges.at(kept)) / 2);
        }
        // What the screen shows is what the label itself would draw.
        EXPECT_EQ(ZTDrawnImage(*field), labelDrawing(after));
    }
}

TEST_F(ShownTimerView, ScreenReadersHearTheShownTime)
{
    ASSERT_NE(field, nullptr);
    // A screen reader that comes while the timer runs hears the time of that
    // moment, and every new one after it.
    show(3725);
    QAccessible::setActive(true);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("01:02:05"));
    show(3726);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("01:02:06"));
    QAccessible::setActive(false);
    show(3727);
    QAccessible::setActive(true);
    EXPECT_EQ(field->accessibleName(), QStringLiteral("01:02:07"));
    QAccessible::setActive(false);
}

TEST_F(ShownTimerView, AFontChangeLaysTheCharactersOutAgain)
{
    ASSERT_NE(field, nullptr);
    show(3725);
    const int width = field->width();
    QFont larger = field->font();
    larger.setPixelSize(larger.pixelSize() * 2);
    field->setFont(larger);
    show(3726);
    EXPECT_GT(field->width(), width);
    EXPECT_EQ(ZTDrawnImage(*field), labelDrawing(QStringLiteral("01:02:06")));
}

} // namespace ZTTimeTextFieldTestFile
} // namespace
