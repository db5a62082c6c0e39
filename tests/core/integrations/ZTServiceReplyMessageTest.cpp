/*
 * Checks which words reach the user when a request to a service fails. Replies come from a local
 * fake server and go through the functions for JSON, for XML documents and for plain sending, and
 * the reason of the error thrown is compared with the expected text. The tables cover the order of
 * the sources: the service's own explanation where one can be read, a fixed text for some
 * statuses, and otherwise the error the caller passed in.
 */
#include "ZTSyncFixture.h"

#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTServiceReply.h"

#include "support/ZTFakeServer.h"

#include <gtest/gtest.h>

namespace {
namespace ZTServiceReplyMessageTestFile {

namespace {

class ZTServiceReplyMessage : public ::testing::Test {
protected:
    // The failure reason of a JSON fetch of the reply, "(code)" for an error
    // without one, or "(no error)".
    QString outcome(const ZTFakeResponse &reply, const ZTServiceReply::MessageReader &message)
    {
        // Each call sets the reply of the route anew, so one test can run a whole table through
        // the same server.
        server.on(QStringLiteral("GET"), QStringLiteral("/r"), reply);
        try {
            ZTServiceReply::json(center, server.url(QStringLiteral("/r")), {}, failure, message);
        } catch (const ZTIntegrationError &error) {
            // An error without a reason shows as its code, so "(7)" in the tables means that the
            // caller's own error came through unchanged.
            return error.localizedFailureReason().value_or(
                QStringLiteral("(%1)").arg(error.code()));
        }
        return QStringLiteral("(no error)");
    }

