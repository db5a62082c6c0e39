#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>
#include <QTimeZone>

#include <optional>

// Numbers and dates as services expect them on the wire: a point as decimal
// separator, no grouping, Latin digits, the Gregorian calendar, whatever the
// user's locale. printf and strtod follow the C locale that QCoreApplication
// takes from the environment, so they must never format wire values.
namespace ZTPOSIXFormat {

// "%0.Nf": the value with exactly `decimals` digits after the point, rounded to
// nearest from its exact binary value (5400/3600 with 2 gives "1.50").
QString fixed(double value, int decimals);

// "%.Ng": at most `significantDigits` significant digits, trailing zeros of the
// fraction dropped, exponent form when the decimal exponent is below -4 or at
// least the precision ("1e+15").
QString general(double value, int significantDigits = 15);

// The default text of a double: general() with 15 digits, with ".0" appended when
// the text holds no point, exponent or letter (3600/3600 gives "1.0", infinities
// stay "inf").
QString doubleDescription(double value);

// The fewest digits that read back as the same double, without exponent from 1e-7
// up to 1e21 as JavaScript writes numbers ("0.1", "0.0001", "42", "1e+21").
QString shortest(double value);

QString integer(qint64 value);
QString unsignedInteger(quint64 value);

// The whole text must be a number in this form: an optional sign, digits with an
// optional point and fraction, an optional exponent. No blanks, no grouping, no
// hexadecimal. Out of range or not finite gives nothing.
std::optional<double> parseDouble(QStringView text);
// An optional sign and decimal digits only; nothing when out of the 64-bit range.
std::optional<qint64> parseInteger(QStringView text);

// Dates with an ICU pattern in Unicode date-field symbols ("yyyy-MM-dd'T'HH:mm:ssZ",
// "yyyy-MM-dd", "MM/dd/yyyy") in the en_US_POSIX locale and the Gregorian calendar.
// Without a zone the system's local time zone is used. An invalid date gives an
// empty text.
QString formatDate(const QDateTime &date, const QString &pattern);
QString formatDate(const QDateTime &date, const QString &pattern, const QTimeZone &zone);

// Strict parsing: the whole text must match the pattern. A pattern without a zone
// field reads the fields in the given (or local) time zone. Nothing when the text
// does not match.
std::optional<QDateTime> parseDate(const QString &text, const QString &pattern);
std::optional<QDateTime> parseDate(
    const QString &text, const QString &pattern, const QTimeZone &zone);

} // namespace ZTPOSIXFormat
