#include "ZTCSVDocument.h"

#include <QDateTime>
#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

// The local offset from UTC of each local date, computed once per quarter hour
// of wall-clock time (zones change their offset only on such boundaries): a
// local-time conversion reads the system's zone file every time.
class LocalOffsets {
public:
    int at(const QDateTime &local)
    {
        const qint64 wallClock = QDateTime(local.date(), local.time(), Qt::UTC).toMSecsSinceEpoch();
        const qint64 quarter = wallClock / (15 * 60 * 1000);
        const auto found = m_offsets.constFind(quarter);
        if (found != m_offsets.cend())
            return *found;
        const int offset = local.offsetFromUtc();
        m_offsets.insert(quarter, offset);
        return offset;
    }

private:
    QHash<qint64, int> m_offsets;
};

QString textOf(const QVariant &value, LocalOffsets &offsets)
{
    switch (value.typeId()) {
    case QMetaType::UnknownType:
        return {};
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QDateTime: {
        const QDateTime date = value.toDateTime();
        if (!date.isValid())
            return {};
        if (date.timeSpec() == Qt::LocalTime) {
            return QDateTime(date.date(), date.time(), Qt::OffsetFromUTC, offsets.at(date))
                .toString(Qt::ISODate);
        }
        const QDateTime local = date.toLocalTime();
        return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODate);
    }
    case QMetaType::QDate:
        return value.toDate().toString(Qt::ISODate);
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        // Integers and strings; QVariant formats integers without a locale.
        return value.toString();
    }
}

QString field(const QString &text)
{
    static const QString special = QStringLiteral(",\"\r\n");
    if (std::none_of(text.cbegin(), text.cend(), [](QChar c) { return special.contains(c); }))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

void appendLine(QString &csv, const QStringList &fields)
{
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            csv += QLatin1Char(',');
        csv += field(fields.at(i));
    }
    csv += QLatin1String("\r\n");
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

QByteArray ZTCSVDocument::data() const
{
    const QStringList columns = columnNames();
    LocalOffsets offsets;
    QString csv;
    appendLine(csv, columns);
    for (const QVariantMap &row : m_rows) {
        QStringList values;
        values.reserve(columns.size());
        for (const QString &column : columns)
            values.append(textOf(row.value(column), offsets));
        appendLine(csv, values);
    }
    return csv.toUtf8();
}

ZTFileWriteResult ZTCSVDocument::write(const QString &path) const
{
    return ZTAtomicFile::write(path, data());
}
