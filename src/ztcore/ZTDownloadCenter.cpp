#include "ZTDownloadCenter.h"

#include "ZTCookieJar.h"
#include "ZTCurl.h"
#include "ZTDownloadCenterTesting.h"
#include "ZTLog.h"
#include "ZTNestingLimit.h"
#include "ZTQuittableDecode.h"
#include "ZTTransferDeadline.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QUrlQuery>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace {

using Kind = ZTDownloadCenterError::Kind;

// What one exchange with the server brought back (one hop of a redirect chain).
struct Hop {
    qint64 maximumSize = 0;
    bool tooLarge = false;
    QList<std::pair<QString, QString>> headers;
    QByteArray body;
    long statusCode = 0;
    QByteArray redirectURL;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    // Why the transfer was stopped before its end (deadline, cancel, stall), if it was.
    QString stopReason;
    bool cancelledByUser = false;
    // The stall watch: bytes sent and received when last seen to change, and when.
    CURL *handle = nullptr;
    std::chrono::seconds stallTimeout {};
    curl_off_t bytesMoved = -1;
    std::chrono::steady_clock::time_point lastMoved;
};

// Whether no byte has moved for the stall time-out since the request began to
// go out (the connection has a time-out of its own). libcurl's low-speed limit
// averages over five seconds, so after a request body it waits that much longer
// than asked.
bool hasStalled(Hop &hop, curl_off_t bytesMoved)
{
    const auto now = std::chrono::steady_clock::now();
    curl_off_t sending = 0;
    const bool connected =
        curl_easy_getinfo(hop.handle, CURLINFO_PRETRANSFER_TIME_T, &sending) != CURLE_OK
        || sending > 0;
    if (!connected || bytesMoved != hop.bytesMoved) {
        hop.bytesMoved = bytesMoved;
        hop.lastMoved = now;
        return false;
    }
    return now - hop.lastMoved >= hop.stallTimeout;
}

// Called often while data moves and about once a second while it does not, so a
// deadline or a cancel ends even a server that trickles within that second.
int checkDeadline(void *data, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent)
{
    auto *hop = static_cast<Hop *>(data);
    if (const auto reason = ZTTransferDeadline::stopReasonForCurrentThread()) {
        hop->stopReason = *reason;
        hop->cancelledByUser = ZTTransferDeadline::isCancelledByUserForCurrentThread();
        return 1;
    }
    if (hasStalled(*hop, received + sent)) {
        hop->stopReason = QStringLiteral("no data moved for %1 s")
                              .arg(QString::number(hop->stallTimeout.count()));
        return 1;
    }
    return 0;
}

struct SlistDeleter {
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistDeleter>;

void append(Slist &list, const QByteArray &line)
{
    curl_slist *extended = curl_slist_append(list.get(), line.constData());
    if (extended) {
        (void)list.release();
        list.reset(extended);
    }
}

size_t receiveBody(char *data, size_t size, size_t count, void *context)
{
    auto *hop = static_cast<Hop *>(context);
    const size_t length = size * count;
    // Refuse instead of buffering: returning less than given ends the transfer.
    if (hop->body.size() + qint64(length) > hop->maximumSize) {
        hop->tooLarge = true;
        return 0;
    }
    hop->body.append(data, qsizetype(length));
    return length;
}

size_t receiveHeader(char *data, size_t size, size_t count, void *context)
{
    auto *hop = static_cast<Hop *>(context);
    const size_t length = size * count;
    QByteArray line(data, qsizetype(length));
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (line.startsWith("HTTP/")) {
        // A new response starts (after an interim 1xx or a proxy's answer): keep only its fields.
        hop->headers.clear();
    } else if ((line.startsWith(' ') || line.startsWith('\t')) && !hop->headers.isEmpty()) {
        hop->headers.last().second += u' ' + QString::fromUtf8(line.trimmed());
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        hop->headers.append({QString::fromUtf8(line.left(colon).trimmed()),
            QString::fromUtf8(line.mid(colon + 1).trimmed())});
    }
    return length;
}

bool isHTTPURL(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == u"http" || scheme == u"https") && !url.host().isEmpty();
}

