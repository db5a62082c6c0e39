/*
 * Checks how notices kept in the user defaults are shown to the user and then forgotten. Each test
 * stores notices under DefaultsKey or has them remembered, lets a scripted answerer press the
 * buttons, and compares the alerts' texts with what was kept. The standard defaults and the notice
 * class keep state between rows, so every round starts with resetForTesting(). A kept notice has
 * to leave the defaults once it was answered, which the tests check by the missing key.
 */
#include "ztcore/ZTPendingNotice.h"

#include "ztcore/ZTUserDefaults.h"

#include "support/ZTScriptedAlertAnswerer.h"

#include <QVariantList>
#include <QVariantMap>

#include <gtest/gtest.h>

namespace {
namespace ZTPendingNoticeTestFile {

namespace {

// An invalid argument, such as the {} used in the rows, leaves its field out of the map
// altogether; that is how the rows make notices with missing keys.
QVariantMap notice(const QVariant &identifier, const QVariant &message, const QVariant &details)
{
    QVariantMap fields;
    if (identifier.isValid())
        fields.insert(QStringLiteral("Identifier"), identifier);
    if (message.isValid())
        fields.insert(QStringLiteral("Message"), message);
    if (details.isValid())
        fields.insert(QStringLiteral("Details"), details);
    return fields;
}

// The message expected where a kept entry has no text that could serve as one; what it did hold is
// then quoted in the details.
const QString kUnreadable =
    QStringLiteral("Vek kept a notice from an earlier run that it cannot read whole.");

} // namespace

// Kept notices changed by hand: each is shown once as far as it can be read,
// and none stays kept after it was answered; a long text is cut for its window.
TEST(ZTPendingNotice, DamagedKeptNoticesAreShownOnceAsFarAsTheyCanBeRead)
{
    // The two expected lists run in parallel, one entry for each alert in the order shown. In the
    // last row notice(5, 7, true) has a number as its message, so the fallback message appears and
    // its details quote "true"; the plain text after it is shown as its own message with empty
    // details.
    const struct {
        const char *what;
        QVariant kept;
        QStringList messages;
        QStringList details;
    } rows[] = {
        {"a text in place of the list", QStringLiteral("Your run was set aside."),
            {QStringLiteral("Your run was set aside.")}, {QString()}},
        {"one notice in place of the list",
            notice(QStringLiteral("n1"), QStringLiteral("Lost"), QStringLiteral("Why")),
            {QStringLiteral("Lost")}, {QStringLiteral("Why")}},
        {"a number in place of the list", 42, {kUnreadable},
            {QStringLiteral("It holds the value \"42\".")}},
        {"notices without an identifier",
            QVariantList {notice({}, QStringLiteral("First"), QStringLiteral("One")),
                notice({}, QStringLiteral("Second"), {})},
            {QStringLiteral("First"), QStringLiteral("Second")},
            {QStringLiteral("One"), QString()}},
        {"one identifier twice",
            QVariantList {notice(QStringLiteral("same"), QStringLiteral("A"), {}),
                notice(QStringLiteral("same"), QStringLiteral("B"), {})},
            {QStringLiteral("A"), QStringLiteral("B")}, {QString(), QString()}},
        {"fields of other types", QVariantList {notice(5, 7, true), QStringLiteral("Plain"), 1.5},
            {kUnreadable, QStringLiteral("Plain"), kUnreadable},
            {QStringLiteral("It holds the value \"true\"."), QString(),
                QStringLiteral("It holds the value \"1.5\".")}},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        ZTPendingNotice::resetForTesting();
        auto &defaults = ZTUserDefaults::standard();
        defaults.setValue(ZTPendingNotice::DefaultsKey, row.kept);
        ASSERT_TRUE(defaults.synchronize());
        {
            // The block ends this answerer's life before the second one below is created, so that
            // the alerts of the two runs are not counted together.
            ZTScriptedAlertAnswerer answerer;
            // One press of the first button is queued for each alert expected.
            for (qsizetype i = 0; i < row.messages.size(); ++i)
                answerer.enqueueButton(0);
            ZTPendingNotice::tellLeftFromEarlierRuns();
            QStringList messages;
            QStringList details;
            for (const ZTShownAlert &shown : answerer.shownAlerts()) {
                messages.append(shown.messageText);
                details.append(shown.informativeText);
            }
            EXPECT_EQ(messages, row.messages);
            EXPECT_EQ(details, row.details);
        }
        // The key itself has to be gone, not merely hold an empty list.
        EXPECT_FALSE(defaults.contains(ZTPendingNotice::DefaultsKey));
        // The next launch has nothing left to show.
        ZTPendingNotice::resetForTesting();
        // No answer is queued here, because no alert is expected to ask for one.
        ZTScriptedAlertAnswerer next;
        ZTPendingNotice::tellLeftFromEarlierRuns();
        EXPECT_TRUE(next.shownAlerts().isEmpty());
    }
}

// A detail of megabytes is cut for its window, and kept cut: neither the
// window nor every later write of the settings carries it whole.
TEST(ZTPendingNotice, ALongDetailIsCutForTheWindow)
{
    const QString twoMegabytes(2 * 1024 * 1024, u'x');
    // Both ways to the window are covered: a notice already stored by an earlier run, and one
    // remembered and shown within this run.
    for (const bool kept : {true, false}) {
        SCOPED_TRACE(kept ? "kept from an earlier run" : "told now");
        ZTPendingNotice::resetForTesting();
        auto &defaults = ZTUserDefaults::standard();
        if (kept) {
            defaults.setValue(ZTPendingNotice::DefaultsKey,
                QVariantList {notice(QStringLiteral("big"), QStringLiteral("Big"), twoMegabytes)});
            ASSERT_TRUE(defaults.synchronize());
        }
        ZTScriptedAlertAnswerer answerer;
        ZTScriptedAlertAnswer answer;
        // Looks at the stored list while the alert is still waiting for its answer, which shows
        // that the notice is kept until then and that its stored copy is already cut. A failed
        // ASSERT here leaves this lambda, not the test.
        answer.inspect = [&](ZTAlert &) {
            const QVariantList stored = defaults.value(ZTPendingNotice::DefaultsKey).toList();
            ASSERT_EQ(stored.size(), 1);
            EXPECT_LE(stored.first().toMap().value(QStringLiteral("Details")).toString().size(),
                ZTPendingNotice::longestDetails);
        };
        answerer.enqueue(answer);
        // In the second branch remember() runs first, as an argument of show(), so the notice is
        // stored before its window opens; its result ties the window to the stored entry.
        if (kept)
            ZTPendingNotice::tellLeftFromEarlierRuns();
        else
            ZTPendingNotice::show(ZTPendingNotice::remember(QStringLiteral("Big"), twoMegabytes),
                QStringLiteral("Big"), twoMegabytes);
        ASSERT_EQ(answerer.shownAlerts().size(), 1);
        const QString shown = answerer.shownAlerts().first().informativeText;
        EXPECT_LE(shown.size(), ZTPendingNotice::longestDetails);
        // The cut has to keep the beginning of the text; an empty or replaced detail would satisfy
        // the length limit alone.
        EXPECT_TRUE(shown.startsWith(QStringLiteral("xxxx")));
        EXPECT_FALSE(defaults.contains(ZTPendingNotice::DefaultsKey));
    }
}

} // namespace ZTPendingNoticeTestFile
} // namespace
