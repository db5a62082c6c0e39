#pragma once

#include <QString>

// The details of a notice that one of the program's files was damaged or
// could not be read, in the words of its user: what was lost, what to do, then
// where the file lies, its name on a line of its own and its folder on the
// next. A reader's own words stay in the log: they tell the user nothing.
class ZTDamagedFileNotice {
public:
    // The damaged file was moved out of the way and kept at keptPath.
    static QString keptAside(const QString &lost, const QString &whatToDo, const QString &keptPath);
    // The file could not be read, or not moved, and stays as it is at path.
    static QString leftInPlace(const QString &lost, const QString &whatToDo, const QString &path);

    // What to do about a file that could not be read at all, and about a
    // damaged one that could not be moved out of the way.
    static QString unreadableAdvice();
    static QString unmovableAdvice();

    // The file's name and its folder (the home folder as "~"), each on a line
    // of its own, so that neither is broken over lines.
    static QString location(const QString &path);
};
