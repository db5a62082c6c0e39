#include "ZTCSVDocument.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>
#include <QStringEncoder>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr qsizetype kBlockSize = qsizetype(1) << 20;

// UTF-8 text appended in blocks, so a large document is never copied to grow.
// While a writer lives, the last block is open to its full capacity.
class BlockWriter {
public:
    explicit BlockWriter(QList<QByteArray> &blocks)
        : m_blocks(blocks)
    {
        if (!m_blocks.isEmpty())
            open(m_blocks.last().size());
    }
    ~BlockWriter() { close(); }
    BlockWriter(const BlockWriter &) = delete;
    BlockWriter &operator=(const BlockWriter &) = delete;

    // Room for count bytes; commit() says where the writing ended.
    char *reserve(qsizetype count)
    {
        if (m_end - m_cursor < count) {
            close();
            QByteArray block;
            block.reserve(std::max(kBlockSize, count));
            m_blocks.append(block);
            open(0);
        }
        return m_cursor;
    }
    void commit(char *end) { m_cursor = end; }

    void append(char c)
    {
        *reserve(1) = c;
        commit(m_cursor + 1);
    }
    void append(QLatin1StringView text)
    {
        char *out = reserve(text.size());
        commit(std::copy(text.begin(), text.end(), out));
    }
    void append(QStringView text)
    {
        char *out = reserve(m_encoder.requiredSpace(text.size()));
        commit(m_encoder.appendToBuffer(out, text));
    }

private:
    void open(qsizetype used)
    {
        QByteArray &last = m_blocks.last();
        last.resize(last.capacity());
        m_cursor = last.data() + used;
        m_end = last.data() + last.size();
    }
    void close()
    {
        if (m_blocks.isEmpty() || !m_cursor)
            return;
        QByteArray &last = m_blocks.last();
        last.resize(m_cursor - last.constData());
        m_cursor = m_end = nullptr;
    }

    QList<QByteArray> &m_blocks;
    char *m_cursor = nullptr;
    char *m_end = nullptr;
    QStringEncoder m_encoder {QStringEncoder::Utf8, QStringEncoder::Flag::Stateless};
};

// Writes the number with at least the given count of digits.
char *writeDigits(char *out, int value, int width)
{
    char digits[12];
    int count = 0;
    unsigned rest = unsigned(value);
    do {
        digits[count++] = char('0' + rest % 10);
        rest /= 10;
    } while (rest > 0 && count < 12);
    for (int i = count; i < width; ++i)
        *out++ = '0';
    while (count > 0)
        *out++ = digits[--count];
    return out;
}

// ISO 8601 in local time with the UTC offset, as Qt writes it, without
// building a date-time for each value.
void appendLocalDate(BlockWriter &writer, const QDateTime &value, ZTLocalTimeCache &localTimes)
{
    const QDateTime local = value.timeSpec() == Qt::LocalTime ? value : value.toLocalTime();
    const int offset = localTimes.offsetFromUtc(local);
    const QDate date = local.date();
    const QTime time = local.time();
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day);
    if (year < 0 || year > 9999 || offset % 60 != 0) {
        writer.append(QDateTime(date, time, Qt::OffsetFromUTC, offset).toString(Qt::ISODate));
        return;
    }
    char *out = writer.reserve(32);
    out = writeDigits(out, year, 4);
    *out++ = '-';
    out = writeDigits(out, month, 2);
    *out++ = '-';
    out = writeDigits(out, day, 2);
    *out++ = 'T';
    out = writeDigits(out, time.hour(), 2);
    *out++ = ':';
    out = writeDigits(out, time.minute(), 2);
    *out++ = ':';
    out = writeDigits(out, time.second(), 2);
    if (offset == 0) {
        *out++ = 'Z';
    } else {
        *out++ = offset < 0 ? '-' : '+';
        const int minutes = std::abs(offset) / 60;
        out = writeDigits(out, minutes / 60, 2);
        *out++ = ':';
        out = writeDigits(out, minutes % 60, 2);
    }
    writer.commit(out);
}

void appendField(BlockWriter &writer, QStringView field)
{
    const auto special = [](QChar c) { return c == u',' || c == u'"' || c == u'\r' || c == u'\n'; };
    if (std::none_of(field.cbegin(), field.cend(), special)) {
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

void appendValue(BlockWriter &writer, const QVariant &value, ZTLocalTimeCache &localTimes)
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
        if (const QDateTime date = value.toDateTime(); date.isValid())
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

void appendLine(BlockWriter &writer, std::span<const QVariant> values, qsizetype columns,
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
    BlockWriter writer(m_formattedRows);
    appendLine(writer, values, m_columnNames.size(), m_localTimes);
}

QList<QByteArray> ZTCSVDocument::blocks() const
{
    const QStringList columns = columnNames();
    ZTLocalTimeCache localTimes;
    QList<QByteArray> blocks;
    {
        BlockWriter writer(blocks);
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
    }
    return blocks + m_formattedRows;
}

QByteArray ZTCSVDocument::data() const
{
    const QList<QByteArray> parts = blocks();
    qsizetype size = 0;
    for (const QByteArray &part : parts)
        size += part.size();
    QByteArray data;
    data.reserve(size);
    for (const QByteArray &part : parts)
        data += part;
    return data;
}

ZTFileWriteResult ZTCSVDocument::write(const QString &path) const
{
    return ZTAtomicFile::write(path, blocks());
}
