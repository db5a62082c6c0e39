/*
 * Plays an OAuth2 server with two handlers, one for the authorization page and one for the token
 * endpoint. The page hands out a code, the endpoint trades it for a numbered token pair, and each
 * refresh trades the latest refresh token for the next pair. Handlers, setters and counters share
 * one State behind a mutex, so a test can change the behaviour between requests. A test compares
 * the tokens it sees with the current ones, which follow from a single generation number.
 */
#include "ZTFakeAuthorizationServer.h"

#include "ztcore/ZTDictionary.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <thread>

// The handlers own this jointly with the server object, so it lives as long as either needs it.
struct ZTFakeAuthorizationServer::State {
    explicit State(ZTOAuth2Configuration configuration)
        : configuration(std::move(configuration))
    {
    }

    // Const, so it can be read without the mutex; the members below it need the lock.
    const ZTOAuth2Configuration configuration;
    mutable std::mutex mutex;
    Reply reply = Reply::code;
    std::optional<int> expiresIn = 3600;
    bool refreshFails = false;
    std::chrono::milliseconds tokenDelay {0};
    std::optional<ZTFakeResponse> tokenReply;
    // Number of the latest token pair; 0 means that none was issued yet.
    int generation = 0;
    int codeCount = 0;
    // The one code that can still be exchanged, empty when there is none. A new authorization
    // replaces it.
    QString openCode;
    int codeExchanges = 0;
    int refreshes = 0;

    ZTFakeResponse authorize(const ZTFakeRequest &request);
    ZTFakeResponse token(const ZTFakeRequest &request);
    ZTFakeResponse issueTokens();
    std::optional<ZTFakeResponse> clientRefusal(const ZTFakeRequest &request) const;
};

namespace {

// The error goes into the JSON unescaped, so it must be a plain code without quotes or
// backslashes.
ZTFakeResponse tokenError(const QByteArray &error, int status = 400)
{
    return ZTFakeResponse::json(
        R"({"error":")" + error + R"(","error_description":"Refused by the fake"})", status);
}

// A URL without a port gets the default of the fake server's scheme: 443 for https, otherwise 80.
void routeHost(ZTFakeServer &server, const QUrl &url)
{
    server.route(url.host(), url.port(server.scheme() == ZTFakeServer::Scheme::https ? 443 : 80));
}

} // namespace

ZTFakeResponse ZTFakeAuthorizationServer::State::authorize(const ZTFakeRequest &request)
{
    std::lock_guard guard(mutex);
    // A missing parameter is an empty optional and compares unequal, so it is refused as a wrong
    // one is. The answer is a page and not a redirect, since the redirect URI itself may be what
    // is wrong.
    if (request.queryValue(QStringLiteral("response_type")) != u"code"
        || request.queryValue(QStringLiteral("client_id")) != configuration.clientID()
        || request.queryValue(QStringLiteral("redirect_uri")) != configuration.redirectURI())
        return ZTFakeResponse::text("<html>Unknown client</html>", "text/html", 400);
    const QString state = request.queryValue(QStringLiteral("state")).value_or(QString());
    QVariantMap fields;
    switch (reply) {
    case Reply::code:
        openCode = QStringLiteral("code-") + QString::number(++codeCount);
        fields = {{QStringLiteral("code"), openCode}, {QStringLiteral("state"), state}};
        break;
    case Reply::error:
        fields = {{QStringLiteral("error"), QStringLiteral("access_denied")},
            {QStringLiteral("error_description"), QStringLiteral("The user denied access")},
            {QStringLiteral("state"), state}};
        break;
    // The code is a real one that the token endpoint would accept, so only the client's check of
    // the state can stop the login. The same holds for noState.
    case Reply::wrongState:
        openCode = QStringLiteral("code-") + QString::number(++codeCount);
        fields = {{QStringLiteral("code"), openCode},
            {QStringLiteral("state"), QStringLiteral("forged")}};
        break;
    case Reply::noState:
        openCode = QStringLiteral("code-") + QString::number(++codeCount);
        fields = {{QStringLiteral("code"), openCode}};
        break;
    }
    return ZTFakeResponse::redirect(
        configuration.redirectURI() + u'?' + ZTDictionary::urlQueryString(fields));
}

