/*
 * Checks which application is found as the handler of a URL scheme, and which release version an
 * application's metadata gives. Each case writes desktop files, folder caches, association lists
 * or metadata into the folders of a test desktop and then asks again, so the answer follows from
 * the files present at that moment. The cases build on their own earlier files: a later write
 * usually adds one more source that should win over, or cancel, the one before.
 */
#include "ztcore/ZTDesktopApplications.h"

#include "support/ZTTestDesktop.h"

#include <gtest/gtest.h>

namespace {
namespace ZTDesktopApplicationsTestFile {

namespace {

const QString kScheme = QStringLiteral("x-scheme-handler/brixa");

// The extra text follows the MimeType line and so still belongs to the Desktop Entry group.
QByteArray desktopEntry(const char *mimeTypes, const char *extra = "")
{
    return QByteArray("[Desktop Entry]\nType=Application\nName=App\nExec=app %u\nMimeType=")
        + mimeTypes + "\n" + extra;
}

// An association list with a single group and a single entry for the scheme. Several ids are
// separated by semicolons and are tried in the order given.
QByteArray mimeApps(const char *group, const char *ids)
{
    return QByteArray("[") + group + "]\n" + "x-scheme-handler/brixa=" + ids + "\n";
}

class ZTDesktopApplicationsTest : public ::testing::Test {
protected:
    // Looks the handler up anew at each call, so a case can change files between two calls. No
    // handler gives nullopt, which compares unequal to any id.
    std::optional<QString> handler()
    {
        const auto application = ZTDesktopApplications::defaultApplication(kScheme);
        if (!application)
            return std::nullopt;
        return application->desktopFileID;
    }

