/*
 * Checks how token replies become bearer tokens, when those tokens count as expired, and whether
 * they survive a round trip through their keychain text. A fixed UTC receipt time takes the place
 * of the clock, so expected expiry times are exact. Reply cases start as raw JSON and pass through
 * ZTDownloadCenter::parseJSON first, so they depend on that parser as well.
 */
#include "ztcore/ZTOAuth2Tokens.h"

#include "ztcore/ZTDownloadCenter.h"

#include <gtest/gtest.h>

namespace {
namespace ZTOAuth2TokensTestFile {

namespace {

const QDateTime receivedAt(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);

// Text that does not parse becomes an empty map, so it reaches fromTokenReply as a reply without
// an access token.
std::optional<ZTOAuth2Tokens> fromReply(const QByteArray &json)
{
    return ZTOAuth2Tokens::fromTokenReply(
        ZTDownloadCenter::parseJSON(json).value_or(QVariant()).toMap(), receivedAt);
}

} // namespace

TEST(ZTOAuth2Tokens, TokenRepliesGiveBearerTokensAndTheirLifetime)
{
    struct Case {
        const char *reply;
        bool accepted;
        // Empty when the reply carries none. For rejected replies neither this nor lifetime is
        // read.
        const char *refreshToken;
        // Seconds from receipt to expiry; -1 for none.
        qint64 lifetime;
    };
    // A zero, negative or non-numeric expires_in leaves the token without an expiry but does not
    // reject the reply, while numeric text such as "7200" counts. A missing token_type is
    // accepted; a type other than bearer, or a missing, null or empty access_token, is not.
    const Case cases[] = {
        {R"({"access_token":"a","token_type":"bearer","expires_in":3600,"refresh_token":"r"})",
            true, "r", 3600},
        {R"({"access_token":"a","token_type":"Bearer","expires_in":"7200"})", true, "", 7200},
        {R"({"access_token":"a"})", true, "", -1},
        {R"({"access_token":"a","expires_in":0})", true, "", -1},
        {R"({"access_token":"a","expires_in":-5})", true, "", -1},
        {R"({"access_token":"a","expires_in":{"s":1}})", true, "", -1},
        {R"({"access_token":"a","token_type":"mac"})", false, "", -1},
        {R"({"access_token":"","token_type":"bearer"})", false, "", -1},
        {R"({"access_token":null})", false, "", -1},
        {R"({"token_type":"bearer","refresh_token":"r"})", false, "", -1},
        {R"({"error":"invalid_grant"})", false, "", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reply);
        const auto tokens = fromReply(c.reply);
        ASSERT_EQ(tokens.has_value(), c.accepted);
        if (!tokens)
            continue;
        EXPECT_EQ(tokens->accessToken, u"a");
        EXPECT_EQ(tokens->refreshToken, QString::fromLatin1(c.refreshToken));
        EXPECT_EQ(tokens->expirationDate.has_value(), c.lifetime >= 0);
        if (tokens->expirationDate) {
            EXPECT_EQ(receivedAt.secsTo(*tokens->expirationDate), c.lifetime);
        }
    }
}

TEST(ZTOAuth2Tokens, ExpireShortlyBeforeTheirEnd)
{
    ZTOAuth2Tokens tokens;
    tokens.accessToken = QStringLiteral("a");
    // Without an expiration date the token does not expire, even ten years on.
    EXPECT_FALSE(tokens.isExpired(receivedAt.addYears(10)));
    tokens.expirationDate = receivedAt.addSecs(3600);
    EXPECT_FALSE(tokens.isExpired(receivedAt));
    // The margin is inclusive: with the end at 3600 s and a margin of m, the token is good at 3600
    // - m - 1 and expired from 3600 - m on.
    EXPECT_FALSE(
        tokens.isExpired(receivedAt.addSecs(3600 - ZTOAuth2Tokens::expirationMarginSeconds - 1)));
    EXPECT_TRUE(
        tokens.isExpired(receivedAt.addSecs(3600 - ZTOAuth2Tokens::expirationMarginSeconds)));
    EXPECT_TRUE(tokens.isExpired(receivedAt.addSecs(7200)));
}

TEST(ZTOAuth2Tokens, KeychainTextKeepsEveryField)
{
    ZTOAuth2Tokens full;
    // The quote, slash and non-ASCII letter would come back changed if the text were not escaped
    // and decoded properly.
    full.accessToken = QStringLiteral("a\"ccess/é");
    full.refreshToken = QStringLiteral("r");
    full.expirationDate = receivedAt.addSecs(3600);
    // Absent fields must come back absent: no refresh token and no date.
    ZTOAuth2Tokens bare;
    bare.accessToken = QStringLiteral("a");
    for (const ZTOAuth2Tokens &tokens : {full, bare}) {
        const auto read = ZTOAuth2Tokens::fromKeychainText(tokens.keychainText());
        ASSERT_TRUE(read.has_value());
        EXPECT_EQ(read->accessToken, tokens.accessToken);
        EXPECT_EQ(read->refreshToken, tokens.refreshToken);
        EXPECT_EQ(read->expirationDate, tokens.expirationDate);
    }
    for (const char *damaged : {"", "{", "[]", R"({"refresh_token":"r"})", "token"})
        EXPECT_FALSE(ZTOAuth2Tokens::fromKeychainText(QString::fromLatin1(damaged))) << damaged;
}

} // namespace ZTOAuth2TokensTestFile
} // namespace
