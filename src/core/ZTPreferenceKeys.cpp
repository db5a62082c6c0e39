/*
 * Defines the preference keys, converts sizes to and from brace text, and gathers the preferences
 * into one map of typed values. A key is built inside its own function on the first call, so it
 * can be used while other files' statics are still being initialized. dictionaryRepresentation
 * asks the store it is handed for values through these functions, supplies fallbacks and passes
 * the stored frame size through sizeFromString. MainWindowIsVisible is the one key it leaves out.
 */
#include "ZTPreferenceKeys.h"

#include "ztcore/ZTAppSetup.h"
#include "ztcore/ZTPOSIXFormat.h"
#include "ztcore/ZTTime.h"

#include <QRegularExpression>

// The second argument must be a string literal, since QStringLiteral builds its data at compile
// time. The static local is initialized once even when threads race for it, and later calls return
// the same object.
#define ZT_PREFERENCE_KEY(function, stored)                                                        \
    const ZTPreferences::Key &ZTPreferenceKeys::function()                                         \
    {                                                                                              \
        static const ZTPreferences::Key key(QStringLiteral(stored));                               \
        return key;                                                                                \
    }

// The stored string, not the function name, finds a saved value: DontShowSecondsInMenuBar reads
// "QVDontDrawSeconds". A function can be renamed freely, but an altered string no longer finds
// what was saved under the old one.
ZT_PREFERENCE_KEY(
    AutomaticallyPostTimeAfterStoppingTimer, "QVAutomaticallyPostTimeAfterStoppingTimer")
ZT_PREFERENCE_KEY(AutomaticallyRoundTime, "QVAutomaticallyRoundTime")
ZT_PREFERENCE_KEY(AutomaticRoundingDirection, "QVAutomaticRoundingDirection")
ZT_PREFERENCE_KEY(AutomaticRoundingDuration, "QVAutomaticRoundingDuration")
ZT_PREFERENCE_KEY(DontConfirmMessageBeforePosting, "QVDontConfirmMessageBeforePosting")
ZT_PREFERENCE_KEY(DontPlayPrintSoundWhenShowingLog, "QVDontPlayPrintSoundWhenShowingLog")
ZT_PREFERENCE_KEY(DontShowPostingConfirmation, "QVDontShowPostingConfirmation")
ZT_PREFERENCE_KEY(DontShowSecondsInMenuBar, "QVDontDrawSeconds")
ZT_PREFERENCE_KEY(HeartBeatDidAskForReview, "QVHeartBeatAskedForReview")
ZT_PREFERENCE_KEY(HeartBeatTotalNumberOfBeats, "QVHeartBeatTotalNumberOfBeats")
ZT_PREFERENCE_KEY(HourPrice, "ZTHourPrice")
ZT_PREFERENCE_KEY(IdleTimeDuration, "IdleTime")
ZT_PREFERENCE_KEY(IntegrationCenterSyncPeriod, "QVIntegrationCenterSyncPeriod")
ZT_PREFERENCE_KEY(KeepTimeWindowAboveOtherWindows, "ZTKeepTimeWindowAboveOtherWindows")
ZT_PREFERENCE_KEY(MainWindowIsVisible, "ZTMainWindowIsVisible")
ZT_PREFERENCE_KEY(ReceiptDrawerWindowFrameSize, "QVReceiptDrawerWindowFrameSize")
ZT_PREFERENCE_KEY(ReceiptDrawerWindowVisible, "QVReceiptDrawerWindowVisible")
ZT_PREFERENCE_KEY(ResetTimerUponPosting, "QVResetTimerUponPosting")
ZT_PREFERENCE_KEY(SilenceSyncErrors, "ZTSilenceSyncErrors")
ZT_PREFERENCE_KEY(UseMonochromeColors, "QVUseMonochromeColors")
ZT_PREFERENCE_KEY(WarnAboutUnpostedTimes, "QVWarnAboutUnpostedTimes")
ZT_PREFERENCE_KEY(DontShowDockIcon, "DontShowIconInDock")

#undef ZT_PREFERENCE_KEY

QSizeF ZTPreferenceKeys::sizeFromString(const QString &text)
{
    // Splits "{640, 480.5}" into "640" and "480.5", allowing blanks around either. The groups take
    // other text than numbers too, so "{a, b}" matches here and is left to parseDouble.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*\\{\\s*([^,\\s]+)\\s*,\\s*([^}\\s]+)\\s*\\}\\s*$"));
    const auto match = pattern.match(text);
    // The result here is a default QSizeF, with both sides -1, so isValid() tells it from a stored
    // size of zero.
    if (!match.hasMatch())
        return {};
    const auto width = ZTPOSIXFormat::parseDouble(match.captured(1));
    const auto height = ZTPOSIXFormat::parseDouble(match.captured(2));
    // Asks whether a number was read, not whether it is nonzero: a width of 0 passes. One
    // unreadable side discards both.
    if (!width || !height)
        return {};
    return {*width, *height};
}