    ZTFakeServer server {ZTFakeServer::Scheme::http};
    ZTDownloadCenter center;
    const ZTIntegrationError failure {ZTIntegrationErrorDomain, 7};
};

} // namespace

TEST_F(ZTServiceReplyMessage, AnErrorStatusShowsTheServicesExplanationWhereItPutsOne)
{
    // The order of the paths matters: {"error": {"message": "Locked"}} is answered by the first,
    // while {"error": "Gone"} has no text there and falls to the second.
    const auto jsonError = ZTServiceReply::jsonMessage(
        {QStringLiteral("[error][message]"), QStringLiteral("[error]")});
    const auto xmlError = ZTServiceReply::xmlMessage({QStringLiteral("errors/error")});
    struct Case {
        const char *what;
        ZTFakeResponse reply;
        ZTServiceReply::MessageReader message;
        QString outcome;
    };
    // The status decides first: 299 is still a success, so its "error" member is ignored, and 401
    // gives the fixed text on credentials even though the body says "Expired". In between, a blank
    // explanation counts as none, and runs of blanks and line breaks in a message shrink to single
    // spaces.
    const Case cases[] = {
        {"a success is no error", ZTFakeResponse::json(R"({"error": "Gone"})", 299), jsonError,
            QStringLiteral("(no error)")},
        {"the first key path that gives text",
            ZTFakeResponse::json(R"({"error": {"message": "Locked", "code": 3}})", 423), jsonError,
            QStringLiteral("Locked")},
        {"a later key path", ZTFakeResponse::json(R"({"error": "Gone"})", 410), jsonError,
            QStringLiteral("Gone")},
        {"an empty explanation", ZTFakeResponse::json(R"({"error": "  "})", 500), jsonError,
            QStringLiteral("(7)")},
        {"no reader", ZTFakeResponse::json(R"({"error": "Gone"})", 410), {}, QStringLiteral("(7)")},
        {"the blanks of a message",
            ZTFakeResponse::xml("<errors><error>\n  Notes\n\tare  missing </error></errors>", 422),
            xmlError, QStringLiteral("Notes are missing")},
        {"an XML reader on JSON", ZTFakeResponse::json(R"({"error": "Gone"})", 410), xmlError,
            QStringLiteral("(7)")},
        {"401 says the credentials are wrong, whatever it explains",
            ZTFakeResponse::json(R"({"error": "Expired"})", 401), jsonError,
            QStringLiteral("Vek cannot authenticate with this account. Check its password or token "
                           "with Edit Account in the account's menu.")},
    };
    for (const Case &c : cases)
        EXPECT_EQ(outcome(c.reply, c.message), c.outcome) << c.what;
}

TEST_F(ZTServiceReplyMessage, AnExplanationFitsAnAlert)
{
    const QString shown =
        outcome(ZTFakeResponse::json("{\"error\": \"" + QByteArray(1000, 'x') + "\"}", 500),
            ZTServiceReply::jsonMessage({QStringLiteral("[error]")}));
    // The limit includes the ellipsis, so 299 characters of the message are left before it.
    EXPECT_EQ(shown.size(), 300);
    EXPECT_TRUE(shown.endsWith(QChar(0x2026)));
}

TEST_F(ZTServiceReplyMessage, NoReplyNamesTheServerWhateverTheCallersError)
{
    // Nothing listens on this port, so the connection fails before there is a status or a body to
    // read.
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/r").arg(ZTClosedLoopbackPort()));
    try {
        ZTServiceReply::send(center, url, {}, failure);
        // Without this the test would pass when no error is thrown, since the checks are in the
        // handler.
        ADD_FAILURE() << "no error";
    } catch (const ZTIntegrationError &error) {
        // The generic code and not 7: without a reply, the caller's error gives way to one that
        // names the host.
        EXPECT_EQ(error.code(), ZTIntegrationGenericErrorCode);
        EXPECT_EQ(error.localizedFailureReason(),
            QStringLiteral("The server 127.0.0.1 could not be reached. Check the address and "
                           "your internet connection."));
    }
}

TEST_F(ZTServiceReplyMessage, TheServicesWordsReachTheUserWhateverTheStatus)
{
    const auto xmlError = ZTServiceReply::xmlMessage({QStringLiteral("errors/error")});
    // Matches a projects document whose status element reads "fail", a refusal that the name of
    // the root alone would not show.
    const auto refused = ZTServiceReply::xmlHas(QStringLiteral("projects/status[.='fail']"));
    struct Case {
        const char *what;
        ZTFakeResponse reply;
        QString outcome;
    };
    const QString notPermitted =
        QStringLiteral("Your account may not do this. Check its permissions, and that the "
                       "feature (module) is enabled for it on the service.");
    // Under a 2xx the root element has to be "projects" and the refusal must not match. An errors
    // document gives its own words, while a user document or a failed status has none to quote and
    // ends in the caller's error. A 403 falls back to the text on permissions only when the
    // service explains nothing.
    const Case cases[] = {
        {"the expected document", ZTFakeResponse::xml("<projects/>"), QStringLiteral("(no error)")},
        {"an error document under 200",
            ZTFakeResponse::xml("<errors><error>API key expired</error></errors>"),
            QStringLiteral("API key expired")},
        {"another document under 200", ZTFakeResponse::xml("<user><id>1</id></user>"),
            QStringLiteral("(7)")},
        {"a refusal inside the usual root",
            ZTFakeResponse::xml("<projects><status>fail</status></projects>"),
            QStringLiteral("(7)")},
        {"403 without a word", ZTFakeResponse::text("", "text/plain", 403), notPermitted},
        {"403 with the service's word",
            ZTFakeResponse::xml("<errors><error>Time tracking is disabled</error></errors>", 403),
            QStringLiteral("Time tracking is disabled")},
    };
    for (const Case &c : cases) {
        server.on(QStringLiteral("GET"), QStringLiteral("/x"), c.reply);
        // Set again for each row, and kept when the call throws nothing.
        QString outcome = QStringLiteral("(no error)");
        try {
            ZTServiceReply::xmlDocument(center, server.url(QStringLiteral("/x")), {}, failure,
                QStringLiteral("projects"), xmlError, refused);
        } catch (const ZTIntegrationError &error) {
            outcome =
                error.localizedFailureReason().value_or(QStringLiteral("(%1)").arg(error.code()));
        }
        EXPECT_EQ(outcome, c.outcome) << c.what;
    }
}

} // namespace ZTServiceReplyMessageTestFile
} // namespace
