/*
 * Turns an authorization code or a refresh token into tokens with one blocking form POST.
 * exchangeCode() and refresh() only choose the fields of their grant; request() adds the
 * credentials, sends the form and sorts the outcome. A 2xx reply is read by
 * ZTOAuth2Tokens::fromTokenReply(), and other outcomes become a tokenRequestFailed error, so a
 * Result holds either tokens or an error, not both. Between calls the object keeps nothing but its
 * configuration.
 */
#include "ZTOAuth2TokenEndpoint.h"

#include "ZTClock.h"
#include "ZTDictionary.h"
#include "ZTDownloadCenter.h"
#include "ZTLog.h"
#include "ZTString.h"

namespace {

// What the endpoint said in its error reply ("invalid_grant: Code expired"), or its status.
QString failureReason(const ZTDownloadCenter &center)
{
    // Without a response there is neither a status nor a body to read, so the transport's error is
    // the only reason left.
    if (!center.lastResponse()) {
        return center.lastError() ? center.lastError()->description() : QStringLiteral("no reply");
    }
    const auto reply = ZTDownloadCenter::parseJSON(center.lastResponse()->body());
    const QVariant error = reply
        ? ZTDictionary::valueForKeyPath(*reply, QStringLiteral("[error]")).value_or(QVariant())
        : QVariant();
    // The *reply below relies on stringValue() giving nothing for the null QVariant that stands in
    // when the body did not parse.
    if (const auto code = ZTDictionary::stringValue(error)) {
        const auto detail =
            ZTDictionary::stringForKeyPath(*reply, QStringLiteral("[error_description]"));
        // A missing or empty description leaves the bare code, without a dangling ": ".
        return detail && !detail->isEmpty() ? *code + QStringLiteral(": ") + *detail : *code;
    }
    return QStringLiteral("HTTP status %1").arg(center.lastHTTPStatusCode());
}

} // namespace

ZTOAuth2TokenEndpoint::ZTOAuth2TokenEndpoint(ZTOAuth2Configuration configuration)
    : m_configuration(std::move(configuration))
{
}

ZTOAuth2TokenEndpoint::Result ZTOAuth2TokenEndpoint::exchangeCode(const QString &code) const
{
    return request({
        {QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
        {QStringLiteral("code"), code},
        {QStringLiteral("redirect_uri"), m_configuration.redirectURI()},
    });
}

ZTOAuth2TokenEndpoint::Result ZTOAuth2TokenEndpoint::refresh(const QString &refreshToken) const
{
    Result result = request({
        {QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
        {QStringLiteral("refresh_token"), refreshToken},
    });
    // Without this the caller would replace its stored tokens by a set that cannot be renewed
    // again. A failed request has no tokens to complete, hence the first test.
    if (result.tokens && result.tokens->refreshToken.isEmpty())
        result.tokens->refreshToken = refreshToken;
    return result;
}

ZTOAuth2TokenEndpoint::Result ZTOAuth2TokenEndpoint::request(QVariantMap form) const
{
    const bool basic = m_configuration.clientAuthentication()
        == ZTOAuth2Configuration::ClientAuthentication::httpBasic;
    if (!basic) {
        form.insert(QStringLiteral("client_id"), m_configuration.clientID());
        form.insert(QStringLiteral("client_secret"), m_configuration.secret());
    }
    // The callback below reads this by reference, so the form must be complete before the download
    // starts.
    const QByteArray body = ZTDictionary::urlQueryString(form).toUtf8();

    // A center of its own: the token request may run inside a request of the account's
    // center, whose last reply must stay that request's.
    ZTDownloadCenter center;
    const auto reply = center.downloadJSONDictionary(
        m_configuration.tokenEndpointURL(), [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            // The id and the secret are form-escaped first, so a ":" in either stays theirs.
            if (basic) {
                request.setUsername(
                    ZTString::encodingIllegalURLCharacters(m_configuration.clientID()),
                    ZTString::encodingIllegalURLCharacters(m_configuration.secret()));
            }
            request.addWWWFormContentToHeader();
            request.addJSONAcceptToHeader();
            // Token requests carry no cookies of earlier visits.
            request.setHeader(QStringLiteral("Cookie"), QString());
            request.setHTTPBody(body);
        });
    const int status = center.lastHTTPStatusCode();
    // An error reply can be a JSON dictionary too, so a parsed reply alone is no success; the
    // status has to agree. A 200 whose body is no JSON falls through to the end and reports "HTTP
    // status 200".
    if (reply && status >= 200 && status < 300) {
        // The clock is read after the reply has come in, because an announced lifetime is counted
        // from this moment.
        if (auto tokens = ZTOAuth2Tokens::fromTokenReply(*reply, ZTClock::now()))
            return {std::move(tokens), std::nullopt};
        return {std::nullopt,
            ZTOAuth2ClientError(ZTOAuth2ClientError::Kind::tokenRequestFailed,
                QStringLiteral("The reply holds no bearer access token."))};
    }
    return {std::nullopt,
        ZTOAuth2ClientError(ZTOAuth2ClientError::Kind::tokenRequestFailed, failureReason(center))};
}
