/*
 * Maps a page of check boxes and two rounding menus to the shared preferences and back.
 * loadPreferences sets the widgets, and savePreferences stores those that wait for the window. The
 * seconds, colour and dock-icon switches write their own keys in their toggle methods, so
 * savePreferences leaves them out. The dock-icon switch may go on to end the program: it saves the
 * running time and the page, arranges a new start and then quits. Both of these last steps are
 * replaceable handlers.
 */
#include "ZTGeneralPreferencesViewController.h"

#include "ZTPreferencePaneIcon.h"
#include "core/ZTHeartBeat.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui/ZTVekAppDelegate.h"
#include "ui/ZTVekMainWindow.h"
#include "ui_elements/ZTStatusItemController.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTTime.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QProcess>
#include <QVBoxLayout>

namespace {

namespace Keys = ZTPreferenceKeys;

// Callers pass the untranslated title, since the translation happens here. The object name is set
// as given, so finding a box by name does not depend on the language.
QCheckBox *checkBox(const QString &title, const QString &name, QWidget *parent)
{
    auto *box = new QCheckBox(ZTLocalized(title), parent);
    box->setObjectName(name);
    return box;
}

bool isOn(const QCheckBox *box)
{
    // The mixed state counts as off.
    return box->checkState() == Qt::Checked;
}

// A stored direction that is no direction reads as the second one.
ZTTimeRoundingDirection directionFromRawValue(qint64 rawValue)
{
    return ZTTimeRoundingDirectionFromRawValue(rawValue).value_or(ZTTimeRoundingDirection::up);
}

// When the application really quits (the quit may still be cancelled by a
// question), a detached shell waits for this process to end and starts the
// program again.
void relaunchAfterQuit()
{
    QObject::connect(
        qApp, &QCoreApplication::aboutToQuit, qApp,
        [] {
            // The shell takes the first argument after the script as $0, so the process id arrives
            // as $1 and the program path as $2. Passing the path as an argument keeps spaces in it
            // from splitting the command. "kill -0" sends no signal and only tests whether the
            // process exists; with id 4321 the loop sleeps 0.2 seconds at a time until 4321 is
            // gone, and exec then turns the shell into the program.
            QProcess::startDetached(QStringLiteral("/bin/sh"),
                {QStringLiteral("-c"),
                    QStringLiteral("while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done; "
                                   "exec \"$2\""),
                    QStringLiteral("vek-relaunch"),
                    QString::number(QCoreApplication::applicationPid()),
                    QCoreApplication::applicationFilePath()});
        },
        Qt::SingleShotConnection);
}

} // namespace

