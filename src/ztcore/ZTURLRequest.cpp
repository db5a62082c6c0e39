/*
 * Holds the parts of an HTTP request while they are edited, and tells whether they are well formed
 * and may be repeated. The typed accessors for content type, accept type and user agent, as well
 * as Basic authorization, go through setHeader(), which keeps one entry per name in an ordered
 * list. Setters take methods and headers unchecked; validationFailure() judges them afterwards, so
 * it has to be asked once editing is done.
 */
#include "ZTURLRequest.h"

#include "ZTDictionary.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

namespace {

const QString kContentType = QStringLiteral("Content-Type");
const QString kAccept = QStringLiteral("Accept");
const QString kUserAgent = QStringLiteral("User-Agent");
const QString kCookie = QStringLiteral("Cookie");

// RFC 9110 token characters, the only ones a method or a header name may hold.
bool isToken(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        // Compared as ASCII ranges because QChar's own letter test also accepts letters such as é,
        // which a token may not hold.
        const bool alphanumeric =
            (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
        if (!alphanumeric && !QStringView(u"!#$%&'*+-.^_`|~").contains(c))
            return false;
    }
    return true;
}

// A line break would end the header early and make the rest of the value read as further header
// lines.
bool holdsLineBreakOrNul(const QString &text)
{
    for (const QChar c : text) {
        if (c == u'\r' || c == u'\n' || c == u'\0')
            return true;
    }
    return false;
}

} // namespace

QString ZTURLRequest::mediaType(ContentType type)
{
    switch (type) {
    case ContentType::json:
        return QStringLiteral("application/json");
    case ContentType::xml:
        return QStringLiteral("application/xml");
    case ContentType::wwwForm:
        return QStringLiteral("application/x-www-form-urlencoded");
    }
    return {};
}

QString ZTURLRequest::defaultUserAgent()
{
    return QStringLiteral("Vek/" VEK_VERSION " (Linux)");
}

ZTURLRequest::ZTURLRequest(QUrl url)
    : m_url(std::move(url))
{
    // Stored as an ordinary header, so a caller can replace it or remove it like the others.
    setUserAgent(defaultUserAgent());
}

void ZTURLRequest::setHTTPMethod(const QString &method)
{
    m_httpMethod = method;
}

qsizetype ZTURLRequest::headerIndex(const QString &name) const
{
    for (qsizetype i = 0; i < m_headers.size(); ++i) {
        if (m_headers.at(i).first.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

std::optional<QString> ZTURLRequest::header(const QString &name) const
{
    const qsizetype index = headerIndex(name);
    if (index < 0)
        return std::nullopt;
    return m_headers.at(index).second;
}

void ZTURLRequest::setHeader(const QString &name, const std::optional<QString> &value)
{
    // Done before the removal branch returns, so that removing the header counts as well. Nothing
    // here turns the flag on again; only setSendsStoredCookies() does.
    if (name.compare(kCookie, Qt::CaseInsensitive) == 0)
        m_sendsStoredCookies = false;
    const qsizetype index = headerIndex(name);
    if (!value) {
        if (index >= 0)
            m_headers.removeAt(index);
        return;
    }
    // Replacing keeps the position in the list but takes the new spelling: setting "accept" over
    // "Accept" leaves one entry, named "accept".
    if (index >= 0)
        m_headers[index] = {name, *value};
    else
        m_headers.append({name, *value});
}

void ZTURLRequest::setUsername(const QString &username, const QString &password)
{
    addSecret(password);
    // "user" and "pass" are joined as "user:pass" and encoded as "dXNlcjpwYXNz".
    const QByteArray credentials = (username + u':' + password).toUtf8().toBase64();
    setHeader(QStringLiteral("Authorization"),
        QStringLiteral("Basic ") + QString::fromLatin1(credentials));
}

void ZTURLRequest::setFormBody(const QList<std::pair<QString, QString>> &fields)
{
    m_httpBody = ZTDictionary::orderedURLQueryString(fields).toUtf8();
    addWWWFormContentToHeader();
}

void ZTURLRequest::addSecret(const QString &value)
{
    // An empty string occurs in every text, so it could not single out anything to hide.
    if (!value.isEmpty() && !m_secrets.contains(value))
        m_secrets.append(value);
}

bool ZTURLRequest::setJSONBody(const QVariant &value)
{
    if (!value.isValid())
        return false;
    const QJsonValue json = QJsonValue::fromVariant(value);
    // A null result is accepted only when the value itself was null; from any other value it means
    // that the conversion found no JSON form. Both refusals come before m_httpBody is touched.
    if (json.isUndefined() || (json.isNull() && !value.isNull()))
        return false;
    // A document holds only objects and arrays; a bare value is cut out of a one-element array.
    const QByteArray wrapped = QJsonDocument(QJsonArray {json}).toJson(QJsonDocument::Compact);
    // Cuts off the two brackets: the number 5 is written as "[5]", three bytes, of which the one
    // in the middle stays.
    m_httpBody = wrapped.mid(1, wrapped.size() - 2);
    return true;
}

std::optional<QString> ZTURLRequest::contentType() const
{
    return header(kContentType);
}

void ZTURLRequest::setContentType(const std::optional<QString> &type)
{
    setHeader(kContentType, type);
}

std::optional<QString> ZTURLRequest::acceptType() const
{
    return header(kAccept);
}

void ZTURLRequest::setAcceptType(const std::optional<QString> &type)
{
    setHeader(kAccept, type);
}

std::optional<QString> ZTURLRequest::userAgent() const
{
    return header(kUserAgent);
}

void ZTURLRequest::setUserAgent(const std::optional<QString> &userAgent)
{
    setHeader(kUserAgent, userAgent);
}

std::optional<QString> ZTURLRequest::validationFailure() const
{
    if (!isToken(m_httpMethod))
        return QStringLiteral("malformed method");
    for (const auto &[name, value] : m_headers) {
        // The name is tested before the value, so the message below quotes only a name that is a
        // proper token. The value is not quoted in it.
        if (!isToken(name))
            return QStringLiteral("malformed header name");
        if (holdsLineBreakOrNul(value))
            return QStringLiteral("header %1 holds a line break or NUL").arg(name);
    }
    return std::nullopt;
}

bool ZTURLRequest::isRepeatable() const
{
    // HTTP methods are case-sensitive and so is this comparison: "get" does not count as
    // repeatable.
    return !m_changesSomething
        && (m_httpMethod == u"GET" || m_httpMethod == u"HEAD" || m_httpMethod == u"OPTIONS");
}
