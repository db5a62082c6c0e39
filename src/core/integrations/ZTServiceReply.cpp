#include "ZTServiceReply.h"

#include "ZTIntegrationError.h"

#include "ztcore/ZTDictionary.h"
#include "ztcore/ZTLog.h"

namespace {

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

} // namespace

bool ZTServiceReply::isSuccessful(const std::optional<ZTHTTPResponse> &reply)
{
    return reply && reply->statusCode() >= 200 && reply->statusCode() < 300;
}

const ZTHTTPResponse &ZTServiceReply::checked(
    const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error)
{
    if (!reply)
        fail(error, QStringLiteral("no reply came"));
    if (!isSuccessful(reply))
        fail(error, QStringLiteral("status %1").arg(reply->statusCode()));
    return *reply;
}

ZTHTTPResponse ZTServiceReply::send(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error)
{
    return checked(center.download(url, modifier), error);
}

QVariantMap ZTServiceReply::jsonDictionary(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error,
    const QString &requiredKeyPath)
{
    const QVariant root = parsedJSON(send(center, url, modifier, error), error);
    if (root.typeId() != QMetaType::QVariantMap)
        fail(error, QStringLiteral("the top level is not an object"));
    if (!requiredKeyPath.isEmpty() && !ZTDictionary::valueForKeyPath(root, requiredKeyPath))
        fail(error, QLatin1String("nothing at ") + requiredKeyPath);
    return root.toMap();
}

QVariantList ZTServiceReply::jsonArray(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error)
{
    const QVariant root = parsedJSON(send(center, url, modifier, error), error);
    if (root.typeId() != QMetaType::QVariantList)
        fail(error, QStringLiteral("the top level is not an array"));
    return root.toList();
}

ZTXMLDocument ZTServiceReply::xmlDocument(ZTDownloadCenter &center, const std::optional<QUrl> &url,
    const RequestModifier &modifier, const ZTIntegrationError &error,
    const QString &rootElementName)
{
    auto document = ZTXMLDocument::fromData(send(center, url, modifier, error).body());
    if (!document)
        fail(error, QStringLiteral("the body is not XML"));
    const auto root = document->rootElement();
    if (!root || root->name() != rootElementName)
        fail(error, QLatin1String("the root element is not ") + rootElementName);
    return *document;
}
