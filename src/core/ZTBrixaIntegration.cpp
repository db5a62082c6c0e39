/*
 * Turns a time entry into an address with Brixa's scheme and has the desktop open it. The address
 * is built first, then the handler is looked up, and only then does the opener run; a failure at
 * any of these steps gives false. Lookup and opener are replaceable functions: the lookup starts
 * with a default, while the opener has none and must be set before anything can be sent. The
 * verdict on the version is kept between calls, but the presence of a handler is not.
 */
#include "ZTBrixaIntegration.h"

#include "core/ZTLocalized.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTDesktopApplications.h"
#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTString.h"

#include <QStringList>
#include <QVariantMap>

#include <array>
#include <cmath>

namespace {

// A number that may travel in the address: finite, and for a price not negative.
double sendable(double value)
{
    // Applies to the time as well as the price: -3.5, NaN and infinity all become 0, while 1.5
    // passes unchanged.
    return std::isfinite(value) && value > 0 ? value : 0.0;
}

} // namespace

ZTBrixaIntegration &ZTBrixaIntegration::sharedIntegration()
{
    static ZTBrixaIntegration integration;
    return integration;
}

ZTBrixaIntegration::ZTBrixaIntegration()
    : m_lookup(&ZTBrixaIntegration::defaultInstallationLookup)
{
}

void ZTBrixaIntegration::setInstallationLookup(InstallationLookup lookup)
{
    m_lookup = std::move(lookup);
    // The kept verdict came from the previous lookup and would otherwise outlive it.
    m_isInstalledVersionIntegrable.reset();
}

std::optional<ZTBrixaIntegration::Installation> ZTBrixaIntegration::defaultInstallationLookup()
{
    const auto application = ZTDesktopApplications::defaultApplication(ZTBrixaURLSchemeMimeType);
    if (!application)
        return std::nullopt;
    // The AppStream file is named after the bundle identifier, or else after
    // the desktop file.
    std::optional<QString> version = ZTDesktopApplications::releaseVersion(ZTBrixaBundleIdentifier);
    const QString suffix = QStringLiteral(".desktop");
    // Tried only when the bundle identifier gave no version: "brixa.desktop" is looked up as
    // "brixa". If that fails too, the handler is still returned, so Brixa counts as installed but
    // not as integrable.
    if (!version && application->desktopFileID.endsWith(suffix)) {
        version = ZTDesktopApplications::releaseVersion(
            application->desktopFileID.chopped(suffix.size()));
    }
    return Installation {application->desktopFileID, version};
}

bool ZTBrixaIntegration::isInstalled() const
{
    // Calling an empty std::function would throw, so a lookup set to nothing reads as not
    // installed.
    return m_lookup && m_lookup().has_value();
}

bool ZTBrixaIntegration::isInstalledVersionIntegrable()
{
    // An empty optional means not yet known. A false verdict is kept just like a true one, until
    // setInstallationLookup() clears it.
    if (m_isInstalledVersionIntegrable)
        return *m_isInstalledVersionIntegrable;
    const std::optional<Installation> installation = m_lookup ? m_lookup() : std::nullopt;
    if (!installation)
        return false;
    // A handler that states no version cannot be shown to be recent enough.
    const bool integrable = installation->version && isVersionIntegrable(*installation->version);
    m_isInstalledVersionIntegrable = integrable;
    return integrable;
}

bool ZTBrixaIntegration::isVersionIntegrable(const QString &version)
{
    const QStringList components = version.split(u'.');
    if (components.size() < 2)
        return false;
    // Parts that are absent stay 0 and a fourth or later part is ignored, so "2.3" becomes 2, 3,
    // 0.
    std::array<qint64, 3> numbers {0, 0, 0};
    for (qsizetype i = 0; i < 3 && i < components.size(); ++i)
        numbers[size_t(i)] = ZTString::integerValue(components.at(i));
    constexpr std::array<qint64, 3> required {2, 2, 2};
    // Arrays compare part by part from the left, as numbers: "2.2.10" passes because 10 exceeds 2,
    // "2.3" passes on its second part, and "2.2" fails as 2, 2, 0.
    return numbers >= required;
}

std::optional<QUrl> ZTBrixaIntegration::timeEntryURL(const TimeEntry &entry)
{
    const QVariantMap query {
        {QStringLiteral("time"), sendable(entry.time)},
        {QStringLiteral("price"), sendable(entry.hourPrice)},
        {QStringLiteral("note"), entry.notes},
    };
    // Strict mode makes a malformed address invalid instead of having QUrl repair it, so the check
    // below can refuse it.
    const QUrl url(QStringLiteral("brixa://timeentry?") + ZTDictionary::urlQueryString(query),
        QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

bool ZTBrixaIntegration::addInvoiceItem(const TimeEntry &entry)
{
    const std::optional<QUrl> url = timeEntryURL(entry);
    // An entry that gives no valid address ends here without an alert; the user is told only about
    // a missing Brixa.
    if (!url)
        return false;
    if (!isInstalled()) {
        ZTAlert alert;
        alert.setMessageText(ZTLocalized(QStringLiteral("Brixa is not installed.")));
        alert.setInformativeText(ZTLocalized(
            QStringLiteral("The time was not sent. Install Brixa to hand time over to it.")));
        alert.addOKButton();
        alert.runModal();
        return false;
    }
    return _sendURLToBrixa(*url);
}

bool ZTBrixaIntegration::_sendURLToBrixa(const QUrl &url)
{
    // Stays empty until setURLOpener() is called, since this class has no opener of its own.
    if (!m_opener) {
        ZT_LOG(QStringLiteral("No way to open addresses; nothing was sent to Brixa."));
        return false;
    }
    // The address carries the note: it is not logged.
    if (!m_opener(url)) {
        ZT_LOG(QStringLiteral("The desktop did not open the address for Brixa."));
        return false;
    }
    return true;
}
