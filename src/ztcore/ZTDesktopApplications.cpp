/*
 * Answers from files on disk which application opens a type and which version a component has.
 * defaultApplication() walks the "mimeapps.list" files by importance and stops at the first
 * installed default, then tries the added associations and last what the desktop files declare.
 * Each candidate goes through installedApplication(), so a mere mention in a list is not enough.
 * releaseVersion() searches the same data folders for a component's XML file.
 */
#include "ZTDesktopApplications.h"

#include "ZTPaths.h"
#include "ZTXMLDocument.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QStringList>

namespace {

// One group of a desktop-entry style file: its keys and raw values.
using Group = QHash<QString, QString>;

// Reads the named groups of a key file ("[Default Applications]", ...).
// Comments, blank lines and localized keys are skipped.
QHash<QString, Group> readKeyFile(const QString &path)
{
    QHash<QString, Group> groups;
    QFile file(path);
    // A file that is missing or cannot be opened reads like an empty one, so callers can try every
    // possible path.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    // Points into the hash, where adding a group may move the others. It is therefore set again at
    // each header, the only place that adds one.
    Group *current = nullptr;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // A header that comes twice continues the same group, and a repeated key then replaces
            // the earlier value.
            current = &groups[line.mid(1, line.size() - 2)];
            continue;
        }
        // A line needs an equals sign after at least one character, and a group to belong to. Only
        // the first sign splits, so the value may contain more of them.
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (!current || equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        // Localized keys look like "Name[de]".
        if (!key.contains(QLatin1Char('[')))
            current->insert(key, line.mid(equals + 1).trimmed());
    }
    return groups;
}

QStringList listValue(const Group &group, const QString &key)
{
    // "a.desktop;b.desktop;" gives two entries, as the empty piece after the last semicolon is
    // dropped. A missing key gives an empty list.
    return group.value(key).split(QLatin1Char(';'), Qt::SkipEmptyParts);
}

QStringList applicationDirectories()
{
    QStringList directories;
    for (const QString &data : ZTPaths::dataSearchDirectories())
        directories.append(data + QLatin1String("/applications"));
    return directories;
}

// The "mimeapps.list" files, most important first, the desktop's own before
// the shared one in each folder.
QStringList mimeAppsLists()
{
    // A desktop of "One:Two" gives the prefixes "one-", "two-" and the empty one, which stands
    // last and yields the plain "mimeapps.list".
    QStringList prefixes;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP")
                                      .toLower()
                                      .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        prefixes.append(desktop + QLatin1Char('-'));
    prefixes.append(QString());
    QStringList folders = ZTPaths::configurationSearchDirectories();
    folders.append(applicationDirectories());
    QStringList lists;
    for (const QString &folder : folders) {
        for (const QString &prefix : prefixes)
            lists.append(folder + QLatin1Char('/') + prefix + QLatin1String("mimeapps.list"));
    }
    return lists;
}

// The installed desktop file of an ID, or nothing when none is found or the
// first one found is hidden (which hides those of less important folders too).
std::optional<ZTDesktopApplications::Application> installedApplication(const QString &desktopFileID)
{
    // The ID becomes a file name in each folder, so one with a slash, which would lead elsewhere,
    // is refused.
    if (desktopFileID.isEmpty() || desktopFileID.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString &directory : applicationDirectories()) {
        const QString path = directory + QLatin1Char('/') + desktopFileID;
        if (!QFile::exists(path))
            continue;
        const Group entry = readKeyFile(path).value(QStringLiteral("Desktop Entry"));
        if (entry.value(QStringLiteral("Hidden")) == QLatin1String("true"))
            return std::nullopt;
        return ZTDesktopApplications::Application {desktopFileID, path};
    }
    return std::nullopt;
}

} // namespace

std::optional<ZTDesktopApplications::Application> ZTDesktopApplications::defaultApplication(
    const QString &mimeType)
{
    const QStringList lists = mimeAppsLists();
    // Both lists grow from file to file, and their order carries the importance.
    QStringList removed;
    QStringList added;
    for (const QString &list : lists) {
        const QHash<QString, Group> groups = readKeyFile(list);
        // Removals are read before the additions of the same file, so they win there. They also
        // block additions from the less important files that follow, but not those already taken
        // from more important ones.
        removed.append(listValue(groups.value(QStringLiteral("Removed Associations")), mimeType));
        for (const QString &id :
            listValue(groups.value(QStringLiteral("Added Associations")), mimeType)) {
            if (!removed.contains(id))
                added.append(id);
        }
        // The first file that names an installed default decides.
        for (const QString &id :
            listValue(groups.value(QStringLiteral("Default Applications")), mimeType)) {
            if (const auto application = installedApplication(id))
                return application;
        }
    }
    // Reached only when no file named an installed default, so a default in the least important
    // file still beats an addition in the first.
    for (const QString &id : added) {
        if (const auto application = installedApplication(id))
            return application;
    }

    // Then what the desktop files themselves declare.
    for (const QString &directory : applicationDirectories()) {
        QStringList candidates;
        const QString cache = directory + QLatin1String("/mimeinfo.cache");
        if (QFile::exists(cache)) {
            // With a cache present the desktop files of this folder are not searched for the type,
            // which saves opening each of them.
            candidates =
                listValue(readKeyFile(cache).value(QStringLiteral("MIME Cache")), mimeType);
        } else {
            // Sorted by name, so that the choice between several matches does not depend on the
            // order of the disk.
            const QStringList files =
                QDir(directory).entryList({QStringLiteral("*.desktop")}, QDir::Files, QDir::Name);
            for (const QString &file : files) {
                const Group entry = readKeyFile(directory + QLatin1Char('/') + file)
                                        .value(QStringLiteral("Desktop Entry"));
                if (listValue(entry, QStringLiteral("MimeType")).contains(mimeType))
                    candidates.append(file);
            }
        }
        for (const QString &id : candidates) {
            if (removed.contains(id))
                continue;
            // This looks through all folders from the start, so a file of the same ID in a more
            // important folder is returned instead, or hides this one.
            if (const auto application = installedApplication(id))
                return application;
        }
    }
    return std::nullopt;
}

std::optional<QString> ZTDesktopApplications::releaseVersion(const QString &componentID)
{
    if (componentID.isEmpty() || componentID.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString &data : ZTPaths::dataSearchDirectories()) {
        // The newer location is tried before the older one in each folder.
        for (const char *pattern : {"/metainfo/%1.metainfo.xml", "/appdata/%1.appdata.xml"}) {
            QFile file(data + QString::fromLatin1(pattern).arg(componentID));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const std::optional<ZTXMLDocument> document = ZTXMLDocument::fromData(file.readAll());
            // The first file that opens ends the search, even if it cannot be parsed. The empty
            // string then tells the caller that the component has a file but no known version.
            if (!document)
                return QString();
            // Releases are listed newest first.
            const std::optional<ZTXMLNode> release =
                document->firstNodeOnXPath(QStringLiteral("/component/releases/release"));
            if (!release)
                return QString();
            return release->stringValueOfAttributeNamed(QStringLiteral("version"))
                .value_or(QString());
        }
    }
    return std::nullopt;
}
