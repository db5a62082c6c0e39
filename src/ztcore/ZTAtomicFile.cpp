#include "ZTAtomicFile.h"

#include "ZTClock.h"
#include "ZTLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Files older than this were not written by this process.
const QDateTime g_processStart = QDateTime::currentDateTimeUtc();

std::mutex g_interceptorMutex;
std::function<bool(const QString &)> g_commitInterceptor;

bool commitAllowed(const QString &path)
{
    std::lock_guard guard(g_interceptorMutex);
    return !g_commitInterceptor || g_commitInterceptor(path);
}

// Six random letters and digits after the infix.
QString randomSuffix()
{
    static constexpr char characters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    QString suffix;
    for (int i = 0; i < 6; ++i)
        suffix.append(QLatin1Char(
            characters[QRandomGenerator::global()->bounded(int(sizeof(characters) - 1))]));
    return suffix;
}

mode_t toMode(QFileDevice::Permissions permissions)
{
    static constexpr std::pair<QFileDevice::Permission, mode_t> bits[] = {
        {QFileDevice::ReadOwner, S_IRUSR}, {QFileDevice::WriteOwner, S_IWUSR},
        {QFileDevice::ExeOwner, S_IXUSR}, {QFileDevice::ReadGroup, S_IRGRP},
        {QFileDevice::WriteGroup, S_IWGRP}, {QFileDevice::ExeGroup, S_IXGRP},
        {QFileDevice::ReadOther, S_IROTH}, {QFileDevice::WriteOther, S_IWOTH},
        {QFileDevice::ExeOther, S_IXOTH}};
    mode_t mode = 0;
    for (const auto &[permission, bit] : bits) {
        if (permissions.testFlag(permission))
            mode |= bit;
    }
    return mode;
}

ZTFileWriteResult failure(const QString &path, const QString &reason)
{
    return {QLatin1String("The file \"") + QFileInfo(path).fileName()
        + QLatin1String("\" could not be saved: ") + reason};
}

} // namespace

ZTFileWriteResult ZTAtomicFile::write(const QString &path, const QByteArray &data,
    std::optional<QFileDevice::Permissions> permissions)
{
    return write(path, QList<QByteArray> {data}, permissions);
}

ZTFileWriteResult ZTAtomicFile::write(const QString &path, const QList<QByteArray> &parts,
    std::optional<QFileDevice::Permissions> permissions)
{
    return write(
        path,
        [&](const Sink &sink) {
            for (const QByteArray &data : parts) {
                if (!sink(data))
                    break;
            }
            return QString();
        },
        permissions);
}

ZTFileWriteResult ZTAtomicFile::write(const QString &path,
    const std::function<QString(const Sink &)> &produce,
    std::optional<QFileDevice::Permissions> permissions)
{
    // Past the file-size limit the system sends SIGXFSZ, which would end the
    // program in the middle of a save; ignored, the write fails with EFBIG.
    static std::once_flag ignoreFileSizeSignal;
    std::call_once(ignoreFileSizeSignal, [] { std::signal(SIGXFSZ, SIG_IGN); });
    // A link is kept: the file it points to is replaced.
    const QFileInfo info(path);
    const QString target =
        info.isSymLink() && !info.canonicalFilePath().isEmpty() ? info.canonicalFilePath() : path;
    const QFileInfo existing(target);
    // A file the user made read-only is not replaced behind their back.
    if (existing.exists() && !existing.isDir() && !existing.isWritable())
        return failure(path, QStringLiteral("the existing file is not writable"));
    // Until its permissions are set, only the user may open the new file.
    const mode_t initialMode = permissions || existing.exists() ? 0600 : 0666;
    QString temporaryPath;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporaryPath = target + QLatin1String(temporaryInfix) + randomSuffix();
        fd = ::open(QFile::encodeName(temporaryPath).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, initialMode);
        if (fd < 0 && errno != EEXIST)
            return failure(path, qt_error_string(errno));
    }
    if (fd < 0)
        return failure(path, qt_error_string(EEXIST));
    QFile file;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        QFile::remove(temporaryPath);
        return failure(path, file.errorString());
    }
    const auto cancel = [&] {
        file.close();
        QFile::remove(temporaryPath);
    };
    const std::optional<QFileDevice::Permissions> wanted = permissions ? permissions
        : existing.exists() ? std::optional(existing.permissions())
                            : std::nullopt;
    if (wanted && ::fchmod(fd, toMode(*wanted)) != 0) {
        cancel();
        return failure(path, QStringLiteral("its permissions could not be set"));
    }
    std::optional<QString> writeError;
    const QString refusal = produce([&](QByteArrayView piece) {
        if (writeError)
            return false;
        errno = 0;
        if (file.write(piece.data(), piece.size()) != piece.size()) {
            // Qt's own text for a failed write is "Unknown error"; the system names it.
            writeError = errno != 0 ? qt_error_string(errno) : file.errorString();
            return false;
        }
        return true;
    });
    if (writeError) {
        cancel();
        return failure(path, *writeError);
    }
    if (!refusal.isEmpty()) {
        cancel();
        return {refusal};
    }
    // The buffered rest may fail to reach the disk (a full disk, a size limit):
    // a truncated file must never be put in place.
    errno = 0;
    if (!file.flush() || ::fsync(fd) != 0) {
        // Qt names no reason for a failed flush; the system does.
        const QString reason = errno != 0 ? qt_error_string(errno) : file.errorString();
        cancel();
        return failure(path, reason);
    }
    file.close();
    if (!commitAllowed(path)) {
        // Taken as killed here: the new file stays, as a kill would leave it.
        return {};
    }
    if (::rename(
            QFile::encodeName(temporaryPath).constData(), QFile::encodeName(target).constData())
        != 0) {
        const QString reason = qt_error_string(errno);
        QFile::remove(temporaryPath);
        return failure(path, reason);
    }
    return {};
}

