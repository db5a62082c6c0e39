#pragma once

#include "ztcore/ZTSoundBackend.h"

#include <QStringList>

// Plays sounds with the desktop's command-line player, started detached so the
// caller never waits: paplay or pw-play when a sound server runs, aplay when
// only ALSA devices exist. With neither a server nor a device, or without a
// player, nothing is started.
class ZTPlayerSoundBackend : public ZTSoundBackend {
public:
    struct Environment {
        // Where the sound servers keep their sockets ($XDG_RUNTIME_DIR).
        QString runtimeDirectory;
        QString alsaDevices = QStringLiteral("/dev/snd");
        // Folders searched for the players; empty means $PATH.
        QStringList searchPaths;
        // Where resource sounds are written out for the players; empty means
        // the program's cache folder.
        QString soundsDirectory;

        static Environment current();
    };

    explicit ZTPlayerSoundBackend(Environment environment = Environment::current());
    ~ZTPlayerSoundBackend() override;

    void playSound(const QString &name, const QString &file) override;

    // The player and its arguments for a file; empty when nothing can play it.
    QStringList playerCommand(const QString &file) const;

private:
    QString soundsDirectory() const;
    QString playableFile(const QString &name, const QString &file);

    Environment m_environment;
};
