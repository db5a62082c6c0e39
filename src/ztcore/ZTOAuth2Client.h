#pragma once

#include "ZTOAuth2ClientError.h"
#include "ZTOAuth2Configuration.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The OAuth2 client of one service configuration, and its authorized accounts.
//
// Authorizing opens the authorization page in the user's browser with a random state;
// the service sends the browser on to "<scheme>://oauth?code=...&state=...", which the
// desktop hands to the program, and the program to handleRedirectURL(). The code is
// traded for tokens on a worker thread; the new account's tokens go to the keychain
// under its identifier, and the list of account identifiers to the user defaults.
//
// Clients are registered once per configuration name and live for the process.
class ZTOAuth2Client : public std::enable_shared_from_this<ZTOAuth2Client> {
public:
    class Account;

    // An authorized account, or why the authorization failed.
    class AuthorizationResult {
    public:
        explicit AuthorizationResult(std::shared_ptr<Account> account);
        explicit AuthorizationResult(ZTOAuth2ClientError error);

        bool succeeded() const { return m_account != nullptr; }
        const std::shared_ptr<Account> &account() const { return m_account; }
        const std::optional<ZTOAuth2ClientError> &error() const { return m_error; }

    private:
        std::shared_ptr<Account> m_account;
        std::optional<ZTOAuth2ClientError> m_error;
    };

    using CompletionHandler = std::function<void(const AuthorizationResult &result)>;
    // Shows the page in the user's browser; false when none could be opened. The
    // application installs QDesktopServices::openUrl at start; tests a scripted browser.
    using BrowserOpener = std::function<bool(const QUrl &url)>;

    // The user-defaults key of the account identifiers, by client name.
    static inline const QString accountsDefaultsKey = QStringLiteral("ZTOAuth2ClientAccounts");

    // The client registered under the name, or null.
    static std::shared_ptr<ZTOAuth2Client> client(const QString &name);
    // Registers a client for the configuration's name and gives it; when one is registered
    // under that name already, that one is given unchanged.
    static std::shared_ptr<ZTOAuth2Client> registerClientWithConfiguration(
        const ZTOAuth2Configuration &configuration);

    // A client that is not registered (registerClientWithConfiguration() is how the program
    // gets one). It knows the accounts stored for its name.
    explicit ZTOAuth2Client(ZTOAuth2Configuration configuration);
    ~ZTOAuth2Client();
    ZTOAuth2Client(const ZTOAuth2Client &) = delete;
    ZTOAuth2Client &operator=(const ZTOAuth2Client &) = delete;

    const ZTOAuth2Configuration &configuration() const { return m_configuration; }

    // The authorized accounts, oldest first. Thread-safe.
    QList<std::shared_ptr<Account>> accounts() const;
    // The first account with the identifier (exact comparison), or null.
    std::shared_ptr<Account> account(const QString &identifier) const;

    // Starts authorizing a new account and returns at once. Call on the main thread; the
    // handler runs there, once, when the authorization ends. Several may be pending.
    void startAccountAuthorization(CompletionHandler completionHandler);
    // Forgets the account and deletes its tokens from the keychain. Thread-safe;
    // the keychain may block, so not on the UI thread.
    void removeAccount(const std::shared_ptr<Account> &account);

    // Takes an authorization reply ("<scheme>://oauth?..."); call on the main thread. A reply
    // with an error fails its authorization; one whose state matches no pending authorization
    // is refused and logged, and touches none. False when no client uses the URL's scheme
    // (the URL is not an authorization reply).
    static bool handleRedirectURL(const QUrl &url);

    static void setBrowserOpener(BrowserOpener opener);

private:
    // Settles the pending authorization of the state with the reply's fields.
    void finishAuthorization(CompletionHandler handler, const QHash<QString, QString> &fields);
    void completeWithAccount(const CompletionHandler &handler, std::shared_ptr<Account> account);
    std::optional<CompletionHandler> takePendingAuthorization(const QString &state);
    QUrl authorizationURL(const QString &state) const;

    const ZTOAuth2Configuration m_configuration;
    mutable std::mutex m_mutex;
    QList<std::shared_ptr<Account>> m_accounts;
    // Handlers of the authorizations that wait for their reply, by state.
    QHash<QString, CompletionHandler> m_pendingAuthorizations;
};
