/*
 * Opens the window modally and checks that its page button sends exactly one address to the https
 * handler and leaves the window up, while the first button of the box ends the modal run.
 */
#include "ZTUITestSupport.h"

#include "ui/ZTWhatsNewWindowController.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

namespace {
namespace ZTWhatsNewWindowControllerTestFile {

// Stands in for the browser.
class WhatsNewOpenedAddresses : public QObject {
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

TEST(ZTWhatsNewWindowController, TheReleaseNotesOpenInTheBrowserAndDoneEndsTheModalRun)
{
    WhatsNewOpenedAddresses browser;
    // Qt calls the handler by slot name, so "open" must match the slot above.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
    ZTWhatsNewWindowController window;
    EXPECT_TRUE(window.hasPage());
    bool stillOpen = false;
    // Queued before exec() and run by its event loop; a direct click here would come before the
    // window is shown.
    QTimer::singleShot(0, &window, [&] {
        window.findChild<QPushButton *>(QStringLiteral("openReleaseNotesButton"))->click();
        stillOpen = window.isVisible();
        window.buttonBox()->buttons().constFirst()->click();
    });
    // Returns once "Done" is pressed; the page button left the window up.
    window.exec();
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    EXPECT_TRUE(stillOpen);
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(browser.opened, QList<QUrl>({ZTWhatsNewWindowController::releaseNotesAddress}));
}

} // namespace ZTWhatsNewWindowControllerTestFile
} // namespace

#include "ZTWhatsNewWindowControllerTest.moc"