// The two menus are created inside the rounding container, so the container must exist first.
// Members are initialized in the order the header declares them, not in the order of this list;
// keep the container declared above the menus.
ZTGeneralPreferencesViewController::ZTGeneralPreferencesViewController(QWidget *parent)
    : ZTPreferencePaneViewController(QStringLiteral("ZTGeneralPreferencesViewController"), parent)
    , m_showSecondsButton(checkBox(
          QStringLiteral("Show seconds in the tray"), QStringLiteral("showSecondsButton"), this))
    , m_playPrintSoundButton(checkBox(QStringLiteral("Play print sound when showing the log"),
          QStringLiteral("playPrintSoundButton"), this))
    , m_showIconInDockButton(checkBox(QStringLiteral("Show the timer window in the taskbar"),
          QStringLiteral("showIconInDockButton"), this))
    , m_resetTimerAfterPostingButton(checkBox(QStringLiteral("Reset timer after posting"),
          QStringLiteral("resetTimerAfterPostingButton"), this))
    , m_automaticRoundingContainer(new QWidget(this))
    , m_automaticallyRoundTimeButton(
          checkBox(QStringLiteral("Round time automatically before posting"),
              QStringLiteral("automaticallyRoundTimeButton"), this))
    , m_timeRoundingDirectionPopUpButton(new QComboBox(m_automaticRoundingContainer))
    , m_timeRoundingDurationPopUpButton(new QComboBox(m_automaticRoundingContainer))
    , m_useMonochromeColorsButton(checkBox(QStringLiteral("Use monochrome colors"),
          QStringLiteral("useMonochromeColorsButton"), this))
    , m_showPostingConfirmation(checkBox(QStringLiteral("Show a confirmation after posting"),
          QStringLiteral("showPostingConfirmation"), this))
    , m_confirmPostingMessage(checkBox(QStringLiteral("Confirm the message before posting"),
          QStringLiteral("confirmPostingMessage"), this))
    , m_keepMainWindowAtopButton(
          checkBox(QStringLiteral("Keep the timer window above other windows"),
              QStringLiteral("keepMainWindowAtopButton"), this))
    , m_terminate([] {
        // Without a delegate there is nobody to ask about unposted time, so the application quits
        // directly.
        if (ZTVekAppDelegate *delegate = ZTVekAppDelegate::sharedDelegate())
            delegate->terminate();
        else
            QCoreApplication::quit();
    })
    , m_relaunch(&relaunchAfterQuit)
{
    m_automaticRoundingContainer->setObjectName(QStringLiteral("automaticRoundingContainer"));
    m_timeRoundingDirectionPopUpButton->setObjectName(
        QStringLiteral("timeRoundingDirectionPopUpButton"));
    m_timeRoundingDurationPopUpButton->setObjectName(
        QStringLiteral("timeRoundingDurationPopUpButton"));

    // Each row carries the direction's number as its data. Loading finds the row by that number
    // and saving reads it back, so neither the row order nor the translated text matters.
    m_timeRoundingDirectionPopUpButton->addItem(
        ZTLocalized(QStringLiteral("To the nearest")), int(ZTTimeRoundingDirection::nearest));
    m_timeRoundingDirectionPopUpButton->addItem(
        ZTLocalized(QStringLiteral("Up")), int(ZTTimeRoundingDirection::up));
    m_timeRoundingDirectionPopUpButton->addItem(
        ZTLocalized(QStringLiteral("Down")), int(ZTTimeRoundingDirection::down));
    // The minutes are the row's data as well; the text is for display only.
    for (int minutes : roundingDurations()) {
        m_timeRoundingDurationPopUpButton->addItem(
            ZTLocalized(QStringLiteral("%@ min"), {QString::number(minutes)}), minutes);
    }

    auto *rounding = new QHBoxLayout(m_automaticRoundingContainer);
    // The left margin indents the menus below the check box that switches them on.
    rounding->setContentsMargins(24, 0, 0, 0);
    rounding->addWidget(m_timeRoundingDirectionPopUpButton);
    rounding->addWidget(m_timeRoundingDurationPopUpButton);
    rounding->addStretch(1);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    for (QWidget *widget : {static_cast<QWidget *>(m_showSecondsButton),
             static_cast<QWidget *>(m_useMonochromeColorsButton),
             static_cast<QWidget *>(m_showIconInDockButton),
             static_cast<QWidget *>(m_playPrintSoundButton),
             static_cast<QWidget *>(m_keepMainWindowAtopButton)}) {
        layout->addWidget(widget);
    }
    layout->addSpacing(12);
    // A braced list in a range-for needs one element type, and the container is a plain QWidget,
    // hence the casts on the check boxes.
    for (QWidget *widget :
        {static_cast<QWidget *>(m_confirmPostingMessage),
            static_cast<QWidget *>(m_showPostingConfirmation),
            static_cast<QWidget *>(m_resetTimerAfterPostingButton),
            static_cast<QWidget *>(m_automaticallyRoundTimeButton), m_automaticRoundingContainer}) {
        layout->addWidget(widget);
    }
    layout->addStretch(1);

    // The clicked signal comes from the user, not from setChecked. That lets loadPreferences set
    // the boxes without writing preferences or raising the relaunch question; the toggled signal
    // would do both.
    connect(m_showSecondsButton, &QCheckBox::clicked, this, [this] { toggleShowSeconds(); });
    connect(m_useMonochromeColorsButton, &QCheckBox::clicked, this,
        [this] { toggleMonochromeColors(); });
    connect(m_showIconInDockButton, &QCheckBox::clicked, this, [this] { toggleDockIcon(); });
    connect(m_automaticallyRoundTimeButton, &QCheckBox::clicked, this,
        [this] { toggleAutomaticRounding(); });
}

