/*
 * Keeps a token and a password together in one keychain item filed under the user name. Saving
 * escapes both parts and joins them with a bar; loading splits the item again, in the constructor
 * and in readKeychainInformation(). Without a user name there is no item to look up, so neither
 * loading nor saving does anything.
 */
#include "ZTUsernamePasswordAPITokenAuthentication.h"

namespace {

QString escaped(QString text)
{
    // Backslashes must be doubled before bars are escaped. For a|b this gives a\|b; the other way
    // round the added backslash would be doubled too, and a\\|b would split into two pieces.
    return text.replace(QLatin1Char('\\'), QLatin1String("\\\\"))
        .replace(QLatin1Char('|'), QLatin1String("\\|"));
}

// Splits at bars that are not escaped, unescaping each piece.
QStringList unescapedPieces(const QString &stored)
{
    QStringList pieces {QString()};
    for (qsizetype i = 0; i < stored.size(); ++i) {
        const QChar c = stored.at(i);
        // A backslash takes the next character literally, so \| adds a bar without starting a
        // piece. A lone backslash at the very end is kept as text.
        if (c == QLatin1Char('\\') && i + 1 < stored.size()) {
            pieces.last() += stored.at(++i);
        } else if (c == QLatin1Char('|')) {
            pieces.append(QString());
        } else {
            pieces.last() += c;
        }
    }
    return pieces;
}

} // namespace

ZTUsernamePasswordAPITokenAuthentication::ZTUsernamePasswordAPITokenAuthentication(
    const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier)
    : ZTUsernamePasswordAuthentication(dictionary, account, accountIdentifier)
{
    if (username().isEmpty())
        return;
    // The base constructor has already loaded the whole item as the password. For t|p the password
    // is "t|p" until it is replaced by "p" here.
    if (const auto stored = readSecret(username())) {
        const auto [token, password] = splitSecret(*stored);
        m_APIToken = token;
        setPassword(password);
    }
}

void ZTUsernamePasswordAPITokenAuthentication::readKeychainInformation()
{
    if (username().isEmpty())
        return;
    if (const auto stored = readSecret(username())) {
        const auto [token, password] = splitSecret(*stored);
        // Unlike the constructor, a later read goes through the setters for empty values only, so
        // that what the user has entered is not replaced.
        setLockedValueIfEmpty(m_APIToken, token);
        setPasswordIfEmpty(password);
    }
}

QString ZTUsernamePasswordAPITokenAuthentication::combinedSecret(
    const QString &token, const QString &password)
{
    return escaped(token) + QLatin1Char('|') + escaped(password);
}

std::pair<QString, QString> ZTUsernamePasswordAPITokenAuthentication::splitSecret(
    const QString &stored)
{
    const QStringList pieces = unescapedPieces(stored);
    // The text is returned as stored, not unescaped, since an item without a separating bar was
    // not written by combinedSecret().
    if (pieces.size() < 2)
        return {stored, stored};
    return {pieces.first(), pieces.last()};
}

void ZTUsernamePasswordAPITokenAuthentication::saveKeychainInformation()
{
    if (username().isEmpty())
        return;
    // Both parts are written even if one is empty: a token t without a password is stored as "t|",
    // which splits back into "t" and "".
    writeSecret(combinedSecret(APIToken(), password()), username());
}

std::optional<QString> ZTUsernamePasswordAPITokenAuthentication::setupViewNibName() const
{
    return QStringLiteral("UserPasswordAPITokenAuthentication");
}

QStringList ZTUsernamePasswordAPITokenAuthentication::boundKeys() const
{
    return ZTUsernamePasswordAuthentication::boundKeys() << QStringLiteral("APIToken");
}

QVariant ZTUsernamePasswordAPITokenAuthentication::valueForKey(const QString &key) const
{
    if (key == QLatin1String("APIToken"))
        return APIToken();
    return ZTUsernamePasswordAuthentication::valueForKey(key);
}

void ZTUsernamePasswordAPITokenAuthentication::setValueForKey(
    const QString &key, const QVariant &value)
{
    if (key == QLatin1String("APIToken"))
        setAPIToken(value.toString());
    else
        ZTUsernamePasswordAuthentication::setValueForKey(key, value);
}

// Either one signs in.
bool ZTUsernamePasswordAPITokenAuthentication::lacksSecret() const
{
    return APIToken().isEmpty() && password().isEmpty();
}
