/*
 * Builds the timer window once, in the constructor, and afterwards only hands out its controls.
 * What the form supplies is fetched by name through ZTOutlet at each call, so those names must
 * stay in step with the form; what the constructor creates itself is kept in members. setupUi()
 * has to come first, because the translation, the look-ups and the layout all work on the widgets
 * it makes.
 */
#include "ZTVekMainWindow.h"

#include "ui_ZTVekMainWindow.h"

#include "ZTLogController.h"
#include "ZTOutlet.h"
#include "ZTTimerViewController.h"
#include "ZTViewLocalizer.h"

#include "core/ZTMenuManager.h"
#include "ui_elements/ZTFocusRing.h"
#include "ui_elements/ZTHeartBeatStateButton.h"
#include "ui_elements/ZTLogButton.h"
#include "ui_elements/ZTLogWindowButton.h"
#include "ui_elements/ZTProjectPopUpButton.h"
#include "ui_elements/ZTReceiptDrawerWindow.h"
#include "ui_elements/ZTVisualEffectView.h"

#include <QLineEdit>

ZTVekMainWindow::ZTVekMainWindow(QWidget *parent)
    : QWidget(parent, Qt::Window)
{
    // Needed only while it creates the widgets: they become children of this window and outlive
    // the form object.
    Ui::ZTVekMainWindow form;
    form.setupUi(this);
    // Reaches just the widgets that exist by now; the drawer, the state button and the focus ring
    // are made later and do not pass through it.
    ZTViewLocalizer::localizeWindow(this);
    auto *content = ZTOutlet::require<ZTVisualEffectView>(*this, QStringLiteral("contentView"));
    content->setBlendingMode(ZTVisualEffectView::BlendingMode::behindWindow);
    content->setMaterial(ZTVisualEffectView::Material::ultraDark);

    // Changes the placeholder role alone in a copy of the palette, so typed text keeps its colour.
    // An alpha of 110 out of 255 is about 43 % white.
    QLineEdit *task = currentTaskNameField();
    QPalette palette = task->palette();
    palette.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    task->setPalette(palette);

    ZTMenuManager::shared().setProjectMenuTarget(projectListPopUpButton()->menuTarget());
    // The log drawer hangs below the timer; the log controller fills its text.
    m_logDrawer = new ZTReceiptDrawerWindow(this);
    // Relies on the form having given the window a layout, since layout() is null without one.
    layout()->addWidget(m_logDrawer);
    m_logController = new ZTLogController(this, this);
    // Clearing and exporting go to the controller, so it must exist before these connections; the
    // log button talks to the drawer directly.
    connect(m_logDrawer->clearButton(), &QPushButton::clicked, m_logController,
        &ZTLogController::clear);
    connect(m_logDrawer->exportButton(), &QPushButton::clicked, m_logController,
        &ZTLogController::exportToCSV);
    connect(ZTOutlet::require<ZTLogButton>(*this, QStringLiteral("logButton")),
        &QPushButton::clicked, m_logDrawer, &ZTReceiptDrawerWindow::toggle);
    // Made small; it keeps itself at the top-right corner of the content.
    m_heartBeatStateButton = new ZTHeartBeatStateButton(QRect(0, 0, 10, 10), contentView());
    m_heartBeatStateButton->setObjectName(QStringLiteral("heartBeatStateButton"));
    // Stacks the button above its siblings in the content view, so that none of them covers its
    // corner.
    m_heartBeatStateButton->raise();
    // Tab moves through the window: the control with the keys shows it.
    m_focusRing = new ZTFocusRing(this);
}

ZTVekMainWindow::~ZTVekMainWindow() = default;

ZTProjectPopUpButton *ZTVekMainWindow::projectListPopUpButton() const
{
    return ZTOutlet::require<ZTProjectPopUpButton>(*this, QStringLiteral("projectListPopUpButton"));
}

QLineEdit *ZTVekMainWindow::currentTaskNameField() const
{
    return ZTOutlet::require<QLineEdit>(*this, QStringLiteral("_currentTaskNameField"));
}

ZTTimerViewController *ZTVekMainWindow::timerViewController() const
{
    return ZTOutlet::require<ZTTimerViewController>(*this, QStringLiteral("timerViewController"));
}

QWidget *ZTVekMainWindow::contentView() const
{
    // The same object the constructor asks for as a ZTVisualEffectView; callers get it as a plain
    // widget.
    return ZTOutlet::require<QWidget>(*this, QStringLiteral("contentView"));
}
