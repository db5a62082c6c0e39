#pragma once

#include <QString>

#include <memory>

class ZTSoundBackend;

// Plays the program's named sounds (the WAV files shipped as resources under
// ":/sounds/") through the installed backend. Without a backend, as in tests
// and on machines without a player, nothing plays.
class ZTSoundCenter {
public:
    static ZTSoundCenter &shared();

    std::shared_ptr<ZTSoundBackend> backend() const;
    void setBackend(std::shared_ptr<ZTSoundBackend> backend);

    // The shipped file of the named sound, or an empty string.
    static QString soundFile(const QString &name);

    // Hands a shipped sound to the backend; false when the sound or the
    // backend is missing.
    bool playSound(const QString &name);

private:
    ZTSoundCenter() = default;

    std::shared_ptr<ZTSoundBackend> m_backend;
};
