/*
 * Turns Set-Cookie fields and lines of a Netscape cookie file into cookies, decides which requests
 * a cookie goes with, and writes cookies back as such lines. Both readers store the domain in
 * lower case without a leading dot, and matches() compares against that form. An absent expiry
 * date marks a session cookie throughout; in a line it is written as 0, so real expiry times are
 * kept at 1 or more. The helpers before the methods read dates, default paths and IP addresses.
 */
#include "ZTHTTPCookie.h"

#include <QStringList>

#include <algorithm>
#include <charconv>

namespace {

const QString kHTTPOnlyPrefix = QStringLiteral("#HttpOnly_");

// The whole text must be digits and its length within the bounds, so an empty or mixed token gives
// nothing. Callers ask for at most four digits, which keeps the sum far from overflow.
std::optional<int> parseDigits(QStringView text, int minimumLength, int maximumLength)
{
    if (text.size() < minimumLength || text.size() > maximumLength)
        return std::nullopt;
    int value = 0;
    for (const QChar c : text) {
        if (!c.isDigit())
            return std::nullopt;
        value = value * 10 + c.digitValue();
    }
    return value;
}

// The cookie date algorithm of RFC 6265 (5.1.1): tolerant of the many forms servers send,
// and independent of the user's locale.
std::optional<QDateTime> parseCookieDate(const QString &text)
{
    static const QStringList months = {u"jan"_qs, u"feb"_qs, u"mar"_qs, u"apr"_qs, u"may"_qs,
        u"jun"_qs, u"jul"_qs, u"aug"_qs, u"sep"_qs, u"oct"_qs, u"nov"_qs, u"dec"_qs};
    std::optional<int> day, month, year, hour, minute, second;
    QString token;
    // Each token fills the first field still open that it fits: clock, day, month, then year. In
    // "Wed, 09 Jun 21 10:18:14 GMT", "09" becomes the day, so "21" falls through to the year;
    // "Wed" and "GMT" fit nothing and are dropped.
    const auto takeToken = [&] {
        if (token.isEmpty())
            return;
        const QStringList clock = token.split(u':');
        if (!hour && clock.size() == 3) {
            hour = parseDigits(clock.at(0), 1, 2);
            minute = parseDigits(clock.at(1), 1, 2);
            second = parseDigits(clock.at(2).left(2), 1, 2);
            // The three are set or cleared together, so the later test of hour alone covers the
            // whole clock.
            if (!hour || !minute || !second)
                hour = minute = second = std::nullopt;
        } else if (const auto digits = parseDigits(token, 1, 2); !day && digits) {
            day = digits;
        } else if (const qsizetype index = months.indexOf(token.left(3).toLower());
                   !month && index >= 0) {
            month = int(index) + 1;
        } else if (const auto digits = parseDigits(token, 2, 4); !year && digits) {
            year = digits;
        }
        token.clear();
    };
    for (const QChar c : text) {
        // The colon lies between two of these ranges and is no delimiter, which keeps "10:18:14"
        // in one token.
        const bool delimiter = c == u'\t' || (c >= u' ' && c <= u'/') || (c >= u';' && c <= u'@')
            || (c >= u'[' && c <= u'`') || (c >= u'{' && c <= u'~');
        if (delimiter)
            takeToken();
        else
            token += c;
    }
    // The text may end without a delimiter, so the last token is still pending here.
    takeToken();
    if (!day || !month || !year || !hour)
        return std::nullopt;
    int fullYear = *year;
    // Two-digit years: 94 becomes 1994 and 21 becomes 2021. A three-digit year stays as it is and
    // fails the 1601 limit below.
    if (fullYear >= 70 && fullYear <= 99)
        fullYear += 1900;
    else if (fullYear < 70)
        fullYear += 2000;
    const QDate date(fullYear, *month, *day);
    const QTime time(*hour, *minute, *second);
    if (!date.isValid() || !time.isValid() || fullYear < 1601)
        return std::nullopt;
    return QDateTime(date, time, Qt::UTC);
}

// The directory of the request path, without its last slash: "/a/b/c" gives "/a/b", while "/a" and
// an empty path give "/".
QString defaultPath(const QUrl &url)
{
    const QString path = url.path(QUrl::FullyEncoded);
    const qsizetype slash = path.lastIndexOf(u'/');
    if (!path.startsWith(u'/') || slash <= 0)
        return QStringLiteral("/");
    return path.left(slash);
}

// Cookies of an IP address never extend to "subdomains" of it.
bool isIPAddress(const QString &host)
{
    if (host.contains(u':'))
        return true;
    const QStringList parts = host.split(u'.');
    return parts.size() == 4 && std::all_of(parts.cbegin(), parts.cend(), [](const QString &part) {
        return parseDigits(part, 1, 3).has_value();
    });
}

} // namespace

