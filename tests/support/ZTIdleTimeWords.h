#pragma once

#include "ztcore/ZTIdleTimeSource.h"

#include <QList>
#include <QStringList>

// Records what an idle-time source told, in order: "idle" with its seconds, or
// "active".
struct ZTIdleTimeWords {
    QStringList words;
    QList<double> idleSeconds;

    ZTIdleTimeSource::Watcher watcher()
    {
        return {[this](double seconds) {
                    words.append(QStringLiteral("idle"));
                    idleSeconds.append(seconds);
                },
            [this] { words.append(QStringLiteral("active")); }};
    }
};
