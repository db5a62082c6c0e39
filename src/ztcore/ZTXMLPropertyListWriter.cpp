/*
 * Turns a QVariant tree into XML property list text and hands it to a sink in pieces, so the whole
 * text is never held at once. Values are appended to m_out, which goes to the sink and is emptied
 * whenever it has grown past the chunk size, and once more at the end. A container's start tag
 * waits in m_pending until something is put inside, so that an empty one comes out as a single
 * tag. The first failure clears m_ok for good: from then on nothing reaches the sink and the write
 * gives false. The sink may by then have taken the beginning of the text, so a caller must treat
 * what arrived as incomplete.
 */
#include "ZTXMLPropertyListWriter.h"

#include "ZTLog.h"
#include "ZTNestingLimit.h"
#include "ZTPropertyListSource.h"

#include <QDateTime>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace {

// Leaves the plist element open; both write functions close it after the root value. It is not
// counted in m_depth, so the root stands at depth 0.
constexpr char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                           "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                           "<plist version=\"1.0\">\n";

// The text goes to the sink in pieces of about this size: small enough that
// the sink reads each while the cache still holds it.
constexpr size_t kChunk = size_t(1) << 16;

// Dates a property list stores: whole years 1 to 9999 in UTC.
const QDateTime &earliestStorableDate()
{
    static const QDateTime date(QDate(1, 1, 1), QTime(0, 0, 0), Qt::UTC);
    return date;
}

const QDateTime &latestStorableDate()
{
    static const QDateTime date(QDate(9999, 12, 31), QTime(23, 59, 59), Qt::UTC);
    return date;
}

// The type is checked first because toDateTime() would also try to convert a string, and a text
// that is no date must not count as an invalid date.
bool isInvalidDate(const QVariant &value)
{
    return value.typeId() == QMetaType::QDateTime && !value.toDateTime().isValid();
}

void logLeftOut(QStringView key)
{
    ZT_LOG_WARNING(
        QLatin1String("An invalid date under \"") + key + QLatin1String("\" was left out."));
}

} // namespace

ZTXMLPropertyListWriter::ZTXMLPropertyListWriter(const Sink &sink)
    : m_sink(sink)
{
}

// A depth other than 0 after the root means that a ZTPropertyListSource opened a container it did
// not close, or closed one too many, so the text is refused even though no single step failed.
bool ZTXMLPropertyListWriter::write(const QVariant &tree, const Sink &sink)
{
    ZTXMLPropertyListWriter writer(sink);
    writer.m_out.append(kHeader);
    if (!writer.value(tree) || writer.m_depth != 0)
        return false;
    writer.m_out.append("</plist>\n");
    return writer.takeChunk();
}

// Writes a dictionary with some of its values exchanged on the way, without copying the tree. A
// key found in instead takes that value, and an invalid QVariant there leaves the entry out. Keys
// of instead that the tree lacks are not written. unwritableKey is set only when a value of the
// tree itself cannot be stored, not when the sink refused, so a caller can tell bad data from a
// failed output.
bool ZTXMLPropertyListWriter::write(const QVariantMap &tree, const Sink &sink,
    const QHash<QString, QVariant> &instead, std::optional<QString> *unwritableKey)
{
    ZTXMLPropertyListWriter writer(sink);
    writer.m_out.append(kHeader);
    writer.beginDictionary();
    for (auto it = tree.cbegin(); it != tree.cend() && writer.m_ok; ++it) {
        const auto replaced = instead.constFind(it.key());
        if (replaced == instead.cend()) {
            if (!writer.entry(it.key(), it.value()) && !writer.m_sinkRefused && unwritableKey)
                *unwritableKey = it.key();
        } else if (replaced->isValid()) {
            writer.entry(it.key(), *replaced);
        }
    }
    // Runs after a failure too; the closing text is then never handed on.
    writer.endDictionary();
    if (!writer.m_ok || writer.m_depth != 0)
        return false;
    writer.m_out.append("</plist>\n");
    return writer.takeChunk();
}

// Must run before anything is written inside a container, or the content would come ahead of its
// start tag. The indentation is already in m_out, as open() put it there.
void ZTXMLPropertyListWriter::flushPending()
{
    if (!m_pending)
        return;
    m_out.append(1, '<').append(m_pending).append(">\n");
    m_pending = nullptr;
}

void ZTXMLPropertyListWriter::open(const char *tag)
{
    flushPending();
    // The tag is still recorded and the depth still raised after this failure, so that a matching
    // close() keeps the count right.
    if (m_depth > kZTMaximumNestingDepth)
        m_ok = false;
    indent(m_depth);
    m_pending = tag;
    ++m_depth;
}