// Writes the form sizeFromString's pattern reads, so braces and comma must change in both
// together. The numbers themselves may hold no comma or blank, or the text would not split in two.
QString ZTPreferenceKeys::stringFromSize(const QSizeF &size)
{
    return QLatin1Char('{') + ZTPOSIXFormat::shortest(size.width()) + QLatin1String(", ")
        + ZTPOSIXFormat::shortest(size.height()) + QLatin1Char('}');
}

QVariantMap ZTPreferenceKeys::dictionaryRepresentation(ZTPreferences &preferences)
{
    using namespace ZTPreferenceKeys;
    // An integer that stands for no direction gives no value here, and the map then falls back to
    // raw value 1.
    const auto direction =
        ZTTimeRoundingDirectionFromRawValue(preferences.integer(AutomaticRoundingDirection()));
    // Unset gives 300. Outside testing mode a value up to 59 is multiplied by 60: 5 becomes 300,
    // 59 becomes 3540, while 60 stays 60. In testing mode 5 stays 5, which permits short idle
    // times.
    qint64 idle = preferences.integer(IdleTimeDuration(), 300);
    if (idle <= 59 && !ZTAppSetup::isTestingMode())
        idle *= 60;

    // The value types are part of the result: the direction goes in as a plain int and the sync
    // period as a double, 3600.0 when unset.
    return {
        {QStringLiteral("automaticallyPostTimeAfterStoppingTimer"),
            preferences.boolean(AutomaticallyPostTimeAfterStoppingTimer())},
        {QStringLiteral("automaticRoundingDirection"),
            int(direction.value_or(ZTTimeRoundingDirection(1)))},
        {QStringLiteral("automaticRoundingDuration"),
            preferences.integer(AutomaticRoundingDuration())},
        {QStringLiteral("automaticallyRoundTimeBeforePosting"),
            preferences.boolean(AutomaticallyRoundTime())},
        {QStringLiteral("didAskForReview"), preferences.boolean(HeartBeatDidAskForReview())},
        {QStringLiteral("displayConfirmationMessageBeforePosting"),
            !preferences.boolean(DontConfirmMessageBeforePosting())},
        {QStringLiteral("displayPostingConfirmationNotification"),
            !preferences.boolean(DontShowPostingConfirmation())},
        {QStringLiteral("displaysSecondsInMenuBar"),
            !preferences.boolean(DontShowSecondsInMenuBar())},
        {QStringLiteral("hourPrice"), preferences.real(HourPrice()).value_or(0.0)},
        {QStringLiteral("idleTimeDuration"), idle},
        {QStringLiteral("isReceiptDrawerVisible"),
            preferences.boolean(ReceiptDrawerWindowVisible())},
        {QStringLiteral("keepMainWindowAboveOtherWindows"),
            preferences.boolean(KeepTimeWindowAboveOtherWindows())},
        {QStringLiteral("playsPrintSoundWhenShowingLog"),
            !preferences.boolean(DontPlayPrintSoundWhenShowingLog())},
        {QStringLiteral("receiptDrawerWindowFrameSize"),
            sizeFromString(preferences.string(ReceiptDrawerWindowFrameSize()).value_or(QString()))},
        {QStringLiteral("resetsTimerUponSuccessfullyPostingTime"),
            preferences.boolean(ResetTimerUponPosting())},
        {QStringLiteral("silenceSyncErrors"), preferences.boolean(SilenceSyncErrors())},
        {QStringLiteral("showDockIcon"), !preferences.boolean(DontShowDockIcon())},
        {QStringLiteral("totalNumberOfHeartBeats"),
            preferences.integer(HeartBeatTotalNumberOfBeats())},
        {QStringLiteral("timeIntervalBetweenSyncs"),
            double(preferences.integer(IntegrationCenterSyncPeriod(), 3600))},
        {QStringLiteral("usesMonochromeColors"), preferences.boolean(UseMonochromeColors())},
        {QStringLiteral("warnsAboutUnpostedTimesBeforeQuitting"),
            preferences.boolean(WarnAboutUnpostedTimes())},
    };
}