// The list must contain defaultRoundingDuration, because loadPreferences looks that row up as its
// fallback. Were it missing, no row would be selected.
const QList<int> &ZTGeneralPreferencesViewController::roundingDurations()
{
    static const QList<int> minutes {1, 5, 6, 10, 15, 30, 60};
    return minutes;
}

QIcon ZTGeneralPreferencesViewController::paneIcon() const
{
    return ZTPreferencePaneIcon(
        QStringLiteral("preferences-system"), QStringLiteral("\u2699"), QColor(0x6e, 0x7b, 0x8b));
}

QString ZTGeneralPreferencesViewController::paneName() const
{
    return ZTLocalized(QStringLiteral("General"));
}

// Disabling the container disables both menus in it. They keep their selection, and
// savePreferences stores it even while rounding is off.
void ZTGeneralPreferencesViewController::setRoundingEnabled(bool enabled)
{
    m_automaticRoundingContainer->setEnabled(enabled);
}

// Keys that start with "Dont" hold the opposite of what their box shows, so they are inverted here
// and again when saved. A stored false thus gives a checked box.
void ZTGeneralPreferencesViewController::loadPreferences()
{
    ZTPreferences &preferences = ZTPreferences::shared();
    m_showSecondsButton->setChecked(!preferences.boolean(Keys::DontShowSecondsInMenuBar()));
    m_playPrintSoundButton->setChecked(
        !preferences.boolean(Keys::DontPlayPrintSoundWhenShowingLog()));
    m_showIconInDockButton->setChecked(!preferences.boolean(Keys::DontShowDockIcon()));
    m_resetTimerAfterPostingButton->setChecked(preferences.boolean(Keys::ResetTimerUponPosting()));
    const bool rounds = preferences.boolean(Keys::AutomaticallyRoundTime());
    // Needed here because setChecked does not emit clicked, so toggleAutomaticRounding does not
    // run during loading.
    setRoundingEnabled(rounds);
    m_automaticallyRoundTimeButton->setChecked(rounds);
    const ZTTimeRoundingDirection direction =
        directionFromRawValue(preferences.integer(Keys::AutomaticRoundingDirection()));
    m_timeRoundingDirectionPopUpButton->setCurrentIndex(
        m_timeRoundingDirectionPopUpButton->findData(int(direction)));
    // A length that is not offered (0 when never set) would be stored back as
    // is; an offered one is chosen instead.
    const int duration = m_timeRoundingDurationPopUpButton->findData(int(
        qBound(qint64(0), preferences.integer(Keys::AutomaticRoundingDuration()), qint64(1440))));
    // A stored 7 is not in the list, so findData gives -1 and the row for 15 is chosen, while a
    // stored 30 selects its own row. The bound to 0..1440 comes before the narrowing to int;
    // without it a huge value such as 4294967311 (2^32 + 15) would wrap round to 15 and look like
    // an offered length.
    m_timeRoundingDurationPopUpButton->setCurrentIndex(duration >= 0
            ? duration
            : m_timeRoundingDurationPopUpButton->findData(defaultRoundingDuration));
    m_useMonochromeColorsButton->setChecked(preferences.boolean(Keys::UseMonochromeColors()));
    m_showPostingConfirmation->setChecked(
        !preferences.boolean(Keys::DontShowPostingConfirmation()));
    m_confirmPostingMessage->setChecked(
        !preferences.boolean(Keys::DontConfirmMessageBeforePosting()));
    m_keepMainWindowAtopButton->setChecked(
        preferences.boolean(Keys::KeepTimeWindowAboveOtherWindows()));
}

