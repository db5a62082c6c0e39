#include "ZTCSVDocument.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringEncoder>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

namespace {

// The text is handed on in pieces of about this size: large enough for few
// writes, small enough to stay in the cache and never be copied to grow.
constexpr qsizetype kPieceSize = qsizetype(64) << 10;

// UTF-8 text gathered in a buffer that goes to the sink whenever it fills.
class TextWriter {
public:
    using Sink = std::function<bool(QByteArrayView)>;

    explicit TextWriter(const Sink &sink)
        : m_sink(sink)
    {
    }
    TextWriter(const TextWriter &) = delete;
    TextWriter &operator=(const TextWriter &) = delete;

    // Room for count bytes; commit() says where the writing ended.
    char *reserve(qsizetype count)
    {
        if (m_used + count > m_buffer.size()) {
            if (m_used >= kPieceSize)
                flush();
            if (m_used + count > m_buffer.size())
                m_buffer.resize(
                    std::max(m_used + count, std::min(kPieceSize * 2, 2 * (m_used + count))));
        }
        return m_buffer.data() + m_used;
    }
    void commit(char *end) { m_used = end - m_buffer.data(); }

    void append(char c)
    {
        *reserve(1) = c;
        ++m_used;
    }
    void append(QLatin1StringView text)
    {
        char *out = reserve(text.size());
        commit(std::copy(text.begin(), text.end(), out));
    }
    void append(QByteArrayView bytes)
    {
        char *out = reserve(bytes.size());
        commit(std::copy(bytes.begin(), bytes.end(), out));
    }
    void append(QStringView text)
    {
        // Most fields are ASCII: copied as they are, the encoder only for the rest.
        char *out = reserve(text.size());
        const char16_t *units = text.utf16();
        qsizetype i = 0;
        for (; i < text.size() && units[i] < 0x80; ++i)
            out[i] = char(units[i]);
        m_used += i;
        if (i == text.size())
            return;
        text = text.sliced(i);
        out = reserve(m_encoder.requiredSpace(text.size()));
        commit(m_encoder.appendToBuffer(out, text));
    }
    // The rest of the text, and whether the sink took every piece.
    bool flush()
    {
        if (m_used > 0 && m_ok)
            m_ok = m_sink(QByteArrayView(m_buffer.constData(), m_used));
        m_used = 0;
        ++m_flushes;
        return m_ok;
    }
    // Where the text written next starts; written() gives it back while no
    // flush came between.
    std::pair<qsizetype, qsizetype> mark() const { return {m_flushes, m_used}; }
    std::optional<QByteArrayView> written(std::pair<qsizetype, qsizetype> mark) const
    {
        if (mark.first != m_flushes)
            return std::nullopt;
        return QByteArrayView(m_buffer.constData() + mark.second, m_used - mark.second);
    }
    bool isOk() const { return m_ok; }

private:
    const Sink &m_sink;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    qsizetype m_flushes = 0;
    bool m_ok = true;
    QStringEncoder m_encoder {QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

constexpr qint64 kMSecsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kEpochJulianDay = 2440588;

// Two digits of a number below 100, from a table: no division at each value.
char *writeTwoDigits(char *out, unsigned value)
{
    static constexpr char kDigits[] = "00010203040506070809101112131415161718192021222324"
                                      "25262728293031323334353637383940414243444546474849"
                                      "50515253545556575859606162636465666768697071727374"
                                      "75767778798081828384858687888990919293949596979899";
    std::memcpy(out, kDigits + 2 * value, 2);
    return out + 2;
}

// ISO 8601 in local time with the UTC offset, as Qt writes it, without
// building a date-time for each value. A log's dates share a few days and
// offsets: their text is made once and copied.
class DateWriter {
public:
    explicit DateWriter(ZTLocalTimeCache &localTimes)
        : m_localTimes(localTimes)
    {
    }

    void append(TextWriter &writer, const QDateTime &value)
    {
        const auto [wallClock, offset] = m_localTimes.localWallClock(value);
        const qint64 days = wallClock >= 0 ? wallClock / kMSecsPerDay
                                           : (wallClock - kMSecsPerDay + 1) / kMSecsPerDay;
        const unsigned seconds = unsigned(wallClock - days * kMSecsPerDay) / 1000;
        if ((days != m_day && !setDay(days)) || (offset != m_offset && !setOffset(offset))) {
            const QDate date = QDate::fromJulianDay(days + kEpochJulianDay);
            const QTime time =
                QTime::fromMSecsSinceStartOfDay(int(wallClock - days * kMSecsPerDay));
            writer.append(QDateTime(date, time, Qt::OffsetFromUTC, offset).toString(Qt::ISODate));
            return;
        }
        char *out = writer.reserve(32);
        std::memcpy(out, m_dayText, sizeof m_dayText);
        out += sizeof m_dayText;
        out = writeTwoDigits(out, seconds / 3600);
        *out++ = ':';
        out = writeTwoDigits(out, seconds / 60 % 60);
        *out++ = ':';
        out = writeTwoDigits(out, seconds % 60);
        std::memcpy(out, m_offsetText, sizeof m_offsetText);
        writer.commit(out + m_offsetLength);
    }

private:
    // "YYYY-MM-DDT" of the day; false for years Qt writes otherwise.
    bool setDay(qint64 days)
    {
        const auto date = m_localTimes.calendarDate(days * kMSecsPerDay);
        if (date.year < 1 || date.year > 9999)
            return false;
        char *out = writeTwoDigits(m_dayText, unsigned(date.year / 100));
        out = writeTwoDigits(out, unsigned(date.year % 100));
        *out++ = '-';
        out = writeTwoDigits(out, unsigned(date.month));
        *out++ = '-';
        out = writeTwoDigits(out, unsigned(date.day));
        *out = 'T';
        m_day = days;
        return true;
    }

    // "Z" or "+HH:MM"; false for offsets of seconds, which Qt writes otherwise.
    bool setOffset(int offset)
    {
        if (offset % 60 != 0)
            return false;
        if (offset == 0) {
            m_offsetText[0] = 'Z';
            m_offsetLength = 1;
        } else {
            const unsigned minutes = unsigned(std::abs(offset)) / 60;
            m_offsetText[0] = offset < 0 ? '-' : '+';
            writeTwoDigits(m_offsetText + 1, minutes / 60);
            m_offsetText[3] = ':';
            writeTwoDigits(m_offsetText + 4, minutes % 60);
            m_offsetLength = 6;
        }
        m_offset = offset;
        return true;
    }

    ZTLocalTimeCache &m_localTimes;
    qint64 m_day = std::numeric_limits<qint64>::min();
    char m_dayText[11] = {};
    int m_offset = std::numeric_limits<int>::min();
    char m_offsetText[6] = {};
    int m_offsetLength = 0;
};

// What an ASCII character asks of a field: nothing, quotes around it, or
// quotes around it and itself doubled.
enum FieldCharacter : unsigned char { plain = 0, needsQuotes = 1, doubled = 3 };

constexpr std::array<unsigned char, 128> fieldCharacters()
{
    std::array<unsigned char, 128> kinds {};
    kinds[','] = needsQuotes;
    kinds['\r'] = needsQuotes;
    kinds['\n'] = needsQuotes;
    kinds['"'] = doubled;
    return kinds;
}

void appendField(TextWriter &writer, QStringView field)
{
    static constexpr std::array<unsigned char, 128> kinds = fieldCharacters();
    const char16_t *units = field.utf16();
    const qsizetype size = field.size();
    // Most fields are ASCII: copied in one pass after the room for an opening
    // quote, with quotes doubled, then moved into place if none is needed.
    char *out = writer.reserve(2 * size + 2);
    char *next = out + 1;
    unsigned kind = plain;
    char16_t all = 0;
    const auto copyUnits = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to; ++i) {
            const char16_t unit = units[i];
            const unsigned char unitKind = kinds[unit & 0x7f];
            all |= unit;
            kind |= unitKind;
            *next++ = char(unit);
            if (unitKind == doubled)
                *next++ = '"';
        }
    };
    qsizetype i = 0;
#if defined(__SSE2__)
    // Eight units at a time; a block with a quote or a non-ASCII unit goes one
    // unit at a time.
    const __m128i highBits = _mm_set1_epi16(short(0xff80));
    const __m128i quote = _mm_set1_epi16('"');
    const __m128i comma = _mm_set1_epi16(',');
    const __m128i carriageReturn = _mm_set1_epi16('\r');
    const __m128i lineFeed = _mm_set1_epi16('\n');
    for (; i + 8 <= size && all < 0x80; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i *>(units + i));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(block, highBits), _mm_setzero_si128());
        const __m128i quotes = _mm_cmpeq_epi16(block, quote);
        if (_mm_movemask_epi8(_mm_andnot_si128(quotes, ascii)) != 0xffff) {
            copyUnits(i, i + 8);
            continue;
        }
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(block, comma),
            _mm_or_si128(_mm_cmpeq_epi16(block, carriageReturn), _mm_cmpeq_epi16(block, lineFeed)));
        if (_mm_movemask_epi8(special) != 0)
            kind |= needsQuotes;
        _mm_storel_epi64(reinterpret_cast<__m128i *>(next), _mm_packus_epi16(block, block));
        next += 8;
    }
