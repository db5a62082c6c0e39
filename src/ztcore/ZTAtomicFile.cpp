#include "ZTAtomicFile.h"

#include "ZTLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <mutex>
#include <unistd.h>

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file.errorString());
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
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
        file.cancelWriting();
        return failure(path, *writeError);
    }
    if (!refusal.isEmpty()) {
        file.cancelWriting();
        return {refusal};
    }
    // Qt commits even when the buffered rest failed to reach the disk (a full
    // disk, a size limit): that would put a truncated file in place.
    errno = 0;
    if (!file.flush()) {
        // Qt names no reason for a failed flush; the system does.
        const QString reason = errno != 0 ? qt_error_string(errno) : file.errorString();
        file.cancelWriting();
        return failure(path, reason);
    }
    if (!commitAllowed(path)) {
        file.cancelWriting();
        return {};
    }
    if (!file.commit())
        return failure(path, file.errorString());
    return {};
}

void ZTAtomicFile::setCommitInterceptorForTesting(
    std::function<bool(const QString &path)> interceptor)
{
    std::lock_guard guard(g_interceptorMutex);
    g_commitInterceptor = std::move(interceptor);
}

int ZTAtomicFile::removeLeftovers(const QString &path)
{
    const QFileInfo target(path);
    const QString prefix = target.fileName() + QLatin1Char('.');
    // QSaveFile writes beside the target under six random letters and digits.
    const auto isOurs = [&](const QFileInfo &info) {
        const QString name = info.fileName();
        if (name.size() != prefix.size() + 6 || !name.startsWith(prefix))
            return false;
        const QStringView suffix = QStringView(name).sliced(prefix.size());
        for (const QChar c : suffix) {
            if (c.unicode() > 0x7f || !c.isLetterOrNumber())
                return false;
        }
        // A word ("backup", "before") is the user's copy, not a random name.
        if (std::all_of(suffix.begin(), suffix.end(), [](QChar c) { return c.isLower(); }))
            return false;
        return info.isFile() && !info.isSymLink() && info.ownerId() == ::getuid()
            && info.lastModified().toUTC() < g_processStart;
    };
    int removed = 0;
    const QFileInfoList entries =
        QDir(target.absolutePath())
            .entryInfoList({prefix + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo &info : entries) {
        if (!isOurs(info) || !QFile::remove(info.absoluteFilePath()))
            continue;
        ++removed;
        ZT_LOG(QLatin1String("Removed ") + info.fileName()
            + QLatin1String(", left by a save that did not finish"));
    }
    return removed;
}

std::optional<QString> ZTAtomicFile::keepAside(const QString &path)
{
    const QString stem = path + QLatin1String(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString target = stem;
    for (int attempt = 2; QFileInfo::exists(target); ++attempt)
        target = stem + QLatin1Char('-') + QString::number(attempt);
    if (!QFile::rename(path, target))
        return std::nullopt;
    return target;
}
