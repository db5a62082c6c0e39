/*
 * Quotes around strings and bytes make empty values and trailing spaces visible in a failure
 * message; dates keep their milliseconds.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <ostream>

// Readable GoogleTest output for Qt values (found by argument-dependent lookup).
inline void PrintTo(const QString &value, std::ostream *stream)
{
    *stream << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QByteArray &value, std::ostream *stream)
{
    *stream << '"' << value.toStdString() << '"';
}

inline void PrintTo(const QDateTime &value, std::ostream *stream)
{
    *stream << value.toString(Qt::ISODateWithMs).toStdString();
}

// The type tells apart values that read alike: the number 5 prints as int(5), the text as
// QString(5).
inline void PrintTo(const QVariant &value, std::ostream *stream)
{
    *stream << value.metaType().name() << '(' << value.toString().toStdString() << ')';
}