#endif
    copyUnits(i, size);
    if (all < 0x80) {
        if (kind == plain) {
            std::memmove(out, out + 1, size_t(size));
            writer.commit(out + size);
        } else {
            *out = '"';
            *next++ = '"';
            writer.commit(next);
        }
        return;
    }
    const bool quoted = field.contains(u',') || field.contains(u'\r') || field.contains(u'\n')
        || field.contains(u'"');
    if (!quoted) {
        writer.append(field);
        return;
    }
    writer.append('"');
    for (qsizetype quote = field.indexOf(u'"'); quote >= 0; quote = field.indexOf(u'"')) {
        writer.append(field.first(quote + 1));
        writer.append('"');
        field = field.sliced(quote + 1);
    }
    writer.append(field);
    writer.append('"');
}

void appendValue(TextWriter &writer, const QVariant &value, DateWriter &dates)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return;
    case QMetaType::QString:
        appendField(writer, *static_cast<const QString *>(value.constData()));
        return;
    case QMetaType::Bool:
        writer.append(value.toBool() ? QLatin1String("true") : QLatin1String("false"));
        return;
    case QMetaType::Double:
    case QMetaType::Float:
        writer.append(QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest));
        return;
    case QMetaType::QDateTime:
        if (const auto &date = *static_cast<const QDateTime *>(value.constData()); date.isValid())
            dates.append(writer, date);
        return;
    case QMetaType::QDate:
        writer.append(value.toDate().toString(Qt::ISODate));
        return;
    case QMetaType::QByteArray:
        appendField(writer, QString::fromUtf8(value.toByteArray()));
        return;
    default:
        // Integers and strings; QVariant formats integers without a locale.
        appendField(writer, value.toString());
        return;
    }
}

