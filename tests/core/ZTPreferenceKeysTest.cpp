/*
 * Checks how stored preference values turn into the entries of one dictionary, first with nothing
 * stored, then with raw values written through the shared ZTPreferences. An entry may differ from
 * its key in name and in meaning, so a table row gives both. The dictionary tests turn testing
 * mode off before reading and on again as their last step; their checks are EXPECTs, which do not
 * return early and so cannot skip it.
 */
#include "core/ZTPreferenceKeys.h"

#include "ztcore/ZTAppSetup.h"

#include <gtest/gtest.h>

namespace {
namespace ZTPreferenceKeysTestFile {

TEST(ZTPreferenceKeys, DefaultsWithNothingStored)
{
    ZTAppSetup::setTestingMode(false);
    const QVariantMap dictionary = ZTPreferenceKeys::dictionaryRepresentation();
    EXPECT_EQ(dictionary.size(), 21);
    for (const char *positive :
        {"showDockIcon", "displaysSecondsInMenuBar", "playsPrintSoundWhenShowingLog",
            "displayConfirmationMessageBeforePosting", "displayPostingConfirmationNotification"})
        EXPECT_TRUE(dictionary.value(QString::fromLatin1(positive)).toBool()) << positive;
    EXPECT_FALSE(dictionary.value(QStringLiteral("silenceSyncErrors")).toBool());
    EXPECT_EQ(dictionary.value(QStringLiteral("automaticRoundingDirection")), 0);
    EXPECT_EQ(dictionary.value(QStringLiteral("idleTimeDuration")).toLongLong(), 300);
    EXPECT_EQ(dictionary.value(QStringLiteral("timeIntervalBetweenSyncs")).toDouble(), 3600.0);
    EXPECT_EQ(dictionary.value(QStringLiteral("hourPrice")).toDouble(), 0.0);
    EXPECT_EQ(dictionary.value(QStringLiteral("receiptDrawerWindowFrameSize")).toSizeF(), QSizeF());
    ZTAppSetup::setTestingMode(true);
}

TEST(ZTPreferenceKeys, StoredValuesAreReadAsTheirMeaning)
{
    ZTAppSetup::setTestingMode(false);
    auto &preferences = ZTPreferences::shared();
    struct Case {
        const ZTPreferences::Key &key;
        QVariant stored;
        const char *entry;
        QVariant expected;
    };
    // An idle time of 5 reads as the default 300, while 60 and 0 come through unchanged. A true
    // "don't show" key gives a false "displays" entry, and direction 9 reads as 1.
    const Case cases[] = {
        {ZTPreferenceKeys::IdleTimeDuration(), 5, "idleTimeDuration", qint64(300)},
        {ZTPreferenceKeys::IdleTimeDuration(), 60, "idleTimeDuration", qint64(60)},
        {ZTPreferenceKeys::IdleTimeDuration(), 0, "idleTimeDuration", qint64(0)},
        {ZTPreferenceKeys::IntegrationCenterSyncPeriod(), 100, "timeIntervalBetweenSyncs", 100.0},
        {ZTPreferenceKeys::DontShowSecondsInMenuBar(), true, "displaysSecondsInMenuBar", false},
        {ZTPreferenceKeys::AutomaticRoundingDirection(), 9, "automaticRoundingDirection", 1},
        {ZTPreferenceKeys::ReceiptDrawerWindowFrameSize(), QStringLiteral("{320, 240.5}"),
            "receiptDrawerWindowFrameSize", QSizeF(320, 240.5)},
    };
    for (const Case &c : cases) {
        // A later row for the same key replaces the earlier value, and the dictionary is built
        // afresh after each write.
        preferences.setValue(c.stored, c.key);
        EXPECT_EQ(ZTPreferenceKeys::dictionaryRepresentation().value(QString::fromLatin1(c.entry)),
            c.expected)
            << c.key.rawValue().toStdString() << " = " << c.stored.toString().toStdString();
    }
    ZTAppSetup::setTestingMode(true);
}

TEST(ZTPreferenceKeys, SizeStringsRoundTrip)
{
    EXPECT_EQ(ZTPreferenceKeys::stringFromSize(QSizeF(320, 240.5)), QStringLiteral("{320, 240.5}"));
    // One part that is no number spoils the whole string: the result is the default QSizeF, which
    // is invalid, and the 2 is not kept.
    EXPECT_EQ(ZTPreferenceKeys::sizeFromString(QStringLiteral("{a, 2}")), QSizeF());
}

} // namespace ZTPreferenceKeysTestFile
} // namespace
