#pragma once

#include "core/integrations/helper/ZTIntegrationProject.h"

#include "support/ZTFakeServer.h"
#include "support/ZTRecordingNotificationBackend.h"
#include "support/ZTScriptedAlertAnswerer.h"

#include <gtest/gtest.h>

#include <functional>

// A request the post of the node makes before its entry (a sign-in, a look-up),
// broken off while breakOff(true) holds: it made nothing, so the posting workflow
// says "Could not post time" with "Try Again", records nothing as maybe posted and
// keeps the time; the try again, after breakOff(false), sends the entry once.
// answerQuestions queues the answers to what the post asks after its title (an
// activity).
inline void ZTExpectRetryableBeforeTheEntry(ZTIntegrationProject &node,
    ZTScriptedAlertAnswerer &alerts, const ZTFakeServer &server,
    const ZTRecordingNotificationBackend &notifications,
    const std::function<void(bool broken)> &breakOff, const QString &entryMethod,
    const QString &entryPath, const std::function<void()> &answerQuestions = {})
{
    node.setLastPost(std::nullopt);
    const quint64 time = node.time();
    const qsizetype entries = server.requests(entryMethod, entryPath).size();
    const qsizetype notices = notifications.messages().size();
    breakOff(true);
    alerts.enqueueText(QStringLiteral("Release notes"));
    ZTScriptedAlertAnswer tryAgain;
    tryAgain.button = 1;
    tryAgain.inspect = [&](ZTAlert &alert) {
        EXPECT_TRUE(alert.messageText().startsWith(QLatin1String("Could not post time")))
            << alert.messageText().toStdString();
        EXPECT_EQ(alert.buttonTitles().value(1), QStringLiteral("Try Again"));
        EXPECT_FALSE(node.lastPost()) << "recorded as maybe posted";
        EXPECT_EQ(server.requests(entryMethod, entryPath).size(), entries) << "the entry went out";
        EXPECT_EQ(node.time(), time);
        breakOff(false);
    };
    alerts.enqueue(tryAgain);
    if (answerQuestions)
        answerQuestions();
    node.postTime();
    EXPECT_EQ(alerts.pendingAnswers(), 0);
    EXPECT_EQ(server.requests(entryMethod, entryPath).size(), entries + 1);
    EXPECT_EQ(
        notifications.messages().mid(notices), QStringList {QStringLiteral("Posted successfully")});
}