// Writes the rows of one document. Each column's last text is kept, and its
// field once it repeats, so a value repeated row after row (a project's path
// and name) is quoted and encoded once; holding the text keeps its buffer from
// being reused for another text while it is compared by address.
class LineWriter {
public:
    LineWriter(TextWriter &writer, ZTLocalTimeCache &localTimes, qsizetype columns)
        : m_writer(writer)
        , m_dates(localTimes)
        , m_columns(columns)
        , m_lastTexts(columns)
        , m_lastFields(columns)
        , m_fieldKept(columns, false)
    {
    }

    void append(std::span<const QVariant> values)
    {
        for (qsizetype i = 0; i < m_columns; ++i) {
            if (i > 0)
                m_writer.append(',');
            if (i >= qsizetype(values.size()))
                continue;
            const QVariant &value = values[size_t(i)];
            if (value.typeId() == QMetaType::QString)
                appendText(i, *static_cast<const QString *>(value.constData()));
            else
                appendValue(m_writer, value, m_dates);
        }
        m_writer.append(QLatin1String("\r\n"));
    }

private:
    void appendText(qsizetype column, const QString &text)
    {
        QString &last = m_lastTexts[column];
        // Only text in a shared allocation counts: raw data may change in place.
        const bool repeated = text.data_ptr().isSharedWith(last.data_ptr())
            && text.constData() == last.constData() && text.size() == last.size();
        if (!repeated) {
            appendField(m_writer, text);
            last = text;
            m_fieldKept[column] = false;
            return;
        }
        if (m_fieldKept.at(column)) {
            m_writer.append(QByteArrayView(m_lastFields.at(column)));
            return;
        }
        const auto mark = m_writer.mark();
        appendField(m_writer, text);
        if (const auto field = m_writer.written(mark)) {
            m_lastFields[column] = field->toByteArray();
            m_fieldKept[column] = true;
        }
    }

