/*
 * Provides what the credentials share: reading and writing secrets in the keychain, and
 * remembering why either failed. A subclass calls readSecret() and writeSecret(), and the outcome
 * of the last call stays in the object, where secretReadFailure(), missingSecret() and
 * secretStoreFailure() report it. A read failure also blocks later writes until a read succeeds or
 * the user has filled in every secret field. Each stored value is locked for one access at a time,
 * so no lock is held while the keychain is asked.
 */
#include "ZTAuthentication.h"

#include "core/ZTLocalized.h"

#include "ztcore/ZTKeychainAccess.h"
#include "ztcore/ZTKeychainCallsDeadline.h"
#include "ztcore/ZTLog.h"

#include <algorithm>
#include <chrono>

namespace {

// What a second read of a secret the keychain did not give waits for it.
constexpr std::chrono::seconds kKeychainTimeToReadAgain {2};

} // namespace

ZTAuthentication::ZTAuthentication(
    const QVariantMap &, const QString &account, const QString &accountIdentifier)
    : m_accountInformation(account)
    , m_accountIdentifier(accountIdentifier)
{
}

ZTAuthentication::~ZTAuthentication() = default;

QVariantMap ZTAuthentication::dictionaryRepresentation() const
{
    ZT_FATAL_ERROR(QStringLiteral("Abstract method called: dictionaryRepresentation"));
}

void ZTAuthentication::saveKeychainInformation() { }

std::optional<QString> ZTAuthentication::setupViewNibName() const
{
    return std::nullopt;
}

QStringList ZTAuthentication::boundKeys() const
{
    return {};
}

QVariant ZTAuthentication::valueForKey(const QString &) const
{
    return {};
}

void ZTAuthentication::setValueForKey(const QString &, const QVariant &) { }

// Joins identifier and account information, so "A1" and "host" give "A1/host". A change through
// setAccountInformation() therefore moves later reads and writes to another keychain item.
QString ZTAuthentication::keychainAccount() const
{
    return m_accountIdentifier + QLatin1Char('/') + accountInformation();
}

std::optional<QString> ZTAuthentication::readSecret(const QString &username) const
{
    // All three results are overwritten at each read, so a successful one clears an earlier
    // failure. With several secrets the last read decides.
    const ZTKeychainRead read = ZTKeychainAccess::sharedAccess().read(username, keychainAccount());
    setLockedValue(m_readFailure, read.failure);
    setLockedValue(m_keyringUnasked, read.keyringUnasked);
    setLockedValue(m_noSessionBus, read.noSessionBus);
    return read.password;
}

void ZTAuthentication::writeSecret(const QString &secret, const QString &username)
{
    // Nothing to keep: a stored one stays, and a file standing in for the
    // keyring takes no empty copy to shadow the keyring's with.
    if (lacksSecret())
        return;
    if (const auto unknown = secretReadFailure()) {
        // The fields left empty stand for a stored secret that could not be
        // read: written now, they would replace it.
        const QStringList values = secretFieldValues();
        // One filled field is enough to count as typed. With none typed, no input of the user is
        // waiting to be stored, and an earlier store failure is cleared.
        const bool typed = std::any_of(
            values.cbegin(), values.cend(), [](const QString &value) { return !value.isEmpty(); });
        if (typed)
            ZT_LOG_WARNING(QStringLiteral("A secret of an account is not stored: the one it "
                                          "would replace could not be read"));
        setLockedValue(m_storeFailure, typed ? unknown : std::nullopt);
        return;
    }
    const std::optional<ZTKeychainFailure> failure =
        ZTKeychainAccess::sharedAccess().store(secret, username, keychainAccount());
    if (failure)
        ZT_LOG_WARNING(QStringLiteral("Could not store a secret of an account in the keychain"));
    setLockedValue(m_storeFailure, failure);
}

QStringList ZTAuthentication::secretFieldValues() const
{
    QStringList values;
    for (const QString &key : boundKeys()) {
        if (key != QLatin1String("username"))
            values.append(valueForKey(key).toString());
    }
    return values;
}