// A cookie whose expiry equals now has already expired; a session cookie never does.
bool ZTHTTPCookie::isExpired(const QDateTime &now) const
{
    return expiresDate && *expiresDate <= now;
}

bool ZTHTTPCookie::matches(const QUrl &url) const
{
    const QString scheme = url.scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        return false;
    if (isSecure && scheme != u"https")
        return false;
    if (isExpired())
        return false;
    const QString host = url.host(QUrl::FullyEncoded).toLower();
    const bool domainMatches = host == domain
        || (includesSubdomains && !isIPAddress(host) && host.endsWith(u'.' + domain));
    if (!domainMatches)
        return false;
    QString requestPath = url.path(QUrl::FullyEncoded);
    if (requestPath.isEmpty())
        requestPath = QStringLiteral("/");
    if (requestPath == path)
        return true;
    // The path must end at a segment border: "/docs" covers "/docs/a" but not "/docsearch". Equal
    // paths have returned above, so a request path with this prefix is longer and the index is in
    // range.
    return requestPath.startsWith(path)
        && (path.endsWith(u'/') || requestPath.at(path.size()) == u'/');
}

std::optional<ZTHTTPCookie> ZTHTTPCookie::fromSetCookieHeader(
    const QString &fieldValue, const QUrl &url)
{
    const QStringList parts = fieldValue.split(u';');
    const QString &pair = parts.first();
    // Only the first equals sign separates, so "a=b=c" has the value "b=c".
    const qsizetype equals = pair.indexOf(u'=');
    if (equals < 0)
        return std::nullopt;
    ZTHTTPCookie cookie;
    cookie.name = pair.left(equals).trimmed();
    cookie.value = pair.mid(equals + 1).trimmed();
    if (cookie.name.isEmpty())
        return std::nullopt;

    const QString host = url.host(QUrl::FullyEncoded).toLower();
    if (host.isEmpty())
        return std::nullopt;
    cookie.domain = host;
    cookie.path = defaultPath(url);
    std::optional<QDateTime> expires;
    std::optional<qint64> maximumAge;
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString &attribute = parts.at(i);
        const qsizetype separator = attribute.indexOf(u'=');
        // Without an equals sign the separator is -1, for which left() returns the whole text;
        // flags such as Secure are read this way.
        const QString name = attribute.left(separator).trimmed().toLower();
        const QString value = separator < 0 ? QString() : attribute.mid(separator + 1).trimmed();
        if (name == u"expires") {
            // An unreadable date leaves an earlier Expires in force; of several readable ones the
            // last wins.
            if (const auto date = parseCookieDate(value))
                expires = date;
        } else if (name == u"max-age") {
            const QByteArray digits = value.toLatin1();
            qint64 seconds = 0;
            const auto [end, error] =
                std::from_chars(digits.constData(), digits.constData() + digits.size(), seconds);
            // The number must fill the whole value: "3600" and "-1" count, while "10s" or a number
            // too large for 64 bits is ignored.
            if (error == std::errc() && end == digits.constData() + digits.size())
                maximumAge = seconds;
        } else if (name == u"domain") {
            QString domain = value.toLower();
            if (domain.startsWith(u'.'))
                domain.remove(0, 1);
            // An empty Domain is skipped, leaving the cookie bound to the host alone.
            if (domain.isEmpty())
                continue;
            const bool belongs =
                host == domain || (!isIPAddress(host) && host.endsWith(u'.' + domain));
            // A server may not set cookies for a domain it is not part of, nor for a bare top
            // level.
            if (!belongs || (!domain.contains(u'.') && domain != host))
                return std::nullopt;
            cookie.domain = domain;
            cookie.includesSubdomains = true;
        } else if (name == u"path") {
            if (value.startsWith(u'/'))
                cookie.path = value;
        } else if (name == u"secure") {
            cookie.isSecure = true;
        } else if (name == u"httponly") {
            cookie.isHTTPOnly = true;
        }
    }
    // Decided after the loop so that Max-Age beats Expires in whichever order they came. Zero or
    // less still returns a cookie, with an expiry long past; second 1 is used because 0 means a
    // session cookie in the file format.
    if (maximumAge) {
        cookie.expiresDate = *maximumAge <= 0
            ? QDateTime::fromSecsSinceEpoch(1, Qt::UTC)
            : QDateTime::currentDateTimeUtc().addSecs(*maximumAge);
    } else {
        cookie.expiresDate = expires;
    }
    return cookie;
}

