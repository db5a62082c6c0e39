/*
 * Formats and reads numbers through std::to_chars and std::from_chars, which ignore the locale,
 * and dates through an ICU formatter pinned to en_US_POSIX and the Gregorian calendar. Written
 * numbers pass through a stack buffer and fromChars(); numbers to be read go through asciiNumber()
 * and must then be consumed to the last character. Each date call builds its own formatter with
 * makeFormatter(), so calls share no formatter state. Failure comes back as an empty text or as
 * nothing.
 */
#include "ZTPOSIXFormat.h"

#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/simpletz.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>

namespace {

// Longest fixed-notation text of a double with the largest precision we allow.
constexpr int kMaximumPrecision = 100;
using NumberBuffer = std::array<char, 512>;

QString fromChars(const NumberBuffer &buffer, const std::to_chars_result &result)
{
    // The largest double has 309 digits before the point; with a sign, the point and 100 decimals
    // that makes 411 characters, which the buffer of 512 holds. If the text did not fit, the
    // result would be empty rather than cut off.
    if (result.ec != std::errc())
        return {};
    return QString::fromLatin1(buffer.data(), result.ptr - buffer.data());
}

// ASCII copy of the text for from_chars; a leading "+" is dropped because
// from_chars takes only "-". Nothing for non-ASCII text.
std::optional<QByteArray> asciiNumber(QStringView text)
{
    if (text.startsWith(u'+')) {
        // Only one sign may stand: without the check below "+-5" would lose its plus and read as
        // -5.
        text = text.mid(1);
        if (text.startsWith(u'-') || text.startsWith(u'+'))
            return std::nullopt;
    }
    QByteArray ascii;
    ascii.reserve(text.size());
    for (QChar character : text) {
        // Tested before narrowing, since the cast to char could fold another character onto a
        // digit: U+0135 would become "5".
        if (character.unicode() > 0x7f)
            return std::nullopt;
        ascii.append(char(character.unicode()));
    }
    return ascii;
}

// Both libraries hold UTF-16, so the units are copied unconverted, and the result does not depend
// on the QString staying alive.
icu::UnicodeString toUnicodeString(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.utf16()), int32_t(text.size()));
}

QString fromUnicodeString(const icu::UnicodeString &text)
{
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// ICU's copy of the zone; a zone ICU does not know by name (a fixed offset Qt made
// up) becomes a fixed offset as Qt sees it at that moment.
std::unique_ptr<icu::TimeZone> icuZone(const QTimeZone &zone, const QDateTime &moment)
{
    if (zone.isValid()) {
        const QByteArray id = zone.id();
        std::unique_ptr<icu::TimeZone> known(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(id.toStdString())));
        // createTimeZone() does not return null for a name it does not know but a zone with the
        // unknown id, so only comparing the ids tells the two apart.
        icu::UnicodeString knownID;
        known->getID(knownID);
        if (knownID != icu::UnicodeString(UCAL_UNKNOWN_ZONE_ID))
            return known;
    }
    // Without a valid zone the offset of the moment itself is taken. Qt gives seconds and ICU
    // wants milliseconds: +02:00 is 7200, passed on as 7200000.
    const int offset = zone.isValid() ? zone.offsetFromUtc(moment) : moment.offsetFromUtc();
    return std::make_unique<icu::SimpleTimeZone>(offset * 1000, icu::UnicodeString(u"Etc/Fixed"));
}

// Gives null when ICU refuses the pattern or the calendar; the callers turn that into an empty
// text or nothing.
std::unique_ptr<icu::SimpleDateFormat> makeFormatter(
    const QString &pattern, const QTimeZone &zone, const QDateTime &moment)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale posix("en_US_POSIX");
    auto formatter =
        std::make_unique<icu::SimpleDateFormat>(toUnicodeString(pattern), posix, status);
    if (U_FAILURE(status))
        return nullptr;
    // The calendar adopts the zone, and the formatter adopts the calendar below, hence the
    // release() calls: keeping ownership here would free them twice.
    auto calendar =
        std::make_unique<icu::GregorianCalendar>(icuZone(zone, moment).release(), posix, status);
    if (U_FAILURE(status))
        return nullptr;
    formatter->adoptCalendar(calendar.release());
    // Has to follow adoptCalendar(), because leniency is kept in the calendar and a new one starts
    // lenient. Strict, "02/30/2024" is refused instead of rolling over to 1 March.
    formatter->setLenient(false);
    return formatter;
}

} // namespace

QString ZTPOSIXFormat::fixed(double value, int decimals)
{
    NumberBuffer buffer;
    // A negative count of decimals acts as 0 and one above 100 as 100, which keeps the text within
    // the buffer.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
        std::chars_format::fixed, std::clamp(decimals, 0, kMaximumPrecision));
    return fromChars(buffer, result);
}

QString ZTPOSIXFormat::general(double value, int significantDigits)
{
    NumberBuffer buffer;
    // With 3 digits 1234.5 becomes "1.23e+03", as its decimal exponent 3 is not below the
    // precision. A request for fewer than 1 digit acts as 1.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
        std::chars_format::general, std::clamp(significantDigits, 1, kMaximumPrecision));
    return fromChars(buffer, result);
}

