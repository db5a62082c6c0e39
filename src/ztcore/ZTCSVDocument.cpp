#include "ZTCSVDocument.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <cstdlib>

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
        return m_ok;
    }
    bool isOk() const { return m_ok; }

private:
    const Sink &m_sink;
    QByteArray m_buffer;
    qsizetype m_used = 0;
    bool m_ok = true;
    QStringEncoder m_encoder {QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

constexpr qint64 kMSecsPerDay = 24 * 60 * 60 * 1000;
constexpr qint64 kEpochJulianDay = 2440588;

char *writeTwoDigits(char *out, int value)
{
    *out++ = char('0' + value / 10);
    *out++ = char('0' + value % 10);
    return out;
}

// ISO 8601 in local time with the UTC offset, as Qt writes it, without
// building a date-time for each value.
void appendLocalDate(TextWriter &writer, const QDateTime &value, ZTLocalTimeCache &localTimes)
{
    const auto [wallClock, offset] = localTimes.localWallClock(value);
    const qint64 days =
        wallClock >= 0 ? wallClock / kMSecsPerDay : (wallClock - kMSecsPerDay + 1) / kMSecsPerDay;
    const int msecsOfDay = int(wallClock - days * kMSecsPerDay);

    // The proleptic Gregorian calendar QDate uses, from the days since 1970
    // (eras of 400 years starting on 1 March).
    const qint64 shifted = days + 719468;
    const qint64 era = (shifted >= 0 ? shifted : shifted - 146096) / 146097;
    const int dayOfEra = int(shifted - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int shiftedMonth = (5 * dayOfYear + 2) / 153;
    const int day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const int month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);

    if (year < 1 || year > 9999 || offset % 60 != 0) {
        const QDate date = QDate::fromJulianDay(days + kEpochJulianDay);
        const QTime time = QTime::fromMSecsSinceStartOfDay(msecsOfDay);
        writer.append(QDateTime(date, time, Qt::OffsetFromUTC, offset).toString(Qt::ISODate));
        return;
    }
    const int seconds = msecsOfDay / 1000;
    char *out = writer.reserve(32);
    out = writeTwoDigits(out, int(year / 100));
    out = writeTwoDigits(out, int(year % 100));
    *out++ = '-';
    out = writeTwoDigits(out, month);
    *out++ = '-';
    out = writeTwoDigits(out, day);
    *out++ = 'T';
    out = writeTwoDigits(out, seconds / 3600);
    *out++ = ':';
    out = writeTwoDigits(out, seconds / 60 % 60);
    *out++ = ':';
    out = writeTwoDigits(out, seconds % 60);
    if (offset == 0) {
        *out++ = 'Z';
    } else {
        *out++ = offset < 0 ? '-' : '+';
        const int minutes = std::abs(offset) / 60;
        out = writeTwoDigits(out, minutes / 60);
        *out++ = ':';
        out = writeTwoDigits(out, minutes % 60);
    }
    writer.commit(out);
}

void appendField(TextWriter &writer, QStringView field)
{
    // One look at the text: whether it needs quotes, how many quotes it doubles,
    // and whether it is all ASCII, the common case copied byte for byte.
    const char16_t *units = field.utf16();
    const qsizetype size = field.size();
    bool special = false;
    qsizetype quotes = 0;
    char16_t all = 0;
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = units[i];
        all |= unit;
        special |= unit == u',' || unit == u'\r' || unit == u'\n';
        quotes += unit == u'"';
    }
    const bool quoted = special || quotes > 0;
    if (all < 0x80) {
        char *out = writer.reserve(size + quotes + 2);
        if (quoted)
            *out++ = '"';
        for (qsizetype i = 0; i < size; ++i) {
            *out++ = char(units[i]);
            if (units[i] == u'"')
                *out++ = '"';
        }
        if (quoted)
            *out++ = '"';
        writer.commit(out);
        return;
    }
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

void appendValue(TextWriter &writer, const QVariant &value, ZTLocalTimeCache &localTimes)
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
            appendLocalDate(writer, date, localTimes);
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

void appendLine(TextWriter &writer, std::span<const QVariant> values, qsizetype columns,
    ZTLocalTimeCache &localTimes)
{
    for (qsizetype i = 0; i < columns; ++i) {
        if (i > 0)
            writer.append(',');
        if (i < qsizetype(values.size()))
            appendValue(writer, values[size_t(i)], localTimes);
    }
    writer.append(QLatin1String("\r\n"));
}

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
    appendLine(writer, values, m_columnNames.size(), m_localTimes);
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
    QVariantList values;
    for (const QString &column : columns)
        values.append(column);
    appendLine(writer, values, columns.size(), localTimes);
    for (const QVariantMap &row : m_rows) {
        values.clear();
        for (const QString &column : columns)
            values.append(row.value(column));
        appendLine(writer, values, columns.size(), localTimes);
    }
    if (!m_formattedRows.isEmpty()) {
        writer.flush();
        if (writer.isOk() && !sink(m_formattedRows))
            return false;
    }
    if (m_rowProducer) {
        m_rowProducer([&](std::span<const QVariant> row) {
            if (writer.isOk())
                appendLine(writer, row, columns.size(), localTimes);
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