bool isRedirect(long statusCode)
{
    return statusCode == 301 || statusCode == 302 || statusCode == 303 || statusCode == 307
        || statusCode == 308;
}

Slist headerList(const ZTURLRequest &request)
{
    Slist list;
    bool hasContentType = false;
    bool hasExpect = false;
    for (const auto &[name, value] : request.headers()) {
        // libcurl writes the length of the body it sends; a second, differing value would
        // corrupt the request.
        if (name.compare(u"Content-Length", Qt::CaseInsensitive) == 0)
            continue;
        // An empty Cookie field only says "no stored cookies"; it is not sent.
        if (name.compare(u"Cookie", Qt::CaseInsensitive) == 0 && value.isEmpty())
            continue;
        hasContentType = hasContentType || name.compare(u"Content-Type", Qt::CaseInsensitive) == 0;
        hasExpect = hasExpect || name.compare(u"Expect", Qt::CaseInsensitive) == 0;
        // libcurl sends "Name;" as a field with an empty value.
        append(list, value.isEmpty() ? (name + u';').toUtf8() : (name + u": " + value).toUtf8());
    }
    if (!hasExpect)
        append(list, "Expect:");
    if (!hasContentType) {
        // A POST without a type is a form, as browsers send it; other methods get none (an
        // empty field stops libcurl from adding its own).
        append(list,
            request.httpMethod() == u"POST" ? QByteArray("Content-Type: ")
                    + ZTURLRequest::mediaType(ZTURLRequest::ContentType::wwwForm).toLatin1()
                                            : QByteArray("Content-Type:"));
    }
    return list;
}

void setMethodAndBody(CURL *handle, const ZTURLRequest &request)
{
    const QString &method = request.httpMethod();
    const QByteArray &body = request.httpBody();
    if (method == u"GET") {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
        return;
    }
    if (method == u"HEAD") {
        curl_easy_setopt(handle, CURLOPT_NOBODY, 1L);
        return;
    }
    if (method == u"POST")
        curl_easy_setopt(handle, CURLOPT_POST, 1L);
    else
        curl_easy_setopt(handle, CURLOPT_CUSTOMREQUEST, method.toLatin1().constData());
    if (method == u"POST" || method == u"PUT" || method == u"PATCH" || !body.isEmpty()) {
        // An empty body still goes out as such, with a length of 0.
        curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, body.constData());
    } else {
        curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    }
}

// The stand-in's raw reply, handed to the same callbacks libcurl feeds.
CURLcode answerFromStandIn(const QByteArray &reply, Hop &hop)
{
    const qsizetype end = reply.indexOf("\r\n\r\n");
    const QByteArray head = end < 0 ? reply : reply.left(end);
    QByteArray body = end < 0 ? QByteArray() : reply.mid(end + 4);
    const QList<QByteArray> lines = head.split('\n');
    for (QByteArray line : lines) {
        line += '\n';
        receiveHeader(line.data(), 1, size_t(line.size()), &hop);
    }
    const QList<QByteArray> statusLine = lines.value(0).split(' ');
    if (!statusLine.value(0).startsWith("HTTP/"))
        return CURLE_WEIRD_SERVER_REPLY;
    bool ok = false;
    hop.statusCode = statusLine.value(1).toLong(&ok);
    if (!ok || hop.statusCode < 100 || hop.statusCode > 999)
        return CURLE_WEIRD_SERVER_REPLY;
    if (!body.isEmpty() && receiveBody(body.data(), 1, size_t(body.size()), &hop) == 0)
        return CURLE_WRITE_ERROR;
    return CURLE_OK;
}

