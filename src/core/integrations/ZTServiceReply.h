#pragma once

#include "ztcore/ZTDownloadCenter.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

class ZTIntegrationError;

// Fetching a service's reply and checking it before anything reads it. A reply
// must have come, with a 2xx status, and be the document the service answers
// with; anything else (no reply, an error status, an HTML page, an error
// document) throws. So a failed load never reads as an empty list, which the
// merge would take for "every project is gone".
//
// What is thrown: no reply at all is ZTIntegrationNoConnectionError; status 401
// is ZTIntegrationAuthenticationError; another error status gives the service's
// own explanation when its MessageReader finds one; everything else throws the
// error the caller passes.
class ZTServiceReply {
public:
    using RequestModifier = ZTDownloadCenter::RequestModifier;
    // Where a service's error replies carry its explanation; nothing when this
    // reply has none.
    using MessageReader = std::function<std::optional<QString>(const ZTHTTPResponse &reply)>;

    // The first text at one of the key paths of a JSON reply ("[error]").
    static MessageReader jsonMessage(const QStringList &keyPaths);
    // The first text on one of the XPaths of an XML reply ("errors/error").
    static MessageReader xmlMessage(const QStringList &xpaths);

    // A JSON object at the top. With a key path ("[projects]"), the path must
    // give a value.
    static QVariantMap jsonDictionary(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const QString &requiredKeyPath = {}, const MessageReader &message = {});
    // A JSON array at the top.
    static QVariantList jsonArray(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const MessageReader &message = {});
    // Any JSON value: the caller tells its own shapes apart.
    static QVariant json(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const MessageReader &message = {});
    // An XML document whose root element has the name.
    static ZTXMLDocument xmlDocument(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const QString &rootElementName, const MessageReader &message = {});

    // A request that changes something at the service (posting time). It counts
    // as done once a 2xx reply came; the caller reads the body as its service
    // requires.
    static ZTHTTPResponse send(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const MessageReader &message = {});

    // The checks alone, for a reply at hand: that it came, and its status.
    static const ZTHTTPResponse &checked(const std::optional<ZTHTTPResponse> &reply,
        const ZTIntegrationError &error, const MessageReader &message = {});
    static void checkStatus(const ZTHTTPResponse &reply, const ZTIntegrationError &error,
        const MessageReader &message = {});
    static bool isSuccessful(const std::optional<ZTHTTPResponse> &reply);
};
