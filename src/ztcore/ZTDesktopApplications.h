#pragma once

#include <QString>

#include <optional>

// The desktop's applications as the freedesktop.org files describe them: which
// one opens a MIME type (such as "x-scheme-handler/brixa" for addresses of that
// scheme), and what an application says of itself in its AppStream file. Read
// from the files at each call; no process is started.
namespace ZTDesktopApplications {

struct Application {
    // "brixa.desktop"
    QString desktopFileID;
    QString desktopFilePath;
};

// The default application of the type: the first installed one named by the
// "mimeapps.list" files, most important first, then one whose desktop file (or
// the folder's "mimeinfo.cache") lists the type. A hidden desktop file or one
// removed from the type's associations does not count.
std::optional<Application> defaultApplication(const QString &mimeType);

// The newest release version in the AppStream file of a component
// ("metainfo/<id>.metainfo.xml", or the older ".appdata.xml"). Nothing without
// such a file; an empty string when the file names no release.
std::optional<QString> releaseVersion(const QString &componentID);

} // namespace ZTDesktopApplications