    TextWriter &m_writer;
    DateWriter m_dates;
    qsizetype m_columns;
    QList<QString> m_lastTexts;
    QList<QByteArray> m_lastFields;
    QList<bool> m_fieldKept;
};

} // namespace

ZTCSVDocument::ZTCSVDocument(QList<QVariantMap> dictionaries)
    : m_rows(std::move(dictionaries))
{
}

QStringList ZTCSVDocument::columnNames() const
{
    if (!m_columnNames.isEmpty())
        return m_columnNames;
    QStringList keys;
    QSet<QString> seen;
    for (const QVariantMap &row : m_rows) {
        for (auto it = row.keyBegin(); it != row.keyEnd(); ++it) {
            if (!seen.contains(*it)) {
                seen.insert(*it);
                keys.append(*it);
            }
        }
    }
    keys.sort();
    return keys;
}

void ZTCSVDocument::setColumnNames(const QStringList &columnNames)
{
    m_columnNames = columnNames;
}

void ZTCSVDocument::addContentItem(const QVariantMap &row)
{
    m_rows.append(row);
}

void ZTCSVDocument::addContentRow(std::span<const QVariant> values)
{
    const TextWriter::Sink sink = [this](QByteArrayView piece) {
        m_formattedRows.append(piece);
        return true;
    };
    TextWriter writer(sink);
    LineWriter(writer, m_localTimes, m_columnNames.size()).append(values);
    writer.flush();
}

void ZTCSVDocument::setRowProducer(std::function<void(const RowSink &)> producer)
{
    m_rowProducer = std::move(producer);
}

bool ZTCSVDocument::produce(const std::function<bool(QByteArrayView)> &sink) const
{
    const QStringList columns = columnNames();
    ZTLocalTimeCache localTimes;
    TextWriter writer(sink);
    LineWriter lines(writer, localTimes, columns.size());
    QVariantList values;
    for (const QString &column : columns)
        values.append(column);
    lines.append(values);
    for (const QVariantMap &row : m_rows) {
        values.clear();
        for (const QString &column : columns)
            values.append(row.value(column));
        lines.append(values);
    }
    if (!m_formattedRows.isEmpty()) {
        writer.flush();
        if (writer.isOk() && !sink(m_formattedRows))
            return false;
    }
    if (m_rowProducer) {
        m_rowProducer([&](std::span<const QVariant> row) {
            if (writer.isOk())
                lines.append(row);
        });
    }
    return writer.flush();
}

QByteArray ZTCSVDocument::data() const
{
    QByteArray data;
    produce([&](QByteArrayView piece) {
        data.append(piece);
        return true;
    });
    return data;
}

ZTFileWriteResult ZTCSVDocument::write(const QString &path) const
{
    return ZTAtomicFile::write(path, [&](const ZTAtomicFile::Sink &sink) {
        // A refused piece is reported by the file itself.
        produce(sink);
        return QString();
    });
}
