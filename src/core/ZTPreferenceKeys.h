#pragma once

#include "ztcore/ZTPreferences.h"

#include <QSizeF>
#include <QVariantMap>

// The program's preference keys, by the strings they are stored under.
namespace ZTPreferenceKeys {

const ZTPreferences::Key &AutomaticallyPostTimeAfterStoppingTimer();
const ZTPreferences::Key &AutomaticallyRoundTime();
const ZTPreferences::Key &AutomaticRoundingDirection();
const ZTPreferences::Key &AutomaticRoundingDuration();
const ZTPreferences::Key &DontConfirmMessageBeforePosting();
const ZTPreferences::Key &DontPlayPrintSoundWhenShowingLog();
const ZTPreferences::Key &DontShowPostingConfirmation();
const ZTPreferences::Key &DontShowSecondsInMenuBar();
const ZTPreferences::Key &HeartBeatDidAskForReview();
const ZTPreferences::Key &HeartBeatTotalNumberOfBeats();
const ZTPreferences::Key &HourPrice();
const ZTPreferences::Key &IdleTimeDuration();
const ZTPreferences::Key &IntegrationCenterSyncPeriod();
const ZTPreferences::Key &KeepTimeWindowAboveOtherWindows();
const ZTPreferences::Key &MainWindowIsVisible();
const ZTPreferences::Key &ReceiptDrawerWindowFrameSize();
const ZTPreferences::Key &ReceiptDrawerWindowVisible();
const ZTPreferences::Key &ResetTimerUponPosting();
const ZTPreferences::Key &SilenceSyncErrors();
const ZTPreferences::Key &UseMonochromeColors();
const ZTPreferences::Key &WarnAboutUnpostedTimes();
const ZTPreferences::Key &DontShowDockIcon();

// The preferences as typed values under positive names (the "Dont..." keys
// inverted), read afresh from the store.
QVariantMap dictionaryRepresentation(ZTPreferences &preferences = ZTPreferences::shared());

// A size stored as "{width, height}"; zero when it does not read.
QSizeF sizeFromString(const QString &text);
QString stringFromSize(const QSizeF &size);

} // namespace ZTPreferenceKeys
