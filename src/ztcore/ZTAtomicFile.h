#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QFileDevice>
#include <QList>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>

// The outcome of a file write: success, or a sentence that says what went wrong
// and can be shown to the user as it stands.
struct ZTFileWriteResult {
    QString errorString;

    bool succeeded() const { return errorString.isEmpty(); }
    explicit operator bool() const { return succeeded(); }
};

// Writes whole files atomically: the data goes to a file beside the target, is
// flushed, and replaces the target only when all of it was written. A failed
// write leaves the previous file as it was.
namespace ZTAtomicFile {

// For files that only the user may read: secrets, the accounts with their projects and times.
inline constexpr QFileDevice::Permissions ownerOnly =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// With permissions, the file is given them before any byte is written, so a
// secret never lies in a file that others can read.
ZTFileWriteResult write(const QString &path, const QByteArray &data,
    std::optional<QFileDevice::Permissions> permissions = std::nullopt);
// The same, for a file made of parts written one after another.
ZTFileWriteResult write(const QString &path, const QList<QByteArray> &parts,
    std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Takes the pieces of a file's text in order; false when one could not be written.
using Sink = std::function<bool(QByteArrayView piece)>;
// The same, for a file whose text is made while it is written, so that a large
// one is never held whole: produce hands each piece to the sink and gives an
// empty string, or gives why the file must not be written; the target is then
// left as it was and that reason is the result.
ZTFileWriteResult write(const QString &path, const std::function<QString(const Sink &)> &produce,
    std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Tests only: called with the path before each file replaces its target. When
// it gives false, the process is taken as killed there: the new file is left
// beside the target, as a kill leaves it, and the write reports nothing. Unset
// with nullptr.
void setCommitInterceptorForTesting(std::function<bool(const QString &path)> interceptor);

// Every write goes to "<name><temporaryInfix>XXXXXX" beside the file first, six
// letters or digits at the end: the mark tells a save's own file from anything
// the user put there.
inline constexpr char temporaryInfix[] = ".vek-saving-";

// Whether fileName is such a name: of a write of targetName when given, else of
// a write of any file.
bool isTemporaryName(QStringView fileName, QStringView targetName = {});

// Removes what writes of the file at path left beside it when the process was
// killed before the rename, written before this process began. Only marked
// names go: no version wrote another. Gives how many were removed.
int removeLeftovers(const QString &path);
// The same for the writes of every file in folder.
int removeLeftoversIn(const QString &folder);

// Moves a damaged file out of the way ("<name>.corrupt-<time>") so that it is
// never overwritten. Gives the new path, or nothing when it could not be moved.
std::optional<QString> keepAside(const QString &path);
// The same for a file that stays in use: a copy is kept under that name.
std::optional<QString> keepCopyAside(
    const QString &path, std::optional<QFileDevice::Permissions> permissions = std::nullopt);

} // namespace ZTAtomicFile
