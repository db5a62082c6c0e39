/*
 * Settles which host and scheme an account talks to and builds its request URLs from them. Form
 * input reaches the setters through the string keys, and setAddress() cleans the text before it is
 * stored. Address and SSL switch share one mutex, held only while a value is copied or assigned. A
 * real change of either one drops the session data, so a sign-in never outlives the server it was
 * made for. A service's fixed host overrides the stored address and forces https.
 */
#include "ZTAddressBasedIntegration.h"

#include "core/ZTLocalized.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTString.h"

ZT_REGISTER_ABSTRACT_INTEGRATION(ZTAddressBasedIntegration);

namespace {
const QString kAddressKey = QStringLiteral("address");
const QString kSSLKey = QStringLiteral("isSSLEnabled");
} // namespace

std::optional<ZTSSLSupport> ZTSSLSupportFromRawValue(qint64 rawValue)
{
    // The cast would accept any number, so the range is checked first: -1 and 3 give nothing, 2 is
    // passed on.
    if (rawValue < 0 || rawValue > 2)
        return std::nullopt;
    return ZTSSLSupport(rawValue);
}

ZTAddressBasedIntegration::ZTAddressBasedIntegration() = default;

ZTAddressBasedIntegration::ZTAddressBasedIntegration(const QVariantMap &dictionary)
{
    // An entry without the switch keeps SSL on: credentials never go out in clear
    // text because a key was missing.
    const QVariant useSSL = dictionary.value(ZTIntegrationUseSSLDefaultsKey);
    m_isSSLEnabled = useSSL.isValid() ? ZTDictionary::booleanValue(useSSL) : true;
    // Before the base reads the entry: it asks for the account identifier.
    const QVariant address = dictionary.value(ZTIntegrationAddressDefaultsKey);
    // A value that is not a string leaves the address empty. The text is taken as stored;
    // initWithDictionary() sends the same entry through setAddress(), which cleans it.
    if (address.typeId() == QMetaType::QString)
        m_address = address.toString();
}

QString ZTAddressBasedIntegration::normalizedAddress(const QString &address)
{
    QString text = address.trimmed();
    for (const QLatin1String scheme : {QLatin1String("http://"), QLatin1String("https://")}) {
        if (text.startsWith(scheme, Qt::CaseInsensitive)) {
            text = text.mid(scheme.size());
            break;
        }
    }
    while (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    return text;
}

QString ZTAddressBasedIntegration::address() const
{
    // Answered before the lock is taken, so a service's own hardcodedAddress() never runs under
    // the mutex.
    if (hasHardcodedAddress())
        return hardcodedAddress();
    std::lock_guard guard(m_addressMutex);
    return m_address;
}

void ZTAddressBasedIntegration::setAddress(const QString &address)
{
    const QString normalized = normalizedAddress(address);
    {
        std::lock_guard guard(m_addressMutex);
        if (m_address == normalized)
            return;
        m_address = normalized;
    }
    // Called after the lock has ended: the mutex is not recursive, so code reached from here that
    // asked for address() would deadlock.
    clearSessionData();
}

bool ZTAddressBasedIntegration::isSSLEnabled() const
{
    std::lock_guard guard(m_addressMutex);
    return m_isSSLEnabled;
}

void ZTAddressBasedIntegration::setSSLEnabled(bool enabled)
{
    {
        std::lock_guard guard(m_addressMutex);
        if (m_isSSLEnabled == enabled)
            return;
        m_isSSLEnabled = enabled;
    }
    // A session begun over one scheme is not carried to the other.
    clearSessionData();
}

QString ZTAddressBasedIntegration::addressPlaceholder() const
{
    // The service's own hint wins, then its fixed host, which is shown untranslated; the general
    // hint is for the rest.
    if (const char *placeholder = traits().addressPlaceholder)
        return ZTLocalized(QString::fromUtf8(placeholder));
    if (hasHardcodedAddress())
        return hardcodedAddress();
    return ZTLocalized(QStringLiteral("URL without leading http or trailing /"));
}

QString ZTAddressBasedIntegration::hardcodedAddress() const
{
    // A null pointer in the traits becomes an empty string, which hasHardcodedAddress() reads as
    // no fixed host.
    return QString::fromUtf8(traits().hardcodedAddress);
}

bool ZTAddressBasedIntegration::storesAddress() const
{
    return !hasHardcodedAddress();
}

bool ZTAddressBasedIntegration::hasHardcodedAddress() const
{
    // Asks the virtual method and not the traits, so a service that computes its host needs to
    // override hardcodedAddress() alone.
    return !hardcodedAddress().isEmpty();
}

ZTSSLSupport ZTAddressBasedIntegration::SSLSupport() const
{
    return traits().SSLSupport;
}

QString ZTAddressBasedIntegration::URLScheme() const
{
    if (SSLSupport() == ZTSSLSupport::mandatory || hasHardcodedAddress() || isSSLEnabled())
        return QStringLiteral("https");
    return QStringLiteral("http");
}

QString ZTAddressBasedIntegration::pathSegment(const QString &value)
{
    return ZTString::encodingIllegalURLCharacters(value);
}

std::optional<QUrl> ZTAddressBasedIntegration::connectivityProbeURL() const
{
    const auto url = requestURL(QString());
    // A server the address does not name cannot answer: the probe fails.
    if (!url)
        return QUrl();
    // The host alone: any answer of the server says it is there.
    return url->adjusted(QUrl::RemovePath | QUrl::RemoveUserInfo)
        .resolved(QUrl(QStringLiteral("/")));
}

std::optional<QUrl> ZTAddressBasedIntegration::requestURL(
    const QString &path, const QueryItems &query) const
{
    // The path goes in as it stands; only query names and values are escaped below. Callers escape
    // ids inside the path with pathSegment().
    QString text = URLScheme() + QLatin1String("://") + address() + path;
    QStringList items;
    for (const auto &[name, value] : query) {
        items.append(ZTString::encodingIllegalURLCharacters(name) + QLatin1Char('=')
            + ZTString::encodingIllegalURLCharacters(value));
    }
    // The separator depends on the path: "/tasks" with page 2 gives "/tasks?page=2", "/tasks?a=1"
    // gives "/tasks?a=1&page=2", and a path that already ends in "?" or "&" gets nothing added.
    if (!items.isEmpty()) {
        if (!path.contains(QLatin1Char('?')))
            text += QLatin1Char('?');
        else if (!path.endsWith(QLatin1Char('?')) && !path.endsWith(QLatin1Char('&')))
            text += QLatin1Char('&');
        text += items.join(QLatin1Char('&'));
    }
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty())
        return std::nullopt;
    return url;
}

