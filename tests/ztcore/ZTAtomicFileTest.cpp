#include "ztcore/ZTAtomicFile.h"

#include "support/ZTTestFiles.h"
#include "support/ZTTestHome.h"

#include <QDateTime>
#include <QDir>

#include <gtest/gtest.h>

namespace {
namespace ZTAtomicFileTestFile {

// What a write killed before its rename left beside its file goes at the next
// start; what another program or the user put there, or what this process
// writes now, stays.
TEST(ZTAtomicFile, LeftoversOfWritesKilledBeforeTheRenameAreRemoved)
{
    ZTTestHome home;
    const QString folder = home.path() + QStringLiteral("/data");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString target = folder + QStringLiteral("/Keychain.plist");
    ASSERT_TRUE(ZTAtomicFile::write(target, QByteArray("kept")));
    struct Case {
        const char *name;
        bool old;
        bool removed;
    };
    const Case cases[] = {
        {"Keychain.plist.aB3xQ9", true, true},
        {"Keychain.plist.000000", true, true},
        {"Keychain.plist.QWERTY", true, true},
        {"Keychain.plist.Zz9Yy8", false, false}, // written since this process began
        {"Keychain.plist.backup", true, false}, // a word: the user's copy
        {"Keychain.plist.aB3xQ", true, false},
        {"Keychain.plist.aB3xQ9x", true, false},
        {"Keychain.plist.aB3-Q9", true, false},
        {"Other.plist.aB3xQ9", true, false},
        {"Keychain.plistaB3xQ9", true, false},
    };
    const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-3600);
    for (const Case &c : cases) {
        QFile file(folder + u'/' + QLatin1String(c.name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("<?xml");
        file.flush();
        if (c.old) {
            ASSERT_TRUE(file.setFileTime(before, QFileDevice::FileModificationTime));
        }
    }
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/Keychain.plist.fOlDeR")));

    EXPECT_EQ(ZTAtomicFile::removeLeftovers(target), 3);
    for (const Case &c : cases)
        EXPECT_EQ(QFile::exists(folder + u'/' + QLatin1String(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(QFileInfo(folder + QStringLiteral("/Keychain.plist.fOlDeR")).isDir());
    EXPECT_EQ(ZTReadTestFile(target), QByteArray("kept"));
}

} // namespace ZTAtomicFileTestFile
} // namespace