// One exchange with the server, without following a redirect. A handle that sends stored
// cookies is attached to the center's jar for the exchange; the other gets an empty jar of
// its own.
CURLcode performHop(CURL *handle, ZTCookieJar *storedCookies, const ZTURLRequest &request,
    const QUrl &url, const ZTDownloadSession &session, Hop &hop)
{
    // Switching the cookie engine off first: libcurl 7.88 loses the list of cookie files in a
    // reset. It also drops a jar of the handle's own (never a shared one).
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, static_cast<char *>(nullptr));
    curl_easy_reset(handle);
    if (storedCookies)
        curl_easy_setopt(
            handle, CURLOPT_SHARE, static_cast<CURLSH *>(storedCookies->shareHandle()));
    // An empty file name switches the cookie engine on without reading any file.
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, "");
    const QByteArray address = url.toEncoded();
    curl_easy_setopt(handle, CURLOPT_URL, address.constData());
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, hop.errorBuffer);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, long(session.connectTimeout.count()));
    // Besides the exact stall watch of checkDeadline: a trickle of less than a byte a
    // second is given up as well.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, long(session.stallTimeout.count()));
    // A HEAD reply announces the length of a body it does not send.
    if (request.httpMethod() != u"HEAD")
        curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(session.maximumReplySize));
    // Every encoding libcurl decodes; decoding also applies when a request names its own.
    curl_easy_setopt(handle, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    // Proxies of the environment apply, but never to this machine itself.
    curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");

    QByteArray trusted = ZTDownloadCenterTesting::trustedCertificates();
    QByteArray authorities = ZTDownloadCenterTesting::certificateDirectory();
    if (authorities.isEmpty())
        authorities = ZTCurl::certificateDirectory();
    if (!trusted.isEmpty()) {
        curl_blob blob {trusted.data(), size_t(trusted.size()), CURL_BLOB_COPY};
        curl_easy_setopt(handle, CURLOPT_CAINFO_BLOB, &blob);
        curl_easy_setopt(handle, CURLOPT_CAPATH, static_cast<char *>(nullptr));
    } else if (!authorities.isEmpty()) {
        // The same authorities as the bundle file, read one by one as a chain names
        // them: the bundle is parsed whole into each handle (about 1.2 MiB each).
        curl_easy_setopt(handle, CURLOPT_CAINFO, static_cast<char *>(nullptr));
        curl_easy_setopt(handle, CURLOPT_CAPATH, authorities.constData());
    }
    Slist routes;
    for (const QByteArray &entry : ZTDownloadCenterTesting::connectToEntries())
        append(routes, entry);
    if (routes) {
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, routes.get());
        // Routed test traffic never goes through a proxy of the environment.
        curl_easy_setopt(handle, CURLOPT_PROXY, "");
    }

    const Slist headers = headerList(request);
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
    setMethodAndBody(handle, request);
    // On a kept-alive connection that ends before any answer, libcurl sends the request
    // again on a new one by itself, though the server may have read it whole and acted on
    // it (a proxy restarting after the commit). A request that changes something never
    // takes a kept connection: on a new one an ending without an answer is reported.
    if (!request.isRepeatable())
        curl_easy_setopt(handle, CURLOPT_FRESH_CONNECT, 1L);

    hop.maximumSize = session.maximumReplySize;
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, receiveHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, &hop);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, receiveBody);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &hop);
    hop.handle = handle;
    hop.stallTimeout = session.stallTimeout;
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkDeadline);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &hop);
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);

    if (const auto standIn = ZTDownloadCenterTesting::replyStandIn()) {
        const CURLcode code = answerFromStandIn(standIn(request.httpMethod().toUtf8(), url), hop);
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
        curl_easy_setopt(handle, CURLOPT_CONNECT_TO, static_cast<curl_slist *>(nullptr));
        return code;
    }
    const CURLcode code = curl_easy_perform(handle);
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &hop.statusCode);
    const char *redirect = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_REDIRECT_URL, &redirect) == CURLE_OK && redirect)
        hop.redirectURL = redirect;
    // Nothing may point into this hop once it is gone.
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    curl_easy_setopt(handle, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    curl_easy_setopt(handle, CURLOPT_CONNECT_TO, static_cast<curl_slist *>(nullptr));
    // The jar may go with its account while the handle lives on.
    if (storedCookies)
        curl_easy_setopt(handle, CURLOPT_SHARE, static_cast<CURLSH *>(nullptr));
    return code;
}