void ZTAtomicFile::setCommitInterceptorForTesting(
    std::function<bool(const QString &path)> interceptor)
{
    std::lock_guard guard(g_interceptorMutex);
    g_commitInterceptor = std::move(interceptor);
}

bool ZTAtomicFile::isTemporaryName(QStringView fileName, QStringView targetName)
{
    static constexpr qsizetype suffixLength = 6;
    const QLatin1StringView infix(temporaryInfix);
    const qsizetype nameLength = fileName.size() - infix.size() - suffixLength;
    if (nameLength < 1 || (!targetName.isEmpty() && nameLength != targetName.size()))
        return false;
    if (!targetName.isEmpty() && fileName.first(nameLength) != targetName)
        return false;
    if (fileName.sliced(nameLength, infix.size()) != infix)
        return false;
    const QStringView suffix = fileName.last(suffixLength);
    return std::all_of(suffix.begin(), suffix.end(),
        [](QChar c) { return c.unicode() <= 0x7f && c.isLetterOrNumber(); });
}

namespace {

int removeTemporaryFiles(const QString &folder, QStringView targetName)
{
    const QDir directory(folder);
    int removed = 0;
    // Names are matched here, not by a pattern: a file name may hold '[' or '*'.
    const QStringList names = directory.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        if (!ZTAtomicFile::isTemporaryName(name, targetName))
            continue;
        // Another user's file, a link, or a save this process is making now stays.
        const QFileInfo info(directory.filePath(name));
        if (!info.isFile() || info.isSymLink() || info.ownerId() != ::getuid()
            || info.lastModified().toUTC() >= g_processStart)
            continue;
        if (!QFile::remove(info.absoluteFilePath()))
            continue;
        ++removed;
        ZT_LOG(QLatin1String("Removed ") + name
            + QLatin1String(", left by a save that did not finish"));
    }
    return removed;
}

} // namespace

int ZTAtomicFile::removeLeftovers(const QString &path)
{
    const QFileInfo target(path);
    return removeTemporaryFiles(target.absolutePath(), target.fileName());
}

int ZTAtomicFile::removeLeftoversIn(const QString &folder)
{
    return removeTemporaryFiles(folder, {});
}

namespace {

// "<name>.corrupt-<time>", numbered when taken already. Local time: the user
// looks for the file by the time the notice came.
QString freeAsideName(const QString &path)
{
    const QString stem = path + QLatin1String(".corrupt-")
        + ZTClock::now().toLocalTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int attempt = 2; QFileInfo::exists(target); ++attempt)
        target = stem + QLatin1Char('-') + QString::number(attempt);
    return target;
}

} // namespace

std::optional<QString> ZTAtomicFile::keepAside(const QString &path)
{
    const QString target = freeAsideName(path);
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}

std::optional<QString> ZTAtomicFile::keepCopyAside(
    const QString &path, std::optional<QFileDevice::Permissions> permissions)
{
    QFile original(path);
    if (!original.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QByteArray content = original.readAll();
    if (original.error() != QFileDevice::NoError)
        return std::nullopt;
    const QString target = freeAsideName(path);
    if (!write(target, content, permissions))
        return std::nullopt;
    return target;
}
