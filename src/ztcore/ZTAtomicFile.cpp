#include "ZTAtomicFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>

namespace {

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
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failure(path, file.errorString());
    if (permissions && !file.setPermissions(*permissions)) {
        file.cancelWriting();
        return failure(path, QStringLiteral("its permissions could not be set"));
    }
    for (const QByteArray &data : parts) {
        if (file.write(data) != data.size()) {
            const QString reason = file.errorString();
            file.cancelWriting();
            return failure(path, reason);
        }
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
    if (!file.commit())
        return failure(path, file.errorString());
    return {};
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
