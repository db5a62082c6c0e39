/*
 * Reads property lists, binary or XML, into QVariant trees and writes trees back as XML. File
 * reads share withFileBytes(), which maps or loads the bytes and reports missing, unreadable and
 * corrupt files apart; fromData() then picks the reader by the format. Writes run through
 * ZTAtomicFile with a digest taken of the bytes on their way, so a caller that knows the last
 * digest can leave an equal file alone. readOwnedDictionary() builds on the read statuses to
 * decide whether a bad file stays or is moved aside.
 */
#include "ZTPropertyList.h"

#include "ZTBinaryPropertyListReader.h"
#include "ZTLog.h"
#include "ZTXMLPropertyListReader.h"
#include "ZTXMLPropertyListWriter.h"

#include <QFile>

#include <limits>
#include <utility>

#include <sys/mman.h>

namespace {

// Gives what use makes of the file's bytes.
template<typename Use> ZTPropertyList::ReadResult withFileBytes(const QString &path, Use &&use)
{
    using Status = ZTPropertyList::Status;
    QFile file(path);
    if (!file.exists())
        return {Status::missing, {}, QStringLiteral("no such file")};
    if (!file.open(QIODevice::ReadOnly))
        return {Status::unreadable, {}, file.errorString()};
    // Reported as corrupt, not unreadable, so readOwnedDictionary() tries to move such a file
    // aside. A size of exactly 4294967295 bytes still passes.
    if (file.size() > qint64(std::numeric_limits<uint32_t>::max()))
        return {Status::corrupt, {}, QStringLiteral("the file is too large")};
    // A large file is read where the system already holds it: copying 30 MB
    // into fresh memory costs as much as parsing it. Our files are replaced by
    // renaming, never rewritten in place, so the mapped bytes stay put.
    constexpr qint64 kMapFrom = 1 << 20;
    // From 1048576 bytes on the file is mapped; when mapping fails, control falls through to the
    // plain read below.
    if (file.size() >= kMapFrom) {
        if (uchar *mapped = file.map(0, file.size(), QFileDevice::MapPrivateOption)) {
            ::posix_madvise(mapped, size_t(file.size()), POSIX_MADV_WILLNEED);
            // fromRawData() copies nothing, so use must be done with the bytes when it returns:
            // what it gives back may not point into them once the file is unmapped.
            ZTPropertyList::ReadResult result = use(QByteArray::fromRawData(
                reinterpret_cast<const char *>(mapped), qsizetype(file.size())));
            file.unmap(mapped);
            return result;
        }
    }
    const QByteArray data = file.readAll();
    // readAll() has no failure value of its own. Without this check a read cut short would be
    // parsed as if whole, and the file could be taken for a corrupt one.
    if (file.error() != QFileDevice::NoError)
        return {Status::unreadable, {}, file.errorString()};
    return use(data);
}

} // namespace

ZTPropertyList::ReadResult ZTPropertyList::read(const QString &path)
{
    return withFileBytes(path, [](const QByteArray &data) { return fromData(data); });
}

ZTPropertyList::ReadResult ZTPropertyList::readEntries(
    const QString &path, const ZTXMLPropertyListReader::EntryTaker &take)
{
    return withFileBytes(path, [&](const QByteArray &data) -> ReadResult {
        const QString notADictionary = QStringLiteral("its top level is not a dictionary");
        // Empty data takes this way only to get the error that fromData() has for it. A binary
        // list is parsed whole first, then handed out entry by entry.
        if (data.isEmpty() || ZTBinaryPropertyListReader::isBinary(data)) {
            ReadResult whole = fromData(data);
            if (!whole.isOk())
                return whole;
            if (whole.value.typeId() != QMetaType::QVariantMap)
                return {Status::corrupt, {}, notADictionary};
            QVariantMap entries = whole.value.toMap();
            // Lets go of the second hold on the map, so that the non-const begin() below need not
            // copy it.
            whole.value.clear();
            // Each value is moved out as it is handed over, so the tree shrinks while take works
            // through it.
            for (auto it = entries.begin(); it != entries.end(); ++it)
                take(it.key(), std::exchange(it.value(), QVariant()));
            return {Status::ok, {}, {}};
        }
        const QString error = ZTXMLPropertyListReader::readEntries(data, take);
        if (!error.isEmpty())
            return {Status::corrupt, {}, error};
        return {Status::ok, {}, {}};
    });
}

