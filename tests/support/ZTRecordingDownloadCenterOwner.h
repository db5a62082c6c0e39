#pragma once

#include "ztcore/ZTDownloadCenterError.h"
#include "ztcore/ZTDownloadCenterOwner.h"

#include <QList>

// A download center owner that keeps the kind of every error it hears of.
class ZTRecordingDownloadCenterOwner : public ZTDownloadCenterOwner {
public:
    QString name() const override { return QStringLiteral("Recorder"); }
    void downloadCenterDidEncounterError(
        ZTDownloadCenter &, const ZTDownloadCenterError &error) override
    {
        kinds.append(error.kind());
    }

    QList<ZTDownloadCenterError::Kind> kinds;
};