// The tag must be the one given to the matching open(). If it is still pending, nothing was
// written inside: open("dict") followed at once by close("dict") gives <dict/> on the line already
// indented.
void ZTXMLPropertyListWriter::close(const char *tag)
{
    --m_depth;
    if (m_pending) {
        m_out.append(1, '<').append(tag).append("/>\n");
        m_pending = nullptr;
    } else {
        indent(m_depth);
        m_out.append("</").append(tag).append(">\n");
    }
    takeFullChunk();
}

void ZTXMLPropertyListWriter::beginDictionary()
{
    open("dict");
}

void ZTXMLPropertyListWriter::endDictionary()
{
    close("dict");
}

void ZTXMLPropertyListWriter::beginArray()
{
    open("array");
}

void ZTXMLPropertyListWriter::endArray()
{
    close("array");
}

// Each key must be followed by exactly one value; nothing here checks that.
void ZTXMLPropertyListWriter::key(QStringView key)
{
    flushPending();
    indent(m_depth);
    m_out.append("<key>");
    escaped(key);
    m_out.append("</key>\n");
}

// For keys known to need no escaping: the bytes go out as they are, so a key with & or < in it
// would break the XML.
void ZTXMLPropertyListWriter::plainKey(QLatin1StringView key)
{
    flushPending();
    indent(m_depth);
    m_out.append("<key>").append(key.data(), size_t(key.size())).append("</key>\n");
}

// The date is tested before the key is written, since a key without a value would spoil the
// dictionary. Leaving the entry out is no failure. This holds for dictionary entries only: an
// invalid date in a list or at the root reaches value() and fails the write.
bool ZTXMLPropertyListWriter::entry(QStringView key, const QVariant &value)
{
    if (isInvalidDate(value)) {
        // One damaged time must not keep everything else from being saved.
        logLeftOut(key);
        return m_ok;
    }
    this->key(key);
    return this->value(value);
}

void ZTXMLPropertyListWriter::stringEntry(QLatin1StringView key, QStringView text)
{
    plainKey(key);
    indent(m_depth);
    m_out.append("<string>");
    escaped(text);
    m_out.append("</string>\n");
}

void ZTXMLPropertyListWriter::unsignedIntegerEntry(QLatin1StringView key, quint64 number)
{
    plainKey(key);
    this->number(number);
}

void ZTXMLPropertyListWriter::booleanEntry(QLatin1StringView key, bool value)
{
    plainKey(key);
    indent(m_depth);
    m_out.append(value ? "<true/>\n" : "<false/>\n");
}

// Writes one value of any storable type. Types that are not listed, an invalid QVariant among
// them, fail the whole write.
bool ZTXMLPropertyListWriter::value(const QVariant &value)
{
    if (!m_ok || m_depth > kZTMaximumNestingDepth)
        return m_ok = false;
    flushPending();
    switch (value.typeId()) {
    case QMetaType::Bool:
        indent(m_depth);
        m_out.append(value.toBool() ? "<true/>\n" : "<false/>\n");
        break;
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        number(value.toLongLong());
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        number(value.toULongLong());
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        real(value.toDouble());
        break;
    case QMetaType::QString:
        // The type was matched by the case, so the string can be read in place instead of being
        // copied out.
        indent(m_depth);
        m_out.append("<string>");
        escaped(*static_cast<const QString *>(value.constData()));
        m_out.append("</string>\n");
        break;
    case QMetaType::QByteArray:
        data(value.toByteArray());
        break;
    case QMetaType::QDateTime:
        if (!date(value.toDateTime()))
            m_ok = false;
        break;
    case QMetaType::QVariantList:
        // Containers return directly, because close() has already looked whether a chunk is full.
        return list(*static_cast<const QVariantList *>(value.constData()));
    case QMetaType::QStringList:
        return list(value.toList());
    case QMetaType::QVariantMap:
        return map(*static_cast<const QVariantMap *>(value.constData()));
    case QMetaType::QVariantHash:
        // The conversion to a map sorts the keys, so equal hashes give the same text.
        return map(value.toMap());
    default:
        // A source writes its own content through this writer's public calls, so a large part of
        // the tree need not exist as variants. The depth check at the end of write() finds
        // containers it left open.
        if (value.metaType() == QMetaType::fromType<ZTPropertyListSource>()) {
            const ZTPropertyListSource &source =
                *static_cast<const ZTPropertyListSource *>(value.constData());
            if (!source.write(*this))
                m_ok = false;
            return m_ok;
        }
        m_ok = false;
        break;
    }
    takeFullChunk();
    return m_ok;
}