std::optional<ZTKeychainFailure> ZTAuthentication::secretReadFailure() const
{
    if (!lockedValue(m_readFailure))
        return std::nullopt;
    // Every secret filled in by the user: what the keychain holds is replaced.
    const QStringList values = secretFieldValues();
    // A credential without secret fields must keep its failure: none_of is true for an empty list
    // and would clear it.
    if (!values.isEmpty() && std::none_of(values.cbegin(), values.cend(), [](const QString &value) {
            return value.isEmpty();
        })) {
        setLockedValue(m_readFailure, std::optional<ZTKeychainFailure>());
        return std::nullopt;
    }
    return lockedValue(m_readFailure);
}

// Built from what the last read noted, and given only when lacksSecret() says a needed value is
// empty. The first member is false and the reason is text for the log; callers tell the cases
// apart by the flags set below.
std::optional<ZTKeychainFailure> ZTAuthentication::missingSecret() const
{
    if (!lacksSecret())
        return std::nullopt;
    ZTKeychainFailure failure {false,
        lockedValue(m_keyringUnasked)
            ? QStringLiteral("no keyring answers, and the file holds no secret for it")
            : QStringLiteral("no secret is stored for it")};
    failure.missing = true;
    failure.absent = lockedValue(m_keyringUnasked);
    failure.noSessionBus = lockedValue(m_noSessionBus);
    return failure;
}

std::optional<ZTKeychainFailure> ZTAuthentication::readSecretAgainIfUnread()
{
    // With the secret at hand the keychain is not asked at all, so this is cheap to call before
    // each request.
    if (!secretReadFailure() && !lacksSecret())
        return std::nullopt;
    // A keyring that did not answer before may hang still: it holds neither a
    // synchronization nor a save for long, and is asked again at the next.
    const ZTKeychainCallsDeadline keychainTime(
        std::chrono::steady_clock::now() + kKeychainTimeToReadAgain);
    // Fills empty fields only and renews the read failure, so both questions are put again
    // afterwards. An unreadable secret takes precedence over a missing one.
    readKeychainInformation();
    if (const auto unread = secretReadFailure())
        return unread;
    return missingSecret();
}

std::optional<ZTKeychainFailure> ZTAuthentication::secretStoreFailure() const
{
    return lockedValue(m_storeFailure);
}

// The tests run from the most specific to the least, since a failure can carry several flags. One
// that is both missing and absent must meet the combined text before the plain "missing" one,
// which would wrongly ask the user to enter a password.
QString ZTAuthentication::keyringProblem(const ZTKeychainFailure &failure)
{
    if (failure.absent && failure.noSessionBus)
        return failure.missing
            ? ZTLocalized(QStringLiteral("Vek was started without a session bus, so no keyring "
                                         "answers, and the file Vek keeps without one holds no "
                                         "password for it. Start Vek again once a keyring runs, "
                                         "or enter it with Edit Account."))
            : ZTLocalized(QStringLiteral("Vek was started without a session bus, so no keyring "
                                         "answers, and the password is kept in one. Start Vek "
                                         "again once a keyring runs."));
    if (failure.missing && failure.absent)
        return ZTLocalized(QStringLiteral("No keyring answers, and the file Vek keeps without one "
                                          "holds no password for it. Vek asks again at the next "
                                          "synchronization."));
    if (failure.missing)
        return ZTLocalized(QStringLiteral("No password or token is stored for it. Enter it with "
                                          "Edit Account in the account's menu."));
    if (failure.locked)
        return ZTLocalized(QStringLiteral("The keyring is locked. Unlock it and try again."));
    if (failure.absent)
        return ZTLocalized(QStringLiteral("No keyring answers, and the password is kept in it. "
                                          "Vek asks it again at the next synchronization."));
    if (failure.lost)
        return ZTLocalized(QStringLiteral("It was lost with a damaged keychain file. Enter the "
                                          "password or token again with Edit Account in the "
                                          "account's menu."));
    return ZTLocalized(QStringLiteral("The keyring did not answer (%@). Try again once it does."),
        {failure.reason});
}
