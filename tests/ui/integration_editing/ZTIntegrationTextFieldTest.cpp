#include "integration_editing/ZTIntegrationTextField.h"
#include "integration_editing/ZTIntegrationSecureTextField.h"
#include "integration_editing/ZTIntegrationSetupLabelTextField.h"
#include "ui/ZTUITestSupport.h"

#include "ui_elements/ZTDrawing.h"

#include <QImage>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

namespace {
namespace ZTIntegrationTextFieldTestFile {

namespace {

// Pixel by pixel, each channel within 1.
bool alike(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > 1 || qAbs(qGreen(p) - qGreen(q)) > 1
                || qAbs(qBlue(p) - qBlue(q)) > 1 || qAbs(qAlpha(p) - qAlpha(q)) > 1)
                return false;
        }
    }
    return true;
}

// Two setup fields side by side in an active window, and a plain field that
// is never focused, to draw what the line edit itself draws for a value.
class ZTIntegrationTextFieldTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.resize(460, 120);
        plain.setGeometry(10, 10, 200, 33);
        secure.setGeometry(230, 10, 200, 33);
        reference.setGeometry(10, 60, 200, 33);
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        reference.setFocusPolicy(Qt::NoFocus);
        sink.setGeometry(10, 100, 100, 20);
        sink.setFocus();
    }
    void focus(QWidget &field)
    {
        field.setFocus(Qt::MouseFocusReason);
        ASSERT_TRUE(field.hasFocus());
    }
    // The field as the window shows it on the screen.
    QImage inWindow(QWidget &field)
    {
        field.repaint();
        const QRect area = field.geometry();
        return window.screen()
            ->grabWindow(window.winId(), area.x(), area.y(), area.width(), area.height())
            .toImage();
    }
    // The field as the line edit draws a value that fits.
    QImage referenceFor(const QString &text)
    {
        reference.setText(text);
        return ZTDrawnImage(reference);
    }

    QWidget window;
    ZTIntegrationTextField plain {&window};
    ZTIntegrationSecureTextField secure {&window};
    ZTIntegrationTextField reference {&window};
    // Holds the focus while the fields are not edited.
    QLineEdit sink {&window};
};

TEST_F(ZTIntegrationTextFieldTest, aLongValueIsCutAtItsEndOnlyWhileTheFieldIsNotEdited)
{
    const QString value =
        QStringLiteral("timesheets.example-company.test/projects/website-redesign/phase-two");
    for (ZTRoundedTextField *field :
        {static_cast<ZTRoundedTextField *>(&plain), static_cast<ZTRoundedTextField *>(&secure)}) {
        const bool isSecure = field == &secure;
        SCOPED_TRACE(isSecure ? "secure" : "plain");
        field->setText(value);
        const QString shown = field->shownText();
        ASSERT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_TRUE(field->displayText().startsWith(shown.chopped(1)));
        EXPECT_LT(shown.size(), 40);
        // A password shows as many bullets as fit, never its characters.
        EXPECT_EQ(shown.startsWith(value.left(4)), !isSecure);
        // Drawn where the line edit draws the start of a value that fits, with
        // the ellipsis at its end: the same pixels as that value drawn whole.
        EXPECT_EQ(ZTDrawnImage(*field), referenceFor(shown));
        // And so on the screen, where the window's own painting puts it
        // (through an image, so rounding aside).
        EXPECT_TRUE(alike(inWindow(*field), inWindow(reference)));

        focus(*field);
        EXPECT_EQ(field->shownText(), field->displayText());
        EXPECT_NE(ZTDrawnImage(*field), referenceFor(shown));
        sink.setFocus();
    }
}

TEST_F(ZTIntegrationTextFieldTest, aPasswordFieldDrawsTheSameBoxAndHidesItsCharacters)
{
    EXPECT_EQ(secure.echoMode(), QLineEdit::Password);
    EXPECT_EQ(ZTDrawnImage(secure), ZTDrawnImage(plain)) << "empty, the boxes are alike";
    secure.setText(QStringLiteral("s3cret"));
    EXPECT_FALSE(secure.displayText().contains(QLatin1String("s3cret")));
    EXPECT_EQ(ZTDrawnImage(secure), referenceFor(secure.displayText()));
    EXPECT_NE(ZTDrawnImage(secure), referenceFor(QStringLiteral("s3cret")));
}

