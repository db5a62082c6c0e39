#pragma once

#include "core/ZTActionCenter.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

// The scheme handler by which Brixa is found and addressed.
inline const QString ZTBrixaBundleIdentifier = QStringLiteral("com.orvandell.Brixa-2");
inline const QString ZTBrixaURLSchemeMimeType = QStringLiteral("x-scheme-handler/brixa");

// Hands a block of tracked time to Brixa, the accounting application, by
// opening a "brixa://timeentry?" address. Brixa counts as installed while the
// desktop knows a handler for its scheme. Main thread only.
class ZTBrixaIntegration {
public:
    using TimeEntry = ZTActionCenter::BrixaTimeEntry;

    // The handler the desktop names for Brixa's scheme.
    struct Installation {
        // The handler's desktop file ("brixa.desktop").
        QString desktopFileID;
        // The newest release its AppStream file names; an empty one is no
        // version, and none (no such file) counts as current.
        std::optional<QString> version;
    };
    using InstallationLookup = std::function<std::optional<Installation>()>;
    // Gives whether the desktop took the address.
    using URLOpener = std::function<bool(const QUrl &)>;

    static ZTBrixaIntegration &sharedIntegration();

    ZTBrixaIntegration();

    // Asked anew on every read.
    bool isInstalled() const;
    // Brixa 2.2.2 or later. Kept once known for an installed Brixa; a missing
    // Brixa is asked again next time, so installing it needs no restart.
    bool isInstalledVersionIntegrable();

    // Sends the entry to Brixa. With no Brixa installed nothing is sent (the
    // desktop would hand the address, note included, to a web browser) and the
    // user is told. Gives whether the address went out.
    bool addInvoiceItem(const TimeEntry &entry);

    // The hand-off address: "time" and "price" as POSIX numbers, a price below
    // 0 or a value that is not finite as 0, every value percent-escaped.
    static std::optional<QUrl> timeEntryURL(const TimeEntry &entry);
    // Whether a version ("2.2.10") is 2.2.2 or later.
    static bool isVersionIntegrable(const QString &version);

    // The desktop's default handler of "x-scheme-handler/brixa", read from the
    // freedesktop.org files, with the version of its AppStream file.
    static std::optional<Installation> defaultInstallationLookup();

    void setInstallationLookup(InstallationLookup lookup);
    // Opening addresses needs the GUI layer, which installs its opener.
    void setURLOpener(URLOpener opener) { m_opener = std::move(opener); }

private:
    bool _sendURLToBrixa(const QUrl &url);

    InstallationLookup m_lookup;
    URLOpener m_opener;
    std::optional<bool> m_isInstalledVersionIntegrable;
};