// Moves the cookies that a request without stored cookies received into the center's jar.
void moveCookiesToJar(CURL *handle, ZTCookieJar &jar)
{
    curl_slist *lines = nullptr;
    if (curl_easy_getinfo(handle, CURLINFO_COOKIELIST, &lines) != CURLE_OK || !lines)
        return;
    QList<QByteArray> cookies;
    for (const curl_slist *line = lines; line; line = line->next)
        cookies.append(QByteArray(line->data));
    curl_slist_free_all(lines);
    jar.addCookies(cookies);
}

// The forms a value takes in a URL: as typed, percent-escaped as a segment or a query value,
// and as a form value.
QStringList writtenForms(const QString &secret)
{
    const QString escaped = QString::fromLatin1(QUrl::toPercentEncoding(secret));
    QString formEscaped = escaped;
    formEscaped.replace(QLatin1String("%20"), QLatin1String("+"));
    // Some clients write the escapes' hex digits in lower case.
    QString lowerEscapes = escaped;
    for (qsizetype at = lowerEscapes.indexOf(u'%'); at >= 0 && at + 2 < lowerEscapes.size();
         at = lowerEscapes.indexOf(u'%', at + 1)) {
        lowerEscapes[at + 1] = lowerEscapes[at + 1].toLower();
        lowerEscapes[at + 2] = lowerEscapes[at + 2].toLower();
    }
    QStringList forms {secret, escaped, formEscaped, lowerEscapes};
    forms.removeDuplicates();
    return forms;
}

Kind kindOf(CURLcode code, const Hop &hop)
{
    switch (code) {
    case CURLE_OPERATION_TIMEDOUT:
        return Kind::timedOut;
    case CURLE_ABORTED_BY_CALLBACK:
        return hop.cancelledByUser ? Kind::cancelled : Kind::timedOut;
    case CURLE_FILESIZE_EXCEEDED:
        return Kind::replyTooLarge;
    case CURLE_WRITE_ERROR:
        return hop.tooLarge ? Kind::replyTooLarge : Kind::transport;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return Kind::invalidURL;
    case CURLE_PEER_FAILED_VERIFICATION:
        return Kind::certificateRefused;
    default:
        return Kind::transport;
    }
}

// Whether the failed hop had sent its whole request: its header went out and so did
// every byte of its body. Nothing sent means the server cannot have acted on it.
bool wasSent(CURL *handle, const ZTURLRequest &request)
{
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    if (curl_easy_getinfo(handle, CURLINFO_REQUEST_SIZE, &headerBytes) != CURLE_OK
        || headerBytes <= 0)
        return false;
    if (curl_easy_getinfo(handle, CURLINFO_SIZE_UPLOAD_T, &bodyBytes) != CURLE_OK)
        return false;
    return bodyBytes >= curl_off_t(request.httpBody().size());
}

} // namespace

ZTDownloadCenter::ZTDownloadCenter(
    std::weak_ptr<ZTDownloadCenterOwner> owner, ZTDownloadSession session)
    : m_owner(std::move(owner))
    , m_session(session)
{
}

ZTDownloadCenter::~ZTDownloadCenter()
{
    if (m_handle)
        curl_easy_cleanup(m_handle);
    if (m_privateHandle)
        curl_easy_cleanup(m_privateHandle);
}

std::shared_ptr<ZTDownloadCenter> ZTDownloadCenter::forCurrentThread(
    const std::weak_ptr<ZTDownloadCenterOwner> &ownerIfNew)
{
    thread_local std::shared_ptr<ZTDownloadCenter> center;
    if (!center)
        center = std::make_shared<ZTDownloadCenter>(ownerIfNew);
    return center;
}

void ZTDownloadCenter::setAuthorizer(std::shared_ptr<ZTDownloadCenterAuthorizer> authorizer)
{
    m_authorizer = std::move(authorizer);
}

void ZTDownloadCenter::clearCookies(const QUrl &url)
{
    cookieJar()->removeCookies(url);
}

void ZTDownloadCenter::setCookieJar(std::shared_ptr<ZTCookieJar> jar)
{
    m_cookieJar = std::move(jar);
}

std::shared_ptr<ZTCookieJar> ZTDownloadCenter::cookieJar() const
{
    return m_cookieJar ? m_cookieJar : ZTCookieJar::shared();
}

