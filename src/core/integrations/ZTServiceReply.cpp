#include "ZTServiceReply.h"

#include "core/ZTLocalized.h"
#include "core/integrations/ZTOAuth2Authentication.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTTransferDeadline.h"

namespace {

// A gateway status that says the gateway waited for the service and gave up
// (504, a CDN's 522 and 524, a proxy's 598 and 599), rather than getting an
// answer it could not use.
bool gatewayWaitedInVain(int status)
{
    return status == 504 || status == 522 || status == 524 || status == 598 || status == 599;
}

// An alert shows the explanation; a whole error page would not fit.
constexpr qsizetype kLongestMessage = 300;

[[noreturn]] void fail(const ZTIntegrationError &error, const QString &why)
{
    ZT_LOG(QLatin1String("Unusable reply: ") + why + QLatin1Char('.'));
    throw error;
}

// A reply a quit left undecoded says nothing of the service: it is not read
// again for an explanation, and the run ends as one cut short.
void failIfLeftForTheQuit(const ZTHTTPResponse &reply)
{
    if (!ZTTransferDeadline::isQuittingForCurrentThread())
        return;
    ZT_LOG(QStringLiteral("The reply was left undecoded: Vek is quitting."));
    throw ZTIntegrationNoAnswerError(reply.url().host(), ZTIntegrationGenericErrorCode);
}

std::optional<QString> shownMessage(const std::optional<QString> &text)
{
    if (!text)
        return std::nullopt;
    QString message = text->simplified();
    if (message.isEmpty())
        return std::nullopt;
    if (message.size() > kLongestMessage)
        message = message.left(kLongestMessage - 1) + QChar(0x2026);
    return message;
}

// The words of an error member that is an object: its "message", else each member
// by its name and its texts ({"duration": ["must be positive"]}).
std::optional<QString> objectWords(const QVariant &value)
{
    if (value.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap object = value.toMap();
    const QVariant message = object.value(QStringLiteral("message"));
    if (message.typeId() == QMetaType::QString)
        return message.toString();
    QStringList parts;
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        QStringList texts;
        const QVariantList items = it.value().typeId() == QMetaType::QVariantList
            ? it.value().toList()
            : QVariantList {it.value()};
        for (const QVariant &item : items) {
            if (item.typeId() == QMetaType::QString && !item.toString().trimmed().isEmpty())
                texts.append(item.toString().trimmed());
        }
        if (!texts.isEmpty())
            parts.append(it.key() + QLatin1Char(' ') + texts.join(QLatin1String(", ")));
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join(QLatin1String("; "));
}

bool isListOfObjects(const std::optional<QVariant> &value)
{
    if (!value || value->typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList list = value->toList();
    return std::all_of(list.cbegin(), list.cend(),
        [](const QVariant &item) { return item.typeId() == QMetaType::QVariantMap; });
}

void checkRefusal(const ZTHTTPResponse &reply, const ZTIntegrationError &error,
    const ZTServiceReply::MessageReader &message, const ZTServiceReply::Predicate &refusal)
{
    if (refusal && refusal(reply))
        ZTServiceReply::unusable(reply, error, message,
            QStringLiteral("the service refused in a %1 reply").arg(reply.statusCode()));
}

QVariant parsedJSON(const ZTHTTPResponse &reply, const ZTIntegrationError &error,
    const ZTServiceReply::MessageReader &message, const ZTServiceReply::Predicate &refusal)
{
    checkRefusal(reply, error, message, refusal);
    const auto parsed = ZTDownloadCenter::parseJSON(reply.body());
    if (!parsed) {
        failIfLeftForTheQuit(reply);
        ZTServiceReply::unusable(reply, error, message, QStringLiteral("the body is not JSON"));
    }
    return *parsed;
}

// Whether a value says anything: null, false, "", [] and {} say nothing (an empty
// error list beside a new entry is no error).
bool carriesSomething(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Nullptr:
        return false;
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::QString:
        return !value.toString().trimmed().isEmpty();
    case QMetaType::QVariantList:
        return !value.toList().isEmpty();
    case QMetaType::QVariantMap:
        return !value.toMap().isEmpty();
    default:
        return !value.isNull();
    }
}

} // namespace

ZTServiceReply::MessageReader ZTServiceReply::jsonMessage(const QStringList &keyPaths)
{
    return [keyPaths](const ZTHTTPResponse &reply) -> std::optional<QString> {
        const auto root = ZTDownloadCenter::parseJSON(reply.body());
        if (!root)
            return std::nullopt;
        for (const QString &keyPath : keyPaths) {
            if (auto text = shownMessage(ZTDictionary::stringForKeyPath(*root, keyPath)))
                return text;
            const auto value = ZTDictionary::valueForKeyPath(*root, keyPath);
            if (auto text = shownMessage(value ? objectWords(*value) : std::nullopt))
                return text;
        }
        return std::nullopt;
    };
}

ZTServiceReply::MessageReader ZTServiceReply::xmlMessage(const QStringList &xpaths)
{
    return [xpaths](const ZTHTTPResponse &reply) -> std::optional<QString> {
        const auto document = ZTXMLDocument::fromData(reply.body());
        if (!document)
            return std::nullopt;
        for (const QString &xpath : xpaths) {
            if (auto text = shownMessage(document->stringValueOfFirstNodeOnXPath(xpath)))
                return text;
        }
        return std::nullopt;
    };
}

ZTServiceReply::Predicate ZTServiceReply::jsonHas(const QString &keyPath)
{
    return [keyPath](const ZTHTTPResponse &reply) {
        const auto root = ZTDownloadCenter::parseJSON(reply.body());
        const auto value = root ? ZTDictionary::valueForKeyPath(*root, keyPath) : std::nullopt;
        return value && carriesSomething(*value);
    };
}

ZTServiceReply::Predicate ZTServiceReply::jsonHasKey(const QString &keyPath)
{
    // A null value reads as absent at its key path: ask its parent for the key.
    const qsizetype last = keyPath.lastIndexOf(QLatin1Char('['));
    const QString parentPath = last > 0 ? keyPath.left(last) : QString();
    const QString key = keyPath.mid(last + 1).chopped(keyPath.endsWith(QLatin1Char(']')) ? 1 : 0);
    return [parentPath, key](const ZTHTTPResponse &reply) {
        const auto root = ZTDownloadCenter::parseJSON(reply.body());
        if (!root)
            return false;
        const auto parent =
            parentPath.isEmpty() ? root : ZTDictionary::valueForKeyPath(*root, parentPath);
        return parent && parent->typeId() == QMetaType::QVariantMap
            && parent->toMap().contains(key);
    };
}

ZTServiceReply::Predicate ZTServiceReply::jsonEquals(const QString &keyPath, const QString &text)
{
    return [keyPath, text](const ZTHTTPResponse &reply) {
        const auto root = ZTDownloadCenter::parseJSON(reply.body());
        return root && ZTDictionary::stringForKeyPath(*root, keyPath) == text;
    };
}

ZTServiceReply::Predicate ZTServiceReply::xmlHas(const QString &xpath)
{
    return [xpath](const ZTHTTPResponse &reply) {
        const auto document = ZTXMLDocument::fromData(reply.body());
        return document && !document->nodesForXPath(xpath).isEmpty();
    };
}

ZTServiceReply::Acceptance ZTServiceReply::jsonEntry(
    const QString &keyPath, const Predicate &refuses)
{
    return {.confirms = jsonHasKey(keyPath),
        .refuses = refuses,
        .status = ZTPostStatus::ignored,
        .names = jsonHas(keyPath)};
}

ZTServiceReply::Acceptance ZTServiceReply::xmlEntry(const QString &xpath, const Predicate &refuses)
{
    return {.confirms = xmlHas(xpath),
        .refuses = refuses,
        .status = ZTPostStatus::ignored,
        .names = xmlHas(xpath + QLatin1String("[normalize-space() or @*[normalize-space()]]"))};
}

ZTServiceReply::Required ZTServiceReply::Required::listAt(
    const QString &keyPath, std::optional<ZTIntegrationError> error)
{
    Required required(keyPath);
    required.list = true;
    required.error = std::move(error);
    return required;
}

bool ZTServiceReply::isSuccessful(const std::optional<ZTHTTPResponse> &reply)
{
    return reply && reply->statusCode() >= 200 && reply->statusCode() < 300;
}

void ZTServiceReply::unusable(const ZTHTTPResponse &reply, const ZTIntegrationError &error,
    const MessageReader &message, const QString &why)
{
    if (message) {
        if (const auto explanation = message(reply))
            fail(ZTIntegrationErrorWithFailureReason(*explanation), why);
    }
    fail(error, why);
}

void ZTServiceReply::checkStatus(
    const ZTHTTPResponse &reply, const ZTIntegrationError &error, const MessageReader &message)
{
    if (isSuccessful(reply))
        return;
    const QString why = QStringLiteral("status %1").arg(reply.statusCode());
    if (reply.statusCode() == 401)
        fail(ZTIntegrationAuthenticationError(), why);
    if (message) {
        if (const auto explanation = message(reply))
            fail(ZTIntegrationErrorWithFailureReason(*explanation), why);
    }
    if (reply.statusCode() == 403)
        fail(ZTIntegrationNotPermittedError(), why);
    fail(error, why);
}

namespace {

// Which request a reply answers: only the one that carries an entry can leave the
// service holding something when its answer is lost.
enum class Request { other, entry };

// The reply itself, whatever its status; throws when none came.
const ZTHTTPResponse &arrivedReply(
    ZTDownloadCenter &center, const std::optional<ZTHTTPResponse> &reply, Request request)
{
    if (!reply) {
        const auto &cause = center.lastError();
        const QString host = cause ? QUrl(cause->address()).host() : QString();
        // A refused certificate is said as such, with libcurl's reason; it is never
        // offered to be ignored.
        if (cause && cause->kind() == ZTDownloadCenterError::Kind::certificateRefused)
            fail(
                ZTIntegrationErrorWithFailureReason(ZTLocalized(
                    QStringLiteral("The server's certificate was refused: %@"), {cause->detail()})),
                QStringLiteral("the certificate was refused"));
        // The authorization could not be renewed (the service refused the refresh
        // token): nothing was sent, and only authorizing the account again helps.
        if (cause && cause->kind() == ZTDownloadCenterError::Kind::notAuthorized) {
            if (const auto owner =
                    std::dynamic_pointer_cast<ZTIntegrationWithOAuth2>(center.owner()))
                fail(owner->notAuthorizedError(), QStringLiteral("the request was not authorized"));
        }
        const bool entryWentOut = cause && cause->requestWasSent() && request == Request::entry;
        if (cause && cause->kind() == ZTDownloadCenterError::Kind::cancelled) {
            if (entryWentOut)
                fail(ZTIntegrationStoppedWaitingError(host),
                    QStringLiteral("the user stopped waiting for the answer"));
            fail(ZTIntegrationUserCancelledError(), QStringLiteral("the user stopped waiting"));
        }
        if (cause && cause->requestWasSent()) {
            // A sign-in or a look-up that went unanswered made nothing: it may be tried again.
            const int code =
                entryWentOut ? ZTIntegrationUncertainErrorCode : ZTIntegrationGenericErrorCode;
            if (cause->kind() == ZTDownloadCenterError::Kind::replyTooLarge)
                fail(ZTIntegrationReplyTooLargeError(host, code),
                    QStringLiteral("the reply was too large"));
            if (cause->kind() == ZTDownloadCenterError::Kind::timedOut)
                fail(ZTIntegrationNoAnswerError(host, code),
                    QStringLiteral("the request got no answer"));
            fail(
                ZTIntegrationReplyCutOffError(host, code), QStringLiteral("the reply was cut off"));
        }
        if (host.isEmpty())
            fail(ZTIntegrationNoConnectionError(), QStringLiteral("no request could be made"));
        fail(ZTIntegrationUnreachableError(host), QStringLiteral("no connection"));
    }
    return *reply;
}

const ZTHTTPResponse &checkedReply(ZTDownloadCenter &center,
    const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error,
    const ZTServiceReply::MessageReader &message, Request request)
{
    const ZTHTTPResponse &arrived = arrivedReply(center, reply, request);
    ZTServiceReply::checkStatus(arrived, error, message);
    return arrived;
}

} // namespace

const ZTHTTPResponse &ZTServiceReply::checked(ZTDownloadCenter &center,
    const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error,
    const MessageReader &message)
{
    return checkedReply(center, reply, error, message, Request::other);
}

ZTHTTPResponse ZTServiceReply::send(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const MessageReader &message,
    const Acceptance &acceptance)
{
    // Whatever its method, the entry's request is never sent twice by the connection.
    const auto once = [&modifier](ZTURLRequest &request) {
        request.setChangesSomething();
        if (modifier)
            modifier(request);
    };
    return accepted(center, center.download(url, once), error, message, acceptance);
}

const ZTHTTPResponse &ZTServiceReply::accepted(ZTDownloadCenter &center,
    const std::optional<ZTHTTPResponse> &downloaded, const ZTIntegrationError &error,
    const MessageReader &message, const Acceptance &acceptance)
{
    const ZTHTTPResponse &reply = arrivedReply(center, downloaded, Request::entry);
    // The gateway stopped waiting for the service, or got no usable answer from it;
    // the service may have made the entry all the same. Its body is the gateway's,
    // even where it reads like the service's refusal or confirmation.
    if (isGatewayFailure(reply)) {
        ZT_LOG(QStringLiteral("The %1 reply of a gateway to a post is uncertain: the service may "
                              "hold the entry.")
                   .arg(reply.statusCode()));
        if (gatewayWaitedInVain(reply.statusCode()))
            throw ZTIntegrationNoAnswerError(reply.url().host(), ZTIntegrationUncertainErrorCode);
        throw ZTIntegrationBadGatewayError(reply.url().host());
    }
    // The service's own word that the entry is there wins over whatever else the
    // reply holds (an empty error list, a message): refusing it would send it twice.
    // A page is never that word, whatever it holds: a portal's page may parse as a document.
    const bool page = isWebPage(reply);
    const bool successful = isSuccessful(reply);
    const bool confirmed = acceptance.confirms && !page
        && (successful || acceptance.status != ZTPostStatus::refuses) && acceptance.confirms(reply);
    const bool named = !acceptance.names || acceptance.names(reply);
    if (confirmed && (successful || (acceptance.status == ZTPostStatus::ignored && named)))
        return reply;
    // Its word names no entry and its own refusal stands beside it: nothing was made.
    const bool refusedBeside = !named && acceptance.refuses && acceptance.refuses(reply);
    // Made, says the reply; not, says its status: "Try Again" could make a second.
    if (confirmed && !refusedBeside)
        uncertain(reply, QStringLiteral("it confirms the entry under an error status"),
            ZTIntegrationConfirmedWithErrorPostError(reply.url().host()));
    checkStatus(reply, error, message);
    checkRefusal(reply, error, message, acceptance.refuses);
    if (acceptance.confirms || page)
        uncertain(reply, QStringLiteral("it does not confirm the entry"));
    return reply;
}

void ZTServiceReply::uncertain(const ZTHTTPResponse &reply, const QString &why)
{
    uncertain(reply, why, ZTIntegrationUnconfirmedPostError(reply.url().host()));
}

void ZTServiceReply::uncertain(
    const ZTHTTPResponse &reply, const QString &why, const ZTIntegrationError &error)
{
    ZT_LOG(QStringLiteral("The %1 reply of %2 bytes to a post is uncertain: %3; the service may "
                          "hold the entry.")
               .arg(reply.statusCode())
               .arg(reply.body().size())
               .arg(why));
    throw error;
}

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// Whether the text at `at` starts with `word`, in any case.
bool startsWith(QByteArrayView at, QByteArrayView word)
{
    return at.size() >= word.size() && qstrnicmp(at.data(), word.data(), word.size()) == 0;
}

// The start of the first element: past blanks, a byte order mark, comments, processing
// instructions and declarations, however long. Each byte is looked at a bounded number
// of times, so a huge body costs one pass. Nothing when none begins.
std::optional<QByteArrayView> firstElement(QByteArrayView text)
{
    if (text.startsWith("\xef\xbb\xbf"))
        text = text.sliced(3);
    for (;;) {
        qsizetype at = 0;
        while (at < text.size() && isBlank(text.at(at)))
            ++at;
        text = text.sliced(at);
        if (text.startsWith("<?") || text.startsWith("<!--")) {
            const QByteArrayView close =
                text.startsWith("<?") ? QByteArrayView("?>") : QByteArrayView("-->");
            const qsizetype end = text.indexOf(close, text.startsWith("<?") ? 2 : 4);
            if (end < 0)
                return std::nullopt;
            text = text.sliced(end + close.size());
        } else if (text.startsWith("<!") && !startsWith(text, "<!doctype html")) {
            // A declaration ends at the first ">" outside its quotes and its internal subset.
            qsizetype end = 2;
            char quote = 0;
            int depth = 0;
            for (; end < text.size(); ++end) {
                const char c = text.at(end);
                if (quote) {
                    if (c == quote)
                        quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else if (c == '[') {
                    ++depth;
                } else if (c == ']') {
                    depth = std::max(0, depth - 1);
                } else if (c == '>' && depth == 0) {
                    break;
                }
            }
            if (end >= text.size())
                return std::nullopt;
            text = text.sliced(end + 1);
        } else {
            return text;
        }
    }
}

} // namespace

bool ZTServiceReply::isWebPage(const ZTHTTPResponse &reply)
{
    const QString type = reply.header(QStringLiteral("Content-Type")).value_or(QString()).toLower();
    if (type.startsWith(QLatin1String("text/html"))
        || type.startsWith(QLatin1String("application/xhtml")))
        return true;
    // A page sent with another label still reads as one, whatever the case of its
    // tags, and also behind a byte order mark, an XML declaration, comments and blank
    // lines, however many.
    const auto start = firstElement(QByteArrayView(reply.body()));
    if (!start)
        return false;
    // The name must end there: a root named "htmlish" is a document.
    const auto opens = [&start](QByteArrayView tag) {
        if (!startsWith(*start, tag))
            return false;
        const char next = start->size() > tag.size() ? start->at(tag.size()) : '>';
        return next == '>' || next == '/' || isBlank(next);
    };
    return opens("<!doctype html") || opens("<html");
}

bool ZTServiceReply::isGatewayFailure(const ZTHTTPResponse &reply)
{
    const int status = reply.statusCode();
    // 520-527 are a CDN's edge speaking of the origin behind it (Cloudflare's);
    // 598 and 599 the time-outs some proxies give.
    return status == 502 || status == 504 || (status >= 520 && status <= 527) || status == 598
        || status == 599;
}

bool ZTServiceReply::isXMLDocument(const ZTHTTPResponse &reply)
{
    return !isWebPage(reply) && ZTXMLDocument::fromData(reply.body()).has_value();
}

bool ZTServiceReply::isJSONObject(const ZTHTTPResponse &reply)
{
    const auto root = ZTDownloadCenter::parseJSON(reply.body());
    return root && root->typeId() == QMetaType::QVariantMap;
}

QVariant ZTServiceReply::json(ZTDownloadCenter &center, const std::optional<ZTHTTPResponse> &reply,
    const ZTIntegrationError &error, const MessageReader &message, const Predicate &refusal)
{
    return parsedJSON(checked(center, reply, error, message), error, message, refusal);
}

QVariant ZTServiceReply::json(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const MessageReader &message,
    const Predicate &refusal)
{
    return json(center, center.download(url, modifier), error, message, refusal);
}

QVariantMap ZTServiceReply::jsonDictionary(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const Required &required,
    const MessageReader &message, const Predicate &refusal)
{
    return jsonDictionary(
        center, center.download(url, modifier), error, required, message, refusal);
}

QVariantMap ZTServiceReply::jsonDictionary(ZTDownloadCenter &center,
    const std::optional<ZTHTTPResponse> &downloaded, const ZTIntegrationError &error,
    const Required &required, const MessageReader &message, const Predicate &refusal)
{
    const ZTHTTPResponse &reply = checked(center, downloaded, error, message);
    const QVariant root = parsedJSON(reply, error, message, refusal);
    if (root.typeId() != QMetaType::QVariantMap)
        unusable(reply, error, message, QStringLiteral("the top level is not an object"));
    if (!required.keyPath.isEmpty()) {
        const auto value = ZTDictionary::valueForKeyPath(root, required.keyPath);
        if (!value || (required.list ? !isListOfObjects(value) : value->isNull()))
            unusable(reply, required.error.value_or(error), message,
                (required.list ? QLatin1String("no list of objects at ")
                               : QLatin1String("nothing at "))
                    + required.keyPath);
    }
    return root.toMap();
}

QVariantList ZTServiceReply::jsonArray(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const MessageReader &message,
    const Predicate &refusal)
{
    const auto downloaded = center.download(url, modifier);
    const ZTHTTPResponse &reply = checked(center, downloaded, error, message);
    const QVariant root = parsedJSON(reply, error, message, refusal);
    if (root.typeId() != QMetaType::QVariantList)
        unusable(reply, error, message, QStringLiteral("the top level is not an array"));
    return root.toList();
}

ZTXMLDocument ZTServiceReply::xmlDocument(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error,
    const QString &rootElementName, const MessageReader &message, const Predicate &refusal)
{
    const auto downloaded = center.download(url, modifier);
    const ZTHTTPResponse &reply = checked(center, downloaded, error, message);
    checkRefusal(reply, error, message, refusal);
    const auto document = ZTXMLDocument::fromData(reply.body());
    if (!document) {
        failIfLeftForTheQuit(reply);
        unusable(reply, error, message, QStringLiteral("the body is not XML"));
    }
    const auto root = document->rootElement();
    // A root the server gave its own prefix is known by its local name.
    const bool named = root
        && (root->name() == rootElementName
            || (!rootElementName.contains(QLatin1Char(':'))
                && root->localName() == rootElementName));
    if (!named)
        unusable(
            reply, error, message, QLatin1String("the root element is not ") + rootElementName);
    return *document;
}
