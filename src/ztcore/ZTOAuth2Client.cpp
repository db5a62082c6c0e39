/*
 * Runs the authorization-code flow for the registered clients and keeps their account lists.
 * startAccountAuthorization() files the handler under a new state and opens the browser;
 * handleRedirectURL() finds the client that holds the returned state, and finishAuthorization()
 * trades the code on a worker before completeWithAccount() publishes the account on the main
 * thread. A handler leaves the pending table when it is taken, so one authorization is settled
 * once. The registry, the stored identifier lists and each client's own members have separate
 * mutexes, and handlers and the browser opener run with none of them held.
 */
#include "ZTOAuth2Client.h"

#include "ZTBlocks.h"
#include "ZTDictionary.h"
#include "ZTKeychainAccess.h"
#include "ZTLog.h"
#include "ZTOAuth2ClientAccount.h"
#include "ZTOAuth2TokenEndpoint.h"
#include "ZTUserDefaults.h"

#include <QMap>
#include <QRandomGenerator>
#include <QUuid>

using Kind = ZTOAuth2ClientError::Kind;

namespace {

struct Registry {
    std::mutex mutex;
    QMap<QString, std::shared_ptr<ZTOAuth2Client>> clients;
    ZTOAuth2Client::BrowserOpener opener;
};

Registry &registry()
{
    static Registry instance;
    return instance;
}

// Gives a copy of the list, so handleRedirectURL() can walk it without the registry lock; the
// shared pointers keep the clients alive meanwhile.
QList<std::shared_ptr<ZTOAuth2Client>> registeredClients()
{
    std::lock_guard guard(registry().mutex);
    return registry().clients.values();
}

// Guards the read, change and write of the stored account lists of all clients.
std::mutex &accountListMutex()
{
    static std::mutex mutex;
    return mutex;
}

QStringList storedAccountIdentifiers(const QString &clientName)
{
    const QVariantMap lists =
        ZTUserDefaults::standard().value(ZTOAuth2Client::accountsDefaultsKey).toMap();
    QStringList identifiers;
    for (const QVariant &identifier : lists.value(clientName).toList()) {
        // Entries that are not strings, or are empty, are skipped: a stored list of "A", "" and 7
        // yields just "A". A client with no list yields an empty one.
        if (identifier.typeId() == QMetaType::QString && !identifier.toString().isEmpty())
            identifiers.append(identifier.toString());
    }
    return identifiers;
}

// The stored identifiers of a client's accounts, changed in place.
void changeAccountIdentifiers(
    const QString &clientName, const std::function<void(QVariantList &)> &change)
{
    // All clients' lists sit in one map under one key, and the whole map is written back. Without
    // the lock, two clients changing their lists at once could each start from the old map, and
    // the later write would drop the earlier change.
    std::lock_guard guard(accountListMutex());
    ZTUserDefaults &defaults = ZTUserDefaults::standard();
    QVariantMap lists = defaults.value(ZTOAuth2Client::accountsDefaultsKey).toMap();
    QVariantList identifiers = lists.value(clientName).toList();
    change(identifiers);
    lists.insert(clientName, identifiers);
    defaults.setValue(ZTOAuth2Client::accountsDefaultsKey, lists);
    // An account that the user just authorized must survive a crash.
    defaults.synchronize();
}

void storeAccountIdentifier(const QString &clientName, const QString &identifier)
{
    changeAccountIdentifiers(
        clientName, [&](QVariantList &identifiers) { identifiers.append(identifier); });
}

void forgetAccountIdentifier(const QString &clientName, const QString &identifier)
{
    changeAccountIdentifiers(
        clientName, [&](QVariantList &identifiers) { identifiers.removeAll(identifier); });
}

// 256 random bits, URL-safe.
QString newState()
{
    // The bytes may start uninitialized because generate() overwrites all 32. Without padding they
    // encode to 43 characters, none of which needs escaping in a query.
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(bytes.begin(), bytes.end());
    return QString::fromLatin1(
        bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// The fields of a redirect's query, decoded as a form ("+" is a blank); the first of a
// repeated name counts.
QHash<QString, QString> queryFields(const QUrl &url)
{
    QHash<QString, QString> fields;
    // Split while still encoded: an escaped "&" or "=" inside a value must not act as a separator.
    const QString query = url.query(QUrl::FullyEncoded);
    for (const QString &item : query.split(u'&', Qt::SkipEmptyParts)) {
        const qsizetype equals = item.indexOf(u'=');
        // Plus signs become blanks before the percent decoding, so an escaped plus survives:
        // "a%2Bb+c" gives "a+b c".
        auto decoded = [](QString text) {
            return QUrl::fromPercentEncoding(text.replace(u'+', u' ').toUtf8());
        };
        // Only the first "=" separates: "state=a=b" gives the name "state" and the value "a=b". An
        // item without "=" is still recorded, with a null value, so contains() finds a bare
        // "error".
        const QString name = decoded(equals < 0 ? item : item.left(equals));
        if (!fields.contains(name))
            fields.insert(name, equals < 0 ? QString() : decoded(item.mid(equals + 1)));
    }
    return fields;
}

void complete(
    const ZTOAuth2Client::CompletionHandler &handler, ZTOAuth2Client::AuthorizationResult result)
{
    // A result that did not succeed must carry an error, as it is dereferenced here. The callers
    // build theirs from a ZTOAuth2ClientError.
    if (!result.succeeded())
        ZT_LOG_WARNING(QStringLiteral("Authorization failed: ") + result.error()->description());
    if (!handler)
        return;
    // Posted even when the caller is on the main thread already, so a handler does not run inside
    // startAccountAuthorization() or handleRedirectURL().
    ZTPerformBlockOnMainThreadAsync([handler, result = std::move(result)] { handler(result); });
}

} // namespace

ZTOAuth2Client::AuthorizationResult::AuthorizationResult(std::shared_ptr<Account> account)
    : m_account(std::move(account))
{
}

ZTOAuth2Client::AuthorizationResult::AuthorizationResult(ZTOAuth2ClientError error)
    : m_error(std::move(error))
{
}

std::shared_ptr<ZTOAuth2Client> ZTOAuth2Client::client(const QString &name)
{
    std::lock_guard guard(registry().mutex);
    return registry().clients.value(name);
}

std::shared_ptr<ZTOAuth2Client> ZTOAuth2Client::registerClientWithConfiguration(
    const ZTOAuth2Configuration &configuration)
{
    std::lock_guard guard(registry().mutex);
    // The subscript adds a null entry for a new name, and the reference lets it be filled in
    // place. The lock hides the null from other threads, but it is also held while the constructor
    // runs, so the constructor must not call back into client() or the other registry functions.
    std::shared_ptr<ZTOAuth2Client> &client = registry().clients[configuration.name()];
    if (!client)
        client = std::make_shared<ZTOAuth2Client>(configuration);
    return client;
}

ZTOAuth2Client::ZTOAuth2Client(ZTOAuth2Configuration configuration)
    : m_configuration(std::move(configuration))
{
    for (const QString &identifier : storedAccountIdentifiers(m_configuration.name()))
        m_accounts.append(std::make_shared<Account>(m_configuration, identifier));
}

ZTOAuth2Client::~ZTOAuth2Client() = default;

QList<std::shared_ptr<ZTOAuth2Client::Account>> ZTOAuth2Client::accounts() const
{
    std::lock_guard guard(m_mutex);
    return m_accounts;
}

std::shared_ptr<ZTOAuth2Client::Account> ZTOAuth2Client::account(const QString &identifier) const
{
    std::lock_guard guard(m_mutex);
    for (const auto &account : m_accounts) {
        if (account->identifier() == identifier)
            return account;
    }
    return nullptr;
}

void ZTOAuth2Client::setBrowserOpener(BrowserOpener opener)
{
    std::lock_guard guard(registry().mutex);
    registry().opener = std::move(opener);
}

QUrl ZTOAuth2Client::authorizationURL(const QString &state) const
{
    const QString query = ZTDictionary::urlQueryString({
        {QStringLiteral("response_type"), QStringLiteral("code")},
        {QStringLiteral("client_id"), m_configuration.clientID()},
        {QStringLiteral("redirect_uri"), m_configuration.redirectURI()},
        {QStringLiteral("state"), state},
    });
    const QUrl &base = m_configuration.authorizationBaseURL();
    // Fields the service put in its address stay in front.
    const QString existing = base.query(QUrl::FullyEncoded);
    QUrl url = base;
    // An existing query "a=1" becomes "a=1&" followed by the new fields; with none, no stray "&"
    // is put in front. The text is encoded already, so strict mode takes it as it stands.
    url.setQuery(existing.isEmpty() ? query : existing + u'&' + query, QUrl::StrictMode);
    return url;
}

void ZTOAuth2Client::startAccountAuthorization(CompletionHandler completionHandler)
{
    const QString state = newState();
    {
        // Filed before the browser opens, so that a reply arriving while the opener is still
        // running finds its handler.
        std::lock_guard guard(m_mutex);
        m_pendingAuthorizations.insert(state, completionHandler);
    }
    BrowserOpener opener;
    {
        // The opener is copied out and called after the lock is released, since it may run for a
        // while or lead back into code that takes the registry mutex.
        std::lock_guard guard(registry().mutex);
        opener = registry().opener;
    }
    ZT_LOG(QStringLiteral("Authorizing a new account of %1").arg(m_configuration.name()));
    const QUrl url = authorizationURL(state);
    if (opener && opener(url))
        return;
    // If a reply took the handler in the meantime, nothing is left to take here and the handler is
    // not called a second time.
    if (auto handler = takePendingAuthorization(state))
        complete(*handler, AuthorizationResult(ZTOAuth2ClientError(Kind::browserUnavailable)));
}

bool ZTOAuth2Client::handleRedirectURL(const QUrl &url)
{
    QList<std::shared_ptr<ZTOAuth2Client>> clients;
    // Several clients may share a redirection scheme, so all that match are collected and the
    // state decides between them.
    for (const auto &client : registeredClients()) {
        if (client->m_configuration.redirectionScheme().compare(url.scheme(), Qt::CaseInsensitive)
            == 0)
            clients.append(client);
    }
    if (clients.isEmpty() || url.host().compare(u"oauth", Qt::CaseInsensitive) != 0)
        return false;

    const QHash<QString, QString> fields = queryFields(url);
    const QString state = fields.value(QStringLiteral("state"));
    if (!state.isEmpty()) {
        for (const auto &client : clients) {
            // Taking the handler also removes it, so the same redirect delivered twice ends in the
            // refusal below the second time.
            if (auto handler = client->takePendingAuthorization(state)) {
                client->finishAuthorization(*handler, fields);
                return true;
            }
        }
    }
    // Not the reply to an authorization of ours: a stale one, or one any web page can
    // make. The pending authorizations wait on for their own replies.
    const QString reason = state.isEmpty() ? QStringLiteral("The reply carries no state.")
                                           : QStringLiteral("The reply carries another state.");
    ZT_LOG_WARNING(
        QStringLiteral("Refused an authorization reply for %1: ").arg(url.scheme()) + reason);
    // Still true for a refused reply: the URL was addressed to one of the clients, and the caller
    // should not treat it as something else.
    return true;
}

void ZTOAuth2Client::finishAuthorization(
    CompletionHandler handler, const QHash<QString, QString> &fields)
{
    // Checked before the code, so a reply that carries both counts as denied. The fields
    // error=access_denied and error_description=No give the reason "access_denied: No".
    if (fields.contains(QStringLiteral("error"))) {
        QString reason = fields.value(QStringLiteral("error"));
        if (const QString detail = fields.value(QStringLiteral("error_description"));
            !detail.isEmpty())
            reason += QStringLiteral(": ") + detail;
        complete(
            handler, AuthorizationResult(ZTOAuth2ClientError(Kind::authorizationDenied, reason)));
        return;
    }
    const QString code = fields.value(QStringLiteral("code"));
    // A missing field also reads as empty, so "code=" and no code at all end the same way.
    if (code.isEmpty()) {
        complete(handler, AuthorizationResult(ZTOAuth2ClientError(Kind::missingCode)));
        return;
    }
    // The token request and the keychain may take a while: never on the UI thread.
    ZTPerformBlockAsync([self = shared_from_this(), handler = std::move(handler), code] {
        // The captured self keeps the client alive through the exchange and the main-thread step.
        // It comes from shared_from_this(), which throws unless a shared pointer owns the client.
        auto result = ZTOAuth2TokenEndpoint(self->m_configuration).exchangeCode(code);
        if (!result.tokens) {
            complete(handler, AuthorizationResult(*result.error));
            return;
        }
        // The identifier is made here, not taken from the service, so authorizing the same user
        // twice gives two separate accounts.
        auto account = std::make_shared<Account>(self->m_configuration,
            QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(),
            std::move(*result.tokens));
        // An account whose tokens are lost would look authorized and fail every request.
        if (const auto failure = account->saveTokens()) {
            // Nothing has been added to the account lists yet, so a failure here has no list entry
            // to undo.
            complete(handler,
                AuthorizationResult(ZTOAuth2ClientError(Kind::keychainFailure, failure->reason)));
            return;
        }
        ZTPerformBlockOnMainThreadAsync(
            [self, handler, account] { self->completeWithAccount(handler, account); });
    });
}

void ZTOAuth2Client::completeWithAccount(
    const CompletionHandler &handler, std::shared_ptr<Account> account)
{
    {
        // The lock covers the append alone. The handler below runs after it is released and can
        // call accounts(), which takes the same mutex and will include the new account.
        std::lock_guard guard(m_mutex);
        m_accounts.append(account);
    }
    storeAccountIdentifier(m_configuration.name(), account->identifier());
    ZT_LOG(QStringLiteral("Authorized account %1 of %2")
               .arg(account->identifier(), m_configuration.name()));
    if (handler)
        handler(AuthorizationResult(std::move(account)));
}

void ZTOAuth2Client::removeAccount(const std::shared_ptr<Account> &account)
{
    if (!account)
        return;
    {
        std::lock_guard guard(m_mutex);
        // Compares pointers, not identifiers: another Account object with the same identifier
        // stays in the list. The stored identifier and the keychain entry are removed by
        // identifier even if the object was not listed.
        m_accounts.removeAll(account);
    }
    // The identifier goes before the tokens: a stop between the two leaves an unlisted keychain
    // entry, not a listed account without tokens.
    forgetAccountIdentifier(m_configuration.name(), account->identifier());
    ZTKeychainAccess::sharedAccess().removePassword(account->identifier(), m_configuration.name());
    ZT_LOG(QStringLiteral("Removed account %1 of %2")
               .arg(account->identifier(), m_configuration.name()));
}

std::optional<ZTOAuth2Client::CompletionHandler> ZTOAuth2Client::takePendingAuthorization(
    const QString &state)
{
    // Lookup and removal share one lock, so of two callers with the same state only one gets the
    // handler. It is copied out first because erase() destroys the entry.
    std::lock_guard guard(m_mutex);
    const auto found = m_pendingAuthorizations.constFind(state);
    if (found == m_pendingAuthorizations.constEnd())
        return std::nullopt;
    CompletionHandler handler = *found;
    m_pendingAuthorizations.erase(found);
    return handler;
}