ZTFakeResponse ZTFakeAuthorizationServer::State::token(const ZTFakeRequest &request)
{
    // The delay is copied under the lock but slept without it, so setters, counters and other
    // requests are not blocked meanwhile. The rest of the state is read after the sleep, so a
    // change made during the wait still counts for this request.
    std::chrono::milliseconds delay;
    {
        std::lock_guard guard(mutex);
        delay = tokenDelay;
    }
    std::this_thread::sleep_for(delay);

    std::lock_guard guard(mutex);
    // A fixed reply comes before every check, so such requests raise neither counter and use up no
    // code.
    if (tokenReply)
        return *tokenReply;
    // Only the start is compared, so a charset parameter after the type is accepted.
    if (!request.header(QStringLiteral("Content-Type"))
             .value_or(QString())
             .startsWith(QLatin1String("application/x-www-form-urlencoded")))
        return tokenError("invalid_request");
    if (const auto refusal = clientRefusal(request))
        return *refusal;
    const auto grantType = request.formValue(QStringLiteral("grant_type"));
    if (grantType == u"authorization_code") {
        // Counted before the code is checked: a refused code counts as an exchange too, a refused
        // client does not.
        ++codeExchanges;
        if (openCode.isEmpty() || request.formValue(QStringLiteral("code")) != openCode
            || request.formValue(QStringLiteral("redirect_uri")) != configuration.redirectURI())
            return tokenError("invalid_grant");
        // A code is good for one exchange.
        openCode.clear();
        return issueTokens();
    }
    if (grantType == u"refresh_token") {
        ++refreshes;
        // Only the latest refresh token works: at generation 2, "refresh-2" is accepted and
        // "refresh-1" refused. The test for 0 keeps "refresh-0" from passing before any token was
        // issued.
        if (refreshFails || generation == 0
            || request.formValue(QStringLiteral("refresh_token"))
                != QStringLiteral("refresh-") + QString::number(generation))
            return tokenError("invalid_grant");
        return issueTokens();
    }
    return tokenError("unsupported_grant_type");
}

// The client proves itself one way only: the one its configuration names. A request that
// also tries the other way is refused, as servers must.
std::optional<ZTFakeResponse> ZTFakeAuthorizationServer::State::clientRefusal(
    const ZTFakeRequest &request) const
{
    // Called with the mutex held, it reads only the request and the const configuration and takes
    // no lock itself.
    const auto basic = request.basicCredentials();
    const bool inForm = request.formValue(QStringLiteral("client_secret")).has_value();
    if (basic && inForm)
        return tokenError("invalid_request");
    if (configuration.clientAuthentication()
        == ZTOAuth2Configuration::ClientAuthentication::httpBasic) {
        // The id and the secret were form-escaped before they went into the field.
        const auto formDecoded = [](const QString &text) {
            // Plus signs become spaces before the percent-escapes are decoded; the other way
            // round, a plus sent as "%2B" would turn into a space. The inner QString is a copy
            // because replace() changes its object.
            return QUrl::fromPercentEncoding(QString(text).replace(u'+', u' ').toUtf8());
        };
        // With HTTP Basic the form may repeat the client id, but then it must be the right one.
        const auto formID = request.formValue(QStringLiteral("client_id"));
        if (!basic || formDecoded(basic->first) != configuration.clientID()
            || formDecoded(basic->second) != configuration.secret()
            || (formID && formID != configuration.clientID()))
            return tokenError("invalid_client", 401)
                .withHeader("WWW-Authenticate", "Basic realm=\"token\"");
        return std::nullopt;
    }
    if (basic || request.formValue(QStringLiteral("client_id")) != configuration.clientID()
        || request.formValue(QStringLiteral("client_secret")) != configuration.secret())
        return tokenError("invalid_client", 401);
    return std::nullopt;
}