QString ZTDownloadCenter::masked(const QString &text, const QStringList &secrets)
{
    QStringList forms;
    for (const QString &secret : secrets) {
        if (!secret.isEmpty())
            forms += writtenForms(secret);
    }
    // The longest first, so no part of a secret is left behind by a shorter one inside it.
    std::sort(forms.begin(), forms.end(),
        [](const QString &a, const QString &b) { return a.size() > b.size(); });
    QString result = text;
    for (const QString &form : std::as_const(forms))
        result.replace(form, QLatin1String("*"));
    return result;
}

QString ZTDownloadCenter::loggable(const QUrl &url) const
{
    return masked(loggableURL(url), m_secrets);
}

QString ZTDownloadCenter::loggableURL(const QUrl &url)
{
    QUrl shown = url.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveFragment | QUrl::RemoveQuery);
    QString text = shown.toString(QUrl::FullyEncoded);
    if (!url.hasQuery())
        return text;
    QStringList items;
    for (const QString &item : url.query(QUrl::FullyEncoded).split(u'&')) {
        const qsizetype equals = item.indexOf(u'=');
        items.append(equals < 0 ? QStringLiteral("*") : item.left(equals) + QStringLiteral("=*"));
    }
    return text + u'?' + items.join(u'&');
}

namespace {

// Whether the arrays and objects of a JSON text nest no deeper than the readers
// accept; the conversion to QVariant recurses once per level.
bool jsonNestsWithinLimit(const QByteArray &text)
{
    int depth = 0;
    bool inString = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kZTMaximumNestingDepth)
                return false;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return true;
}

} // namespace

