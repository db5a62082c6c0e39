/*
 * Checks which command-line player is chosen for the sound system found on a machine, and that a
 * sound shipped as a resource reaches the player as a real file. Each test builds a Machine, a
 * temporary tree that the backend sees through its Environment paths in place of the real system's
 * folders. Nothing is heard: a fake player writes down its arguments, and the test reads them
 * back.
 */
#include "ztcore/platform/ZTPlayerSoundBackend.h"
#include "support/ZTTestFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {
namespace ZTPlayerSoundBackendTestFile {

namespace {

// A home for fake players, a runtime folder and an ALSA device folder.
struct Machine {
    // Must stay the first member: the paths below are initialized from it, in declaration order.
    QTemporaryDir root;
    QString bin = root.filePath(QStringLiteral("bin"));
    QString runtime = root.filePath(QStringLiteral("run"));
    QString devices = root.filePath(QStringLiteral("snd"));

    // The devices folder is not made here, because its mere existence is what tells the backend
    // that ALSA is there.
    Machine()
    {
        QDir().mkpath(bin);
        QDir().mkpath(runtime);
    }

    // A player that writes its arguments to <name>.args beside the players.
    void addPlayer(const QString &name)
    {
        // Running bin/paplay with /x.wav leaves "/x.wav" in bin/paplay.args; each run overwrites
        // the file.
        const QString path = QDir(bin).filePath(name);
        ZTWriteTestFile(
            path, QStringLiteral("#!/bin/sh\necho \"$@\" > \"%1.args\"\n").arg(path).toUtf8());
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    void addServer(const QString &socket)
    {
        // The name may include a folder: for pulse/native, run/pulse has to exist first. An empty
        // plain file is enough to stand for the socket.
        QDir().mkpath(QFileInfo(QDir(runtime).filePath(socket)).absolutePath());
        ZTWriteTestFile(QDir(runtime).filePath(socket), {});
    }
    ZTPlayerSoundBackend backend() const
    {
        ZTPlayerSoundBackend::Environment environment;
        environment.runtimeDirectory = runtime;
        environment.alsaDevices = devices;
        environment.searchPaths = {bin};
        environment.soundsDirectory = root.filePath(QStringLiteral("sounds"));
        return ZTPlayerSoundBackend(environment);
    }
    QString player(const QString &name) const { return QDir(bin).filePath(name); }
};

} // namespace

TEST(ZTPlayerSoundBackend, ChoosesAPlayerForTheSoundSystemThatIsThere)
{
    struct Case {
        const char *label;
        QStringList players;
        QString socket;
        bool alsa;
        QString expected; // empty: nothing plays
    };
    // A server's own player comes before aplay. With a pulse socket but only aplay installed, the
    // ALSA devices decide and aplay is chosen; with paplay installed but no server, nothing is.
    const Case cases[] = {
        {"nothing at all", {"paplay", "pw-play", "aplay"}, {}, false, {}},
        {"pulse server", {"paplay", "pw-play", "aplay"}, "pulse/native", true, "paplay"},
        {"pipewire without paplay", {"pw-play", "aplay"}, "pipewire-0", true, "pw-play"},
        {"server without its players", {"aplay"}, "pulse/native", true, "aplay"},
        {"only alsa devices", {"paplay", "aplay"}, {}, true, "aplay"},
        {"alsa without aplay", {"paplay"}, {}, true, {}},
        {"no player installed", {}, "pulse/native", true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        // A new tree for each row, so that no player or socket is left over from the row before.
        Machine machine;
        for (const auto &player : c.players)
            machine.addPlayer(player);
        if (!c.socket.isEmpty())
            machine.addServer(c.socket);
        if (c.alsa)
            QDir().mkpath(machine.devices);
        const QStringList command = machine.backend().playerCommand(QStringLiteral("/x.wav"));
        if (c.expected.isEmpty())
            EXPECT_TRUE(command.isEmpty()) << command.join(QLatin1Char(' ')).toStdString();
        else {
            ASSERT_FALSE(command.isEmpty());
            // The command starts with the player's full path and ends with the sound; any options
            // between them are not checked.
            EXPECT_EQ(command.front(), machine.player(c.expected));
            EXPECT_EQ(command.back(), QStringLiteral("/x.wav"));
        }
    }
}

TEST(ZTPlayerSoundBackend, PlaysAShippedSoundFromAFileWithoutWaitingForThePlayer)
{
    Machine machine;
    machine.addPlayer(QStringLiteral("paplay"));
    machine.addServer(QStringLiteral("pulse/native"));
    auto backend = machine.backend();
    const QString args = machine.player(QStringLiteral("paplay")) + QLatin1String(".args");
    const QString written = machine.root.filePath(QStringLiteral("sounds/printer_sound.wav"));
    const QByteArray shipped = ZTReadTestFile(QStringLiteral(":/sounds/printer_sound.wav"));
    // Makes sure the resource was really read, as comparing against empty bytes below would prove
    // little.
    ASSERT_TRUE(shipped.startsWith("RIFF"));

    // The second time the written file is reused; a damaged one is rewritten.
    for (const char *round : {"first", "again", "damaged"}) {
        SCOPED_TRACE(round);
        if (QByteArray(round) == "damaged")
            ZTWriteTestFile(written, "junk");
        // Arguments left from the previous round would end the wait below before this round's
        // player had run.
        QFile::remove(args);
        backend.playSound(
            QStringLiteral("printer_sound"), QStringLiteral(":/sounds/printer_sound.wav"));
        // The player runs detached; wait for the fake to have written its arguments.
        QDeadlineTimer deadline(10000);
        // Tests for content, not existence, since the shell creates the file before echo fills it.
        // After ten seconds the loop gives up and the comparison below fails.
        while (ZTReadTestFile(args).isEmpty() && !deadline.hasExpired())
            QThread::msleep(5);
        // trimmed() drops the newline echo adds; equality then means the path was the only
        // argument.
        EXPECT_EQ(ZTReadTestFile(args).trimmed(), written.toUtf8());
        EXPECT_EQ(ZTReadTestFile(written), shipped);
    }
}

TEST(ZTPlayerSoundBackend, WithoutAPlayerNothingIsWrittenOut)
{
    Machine machine;
    QTemporaryDir sources;
    const QString sound = sources.filePath(QStringLiteral("ding.wav"));
    ZTWriteTestFile(sound, "RIFF----WAVE");
    machine.backend().playSound(QStringLiteral("ding"), sound);
    // Machine never creates this folder, so its absence shows that playSound stopped before
    // writing a copy.
    EXPECT_FALSE(QFileInfo::exists(machine.root.filePath(QStringLiteral("sounds"))));
}

} // namespace ZTPlayerSoundBackendTestFile
} // namespace