template<typename Number> void ZTXMLPropertyListWriter::number(Number number)
{
    indent(m_depth);
    m_out.append("<integer>");
    // The longest 64-bit number takes 20 characters, sign included, so to_chars cannot run out of
    // room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, number).ptr;
    m_out.append(buffer, size_t(end - buffer));
    m_out.append("</integer>\n");
}

void ZTXMLPropertyListWriter::real(double number)
{
    indent(m_depth);
    m_out.append("<real>");
    if (std::isnan(number)) {
        m_out.append("nan");
    } else if (std::isinf(number)) {
        m_out.append(number > 0 ? "+infinity" : "-infinity");
    } else if (number == 0) {
        m_out.append("0.0");
    } else {
        // Seventeen digits give back the same double; to_chars ignores the locale.
        char buffer[32];
        const auto end =
            std::to_chars(buffer, buffer + sizeof buffer, number, std::chars_format::general, 17)
                .ptr;
        m_out.append(buffer, size_t(end - buffer));
    }
    m_out.append("</real>\n");
}

namespace {

// What a property-list reader accepts as it stands: XML 1.0 text has no other
// control characters, nor U+FFFE and U+FFFF, even as references.
bool isPlainXmlByte(char c)
{
    return c != '&' && c != '<' && c != '>' && c != '\r'
        && (static_cast<unsigned char>(c) >= 0x20 || c == '\t' || c == '\n');
}

void logDroppedCharacters()
{
    // Warns once per run of the program, whichever thread comes first, so that a damaged database
    // does not fill the log.
    static std::atomic_flag told = ATOMIC_FLAG_INIT;
    if (!told.test_and_set())
        ZT_LOG_WARNING(QStringLiteral("A text held control characters that a property list cannot "
                                      "store; they were left out."));
}

} // namespace

// The characters that would end or start markup are escaped, a carriage return
// too (readers turn a bare one into a line feed), and the characters XML cannot
// hold at all are left out.
void ZTXMLPropertyListWriter::escaped(QStringView text)
{
    // Most names and identifiers are ASCII: written without converting them,
    // a run of plain characters at a time.
    const QChar *units = text.constData();
    const qsizetype length = text.size();
    // Copies the run before each special byte in one go, then its replacement, and goes on behind
    // it. For a<b that is a, then &lt;, then b. Bytes without a replacement simply fall out
    // between two runs.
    const auto append = [&](const char *begin, const char *end) {
        for (const char *p = begin; p != end; ++p) {
            if (isPlainXmlByte(*p))
                continue;
            m_out.append(begin, size_t(p - begin));
            begin = p + 1;
            switch (*p) {
            case '&':
                m_out.append("&amp;");
                break;
            case '<':
                m_out.append("&lt;");
                break;
            case '>':
                m_out.append("&gt;");
                break;
            case '\r':
                m_out.append("&#13;");
                break;
            default:
                logDroppedCharacters();
                break;
            }
        }
        m_out.append(begin, size_t(end - begin));
    };
    if (std::all_of(units, units + length, [](QChar unit) { return unit.unicode() < 0x80; })) {
        char plain[256];
        for (qsizetype at = 0; at < length; at += qsizetype(sizeof plain)) {
            const qsizetype count = qMin<qsizetype>(length - at, sizeof plain);
            for (qsizetype i = 0; i < count; ++i)
                plain[i] = char(units[at + i].unicode());
            append(plain, plain + count);
            // A text of megabytes goes on a chunk at a time, not whole.
            takeFullChunk();
        }
        return;
    }
    // A piece at a time: a text of megabytes needs no copy of its own.
    constexpr qsizetype kPiece = 64 * 1024;
    for (qsizetype at = 0; at < length;) {
        // A surrogate pair must not be cut in two, as each half alone would be converted wrongly.
        // If unit 65536 of a longer text is a high surrogate, this piece takes 65535 units and the
        // next one starts with the whole pair.
        qsizetype count = qMin(kPiece, length - at);
        if (at + count < length && units[at + count - 1].isHighSurrogate())
            --count;
        QByteArray utf8 = text.sliced(at, count).toUtf8();
        at += count;
        // U+FFFE and U+FFFF, the only non-characters that XML refuses.
        if (utf8.contains("\xEF\xBF\xBE") || utf8.contains("\xEF\xBF\xBF")) {
            utf8.replace("\xEF\xBF\xBE", "").replace("\xEF\xBF\xBF", "");
            logDroppedCharacters();
        }
        append(utf8.constData(), utf8.constData() + utf8.size());
        takeFullChunk();
    }
}