TEST_F(ZTIntegrationTextFieldTest, theFocusRingFollowsTheRoundedCornersOutsideTheBox)
{
    const QColor highlight = plain.palette().color(QPalette::Highlight);
    const int middle = plain.width() / 2;
    const auto isRing = [&](const QImage &image, int x, int y) {
        const QColor colour = image.pixelColor(x, y);
        return colour.alpha() == 255 && qAbs(colour.red() - highlight.red()) < 8
            && qAbs(colour.green() - highlight.green()) < 8
            && qAbs(colour.blue() - highlight.blue()) < 8;
    };
    struct Case {
        const char *name;
        bool focused;
    };
    for (const Case &c : {Case {"unfocused", false}, Case {"focused", true}}) {
        SCOPED_TRACE(c.name);
        if (c.focused)
            focus(plain);
        const QImage image = ZTDrawnImage(plain);
        // The ring lies in the room kept around the box, along each side.
        for (const QPoint &side : {QPoint(middle, 1), QPoint(middle, plain.height() - 2),
                 QPoint(1, plain.height() / 2), QPoint(plain.width() - 2, plain.height() / 2)})
            EXPECT_EQ(isRing(image, side.x(), side.y()), c.focused) << side.x() << "," << side.y();
        // Rounded: the corners of the bounds stay clear, and so do the box's
        // own corners unless the ring runs round them.
        for (const QPoint &corner : {QPoint(0, 0), QPoint(plain.width() - 1, plain.height() - 1)})
            EXPECT_EQ(image.pixelColor(corner).alpha(), 0) << corner.x() << "," << corner.y();
        for (const QPoint &corner : {QPoint(3, 3), QPoint(plain.width() - 4, plain.height() - 4)})
            EXPECT_EQ(image.pixelColor(corner).alpha() == 0, !c.focused)
                << corner.x() << "," << corner.y();
        // The white box with its faint border inside it.
        const QColor fill = image.pixelColor(middle, plain.height() / 2);
        const QColor border = image.pixelColor(middle, 3);
        EXPECT_GT(fill.alpha(), 220);
        EXPECT_GT(fill.lightness(), 250);
        EXPECT_LT(border.lightness() * border.alphaF(), fill.lightness() * fill.alphaF());
    }
}

TEST_F(ZTIntegrationTextFieldTest, theTextStandsInTheBoxInsetBy7And4ThenAPixelUp)
{
    const QRectF title = plain.titleRect(QRectF(plain.rect()));
    EXPECT_EQ(title, QRectF(3 + 7, 3 + 4 - 1, 200 - 6 - 14, 33 - 6 - 8));
    plain.setText(QStringLiteral("Wg|"));
    const QImage image = ZTDrawnImage(plain);
    QRect ink;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (image.pixelColor(x, y).alpha() == 255 && image.pixelColor(x, y).lightness() < 100)
                ink |= QRect(x, y, 1, 1);
        }
    }
    ASSERT_FALSE(ink.isEmpty());
    // The line edit's own inset of a pixel or two comes on top.
    EXPECT_GE(ink.left(), title.left());
    EXPECT_LE(ink.left(), title.left() + 4);
    EXPECT_GE(ink.top(), title.top());
    EXPECT_LE(ink.bottom(), title.bottom());
    // Centred a pixel above the box's middle.
    EXPECT_NEAR((ink.top() + ink.bottom() + 1) / 2.0, title.center().y(), 2.0);
}

TEST(ZTIntegrationSetupLabelTextField, isOneLineHighWhateverItIsGivenAndKeepsItsWidth)
{
    ZTIntegrationSetupLabelTextField label;
    label.setText(QStringLiteral("Server Address:"));
    label.setGeometry(0, 0, 150, 40);
    EXPECT_EQ(label.size(), QSize(150, 21));
    label.resize(220, 40);
    EXPECT_EQ(label.size(), QSize(220, 21));
    EXPECT_EQ(label.font().pixelSize(), 14);
    EXPECT_EQ(label.font().weight(), QFont::Bold);
    EXPECT_EQ(label.palette().color(QPalette::WindowText), ZTDrawing::white(0.25));
}

} // namespace

} // namespace ZTIntegrationTextFieldTestFile
} // namespace
