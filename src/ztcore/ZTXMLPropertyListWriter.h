#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QStringView>
#include <QVariant>

#include <functional>
#include <optional>
#include <string>

// Writes a QVariant tree as an XML property list, straight from the tree, in
// the layout libplist prints (tab indentation, reals to 17 digits, dates in
// whole seconds, data in base64 lines). Dates outside the years 1 to
// 9999 are stored at the nearest end and an invalid date is left out of its
// dictionary, each with a log line. Nothing when the tree holds a value that a
// property list cannot hold or nests deeper than the readers accept.
//
// A ZTPropertyListSource in the tree writes its own part through the public
// calls below, so that a large model is written without a tree of it.
class ZTXMLPropertyListWriter {
public:
    // Takes the text in pieces of about 64 KiB, one after another, so that
    // a large file is never held whole; false refuses a piece.
    using Sink = std::function<bool(QByteArrayView)>;

    // False when the tree cannot be written or the sink refused a piece.
    static bool write(const QVariant &tree, const Sink &sink);
    // The same for a dictionary whose entries stand alone, written as they come:
    // the entries under the keys of `instead` are written with its values instead
    // (an invalid one leaves the entry out). An entry that cannot be written
    // fails the write once the text before it is gone; `unwritableKey` then
    // names it, for the caller to write the whole again with it replaced. No
    // entry is held back, so a large dictionary costs no more than its pieces.
    static bool write(const QVariantMap &tree, const Sink &sink,
        const QHash<QString, QVariant> &instead, std::optional<QString> *unwritableKey);

    // Containers are closed in the order they were opened; an empty one is
    // written as "<dict/>" or "<array/>".
    void beginDictionary();
    void endDictionary();
    void beginArray();
    void endArray();
    // The key of the open dictionary's next entry, whose value follows.
    void key(QStringView key);
    // The same for a key of ASCII text without '&', '<' or '>', written as it is.
    void plainKey(QLatin1StringView key);
    // An entry of the open dictionary. An invalid date is left out with its
    // key; false when the value cannot be written.
    bool entry(QStringView key, const QVariant &value);
    // Entries of kinds known to be storable under plain keys, without a QVariant.
    void stringEntry(QLatin1StringView key, QStringView text);
    void unsignedIntegerEntry(QLatin1StringView key, quint64 number);
    void booleanEntry(QLatin1StringView key, bool value);
    // An element of the open array, or the top level.
    bool value(const QVariant &value);
    // False once anything could not be written: the rest is then ignored.
    bool isOk() const { return m_ok; }

private:
    explicit ZTXMLPropertyListWriter(const Sink &sink);

    void open(const char *tag);
    void close(const char *tag);
    void flushPending();
    void indent(int depth) { m_out.append(size_t(depth), '\t'); }
    template<typename Number> void number(Number number);
    void real(double number);
    void escaped(QStringView text);
    void data(const QByteArray &bytes);
    bool date(const QDateTime &value);
    bool list(const QVariantList &items);
    bool map(const QVariantMap &entries);
    bool takeChunk();
    void takeFullChunk();

    std::string m_out;
    const Sink &m_sink;
    // The level of the next element: 0 is the top level.
    int m_depth = 0;
    // An opened container whose start tag waits for its first element.
    const char *m_pending = nullptr;
    bool m_ok = true;
    // The sink refused a piece: a failure of the file, not of the tree.
    bool m_sinkRefused = false;
};