// The caller must hold the mutex, which is not recursive. The number goes up first, so the first
// pair is "access-1" and "refresh-1", and the pair before it is no longer current.
ZTFakeResponse ZTFakeAuthorizationServer::State::issueTokens()
{
    ++generation;
    QJsonObject reply;
    reply.insert(QStringLiteral("access_token"),
        QString(QStringLiteral("access-") + QString::number(generation)));
    reply.insert(QStringLiteral("token_type"), QStringLiteral("Bearer"));
    reply.insert(QStringLiteral("refresh_token"),
        QString(QStringLiteral("refresh-") + QString::number(generation)));
    // Without a lifetime the field is left out altogether, as OAuth2 allows.
    if (expiresIn)
        reply.insert(QStringLiteral("expires_in"), *expiresIn);
    return ZTFakeResponse::json(QJsonDocument(reply).toJson(QJsonDocument::Compact));
}

ZTFakeAuthorizationServer::ZTFakeAuthorizationServer(
    ZTFakeServer &server, ZTOAuth2Configuration configuration)
    : m_state(std::make_shared<State>(std::move(configuration)))
{
    const QUrl authorizationURL = m_state->configuration.authorizationBaseURL();
    const QUrl tokenURL = m_state->configuration.tokenEndpointURL();
    routeHost(server, authorizationURL);
    if (tokenURL.host() != authorizationURL.host())
        routeHost(server, tokenURL);
    // The handlers capture the shared pointer and not this object, so they stay valid when the
    // server outlives it.
    server.on(QStringLiteral("GET"), authorizationURL.path(),
        [state = m_state](const ZTFakeRequest &request) { return state->authorize(request); });
    server.on(QStringLiteral("POST"), tokenURL.path(),
        [state = m_state](const ZTFakeRequest &request) { return state->token(request); });
}

void ZTFakeAuthorizationServer::setReply(Reply reply)
{
    std::lock_guard guard(m_state->mutex);
    m_state->reply = reply;
}

void ZTFakeAuthorizationServer::setExpiresIn(std::optional<int> seconds)
{
    std::lock_guard guard(m_state->mutex);
    m_state->expiresIn = seconds;
}

void ZTFakeAuthorizationServer::setRefreshFails(bool fails)
{
    std::lock_guard guard(m_state->mutex);
    m_state->refreshFails = fails;
}

void ZTFakeAuthorizationServer::setTokenReply(std::optional<ZTFakeResponse> reply)
{
    std::lock_guard guard(m_state->mutex);
    m_state->tokenReply = std::move(reply);
}

// Applies to token requests that arrive from now on; one already waiting keeps the delay it read.
void ZTFakeAuthorizationServer::setTokenDelay(std::chrono::milliseconds delay)
{
    std::lock_guard guard(m_state->mutex);
    m_state->tokenDelay = delay;
}

// Built from the generation just as issueTokens() builds it, so the two must change together;
// empty before the first pair.
QString ZTFakeAuthorizationServer::currentAccessToken() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->generation ? QStringLiteral("access-") + QString::number(m_state->generation)
                               : QString();
}

QString ZTFakeAuthorizationServer::currentRefreshToken() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->generation ? QStringLiteral("refresh-") + QString::number(m_state->generation)
                               : QString();
}

int ZTFakeAuthorizationServer::codeExchangeCount() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->codeExchanges;
}

// Includes refused refreshes, but not those stopped earlier by a fixed reply or by the client
// check.
int ZTFakeAuthorizationServer::refreshCount() const
{
    std::lock_guard guard(m_state->mutex);
    return m_state->refreshes;
}

// currentAccessToken() takes the lock, so this must not be called with it held. Without the test
// for empty, a bare "Bearer " would pass before any token was issued.
bool ZTFakeAuthorizationServer::isAuthorized(const ZTFakeRequest &request) const
{
    const QString token = currentAccessToken();
    return !token.isEmpty()
        && request.header(QStringLiteral("Authorization")) == QStringLiteral("Bearer ") + token;
}