// Covers the file's raw bytes, not its tree, and is thus comparable with the digest that
// writeUnlessUnchanged() takes of the text it writes. An empty file has a digest too; a missing,
// unreadable or too large one has none.
std::optional<ZTContentDigest::Value> ZTPropertyList::digestOfFile(const QString &path)
{
    ZTContentDigest digest;
    const ReadResult read = withFileBytes(path, [&](const QByteArray &data) -> ReadResult {
        digest.add(data);
        return {Status::ok, {}, {}};
    });
    if (!read.isOk())
        return std::nullopt;
    return digest.finish();
}

ZTPropertyList::ReadResult ZTPropertyList::fromData(const QByteArray &data)
{
    if (data.isEmpty())
        return {Status::corrupt, {}, QStringLiteral("the file is empty")};
    // Binary lists are read by our own reader: libplist's recurses without a
    // limit and asserts on some damaged keys.
    if (ZTBinaryPropertyListReader::isBinary(data)) {
        const ZTBinaryPropertyListReader::Result binary = ZTBinaryPropertyListReader::read(data);
        if (!binary.errorString.isEmpty())
            return {Status::corrupt, {}, binary.errorString};
        return {Status::ok, binary.value, {}};
    }
    // XML is read by our own reader too: straight into the tree, in one pass.
    ZTXMLPropertyListReader::Result xml = ZTXMLPropertyListReader::read(data);
    if (!xml.errorString.isEmpty())
        return {Status::corrupt, {}, xml.errorString};
    return {Status::ok, std::move(xml.value), {}};
}

std::optional<QByteArray> ZTPropertyList::toXml(const QVariant &tree)
{
    QByteArray xml;
    const bool written = ZTXMLPropertyListWriter::write(tree, [&](QByteArrayView piece) {
        xml.append(piece);
        return true;
    });
    if (!written)
        return std::nullopt;
    return xml;
}

ZTFileWriteResult ZTPropertyList::write(
    const QString &path, const QVariant &tree, std::optional<QFileDevice::Permissions> permissions)
{
    // With no known digest the outcome cannot be "unchanged", and with no replacement a value that
    // cannot be stored fails the write.
    return writeUnlessUnchanged(path, tree, std::nullopt, permissions).result;
}