QString ZTPOSIXFormat::doubleDescription(double value)
{
    // Fifteen digits hide binary noise: 0.1 + 0.2 gives "0.3". The text therefore need not read
    // back as the same double.
    QString text = general(value, 15);
    // The "n" catches "inf" and "nan", the "e" a text like "1e+15"; neither may get a ".0". A
    // plain "3" becomes "3.0".
    const bool looksWhole = !text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n');
    if (looksWhole)
        text += QStringLiteral(".0");
    return text;
}

QString ZTPOSIXFormat::shortest(double value)
{
    NumberBuffer buffer;
    const double magnitude = std::fabs(value);
    // Zero is named apart because it lies below 1e-7 and would otherwise come out as "0e+00".
    const bool plain = magnitude == 0 || (magnitude >= 1e-7 && magnitude < 1e21);
    return fromChars(buffer,
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
            plain ? std::chars_format::fixed : std::chars_format::scientific));
}

QString ZTPOSIXFormat::integer(qint64 value)
{
    NumberBuffer buffer;
    return fromChars(buffer, std::to_chars(buffer.data(), buffer.data() + buffer.size(), value));
}

QString ZTPOSIXFormat::unsignedInteger(quint64 value)
{
    NumberBuffer buffer;
    return fromChars(buffer, std::to_chars(buffer.data(), buffer.data() + buffer.size(), value));
}

std::optional<double> ZTPOSIXFormat::parseDouble(QStringView text)
{
    const std::optional<QByteArray> ascii = asciiNumber(text);
    if (!ascii || ascii->isEmpty())
        return std::nullopt;
    const char *end = ascii->constData() + ascii->size();
    double value = 0;
    const auto result = std::from_chars(ascii->constData(), end, value, std::chars_format::general);
    // from_chars stops at the first character it cannot use and still reports success, so "12abc"
    // is caught by the pointer test alone. It also accepts "inf" and "nan", which isfinite() turns
    // away.
    if (result.ec != std::errc() || result.ptr != end || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::optional<qint64> ZTPOSIXFormat::parseInteger(QStringView text)
{
    const std::optional<QByteArray> ascii = asciiNumber(text);
    if (!ascii || ascii->isEmpty())
        return std::nullopt;
    const char *end = ascii->constData() + ascii->size();
    long long value = 0;
    const auto result = std::from_chars(ascii->constData(), end, value, 10);
    // "1.5" fails because reading stops at the point, and "9223372036854775808", one past the
    // range, because from_chars reports an error.
    if (result.ec != std::errc() || result.ptr != end)
        return std::nullopt;
    return qint64(value);
}

QString ZTPOSIXFormat::formatDate(const QDateTime &date, const QString &pattern)
{
    return formatDate(date, pattern, QTimeZone::systemTimeZone());
}

QString ZTPOSIXFormat::formatDate(
    const QDateTime &date, const QString &pattern, const QTimeZone &zone)
{
    if (!date.isValid())
        return {};
    // The date goes along because a zone ICU cannot name takes the offset valid at that moment.
    const std::unique_ptr<icu::SimpleDateFormat> formatter = makeFormatter(pattern, zone, date);
    if (!formatter)
        return {};
    icu::UnicodeString text;
    // UDate counts milliseconds since 1970 in UTC, as Qt does here; the zone is applied by the
    // formatter's calendar.
    formatter->format(UDate(date.toMSecsSinceEpoch()), text);
    return fromUnicodeString(text);
}

std::optional<QDateTime> ZTPOSIXFormat::parseDate(const QString &text, const QString &pattern)
{
    const std::optional<QDateTime> date = parseDate(text, pattern, QTimeZone::systemTimeZone());
    if (!date)
        return std::nullopt;
    // The moment stays the same; only its expression changes from the named system zone to Qt's
    // local time.
    return date->toLocalTime();
}

std::optional<QDateTime> ZTPOSIXFormat::parseDate(
    const QString &text, const QString &pattern, const QTimeZone &zone)
{
    // The moment to be read is not known yet, so a zone ICU cannot name takes its current offset.
    const std::unique_ptr<icu::SimpleDateFormat> formatter =
        makeFormatter(pattern, zone, QDateTime::currentDateTimeUtc());
    if (!formatter)
        return std::nullopt;
    const icu::UnicodeString source = toUnicodeString(text);
    icu::ParsePosition position(0);
    const UDate moment = formatter->parse(source, position);
    // parse() ends quietly after the part that matches: "2024-05-01x" with "yyyy-MM-dd" sets no
    // error but stops at 10 of 11 characters, so the end has to be compared too.
    if (position.getErrorIndex() >= 0 || position.getIndex() != source.length())
        return std::nullopt;
    // A zone named in the text decides the moment, yet the result is still expressed in the zone
    // passed in.
    const QDateTime result = QDateTime::fromMSecsSinceEpoch(qint64(moment), zone);
    if (!result.isValid())
        return std::nullopt;
    return result;
}
