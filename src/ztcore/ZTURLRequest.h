#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <optional>
#include <utility>

// One HTTP request as a request modifier edits it before the download center
// sends it. A new request is a GET with the program's user agent and no body.
// Header names compare case-insensitively and keep the spelling they were set with.
class ZTURLRequest {
public:
    // The media types the services send and accept.
    enum class ContentType { json, xml, wwwForm };
    static QString mediaType(ContentType type);

    // "Vek/<version> (Linux)": the one user agent of the program.
    static QString defaultUserAgent();

    explicit ZTURLRequest(QUrl url = {});

    const QUrl &url() const { return m_url; }
    void setURL(const QUrl &url) { m_url = url; }

    // "GET" unless a modifier sets another; sent exactly as set.
    const QString &httpMethod() const { return m_httpMethod; }
    void setHTTPMethod(const QString &method);

    const QByteArray &httpBody() const { return m_httpBody; }
    void setHTTPBody(const QByteArray &body) { m_httpBody = body; }

    // The header subscript: nothing when the field is not set; setting nothing removes it.
    // Setting "Cookie" in any way means the request carries no stored cookies: an empty or
    // absent value sends none, any other value is sent as it stands.
    std::optional<QString> header(const QString &name) const;
    void setHeader(const QString &name, const std::optional<QString> &value);
    const QList<std::pair<QString, QString>> &headers() const { return m_headers; }

    // HTTP Basic authorization from the UTF-8 bytes of "username:password". The password is
    // secret.
    void setUsername(const QString &username, const QString &password);

    // Marks a value (a token in a path segment, a header or a form field) that no log line of
    // the download center may show; query values and user information are never shown anyway.
    void addSecret(const QString &value);
    const QStringList &secrets() const { return m_secrets; }

    // The value as compact JSON in the body; false (body untouched) when it has no JSON form.
    // The content type is left alone: set it with contentType or addJSONContentToHeader().
    bool setJSONBody(const QVariant &value);
    // The fields as a URL-encoded form in the order given, with the form content type.
    void setFormBody(const QList<std::pair<QString, QString>> &fields);

    void addJSONAcceptToHeader() { setAcceptType(ContentType::json); }
    void addJSONContentToHeader() { setContentType(ContentType::json); }
    void addXMLAcceptToHeader() { setAcceptType(ContentType::xml); }
    void addXMLContentToHeader() { setContentType(ContentType::xml); }
    void addWWWFormContentToHeader() { setContentType(ContentType::wwwForm); }

    std::optional<QString> contentType() const;
    void setContentType(const std::optional<QString> &type);
    void setContentType(ContentType type) { setContentType(mediaType(type)); }

    std::optional<QString> acceptType() const;
    void setAcceptType(const std::optional<QString> &type);
    void setAcceptType(ContentType type) { setAcceptType(mediaType(type)); }

    // Nothing sends no user agent at all.
    std::optional<QString> userAgent() const;
    void setUserAgent(const std::optional<QString> &userAgent);

    // Whether the cookies of the shared store go out with this request.
    bool sendsStoredCookies() const { return m_sendsStoredCookies; }
    void setSendsStoredCookies(bool sends) { m_sendsStoredCookies = sends; }

    // Whether the server acting on this request twice does no harm: a GET, HEAD or OPTIONS
    // that only reads, unless marked as changing something (an entry a service takes
    // through a GET). Only such a request goes out on a kept-alive connection.
    bool isRepeatable() const;
    void setChangesSomething() { m_changesSomething = true; }

    // The reason this request must not be sent (a header with CR, LF or NUL, a malformed
    // method or header name), or nothing when it may go out.
    std::optional<QString> validationFailure() const;

private:
    qsizetype headerIndex(const QString &name) const;

    QUrl m_url;
    QString m_httpMethod = QStringLiteral("GET");
    QByteArray m_httpBody;
    QList<std::pair<QString, QString>> m_headers;
    bool m_sendsStoredCookies = true;
    bool m_changesSomething = false;
    QStringList m_secrets;
};
