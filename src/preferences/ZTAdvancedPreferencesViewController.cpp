/*
 * Builds the pane for advanced settings and moves values between its widgets and the shared
 * preferences. loadPreferences fills the widgets and savePreferences writes them back in one
 * batch, then refreshes the idle watch. The two number fields get their acceptance rules from
 * isAcceptedIdleTime and isAcceptedSyncPeriod, and a field without an accepted value is left out
 * of the save. Debug logging and clearing cookies stand apart from this: they take effect as soon
 * as the control is used.
 */
#include "ZTAdvancedPreferencesViewController.h"

#include "ZTNumberTextField.h"
#include "ZTPreferencePaneIcon.h"
#include "core/ZTLocalized.h"
#include "core/ZTPreferenceKeys.h"
#include "ui/ZTVekAppDelegate.h"
#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTCookieStore.h"
#include "ztcore/ZTLog.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <cmath>

namespace {

namespace Keys = ZTPreferenceKeys;

// All limits are in seconds and inclusive. The hint texts given to the number fields in the
// constructor repeat them, so a changed limit needs a changed text too.
constexpr double minimumIdleTime = 60;
constexpr double maximumIdleTime = 86400;
constexpr double minimumSyncPeriod = 300;
// Beyond this a period no longer fits the stored integer.
constexpr double maximumSyncPeriod = 9.0e15;

// The title is translated here, so callers pass the untranslated text. The object name is passed
// on as it is.
QCheckBox *checkBox(const QString &title, const QString &name, QWidget *parent)
{
    auto *box = new QCheckBox(ZTLocalized(title), parent);
    box->setObjectName(name);
    return box;
}

bool isOn(const QCheckBox *box)
{
    return box->checkState() == Qt::Checked;
}

} // namespace

// Each number field receives a rule and the text that explains it. The rules are static functions,
// so they can be handed over while the pane is still being constructed.
ZTAdvancedPreferencesViewController::ZTAdvancedPreferencesViewController(QWidget *parent)
    : ZTPreferencePaneViewController(QStringLiteral("ZTAdvancedPreferencesViewController"), parent)
    , m_postTimeOnTimerStopButton(
          checkBox(QStringLiteral("Post time automatically when the timer stops"),
              QStringLiteral("postTimeOnTimerStopButton"), this))
    , m_warnAboutUnpostedTimeBeforeQuittingButton(
          checkBox(QStringLiteral("Warn about unposted time before quitting"),
              QStringLiteral("warnAboutUnpostedTimeBeforeQuittingButton"), this))
    , m_silenceSyncErrorsButton(checkBox(QStringLiteral("Don't show synchronization errors"),
          QStringLiteral("silenceSyncErrorsButton"), this))
    , m_debugLoggingButton(
          checkBox(QStringLiteral("Write Debug Log"), QStringLiteral("debugLoggingButton"), this))
    , m_idleTimeIntervalTextField(new ZTNumberTextField(&isAcceptedIdleTime,
          ZTLocalized(QStringLiteral("Enter 0 (off) or 60 to 86400 seconds.")), this))
    , m_syncTimeIntervalTextField(new ZTNumberTextField(
          &isAcceptedSyncPeriod, ZTLocalized(QStringLiteral("Enter at least 300 seconds.")), this))
{
    m_idleTimeIntervalTextField->setObjectName(QStringLiteral("idleTimeIntervalTextField"));
    m_idleTimeIntervalTextField->hintLabel()->setObjectName(QStringLiteral("idleTimeHint"));
    m_syncTimeIntervalTextField->setObjectName(QStringLiteral("syncTimeIntervalTextField"));
    m_syncTimeIntervalTextField->hintLabel()->setObjectName(QStringLiteral("syncTimeHint"));

    auto *clearCookiesButton = new QPushButton(ZTLocalized(QStringLiteral("Clear Cookies")), this);
    clearCookiesButton->setObjectName(QStringLiteral("clearCookiesButton"));
    connect(clearCookiesButton, &QPushButton::clicked, this, [this] { clearCookies(); });
    // Switching the box changes logging at once, which is why savePreferences does not handle it.
    connect(m_debugLoggingButton, &QCheckBox::toggled, this,
        [](bool on) { ZTDebugLog::setEnabled(on); });

    auto *fields = new QFormLayout;
    fields->addRow(
        ZTLocalized(QStringLiteral("Idle time (seconds):")), m_idleTimeIntervalTextField);
    // The hint label belongs to the number field but is laid out separately, in a row with an
    // empty caption, so that it sits directly under its field.
    fields->addRow(QString(), m_idleTimeIntervalTextField->hintLabel());
    fields->addRow(
        ZTLocalized(QStringLiteral("Synchronize every (seconds):")), m_syncTimeIntervalTextField);
    fields->addRow(QString(), m_syncTimeIntervalTextField->hintLabel());

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 16);
    layout->addWidget(m_postTimeOnTimerStopButton);
    layout->addWidget(m_warnAboutUnpostedTimeBeforeQuittingButton);
    layout->addWidget(m_silenceSyncErrorsButton);
    layout->addSpacing(12);
    layout->addLayout(fields);
    layout->addSpacing(12);
    layout->addWidget(clearCookiesButton, 0, Qt::AlignLeft);
    layout->addWidget(m_debugLoggingButton);
    layout->addStretch(1);
}

