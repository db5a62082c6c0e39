/*
 * Builds the one About dialog in code when sharedController() is first called; later calls return
 * that same dialog, so its texts are set once and showWindow() only brings it up again.
 */
#include "ZTAboutWindowController.h"

#include "ZTApplicationSingleton.h"
#include "ZTViewLocalizer.h"

#include "core/ZTLocalized.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QVBoxLayout>

ZTAboutWindowController &ZTAboutWindowController::sharedController()
{
    return ZTApplicationSingleton<ZTAboutWindowController>();
}

ZTAboutWindowController::ZTAboutWindowController()
{
    setObjectName(QStringLiteral("ZTAboutWindowController"));
    setWindowTitle(QStringLiteral("About Vek"));

    auto *layout = new QVBoxLayout(this);
    auto *name = new QLabel(QStringLiteral("Vek"), this);
    QFont bold = name->font();
    bold.setBold(true);
    bold.setPixelSize(20);
    name->setFont(bold);
    name->setAlignment(Qt::AlignHCenter);
    layout->addWidget(name);
    auto *version = new QLabel(this);
    version->setObjectName(QStringLiteral("versionLabel"));
    version->setAlignment(Qt::AlignHCenter);
    layout->addWidget(version);
    auto *copyright = new QLabel(QStringLiteral("Copyright © The Vek developers"), this);
    copyright->setAlignment(Qt::AlignHCenter);
    layout->addWidget(copyright);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // Close has the reject role, so it arrives as rejected. Closing only hides the dialog, which
    // the singleton keeps for the next showWindow().
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::close);
    layout->addWidget(buttons);
    ZTViewLocalizer::localizeWindow(this);
    // Translated with its placeholder still in place, then given the number: 1.2 reads "Version
    // 1.2" in English. The application's version must be set before this runs.
    version->setText(
        ZTLocalized(QStringLiteral("Version %@"), {QApplication::applicationVersion()}));
}

void ZTAboutWindowController::showWindow()
{
    show();
    raise();
    activateWindow();
}
