#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <functional>

// Reads XML property lists straight into the QVariant tree that ZTPropertyList
// gives, in one pass and without an intermediate tree: the accounts database
// of a large account is read at start-up. Elements nest at most
// kZTMaximumNestingDepth deep (the <plist> element counts); anything that is no
// property list (an unknown element, a missing end tag, a bad number, date or
// entity) is an error.
class ZTXMLPropertyListReader {
public:
    struct Result {
        QVariant value; // valid when the data was read
        QString errorString;
    };

    static Result read(const QByteArray &data);
    // A list whose top level is a dictionary, handed over one entry at a time
    // as each is read, so that a large one is never held whole. Gives what is
    // wrong, or nothing; entries already handed over stand even then.
    using EntryTaker = std::function<void(const QString &key, QVariant &&value)>;
    static QString readEntries(const QByteArray &data, const EntryTaker &take);
};