// libplist's layout: lines of 76 characters less 8 per level, indented at most 8 levels.
void ZTXMLPropertyListWriter::data(const QByteArray &bytes)
{
    indent(m_depth);
    m_out.append("<data>\n");
    const QByteArray base64 = bytes.toBase64();
    const int lineDepth = qMin(m_depth, 8);
    // At depth 1 a line holds 68 characters, from depth 8 on 12, so the step is never zero. All
    // these lengths are multiples of four, which keeps each base64 group on one line. Empty data
    // gives the two tags with nothing between.
    const qsizetype line = 76 - 8 * lineDepth;
    for (qsizetype at = 0; at < base64.size(); at += line) {
        indent(lineDepth);
        m_out.append(base64.constData() + at, size_t(qMin(line, base64.size() - at)))
            .append(1, '\n');
    }
    indent(m_depth);
    m_out.append("</data>\n");
}

// Gives false for an invalid date without writing anything. A date outside the storable range is
// moved to the nearer end and logged, not refused.
bool ZTXMLPropertyListWriter::date(const QDateTime &value)
{
    if (!value.isValid())
        return false;
    QDateTime stored = value;
    if (stored < earliestStorableDate() || stored > latestStorableDate()) {
        stored = stored < earliestStorableDate() ? earliestStorableDate() : latestStorableDate();
        ZT_LOG_WARNING(QLatin1String("A date out of the storable years was stored as ")
            + stored.toString(Qt::ISODate) + QLatin1Char('.'));
    }
    // Whole seconds, floored, so that dates before 1970 keep theirs.
    const qint64 milliseconds = stored.toMSecsSinceEpoch();
    // Division rounds towards zero, so negative remainders are corrected here and again for the
    // days. For 1.5 seconds before 1970, -1500 ms gives -1 and then -2 seconds, which is day -1
    // with second 86398: 1969-12-31T23:59:58.
    qint64 seconds = milliseconds / 1000;
    if (milliseconds % 1000 < 0)
        --seconds;
    qint64 days = seconds / 86400;
    qint64 secondOfDay = seconds % 86400;
    if (secondOfDay < 0) {
        secondOfDay += 86400;
        --days;
    }
    // The civil date of a day count from 1970-01-01 (proleptic Gregorian).
    days += 719468;
    // Counts from 0000-03-01 in eras of 400 years, or 146097 days. Years start in March so that
    // the leap day comes last and month lengths follow one formula. For 1970-01-01 the day is
    // 719468: era 4, day of era 135080, year of era 369, day of year 306, month index 10. That
    // gives day 1 and month 1, and since January belongs to the March year before it, one is
    // added: 369 + 1600 + 1 = 1970.
    const qint64 era = (days >= 0 ? days : days - 146096) / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 monthIndex = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    const qint64 month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    // Digits set by hand: a formatted print costs more than the rest of the date.
    char buffer[48];
    char *at = std::to_chars(buffer, buffer + 20, year).ptr;
    // Expects a value from 0 to 99; each call below stays within that.
    const auto twoDigits = [&](char separator, qint64 value) {
        *at++ = separator;
        *at++ = char('0' + value / 10);
        *at++ = char('0' + value % 10);
    };
    twoDigits('-', month);
    twoDigits('-', day);
    twoDigits('T', secondOfDay / 3600);
    twoDigits(':', secondOfDay / 60 % 60);
    twoDigits(':', secondOfDay % 60);
    indent(m_depth);
    m_out.append("<date>").append(buffer, size_t(at - buffer)).append("Z</date>\n");
    return true;
}

bool ZTXMLPropertyListWriter::list(const QVariantList &items)
{
    beginArray();
    for (const QVariant &item : items) {
        // Returns with the array still open. That does no harm, because m_ok is already false and
        // no more text goes out.
        if (!value(item))
            return false;
    }
    endArray();
    return m_ok;
}

bool ZTXMLPropertyListWriter::map(const QVariantMap &entries)
{
    beginDictionary();
    for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
        if (!entry(it.key(), it.value()))
            return false;
    }
    endDictionary();
    return m_ok;
}

// Hands over whatever has gathered, even in the middle of an element. The bytes are valid only
// during the call, as the buffer is emptied right after it.
bool ZTXMLPropertyListWriter::takeChunk()
{
    if (m_out.empty())
        return m_ok;
    if (m_ok && !m_sink(QByteArrayView(m_out.data(), qsizetype(m_out.size())))) {
        m_ok = false;
        // Kept apart from m_ok so that write() does not blame the current key for a refusal by the
        // sink.
        m_sinkRefused = true;
    }
    // Keeps its room: the next piece is written into the same memory.
    m_out.clear();
    return m_ok;
}

// A piece can be larger than kChunk, since the size is looked at only after an element or a
// stretch of text is complete.
void ZTXMLPropertyListWriter::takeFullChunk()
{
    if (m_out.size() >= kChunk)
        takeChunk();
}
