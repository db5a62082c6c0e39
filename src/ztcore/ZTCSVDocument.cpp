#include "ZTCSVDocument.h"

#include <QDateTime>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace {

QString textOf(const QVariant &value)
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
    QString csv;
    appendLine(csv, columns);
    for (const QVariantMap &row : m_rows) {
        QStringList values;
        values.reserve(columns.size());
        for (const QString &column : columns)
            values.append(textOf(row.value(column)));
        appendLine(csv, values);
    }
    return csv.toUtf8();
}

ZTFileWriteResult ZTCSVDocument::write(const QString &path) const
{
    return ZTAtomicFile::write(path, data());
}
