#include "ZTServiceReply.h"

#include "ZTIntegrationError.h"

#include "core/ZTLocalized.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"

namespace {

// An alert shows the explanation; a whole error page would not fit.
constexpr qsizetype kLongestMessage = 300;

[[noreturn]] void fail(const ZTIntegrationError &error, const QString &why)
{
    ZT_LOG(QLatin1String("Unusable reply: ") + why + QLatin1Char('.'));
    throw error;
}

QVariant parsedJSON(const ZTHTTPResponse &reply, const ZTIntegrationError &error)
{
    const auto parsed = ZTDownloadCenter::parseJSON(reply.body());
    if (!parsed)
        fail(error, QStringLiteral("the body is not JSON"));
    return *parsed;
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

bool ZTServiceReply::isSuccessful(const std::optional<ZTHTTPResponse> &reply)
{
    return reply && reply->statusCode() >= 200 && reply->statusCode() < 300;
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
    fail(error, why);
}

const ZTHTTPResponse &ZTServiceReply::checked(const std::optional<ZTHTTPResponse> &reply,
    const ZTIntegrationError &error, const MessageReader &message)
{
    if (!reply)
        fail(ZTIntegrationNoConnectionError(), QStringLiteral("no reply came"));
    checkStatus(*reply, error, message);
    return *reply;
}

ZTHTTPResponse ZTServiceReply::send(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const MessageReader &message)
{
    const std::optional<ZTHTTPResponse> reply = center.download(url, modifier);
    // A refused certificate is said as such, with libcurl's reason; it is never
    // offered to be ignored.
    if (const auto &refused = center.lastError();
        !reply && refused && refused->kind() == ZTDownloadCenterError::Kind::certificateRefused)
        fail(ZTIntegrationErrorWithFailureReason(
                 ZTLocalized(QStringLiteral("The server's certificate was refused: %@"),
                     {refused->detail()})),
            QStringLiteral("the certificate was refused"));
    return checked(reply, error, message);
}

QVariant ZTServiceReply::json(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const MessageReader &message)
{
    return parsedJSON(send(center, url, modifier, error, message), error);
}

QVariantMap ZTServiceReply::jsonDictionary(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error,
    const QString &requiredKeyPath, const MessageReader &message)
{
    const QVariant root = json(center, url, modifier, error, message);
    if (root.typeId() != QMetaType::QVariantMap)
        fail(error, QStringLiteral("the top level is not an object"));
    if (!requiredKeyPath.isEmpty() && !ZTDictionary::valueForKeyPath(root, requiredKeyPath))
        fail(error, QLatin1String("nothing at ") + requiredKeyPath);
    return root.toMap();
}

QVariantList ZTServiceReply::jsonArray(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error, const MessageReader &message)
{
    const QVariant root = json(center, url, modifier, error, message);
    if (root.typeId() != QMetaType::QVariantList)
        fail(error, QStringLiteral("the top level is not an array"));
    return root.toList();
}

ZTXMLDocument ZTServiceReply::xmlDocument(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error,
    const QString &rootElementName, const MessageReader &message)
{
    auto document = ZTXMLDocument::fromData(send(center, url, modifier, error, message).body());
    if (!document)
        fail(error, QStringLiteral("the body is not XML"));
    const auto root = document->rootElement();
    if (!root || root->name() != rootElementName)
        fail(error, QLatin1String("the root element is not ") + rootElementName);
    return *document;
}
