#pragma once

#include "ZTAtomicFile.h"
#include "ZTLocalTimeCache.h"

#include <QByteArray>
#include <QList>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <span>

// A CSV file made of rows keyed by column name (RFC 4180): a header row of the
// column names, then one line per row with its values in column order (a
// missing value is an empty field). UTF-8, CRLF line ends; a field holding a
// comma, a quote, CR or LF is quoted, with its quotes doubled.
//
// Values are written without the user's locale: numbers as QString::number
// gives them, dates as ISO 8601 in local time with the UTC offset
// ("2024-05-01T09:30:00+02:00"), booleans as "true"/"false".
//
// write() reports a failure as a value whose errorString is a sentence the
// caller can show in an alert as it stands.
class ZTCSVDocument {
public:
    explicit ZTCSVDocument(QList<QVariantMap> dictionaries = {});

    // Without column names set, the columns are every key of the rows, sorted.
    QStringList columnNames() const;
    void setColumnNames(const QStringList &columnNames);

    QList<QVariantMap> contentItems() const { return m_rows; }
    void addContentItem(const QVariantMap &row);
    // A row given by position, in the order of the column names set. It is
    // formatted at once, so a large export keeps only its text; such rows
    // follow the rows given as dictionaries.
    void addContentRow(std::span<const QVariant> values);

    // Takes each row of a producer in turn.
    using RowSink = std::function<void(std::span<const QVariant> values)>;
    // Rows given by position, made only while the document is written, one at
    // a time, so that a large export never holds its rows or its text whole.
    // They follow all other rows; the producer runs at each data() or write().
    void setRowProducer(std::function<void(const RowSink &)> producer);

    QByteArray data() const;
    // Replaces the file at the path atomically.
    ZTFileWriteResult write(const QString &path) const;

private:
    // The text in pieces, in order; false when the sink refused one.
    bool produce(const std::function<bool(QByteArrayView)> &sink) const;

    QList<QVariantMap> m_rows;
    QStringList m_columnNames;
    // The rows given by position, as text.
    QByteArray m_formattedRows;
    std::function<void(const RowSink &)> m_rowProducer;
    ZTLocalTimeCache m_localTimes;
};
