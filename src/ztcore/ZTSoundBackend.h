#pragma once

#include <QString>

// Plays a sound file. Called on the main thread; returns at once (the sound
// plays on elsewhere) and never reports failure: a desktop without sound
// simply stays silent.
class ZTSoundBackend {
public:
    virtual ~ZTSoundBackend() = default;

    // `name` is the sound's name, `file` the path of its WAV data (possibly
    // a resource path beginning with ":/").
    virtual void playSound(const QString &name, const QString &file) = 0;
};
