#pragma once

#include "ztcore/ZTDownloadCenter.h"

#include <QString>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <optional>

class ZTIntegrationError;

// Fetching a service's reply and checking it before anything reads it. A reply
// must have come, with a 2xx status, and be the document the service answers
// with; anything else (no reply, an error status, an HTML page, an error
// document) throws the service's error. So a failed load never reads as an empty
// list, which the merge would take for "every project is gone".
class ZTServiceReply {
public:
    using RequestModifier = ZTDownloadCenter::RequestModifier;

    // A JSON object at the top. With a key path ("[projects]"), the path must
    // give a value.
    static QVariantMap jsonDictionary(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const QString &requiredKeyPath = {});
    // A JSON array at the top.
    static QVariantList jsonArray(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error);
    // An XML document whose root element has the name.
    static ZTXMLDocument xmlDocument(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const QString &rootElementName);

    // A request that changes something at the service (posting time). It counts
    // as done once a 2xx reply came, whatever its body: reading the body is the
    // caller's business and must not turn an accepted post into a failure, which
    // the user's "Try Again" would post a second time.
    static ZTHTTPResponse send(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error);

    // The status check alone, for a reply at hand.
    static const ZTHTTPResponse &checked(
        const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error);
    static bool isSuccessful(const std::optional<ZTHTTPResponse> &reply);
};