// Stores what has no immediate effect of its own. It also runs just before a relaunch, so that
// edits still open on this page are not lost with the process.
void ZTGeneralPreferencesViewController::savePreferences()
{
    ZTPreferences &preferences = ZTPreferences::shared();
    preferences.performAndSynchronize([&] {
        preferences.setBoolean(
            !isOn(m_playPrintSoundButton), Keys::DontPlayPrintSoundWhenShowingLog());
        preferences.setBoolean(isOn(m_resetTimerAfterPostingButton), Keys::ResetTimerUponPosting());
        preferences.setBoolean(
            !isOn(m_confirmPostingMessage), Keys::DontConfirmMessageBeforePosting());
        preferences.setBoolean(
            !isOn(m_showPostingConfirmation), Keys::DontShowPostingConfirmation());
        preferences.setBoolean(
            isOn(m_automaticallyRoundTimeButton), Keys::AutomaticallyRoundTime());
        // A menu without a selection yields an invalid QVariant, which is read as raw value 0 and
        // still passes through the same conversion as a stored one.
        const QVariant direction = m_timeRoundingDirectionPopUpButton->currentData();
        preferences.setInteger(
            int(directionFromRawValue(direction.isValid() ? direction.toInt() : 0)),
            Keys::AutomaticRoundingDirection());
        // A rounding length of 0 or less is never stored.
        const int duration = m_timeRoundingDurationPopUpButton->currentData().toInt();
        // With no selection toInt gives 0, and the length stored earlier stays in place.
        if (duration > 0)
            preferences.setInteger(duration, Keys::AutomaticRoundingDuration());
        preferences.setBoolean(
            isOn(m_keepMainWindowAtopButton), Keys::KeepTimeWindowAboveOtherWindows());
    });
    // Comes after the block so that the new window setting is already stored when the delegate is
    // called.
    if (ZTVekAppDelegate *delegate = ZTVekAppDelegate::sharedDelegate())
        delegate->updateMainWindowLevel();
}

// The preference is written before the tray item is updated, so the update runs with the new
// choice in place.
void ZTGeneralPreferencesViewController::toggleShowSeconds()
{
    ZTPreferences::shared().setBoolean(
        !isOn(m_showSecondsButton), Keys::DontShowSecondsInMenuBar());
    ZTStatusItemController::sharedController().updateItemWidth();
}

// This key holds the box's state as it is, without the inversion used for the seconds.
void ZTGeneralPreferencesViewController::toggleMonochromeColors()
{
    ZTPreferences::shared().setBoolean(
        isOn(m_useMonochromeColorsButton), Keys::UseMonochromeColors());
    ZTStatusItemController::sharedController().updateItemWidth();
}

// Changes only whether the menus can be used. The setting itself waits for savePreferences.
void ZTGeneralPreferencesViewController::toggleAutomaticRounding()
{
    setRoundingEnabled(isOn(m_automaticallyRoundTimeButton));
}

// The choice is stored before the question is put, so it stands whatever the answer and takes
// effect at the next start if the user declines now.
void ZTGeneralPreferencesViewController::toggleDockIcon()
{
    ZTPreferences &preferences = ZTPreferences::shared();
    preferences.performAndSynchronize(
        [&] { preferences.setBoolean(!isOn(m_showIconInDockButton), Keys::DontShowDockIcon()); });

    ZTAlert relaunch;
    relaunch.setMessageText(
        ZTLocalized(QStringLiteral("For the changes to take effect, Vek needs to relaunch.")));
    relaunch.setInformativeText(ZTLocalized(QStringLiteral("You don't need to relaunch now.")));
    const int relaunchNow = relaunch.addButton(ZTLocalized(QStringLiteral("Relaunch")));
    const int later = relaunch.addButton(ZTLocalized(QStringLiteral("Don't Relaunch")));
    // Dismissing the alert counts as the later button, so it does not relaunch.
    relaunch.setCancelButtonReturn(later);
    if (relaunch.runModal() != relaunchNow)
        return;

    // The running time goes into its project before anything else.
    ZTHeartBeat::sharedHeartBeat().stop();
    // Follows the stop, so that the time just put into the project is part of what gets saved.
    ZTIntegrationCenter::shared().save();
    savePreferences();

    // Started again once this process is gone: while it runs, a new start would
    // only hand its arguments over to it and end.
    if (m_relaunch)
        m_relaunch();
    // Must come after the relaunch handler: the default one hooks into aboutToQuit, and that
    // connection has to exist before the quit begins. Both handlers are tested first because
    // calling an empty std::function throws.
    if (m_terminate)
        m_terminate();
}
