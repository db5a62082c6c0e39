/*
 * Fills the page window with the bundled page and adds one button that passes the web address to
 * the desktop's URL handler.
 */
#include "ZTWhatsNewWindowController.h"

#include "core/ZTLocalized.h"

#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QPushButton>

ZTWhatsNewWindowController::ZTWhatsNewWindowController(QWidget *parent)
    : ZTPageWindow(QStringLiteral("What's New in Vek"), page, parent)
{
    setObjectName(QStringLiteral("ZTWhatsNewWindowController"));
    // A button with ActionRole makes the box emit neither accepted() nor rejected(), so a click
    // does not end the dialog through it.
    QPushButton *releaseNotes = buttonBox()->addButton(
        ZTLocalized(QStringLiteral("Release Notes...")), QDialogButtonBox::ActionRole);
    releaseNotes->setObjectName(QStringLiteral("openReleaseNotesButton"));
    connect(
        releaseNotes, &QPushButton::clicked, this, &ZTWhatsNewWindowController::openReleaseNotes);
}

void ZTWhatsNewWindowController::openReleaseNotes()
{
    // Whether a browser took it is not the window's concern.
    QDesktopServices::openUrl(releaseNotesAddress);
}
