/*
 * Plays a sound by starting a command-line player as a detached process. playSound() first asks
 * playerCommand() whether a player exists, then has playableFile() turn a Qt resource into a file
 * on disk, and builds the command anew for that path. What is found depends on the Environment
 * given at construction.
 */
#include "ZTPlayerSoundBackend.h"

#include "ztcore/ZTAtomicFile.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

ZTPlayerSoundBackend::Environment ZTPlayerSoundBackend::Environment::current()
{
    Environment environment;
    // Empty when the variable is unset, which playerCommand() takes as no sound server.
    environment.runtimeDirectory = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return environment;
}

ZTPlayerSoundBackend::ZTPlayerSoundBackend(Environment environment)
    : m_environment(std::move(environment))
{
    // Made at launch: what a write killed there left goes before anything plays.
    ZTAtomicFile::removeLeftoversIn(soundsDirectory());
}

QString ZTPlayerSoundBackend::soundsDirectory() const
{
    return m_environment.soundsDirectory.isEmpty()
        ? QDir(ZTPaths::cacheDirectory()).filePath(QStringLiteral("sounds"))
        : m_environment.soundsDirectory;
}

ZTPlayerSoundBackend::~ZTPlayerSoundBackend() = default;

QStringList ZTPlayerSoundBackend::playerCommand(const QString &file) const
{
    // With an empty list of folders, findExecutable() searches $PATH; it gives an empty string
    // when the player is not found.
    const auto find = [this](const QString &player) {
        return QStandardPaths::findExecutable(player, m_environment.searchPaths);
    };
    const QDir runtime(m_environment.runtimeDirectory);
    // The emptiness check matters because a QDir made from an empty path means the current
    // directory, where the socket names would then be looked up.
    const bool server = !m_environment.runtimeDirectory.isEmpty()
        && (QFileInfo::exists(runtime.filePath(QStringLiteral("pulse/native")))
            || QFileInfo::exists(runtime.filePath(QStringLiteral("pipewire-0"))));
    if (server) {
        // The order is a preference, whichever socket was found. If neither player is installed,
        // the search goes on to aplay.
        for (const QString &player : {QStringLiteral("paplay"), QStringLiteral("pw-play")}) {
            if (const QString path = find(player); !path.isEmpty())
                return {path, file};
        }
    }
    if (QFileInfo(m_environment.alsaDevices).isDir()) {
        if (const QString path = find(QStringLiteral("aplay")); !path.isEmpty())
            return {path, QStringLiteral("-q"), file};
    }
    return {};
}

QString ZTPlayerSoundBackend::playableFile(const QString &name, const QString &file)
{
    if (!file.startsWith(QLatin1Char(':')))
        return file;
    // The players read real files: a resource sound is written out once and
    // rewritten only when the shipped one differs.
    QFile resource(file);
    if (!resource.open(QIODevice::ReadOnly))
        return {};
    const QByteArray data = resource.readAll();
    const QString folder = soundsDirectory();
    const QString path = QDir(folder).filePath(name + QLatin1String(".wav"));
    QFile written(path);
    // Compared byte for byte, so a file left by an earlier run is reused while the resource stays
    // the same, and replaced when it changes.
    if (written.open(QIODevice::ReadOnly) && written.readAll() == data)
        return path;
    if (!QDir().mkpath(folder) || !ZTAtomicFile::write(path, data))
        return {};
    return path;
}

void ZTPlayerSoundBackend::playSound(const QString &name, const QString &file)
{
    // Decide on a player before writing anything out: most test and CI
    // machines have none.
    if (playerCommand(file).isEmpty())
        return;
    const QString path = playableFile(name, file);
    // The first command named the file as it was passed in, perhaps a resource path that no player
    // can open; this one names the real file.
    QStringList command = path.isEmpty() ? QStringList() : playerCommand(path);
    if (command.isEmpty()) {
        ZT_LOG(QLatin1String("Sound not played: ") + name);
        return;
    }
    QProcess player;
    // Taking the program off the front leaves its arguments: from {"/usr/bin/aplay", "-q",
    // "/tmp/a.wav"} remain "-q" and the file.
    player.setProgram(command.takeFirst());
    player.setArguments(command);
    player.setStandardInputFile(QProcess::nullDevice());
    player.setStandardOutputFile(QProcess::nullDevice());
    player.setStandardErrorFile(QProcess::nullDevice());
    // Detached, the player outlives this local object. Only a failure to start is seen here, not
    // one during playback.
    if (!player.startDetached())
        ZT_LOG(QLatin1String("Sound player did not start: ") + player.program());
}