ZTPropertyList::DigestedWrite ZTPropertyList::writeUnlessUnchanged(const QString &path,
    const QVariant &tree, const std::optional<ZTContentDigest::Value> &known,
    std::optional<QFileDevice::Permissions> permissions, const Replacement &replacement)
{
    // Written while it is made: a large tree's text is never held whole. The
    // texts below are given as the reason not to replace the file; never shown.
    static const QString unchangedText = QStringLiteral("unchanged");
    static const QString unwritableEntryText = QStringLiteral("an entry cannot be written");
    // Stays null without a replacement or when the top level is no dictionary; the tree is then
    // written in one pass, and an unwritable value ends it.
    const QVariantMap *entries = replacement && tree.typeId() == QMetaType::QVariantMap
        ? static_cast<const QVariantMap *>(tree.constData())
        : nullptr;
    // An entry found unwritable is replaced and the whole written again: rare,
    // and cheaper than holding every entry back until it is known to be whole.
    QHash<QString, QVariant> instead;
    DigestedWrite written;
    // One round per unwritable entry, plus the last. With entries a, b and c where b cannot be
    // stored, the first round stops with b as its key, replacement("b") supplies a value, and the
    // second round writes the whole again with that value for b.
    for (;;) {
        std::optional<QString> unwritableKey;
        written.result = ZTAtomicFile::write(
            path,
            [&](const ZTAtomicFile::Sink &sink) {
                // Made anew in each round, so the bytes of an abandoned attempt do not count.
                ZTContentDigest digest;
                const auto take = [&](QByteArrayView piece) {
                    digest.add(piece);
                    return sink(piece);
                };
                const bool ok = entries
                    ? ZTXMLPropertyListWriter::write(*entries, take, instead, &unwritableKey)
                    : ZTXMLPropertyListWriter::write(tree, take);
                // Asked before ok, so that an entry which may yet be replaced is not reported as a
                // failure of the whole.
                if (unwritableKey)
                    return unwritableEntryText;
                if (!ok)
                    return QStringLiteral(
                        "The data holds a value that a property list cannot store.");
                written.digest = digest.finish();
                // Known only once the full text has been made: an equal digest saves replacing the
                // file, not producing its text.
                return known && *known == written.digest ? unchangedText : QString();
            },
            permissions);
        // Without such a key the round is final, whether it wrote the file, found it unchanged or
        // failed.
        if (!unwritableKey)
            break;
        const std::optional<QVariant> replaced = replacement(*unwritableKey);
        if (!replaced) {
            written.result = {
                QStringLiteral("The data holds a value that a property list cannot store.")};
            return written;
        }
        instead.insert(*unwritableKey, *replaced);
    }
    // The reason given to stop the replacement comes back as an error text; here it becomes a
    // success with its flag set. The digest remains, equal to the known one.
    if (written.result.errorString == unchangedText) {
        written.result = {};
        written.unchanged = true;
    }
    return written;
}

// Sends the value through XML and back, giving it the form it would have after being saved and
// read again. Nothing comes back for a value that cannot be stored.
std::optional<QVariant> ZTPropertyList::normalized(const QVariant &value)
{
    const std::optional<QByteArray> xml = toXml(value);
    if (!xml)
        return std::nullopt;
    ZTXMLPropertyListReader::Result back = ZTXMLPropertyListReader::read(*xml);
    if (!back.errorString.isEmpty())
        return std::nullopt;
    // A member of a local is not moved on return unless told to; without this the tree would be
    // copied into the optional.
    return std::move(back.value);
}

ZTPropertyList::OwnedDictionary ZTPropertyList::readOwnedDictionary(
    const QString &path, const QString &description)
{
    ZTAtomicFile::removeLeftovers(path);
    const ReadResult result = read(path);
    if (result.status == Status::missing)
        return {};
    if (result.isOk() && result.value.typeId() == QMetaType::QVariantMap)
        return {result.value.toMap(), true, {}, {}};
    // A well-formed list with, say, an array on top ends up here as well and is treated like a
    // damaged file.
    const QString reason =
        result.isOk() ? QStringLiteral("its top level is no dictionary") : result.errorString;
    // A file that cannot be opened or read may hold good data, so it is not moved. The false says
    // that the path is not to be written.
    if (result.status == Status::unreadable) {
        const QString problem = description + QLatin1String(" at ") + path
            + QLatin1String(" cannot be read (") + reason
            + QLatin1String("); it is left as it is and changes stay in memory.");
        ZT_LOG_WARNING(problem);
        return {{}, false, problem, {}, true};
    }
    // Once the bad file has moved, its path is free, hence the true: new contents may be saved
    // there without destroying the old ones.
    if (const std::optional<QString> keptAt = ZTAtomicFile::keepAside(path)) {
        const QString problem = description + QLatin1String(" could not be read (") + reason
            + QLatin1String("); it was kept aside as ") + *keptAt
            + QLatin1String(" and the program starts without it.");
        ZT_LOG_WARNING(problem);
        return {{}, true, problem, keptAt};
    }
    const QString problem = description + QLatin1String(" at ") + path
        + QLatin1String(" could not be read (") + reason
        + QLatin1String(") nor moved aside; changes stay in memory and the file is left "
                        "as it is.");
    ZT_LOG_WARNING(problem);
    // The bad file still occupies the path, so saving is ruled out here too.
    return {{}, false, problem, {}};
}