std::optional<ZTHTTPCookie> ZTHTTPCookie::fromNetscapeLine(const QString &line)
{
    ZTHTTPCookie cookie;
    QString text = line;
    // Tested before the plain "#", which would otherwise drop these lines as comments.
    if (text.startsWith(kHTTPOnlyPrefix)) {
        cookie.isHTTPOnly = true;
        text.remove(0, kHTTPOnlyPrefix.size());
    } else if (text.startsWith(u'#')) {
        return std::nullopt;
    }
    const QStringList fields = text.split(u'\t');
    if (fields.size() < 6)
        return std::nullopt;
    cookie.domain = fields.at(0).toLower();
    if (cookie.domain.startsWith(u'.'))
        cookie.domain.remove(0, 1);
    cookie.includesSubdomains = fields.at(1) == u"TRUE";
    cookie.path = fields.at(2);
    cookie.isSecure = fields.at(3) == u"TRUE";
    bool ok = false;
    const qint64 expiry = fields.at(4).toLongLong(&ok);
    if (!ok || cookie.domain.isEmpty())
        return std::nullopt;
    if (expiry != 0)
        cookie.expiresDate = QDateTime::fromSecsSinceEpoch(expiry, Qt::UTC);
    cookie.name = fields.at(5);
    // A line of six fields has an empty value; tabs beyond the sixth belong to the value and are
    // put back.
    cookie.value = fields.size() > 6 ? fields.mid(6).join(u'\t') : QString();
    return cookie;
}

// Writes the fields in the order fromNetscapeLine() reads them, without a line end. The leading
// dot added for subdomains is removed again on reading.
QByteArray ZTHTTPCookie::netscapeLine() const
{
    // An expiry at or before the epoch is raised to 1, or the cookie would come back as a session
    // cookie.
    const qint64 expiry = expiresDate ? std::max<qint64>(expiresDate->toSecsSinceEpoch(), 1) : 0;
    const QString line = (isHTTPOnly ? kHTTPOnlyPrefix : QString())
        + (includesSubdomains ? u"."_qs : QString()) + domain + u'\t'
        + (includesSubdomains ? u"TRUE"_qs : u"FALSE"_qs) + u'\t' + path + u'\t'
        + (isSecure ? u"TRUE"_qs : u"FALSE"_qs) + u'\t' + QString::number(expiry) + u'\t' + name
        + u'\t' + value;
    return line.toUtf8();
}