namespace {

// Replies in XML and JSON follow one rule: bytes that are no UTF-8 are read as
// U+FFFD, and the log says so once.
void noteInvalidUtf8()
{
    static std::atomic_flag told = ATOMIC_FLAG_INIT;
    if (!told.test_and_set())
        ZT_LOG_WARNING(QStringLiteral(
            "A reply held bytes that are not UTF-8; they were read as replacement characters."));
}

// Whether an XML reply is read as UTF-8: no byte-order mark of UTF-16 or UTF-32
// and no other encoding declared.
bool isReadAsUtf8(const QByteArray &xml)
{
    if (xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF") || xml.startsWith('\0'))
        return false;
    if (!xml.startsWith("<?xml"))
        return true;
    const QByteArray declaration = xml.left(xml.indexOf("?>")).toLower();
    const qsizetype at = declaration.indexOf("encoding");
    return at < 0 || declaration.indexOf("utf-8", at) >= 0;
}

} // namespace

std::optional<QString> ZTDownloadCenter::networkUnavailableReason()
{
    return ZTCurl::unavailableReason();
}

namespace {

struct DecodedJSON {
    std::optional<QVariant> value;
    bool invalidUtf8 = false;
};

// Touches nothing but its input: it may run on after a quit stopped waiting for it.
DecodedJSON decodeJSON(QByteArray text)
{
    DecodedJSON decoded;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (!text.isValidUtf8()) {
        text = QString::fromUtf8(text).toUtf8();
        decoded.invalidUtf8 = true;
    }
    if (!jsonNestsWithinLimit(text))
        return decoded;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(text, &error);
    if (error.error == QJsonParseError::NoError) {
        decoded.value = document.toVariant();
        return decoded;
    }
    // A document is an object or an array; any other value is read as the only element of one.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error == QJsonParseError::NoError && wrapped.array().size() == 1)
        decoded.value = wrapped.array().first().toVariant();
    return decoded;
}

} // namespace

std::optional<QVariant> ZTDownloadCenter::parseJSON(const QByteArray &data)
{
    const std::optional<DecodedJSON> decoded =
        ZTQuittableDecode::run<DecodedJSON>(data.size(), [data] { return decodeJSON(data); });
    if (!decoded)
        return std::nullopt;
    if (decoded->invalidUtf8)
        noteInvalidUtf8();
    return decoded->value;
}

std::optional<QVariantMap> ZTDownloadCenter::downloadJSONDictionary(
    const std::optional<QUrl> &url, const RequestModifier &modifier)
{
    const auto value = downloadJSON(url, modifier);
    if (!value)
        return std::nullopt;
    if (value->typeId() != QMetaType::QVariantMap) {
        fail(Kind::unparsableReply, QStringLiteral("not a JSON object"), m_lastResponse->url());
        return std::nullopt;
    }
    return value->toMap();
}

std::optional<QVariant> ZTDownloadCenter::downloadJSON(
    const std::optional<QUrl> &url, const RequestModifier &modifier)
{
    const auto response = download(url, modifier);
    if (!response)
        return std::nullopt;
    auto value = parseJSON(response->body());
    if (!value)
        failToDecode(QStringLiteral("not JSON"), response->url());
    return value;
}

std::optional<ZTXMLDocument> ZTDownloadCenter::downloadXMLDocument(
    const std::optional<QUrl> &url, const RequestModifier &modifier)
{
    const auto response = download(url, modifier);
    if (!response)
        return std::nullopt;
    // The document's strings are read as UTF-8 with replacement.
    if (!response->body().isValidUtf8() && isReadAsUtf8(response->body()))
        noteInvalidUtf8();
    auto document = ZTXMLDocument::fromData(response->body());
    if (!document)
        failToDecode(QStringLiteral("not XML"), response->url());
    return document;
}

void ZTDownloadCenter::failToDecode(const QString &detail, const QUrl &url)
{
    // Left undecoded for a quit, the reply is no worse than one cut short.
    if (ZTTransferDeadline::isQuittingForCurrentThread())
        fail(Kind::timedOut, QStringLiteral("not decoded: Vek is quitting"), url, true);
    else
        fail(Kind::unparsableReply, detail, url);
}

std::optional<QString> ZTDownloadCenter::downloadText(
    const std::optional<QUrl> &url, const RequestModifier &modifier)
{
    const auto response = download(url, modifier);
    if (!response)
        return std::nullopt;
    return response->text();
}

std::optional<ZTHTTPResponse> ZTDownloadCenter::sendHeadRequest(
    const std::optional<QUrl> &url, const RequestModifier &modifier)
{
    return perform(url, modifier, QStringLiteral("HEAD"));
}

std::optional<ZTHTTPResponse> ZTDownloadCenter::download(
    const std::optional<QUrl> &url, const RequestModifier &modifier)
{
    return perform(url, modifier, QStringLiteral("GET"));
}

std::optional<ZTHTTPResponse> ZTDownloadCenter::perform(
    const std::optional<QUrl> &url, const RequestModifier &modifier, const QString &method)
{
    m_lastHTTPStatusCode = 0;
    m_lastResponse.reset();
    m_lastError.reset();
    const auto owner = m_owner.lock();
    m_secrets = owner ? owner->secretValues() : QStringList();
    if (!url || !isHTTPURL(*url)) {
        fail(Kind::invalidURL, QString(), url.value_or(QUrl()));
        return std::nullopt;
    }
    ZTURLRequest request(*url);
    request.setHTTPMethod(method);
    if (modifier)
        modifier(request);
    m_secrets += request.secrets();
    const ZTURLRequest unauthorized = request;
    if (m_authorizer && !m_authorizer->authorize(request)) {
        fail(Kind::notAuthorized, QString(), request.url());
        return std::nullopt;
    }
    m_secrets += request.secrets();
    std::optional<ZTHTTPResponse> response = send(request);
    if (response && m_authorizer && m_authorizer->shouldRetry(*response)) {
        ZTURLRequest retry = unauthorized;
        if (m_authorizer->authorize(retry)) {
            m_secrets += retry.secrets();
            m_lastError.reset();
            response = send(retry);
        }
    }
    if (response) {
        m_lastHTTPStatusCode = response->statusCode();
        m_lastResponse = response;
    }
    return response;
}

std::optional<ZTHTTPResponse> ZTDownloadCenter::send(const ZTURLRequest &request)
{
    QUrl url = request.url();
    if (!isHTTPURL(url)) {
        fail(Kind::invalidURL, QString(), url);
        return std::nullopt;
    }
    if (const auto failure = request.validationFailure()) {
        fail(Kind::invalidRequest, *failure, url);
        return std::nullopt;
    }
    const bool storedCookies = request.sendsStoredCookies();
    // Made at the first request: libcurl's global and TLS set-up wait for it.
    void *&slot = storedCookies ? m_handle : m_privateHandle;
    // Without libcurl nothing goes out; the request fails as a dead network does.
    if (const auto missing = ZTCurl::unavailableReason()) {
        fail(Kind::transport, *missing, url);
        return std::nullopt;
    }
    if (!slot) {
        ZTCurl::ensureGlobalInit();
        slot = curl_easy_init();
        if (!slot)
            ZT_FATAL_ERROR(QStringLiteral("libcurl could not make a handle."));
    }
    CURL *handle = static_cast<CURL *>(slot);
    // Held for the whole request, redirects included.
    const std::shared_ptr<ZTCookieJar> jar = cookieJar();

    const QString host = url.host(QUrl::FullyEncoded).toLower();
    bool secure = url.scheme().toLower() == u"https";
    ZT_LOG([&]() -> QString {
        const auto owner = m_owner.lock();
        return (owner ? owner->name() + QStringLiteral(": ") : QString()) + request.httpMethod()
            + u' ' + loggable(url);
    }());
    for (int redirects = 0;; ++redirects) {
        if (const auto reason = ZTTransferDeadline::stopReasonForCurrentThread()) {
            fail(ZTTransferDeadline::isCancelledByUserForCurrentThread() ? Kind::cancelled
                                                                         : Kind::timedOut,
                *reason, url);
            return std::nullopt;
        }
        Hop hop;
        const CURLcode code =
            performHop(handle, storedCookies ? jar.get() : nullptr, request, url, m_session, hop);
        if (!storedCookies)
            moveCookiesToJar(handle, *jar);
        if (code != CURLE_OK) {
            const QString detail = !hop.stopReason.isEmpty() ? hop.stopReason
                : hop.errorBuffer[0]                         ? QString::fromUtf8(hop.errorBuffer)
                                     : QString::fromUtf8(curl_easy_strerror(code));
            fail(kindOf(code, hop), detail, url, wasSent(handle, request));
            return std::nullopt;
        }
        ZTHTTPResponse response(
            int(hop.statusCode), url, std::move(hop.headers), std::move(hop.body));
        if (!isRedirect(hop.statusCode) || hop.redirectURL.isEmpty()) {
            ZT_LOG(QStringLiteral("%1 %2 answered %3 with %4 bytes")
                       .arg(request.httpMethod(), loggable(url),
                           QString::number(response.statusCode()),
                           QString::number(response.body().size())));
            return response;
        }
        const QUrl next = QUrl::fromEncoded(hop.redirectURL);
        if (redirects >= m_session.maximumRedirects) {
            fail(Kind::tooManyRedirects, QString(), url);
            return std::nullopt;
        }
        const bool leavesHost = next.host(QUrl::FullyEncoded).toLower() != host;
        const bool dropsTLS = secure && next.scheme().toLower() != u"https";
        if (!isHTTPURL(next) || leavesHost || dropsTLS) {
            // Credentials travel in headers: they never go to another host or in the clear.
            fail(Kind::redirectRefused, QStringLiteral("to ") + loggable(next), url);
            return response;
        }
        secure = secure || next.scheme().toLower() == u"https";
        ZT_LOG(QStringLiteral("Redirected to %1").arg(loggable(next)));
        url = next;
    }
}

void ZTDownloadCenter::fail(
    ZTDownloadCenterError::Kind kind, const QString &detail, const QUrl &url, bool requestSent)
{
    const ZTDownloadCenterError error(kind, masked(detail, m_secrets), loggable(url), requestSent);
    // The first error of a request is its cause (a refused redirect, not the unparsable
    // redirect reply that follows from it).
    if (!m_lastError)
        m_lastError = error;
    ZT_LOG(error.description());
    if (const auto owner = m_owner.lock())
        owner->downloadCenterDidEncounterError(*this, error);
}
