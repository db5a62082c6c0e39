/*
 * Reads numbers from the start of a text and trims, escapes, shortens or packs strings, keeping no
 * state between calls. Both number readers skip leading blanks and then take ASCII digits by hand;
 * the decimal one only measures how far the number reaches and leaves the conversion to
 * ZTPOSIXFormat.
 */
#include "ZTString.h"

#include "ZTPOSIXFormat.h"

#include <limits>

namespace {

// QChar::isDigit() would also accept the digits of other scripts, whose distance from '0' is not
// their value.
bool isAsciiDigit(QChar character)
{
    return character >= u'0' && character <= u'9';
}

QStringView skippingLeadingSpace(QStringView text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

// Length of the leading run of ASCII digits from `from`.
qsizetype digitsFrom(QStringView text, qsizetype from)
{
    qsizetype end = from;
    while (end < text.size() && isAsciiDigit(text.at(end)))
        ++end;
    return end - from;
}

} // namespace

QString ZTString::deletingPrefix(const QString &text, QStringView prefix)
{
    if (!text.startsWith(prefix))
        return text;
    return text.mid(prefix.size());
}

QString ZTString::deletingSuffix(const QString &text, QStringView suffix)
{
    if (!text.endsWith(suffix))
        return text;
    return text.left(text.size() - suffix.size());
}

qint64 ZTString::integerValue(QStringView text)
{
    text = skippingLeadingSpace(text);
    bool negative = false;
    qsizetype position = 0;
    if (!text.isEmpty() && (text.front() == u'-' || text.front() == u'+')) {
        negative = text.front() == u'-';
        position = 1;
    }
    // Accumulated as a negative number, whose range reaches one further.
    qint64 value = 0;
    constexpr qint64 minimum = std::numeric_limits<qint64>::min();
    for (; position < text.size() && isAsciiDigit(text.at(position)); ++position) {
        const int digit = text.at(position).unicode() - u'0';
        // Tests value * 10 - digit against the minimum without computing it, since signed overflow
        // is undefined. After 922337203685477580 a digit 8 still fits and gives exactly the
        // minimum, while a 9 clamps; the remaining digits are then skipped.
        if (value < (minimum + digit) / 10) {
            value = minimum;
            while (position < text.size() && isAsciiDigit(text.at(position)))
                ++position;
            break;
        }
        value = value * 10 - digit;
    }
    if (negative)
        return value;
    // The minimum has no positive counterpart, so negating it would overflow:
    // "9223372036854775808" gives the maximum instead.
    return value == minimum ? std::numeric_limits<qint64>::max() : -value;
}

double ZTString::doubleValue(QStringView text)
{
    text = skippingLeadingSpace(text);
    qsizetype end = 0;
    if (end < text.size() && (text.at(end) == u'-' || text.at(end) == u'+'))
        ++end;
    const qsizetype integerDigits = digitsFrom(text, end);
    end += integerDigits;
    qsizetype fractionDigits = 0;
    if (end < text.size() && text.at(end) == u'.') {
        fractionDigits = digitsFrom(text, end + 1);
        // A point counts only with a digit on one side: "5." and ".5" are numbers, a lone "." is
        // not.
        if (integerDigits > 0 || fractionDigits > 0)
            end += 1 + fractionDigits;
    }
    if (integerDigits == 0 && fractionDigits == 0)
        return 0;
    if (end < text.size() && (text.at(end) == u'e' || text.at(end) == u'E')) {
        qsizetype exponent = end + 1;
        if (exponent < text.size() && (text.at(exponent) == u'-' || text.at(exponent) == u'+'))
            ++exponent;
        const qsizetype exponentDigits = digitsFrom(text, exponent);
        // An exponent without digits is left out, so "2e+" is read as "2".
        if (exponentDigits > 0)
            end = exponent + exponentDigits;
    }
    return ZTPOSIXFormat::parseDouble(text.left(end)).value_or(0.0);
}

bool ZTString::containsCaseInsensitive(const QString &text, const QString &other)
{
    // QString::contains() finds an empty text everywhere, hence the separate test.
    return !other.isEmpty() && text.contains(other, Qt::CaseInsensitive);
}

QString ZTString::encodingIllegalURLCharacters(const QString &text)
{
    return QString::fromLatin1(text.toUtf8().toPercentEncoding());
}

QString ZTString::elided(const QString &text)
{
    if (text.size() <= maximumShownLength)
        return text;
    qsizetype kept = maximumShownLength - 1;
    // With 149 characters kept, a pair split at the cut loses its first half too, leaving 148 and
    // the ellipsis.
    if (text.at(kept - 1).isHighSurrogate())
        --kept;
    return text.first(kept) + QChar(0x2026);
}

QByteArray ZTString::utf8Data(const QString &text)
{
    return text.toUtf8();
}

quint32 ZTString::fourCharCodeValue(QStringView text)
{
    if (text.size() != 4)
        return 0;
    quint32 code = 0;
    for (QChar character : text) {
        // A larger character would spill into the byte of the one before it.
        if (character.unicode() > 0xff)
            return 0;
        code = (code << 8) | character.unicode();
    }
    return code;
}