// Takes whole seconds only, either 0 or 60 to 86400: 0 and 60 pass, 59 and 60.5 do not. The gap
// from 1 to 59 matters because loadPreferences reads such stored values as minutes, so a saved 30
// would come back as 1800. NaN fails the first comparison and infinity fails the upper limit.
bool ZTAdvancedPreferencesViewController::isAcceptedIdleTime(double seconds)
{
    return seconds == std::trunc(seconds)
        && (seconds == 0 || (seconds >= minimumIdleTime && seconds <= maximumIdleTime));
}

// Fractions are allowed here, unlike for the idle time, and are cut off when saving. NaN fails
// both comparisons and is refused.
bool ZTAdvancedPreferencesViewController::isAcceptedSyncPeriod(double seconds)
{
    return seconds >= minimumSyncPeriod && seconds <= maximumSyncPeriod;
}

QIcon ZTAdvancedPreferencesViewController::paneIcon() const
{
    return ZTPreferencePaneIcon(
        QStringLiteral("preferences-other"), QStringLiteral("\u2026"), QColor(0x8a, 0x5c, 0xc7));
}

QString ZTAdvancedPreferencesViewController::paneName() const
{
    return ZTLocalized(QStringLiteral("Advanced"));
}

// Reads every widget's value anew, so edits not yet saved are overwritten.
void ZTAdvancedPreferencesViewController::loadPreferences()
{
    ZTPreferences &preferences = ZTPreferences::shared();
    m_postTimeOnTimerStopButton->setChecked(
        preferences.boolean(Keys::AutomaticallyPostTimeAfterStoppingTimer()));
    m_warnAboutUnpostedTimeBeforeQuittingButton->setChecked(
        preferences.boolean(Keys::WarnAboutUnpostedTimes()));
    m_silenceSyncErrorsButton->setChecked(preferences.boolean(Keys::SilenceSyncErrors()));
    {
        // Without the blocker, setting the box would fire toggled and call ZTDebugLog::setEnabled
        // merely because the pane was loaded. The other boxes have no handler connected here and
        // need none.
        const QSignalBlocker blocker(m_debugLoggingButton);
        m_debugLoggingButton->setChecked(ZTDebugLog::isEnabled());
    }
    // Below 60 the stored value counts as minutes: the field shows the seconds in effect.
    qint64 idleTime = preferences.integer(Keys::IdleTimeDuration(), defaultIdleTime);
    // A stored 5 becomes 5 * 60 = 300, while 0 stays 0 and 60 is left alone. Saving then writes
    // 300, which the next load no longer multiplies, so the value does not grow. In testing mode
    // small values are shown as stored.
    if (idleTime <= 59 && !ZTAppSetup::isTestingMode())
        idleTime *= 60;
    m_idleTimeIntervalTextField->setValue(double(idleTime));
    m_syncTimeIntervalTextField->setValue(
        double(preferences.integer(Keys::IntegrationCenterSyncPeriod(), defaultSyncPeriod)));
}

// The idle watch is updated after the batch of writes, not within it, and is skipped when there is
// no app delegate.
void ZTAdvancedPreferencesViewController::savePreferences()
{
    ZTPreferences &preferences = ZTPreferences::shared();
    preferences.performAndSynchronize([&] {
        preferences.setBoolean(
            isOn(m_postTimeOnTimerStopButton), Keys::AutomaticallyPostTimeAfterStoppingTimer());
        preferences.setBoolean(
            isOn(m_warnAboutUnpostedTimeBeforeQuittingButton), Keys::WarnAboutUnpostedTimes());
        preferences.setBoolean(isOn(m_silenceSyncErrorsButton), Keys::SilenceSyncErrors());
        // A field that does not hold an accepted number keeps the stored value.
        if (const std::optional<double> idleTime = m_idleTimeIntervalTextField->value())
            preferences.setInteger(qint64(*idleTime), Keys::IdleTimeDuration());
        // A fractional period is cut, not rounded: 300.9 is stored as 300. As the accepted minimum
        // is itself a whole number, cutting cannot bring a value below it.
        if (const std::optional<double> period = m_syncTimeIntervalTextField->value())
            preferences.setInteger(
                qint64(std::trunc(*period)), Keys::IntegrationCenterSyncPeriod());
    });
    // The desktop is told the threshold ahead: a new one needs a new watch.
    if (ZTVekAppDelegate *delegate = ZTVekAppDelegate::sharedDelegate())
        delegate->updateIdleWatch();
}

// Acts on the whole cookie store without asking first. The count is read after the removal, so the
// log shows what is left, not how many were removed.
void ZTAdvancedPreferencesViewController::clearCookies()
{
    ZTCookieStore::removeAllCookies();
    ZT_LOG(QStringLiteral("Remaining cookie count: ")
        + QString::number(ZTCookieStore::allCookies().size()));
}
