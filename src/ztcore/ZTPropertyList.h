#pragma once

#include "ZTAtomicFile.h"
#include "ZTContentDigest.h"
#include "ZTXMLPropertyListReader.h"
#include "ZTXMLPropertyListWriter.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

// Property-list files, read from XML or binary and written as XML, as a tree of
// QVariants:
//   dict -> QVariantMap, array -> QVariantList, string -> QString,
//   integer -> qint64 (quint64 above the signed range), real -> double, bool -> bool,
//   date -> QDateTime in UTC, data -> QByteArray.
// Dates keep whole seconds in XML, in the years 1 to 9999: a date outside them
// is stored at the nearest end and an invalid one is left out of its dictionary,
// each with a log line, so that one bad value never stops a whole file being
// written. Numbers never pass through the user's locale.
class ZTPropertyList {
public:
    enum class Status { ok, missing, unreadable, corrupt };

    struct ReadResult {
        Status status = Status::missing;
        QVariant value; // the tree when status is ok
        QString errorString; // what went wrong otherwise

        bool isOk() const { return status == Status::ok; }
    };

    static ReadResult read(const QString &path);
    // A file whose top level is a dictionary, handed over an entry at a time
    // (see ZTXMLPropertyListReader::readEntries); the result holds no value.
    static ReadResult readEntries(
        const QString &path, const ZTXMLPropertyListReader::EntryTaker &take);
    static ReadResult fromData(const QByteArray &data);
    // The digest writeUnlessUnchanged would find for a file of these bytes;
    // nothing when the file cannot be read.
    static std::optional<ZTContentDigest::Value> digestOfFile(const QString &path);

    // Nothing when the tree holds a value that a property list cannot hold
    // (an invalid QVariant, an object, ...).
    static std::optional<QByteArray> toXml(const QVariant &tree);
    static ZTFileWriteResult write(const QString &path, const QVariant &tree,
        std::optional<QFileDevice::Permissions> permissions = std::nullopt);
    // The same, except that a text whose digest is `known` leaves the file as it
    // is (`unchanged`): a save that changed nothing costs no write to the disk.
    struct DigestedWrite {
        ZTFileWriteResult result;
        bool unchanged = false;
        // What the file holds after a success.
        ZTContentDigest::Value digest {};
    };
    // With a replacement, a dictionary's entries stand alone: one that cannot be
    // written is given by the replacement instead (an invalid value leaves it
    // out), or fails the whole write when the replacement gives nothing.
    using Replacement = std::function<std::optional<QVariant>(const QString &key)>;
    static DigestedWrite writeUnlessUnchanged(const QString &path, const QVariant &tree,
        const std::optional<ZTContentDigest::Value> &known,
        std::optional<QFileDevice::Permissions> permissions = std::nullopt,
        const Replacement &replacement = {});

    // A copy of a string read from a file that shares nothing with the file's
    // tree: a model keeps such copies, since one string shared with a freed
    // tree keeps the tree's memory pages from going back to the system. A text
    // past the allocator's largest mapping threshold has pages of its own
    // already, and copying megabytes would only slow the launch.
    static QString ownCopy(const QString &text)
    {
        constexpr qsizetype ownPagesFrom = 32 * 1024 * 1024 / qsizetype(sizeof(QChar));
        return text.size() >= ownPagesFrom ? text : QString(text.constData(), text.size());
    }

    // The value as reading it back from a file gives it (qint64 for int, a
    // QVariantList for a QStringList, a UTC date in whole seconds, ...), or
    // nothing when a property list cannot hold it.
    static std::optional<QVariant> normalized(const QVariant &value);

    // A dictionary file that the program owns (user defaults, a secret store).
    // A missing file gives an empty dictionary. A damaged one, or one whose top
    // level is no dictionary, is kept aside and logged; when it cannot be moved
    // away, or cannot be read at all (it may be intact), writable is false so
    // that nothing replaces it. problem then says what happened, as logged;
    // the owner tells the user in words of its own (ZTDamagedFileNotice).
    struct OwnedDictionary {
        QVariantMap values;
        bool writable = true;
        QString problem;
        std::optional<QString> keptAt;
        // Not read at all: it may be intact (else damaged).
        bool unreadable = false;
    };
    static OwnedDictionary readOwnedDictionary(const QString &path, const QString &description);
};
