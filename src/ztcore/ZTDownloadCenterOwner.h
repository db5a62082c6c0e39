#pragma once

#include <QString>
#include <QStringList>

class ZTDownloadCenter;
class ZTDownloadCenterError;

// The object a download center works for; it hears about failed downloads.
// Download centers hold their owner weakly.
class ZTDownloadCenterOwner {
public:
    virtual ~ZTDownloadCenterOwner() = default;

    virtual QString name() const = 0;
    // Called on the requesting thread; the failing download still returns its (empty) result.
    // (Named apart from the integrations' downloadCenter() getter, which it would otherwise hide.)
    virtual void downloadCenterDidEncounterError(
        ZTDownloadCenter &center, const ZTDownloadCenterError &error) = 0;
    // Values no log line of the owner's requests may show (its password, its API token),
    // wherever a request puts them.
    virtual QStringList secretValues() const { return {}; }
};
