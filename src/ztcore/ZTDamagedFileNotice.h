#pragma once

#include <QString>

#include <optional>

// The details of a notice that one of the program's files was damaged or
// could not be read, in the words of its user: what was lost, what to do, then
// where the file lies, its name on a line of its own and its folder on the
// next. A reader's own words stay in the log: they tell the user nothing.
class ZTDamagedFileNotice {
public:
    // What the user lost, in the words for each way a load can end.
    struct Loss {
        // The damaged file was moved out of the way...
        QString keptAside;
        // ...and this is how to get back what went with it.
        QString whatToDo;
        // The file could not be read at all, and stays as it is.
        QString unreadable;
        // The file was damaged and could not be moved, and stays as it is.
        QString unmovable;
    };
    // For a file kept at keptAt, else one left at path, unread or unmoved.
    static QString details(const Loss &loss, const std::optional<QString> &keptAt, bool unreadable,
        const QString &path);

    // The damaged file was moved out of the way and kept at keptPath.
    static QString keptAside(const QString &lost, const QString &whatToDo, const QString &keptPath);

    // The file's name and its folder (the home folder as "~"), each on a line
    // of its own, so that neither is broken over lines.
    static QString location(const QString &path);

private:
    // The file could not be read, or not moved, and stays as it is at path.
    static QString leftInPlace(const QString &lost, const QString &whatToDo, const QString &path);
};