QString ZTAddressBasedIntegration::accountIdentifier() const
{
    return address();
}

std::optional<QString> ZTAddressBasedIntegration::basicSetupViewNibName() const
{
    return QStringLiteral("AddressBased");
}

QVariantMap ZTAddressBasedIntegration::dictionaryRepresentation() const
{
    // An account without an address keeps the base keys too, so it is rebuilt
    // at the next start with its time.
    QVariantMap dictionary = ZTIntegration::dictionaryRepresentation();
    if (storesAddress())
        dictionary.insert(ZTIntegrationAddressDefaultsKey, address());
    dictionary.insert(ZTIntegrationUseSSLDefaultsKey, isSSLEnabled());
    return dictionary;
}

void ZTAddressBasedIntegration::initNewAccount()
{
    ZTIntegration::initNewAccount();
    applyNamingRule();
}

void ZTAddressBasedIntegration::initWithDictionary(const QVariantMap &dictionary)
{
    ZTIntegration::initWithDictionary(dictionary);
    if (!hasHardcodedAddress()) {
        const QVariant stored = dictionary.value(ZTIntegrationAddressDefaultsKey);
        // A missing or non-text address is stored as empty. If the constructor already holds the
        // same cleaned text, setAddress() returns early.
        setAddress(stored.typeId() == QMetaType::QString ? stored.toString() : QString());
    }
    applyNamingRule();
}

void ZTAddressBasedIntegration::applyNamingRule()
{
    // Runs after the address is known because the name contains it. A name that exists is kept,
    // and a later change of address does not rename the account.
    if (name().isEmpty())
        setName(integrationName() + QLatin1String(" (") + address() + QLatin1Char(')'));
}

QStringList ZTAddressBasedIntegration::boundKeys() const
{
    return QStringList {kAddressKey, kSSLKey} + ZTIntegration::boundKeys();
}

QVariant ZTAddressBasedIntegration::valueForKey(const QString &key) const
{
    if (key == kAddressKey)
        return address();
    if (key == kSSLKey)
        return isSSLEnabled();
    return ZTIntegration::valueForKey(key);
}

void ZTAddressBasedIntegration::setValueForKey(const QString &key, const QVariant &value)
{
    // Writes from the form go through the setters, so they get the same cleaning, locking and loss
    // of the session as a direct call.
    if (key == kAddressKey)
        setAddress(value.toString());
    else if (key == kSSLKey)
        setSSLEnabled(value.toBool());
    else
        ZTIntegration::setValueForKey(key, value);
}

ZTSetupFieldAttributes ZTAddressBasedIntegration::setupFieldAttributes(const QString &key) const
{
    ZTSetupFieldAttributes attributes;
    if (key == kAddressKey) {
        attributes.isEditable = !hasHardcodedAddress();
        attributes.placeholder = addressPlaceholder();
    } else if (key == kSSLKey) {
        // Without the checkbox the UI shortens the form by its height. A fixed
        // host is always reached over https, so there is nothing to choose.
        attributes.isHidden = SSLSupport() != ZTSSLSupport::optional || hasHardcodedAddress();
    }
    return attributes;
}
