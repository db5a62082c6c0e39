#pragma once

#include "ztcore/ZTSoundBackend.h"
#include "ztcore/ZTSoundCenter.h"

#include <QStringList>

#include <memory>

// Records the sounds it is asked to play and plays none.
class ZTRecordingSoundBackend : public ZTSoundBackend {
public:
    // A new recorder, installed in the shared sound center.
    static std::shared_ptr<ZTRecordingSoundBackend> install()
    {
        auto backend = std::make_shared<ZTRecordingSoundBackend>();
        ZTSoundCenter::shared().setBackend(backend);
        return backend;
    }

    void playSound(const QString &name, const QString &file) override
    {
        played << name;
        files << file;
    }

    QStringList played;
    QStringList files;
};