    // The test framework builds a new fixture for each case, so each one starts with its own test
    // desktop.
    ZTTestDesktop m_desktop;
};

} // namespace

TEST_F(ZTDesktopApplicationsTest, NothingDeclaresTheSchemeSoThereIsNoHandler)
{
    // The folder holds an application, but one that declares only http and HTML, so finding a
    // desktop file at all is not enough.
    m_desktop.write(m_desktop.systemData(), QStringLiteral("applications/browser.desktop"),
        desktopEntry("x-scheme-handler/http;text/html;"));
    EXPECT_EQ(handler(), std::nullopt);
}

TEST_F(ZTDesktopApplicationsTest, DeclaredHandlersAreFoundWithOrWithoutTheFolderCache)
{
    const QString applications = QStringLiteral("applications/");
    m_desktop.write(m_desktop.systemData(), applications + QStringLiteral("brixa.desktop"),
        desktopEntry("x-scheme-handler/brixa;"));
    const auto application = ZTDesktopApplications::defaultApplication(kScheme);
    ASSERT_TRUE(application.has_value());
    EXPECT_EQ(application->desktopFileID, QStringLiteral("brixa.desktop"));
    EXPECT_EQ(application->desktopFilePath,
        m_desktop.systemData() + QStringLiteral("/applications/brixa.desktop"));

    // With a cache, the cache is what the folder declares.
    m_desktop.write(m_desktop.systemData(), applications + QStringLiteral("mimeinfo.cache"),
        "[MIME Cache]\ntext/html=browser.desktop;\n");
    // The desktop file still declares the scheme, but the cache doesn't list it, and the cache is
    // what counts.
    EXPECT_EQ(handler(), std::nullopt);
    m_desktop.write(m_desktop.systemData(), applications + QStringLiteral("mimeinfo.cache"),
        "[MIME Cache]\nx-scheme-handler/brixa=gone.desktop;brixa.desktop;\n");
    EXPECT_EQ(handler(), QStringLiteral("brixa.desktop"))
        << "a listed file that is gone is skipped";
}

TEST_F(ZTDesktopApplicationsTest, TheMostImportantListDecides)
{
    for (const char *id : {"brixa.desktop", "other.desktop", "third.desktop"}) {
        // Three installed applications declare the scheme alike, so from here on only the lists
        // can tell them apart.
        m_desktop.write(m_desktop.systemData(), QStringLiteral("applications/") + QLatin1String(id),
            desktopEntry("x-scheme-handler/brixa;"));
    }
    m_desktop.write(m_desktop.systemConfig(), QStringLiteral("mimeapps.list"),
        mimeApps("Default Applications", "other.desktop"));
    EXPECT_EQ(handler(), QStringLiteral("other.desktop"));

    // The user's list comes first; an entry that is not installed is passed over.
    m_desktop.write(m_desktop.userConfig(), QStringLiteral("mimeapps.list"),
        mimeApps("Default Applications", "missing.desktop;third.desktop;"));
    EXPECT_EQ(handler(), QStringLiteral("third.desktop"));

    // The desktop's own list comes before the shared one of the same folder.
    qputenv("XDG_CURRENT_DESKTOP", "ubuntu:GNOME");
    // The variable holds names separated by colons, and the file name starts with one of them in
    // lower case. No list exists for the first name, ubuntu, so the one for GNOME decides, ahead
    // of the user's general list.
    m_desktop.write(m_desktop.userConfig(), QStringLiteral("gnome-mimeapps.list"),
        mimeApps("Default Applications", "brixa.desktop"));
    EXPECT_EQ(handler(), QStringLiteral("brixa.desktop"));
}

TEST_F(ZTDesktopApplicationsTest, HiddenAndRemovedHandlersDoNotCount)
{
    m_desktop.write(m_desktop.systemData(), QStringLiteral("applications/brixa.desktop"),
        desktopEntry("x-scheme-handler/brixa;"));
    // Has the same id as the shared file but lies in the user's folder. The search stops at this
    // copy and doesn't fall back to the shared one.
    m_desktop.write(m_desktop.userData(), QStringLiteral("applications/brixa.desktop"),
        desktopEntry("x-scheme-handler/brixa;", "Hidden=true\n"));
    EXPECT_EQ(handler(), std::nullopt) << "the user's hidden copy hides the shared one";

    // With the hidden copy gone the shared file counts again, so the missing handler below is due
    // to the removed association alone.
    m_desktop.remove(m_desktop.userData(), QStringLiteral("applications/brixa.desktop"));
    m_desktop.write(m_desktop.userConfig(), QStringLiteral("mimeapps.list"),
        mimeApps("Removed Associations", "brixa.desktop"));
    EXPECT_EQ(handler(), std::nullopt);

    // An added association stands although the desktop file declares nothing.
    m_desktop.write(m_desktop.systemData(), QStringLiteral("applications/opener.desktop"),
        desktopEntry("text/plain;"));
    // Writing the list again also takes the removal away, so brixa.desktop declares the scheme
    // once more. The added association still wins over it.
    m_desktop.write(m_desktop.userConfig(), QStringLiteral("mimeapps.list"),
        mimeApps("Added Associations", "opener.desktop"));
    EXPECT_EQ(handler(), QStringLiteral("opener.desktop"));
}

TEST_F(ZTDesktopApplicationsTest, ReleaseVersionIsTheFirstListedRelease)
{
    const QString id = QStringLiteral("com.example.App");
    EXPECT_EQ(ZTDesktopApplications::releaseVersion(id), std::nullopt) << "no file";

    // A file without a usable version, whether its list is empty or it isn't XML, gives an empty
    // text, while a missing file gives nullopt. In the first row 2.3.1 is chosen because it is
    // listed first.
    const struct {
        const char *file;
        const char *contents;
        const char *version;
    } rows[] = {
        {"metainfo/com.example.App.metainfo.xml",
            "<component type=\"desktop-application\"><id>com.example.App</id><releases>"
            "<release version=\"2.3.1\" date=\"2026-01-02\"/><release version=\"2.2.0\"/>"
            "</releases></component>",
            "2.3.1"},
        {"metainfo/com.example.App.metainfo.xml", "<component><releases/></component>", ""},
        {"metainfo/com.example.App.metainfo.xml", "not xml", ""},
        {"appdata/com.example.App.appdata.xml",
            "<component><releases><release version=\"1.0\"/></releases></component>", "1.0"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.contents);
        // Clears the previous row's file, so that the last row has only the appdata folder to read
        // from.
        m_desktop.remove(
            m_desktop.systemData(), QStringLiteral("metainfo/com.example.App.metainfo.xml"));
        m_desktop.write(m_desktop.systemData(), QLatin1String(row.file), row.contents);
        EXPECT_EQ(ZTDesktopApplications::releaseVersion(id), QString::fromLatin1(row.version));
    }
    // An id with path steps in it gives the same answer as an unknown application.
    EXPECT_EQ(ZTDesktopApplications::releaseVersion(QStringLiteral("../etc/passwd")), std::nullopt);
}

} // namespace ZTDesktopApplicationsTestFile
} // namespace
