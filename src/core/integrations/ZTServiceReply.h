#pragma once

#include "ZTIntegrationError.h"

#include "ztcore/ZTDownloadCenter.h"

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

// Fetching a service's reply and checking it before anything reads it. A reply
// must have come, with a 2xx status, and be the document the service answers
// with; anything else (no reply, an error status, an HTML page, an error
// document) throws. So a failed load never reads as an empty list, which the
// merge would take for "every project is gone".
//
// What is thrown: no connection is ZTIntegrationUnreachableError; a request that
// went out unanswered is ZTIntegrationNoAnswerError; status 401 is
// ZTIntegrationAuthenticationError; otherwise the service's own explanation when
// its MessageReader finds one in the reply (of any status); else 403 is
// ZTIntegrationNotPermittedError, and everything else the error the caller passes.
//
// A post is decided here alone, by one rule for every service (send, accepted):
// - taken: a 2xx that carries the service's confirmation, whatever else it holds,
//   or, where the service defines none, any 2xx that is no web page. Where the
//   service's rules do not read the status, its confirmation is taken under any
//   status. A web page (a sign-in, portal or proxy page) confirms nothing;
// - refused: an error status without the service's word that it made the entry,
//   or a reply without it carrying the service's own error document. Nothing was
//   made; the post may be sent again;
// - uncertain: the entry request went out and no usable answer came (none in
//   time, cut off, too large, or the user stopped waiting), a 2xx that is neither
//   (empty, a web page, another document), or the service's word that it made the
//   entry under a status its rules do not take, or that does not say which entry
//   it made, or a gateway's status (see isGatewayFailure) whatever the body: a
//   gateway's own body may read as the service's refusal or its confirmation.
//   The service may hold the entry, so it is never sent again without the
//   user's word (ZTIntegrationUncertainErrorCode).
// Only send and accepted can be uncertain: a sign-in or a look-up before the entry
// that goes unanswered made nothing, and may be tried again.
// A question about a reply's body (does it refuse, does it confirm).
using ZTReplyPredicate = std::function<bool(const ZTHTTPResponse &reply)>;

// What the status of a reply to a post says beside its confirmation.
enum class ZTPostStatus {
    // An error status refuses: the confirmation is only the kind of document the
    // service answers with (any object, any XML), which its errors come in too.
    refuses,
    // The confirmation is the service's word that it made the entry, but under an
    // error status it cannot be taken at its word (its rules want a 2xx, or the
    // word names no entry): the entry may be there, so the post is uncertain,
    // never offered again blindly.
    doubts,
    // Not read: the service's reply alone says whether the entry was made, so its
    // confirmation under an error status is taken where it names the entry (see
    // `names`), and uncertain where it does not.
    ignored,
};

// What a 2xx reply to a post may say beside its status.
struct ZTPostAcceptance {
    // The reply shows what was made (the new entry). When set, a 2xx without it is
    // uncertain; when not, any 2xx but a web page is taken.
    ZTReplyPredicate confirms = {};
    // The service's own error document inside a 2xx: refused.
    ZTReplyPredicate refuses = {};
    // What an error status means when the reply carries the confirmation.
    ZTPostStatus status = ZTPostStatus::refuses;
    // Where the status is ignored and the confirmation alone may name no entry
    // ("OK" beside or without the new entry's id): what in it names the entry.
    // When not set, the confirmation itself names it.
    ZTReplyPredicate names = {};
};

class ZTServiceReply {
public:
    using RequestModifier = ZTDownloadCenter::RequestModifier;
    // Where a service's replies carry its explanation; nothing when this reply has none.
    using MessageReader = std::function<std::optional<QString>(const ZTHTTPResponse &reply)>;
    using Predicate = ZTReplyPredicate;

    // The first text at one of the key paths of a JSON reply ("[error]"). An object
    // there says its "message", else each member's name and texts.
    static MessageReader jsonMessage(const QStringList &keyPaths);
    // The first text on one of the XPaths of an XML reply ("errors/error").
    static MessageReader xmlMessage(const QStringList &xpaths);

    // A JSON reply with a value that says something at the key path ("[error]"):
    // not null, false, "", [] or {}.
    static Predicate jsonHas(const QString &keyPath);
    // A JSON reply with the key path present, whatever its value (null too).
    static Predicate jsonHasKey(const QString &keyPath);
    // A JSON reply whose text at the key path is the text ("[status]", "fail").
    static Predicate jsonEquals(const QString &keyPath, const QString &text);
    // An XML reply with a node on the XPath ("response/status[.='ERROR']").
    static Predicate xmlHas(const QString &xpath);

    // What must be at a key path of a JSON object: a value, or a list of objects.
    // Its error, when given, is thrown when it is missing (else the caller's).
    struct Required {
        Required(const QString &keyPath = {})
            : keyPath(keyPath)
        {
        }
        static Required listAt(
            const QString &keyPath, std::optional<ZTIntegrationError> error = std::nullopt);

        QString keyPath;
        bool list = false;
        std::optional<ZTIntegrationError> error;
    };

    // A JSON object at the top, with what the requirement names.
    static QVariantMap jsonDictionary(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const Required &required = {}, const MessageReader &message = {},
        const Predicate &refusal = {});
    // A JSON array at the top.
    static QVariantList jsonArray(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const MessageReader &message = {}, const Predicate &refusal = {});
    // Any JSON value: the caller tells its own shapes apart.
    static QVariant json(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const MessageReader &message = {}, const Predicate &refusal = {});
    // An XML document whose root element has the name.
    static ZTXMLDocument xmlDocument(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const QString &rootElementName, const MessageReader &message = {},
        const Predicate &refusal = {});

    // The same checks for a reply the center just gave (a service that sends its
    // request itself, to sign in again for one).
    static QVariant json(ZTDownloadCenter &center, const std::optional<ZTHTTPResponse> &reply,
        const ZTIntegrationError &error, const MessageReader &message = {},
        const Predicate &refusal = {});
    static QVariantMap jsonDictionary(ZTDownloadCenter &center,
        const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error,
        const Required &required = {}, const MessageReader &message = {},
        const Predicate &refusal = {});

    using Acceptance = ZTPostAcceptance;

    // The acceptance of a service whose reply alone says whether the entry was made:
    // the new entry (or its id) at the key path, whatever its value, under a 2xx, and
    // under an error status only where a value stands there (null names no entry:
    // uncertain). A 2xx without it is uncertain, or refused where `refuses` says so.
    static Acceptance jsonEntry(const QString &keyPath, const Predicate &refuses = {});
    // The same for a node on the XPath of an XML reply, which names the entry where it
    // holds a text, or an attribute with one (<entry id="7"/>).
    static Acceptance xmlEntry(const QString &xpath, const Predicate &refuses = {});

    // A request that changes something at the service (posting time), decided by the
    // rule above: gives the reply when taken, throws when refused or uncertain. The
    // reply is for reading values (an id for a following request), never for deciding
    // again: nothing after a taken reply may throw a retryable error.
    static ZTHTTPResponse send(ZTDownloadCenter &center, const std::optional<QUrl> &url,
        const RequestModifier &modifier, const ZTIntegrationError &error,
        const MessageReader &message = {}, const Acceptance &acceptance = {});
    // The same rule for a reply the center just gave (a service that sends its
    // request itself).
    static const ZTHTTPResponse &accepted(ZTDownloadCenter &center,
        const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error,
        const MessageReader &message = {}, const Acceptance &acceptance = {});
    // A status a gateway, a proxy or a CDN's edge gives when the service's answer did
    // not reach it, in time or usable (502, 504, 520-527, 598, 599): the service
    // may have acted on the request, whatever the body says.
    static bool isGatewayFailure(const ZTHTTPResponse &reply);
    // A reply to a post that is known to be of no use (it lacks what the next step
    // needs) and yet was a 2xx: the service may hold the entry.
    [[noreturn]] static void uncertain(const ZTHTTPResponse &reply, const QString &why);
    // The same, telling the user what the reply said.
    [[noreturn]] static void uncertain(
        const ZTHTTPResponse &reply, const QString &why, const ZTIntegrationError &error);
    // An HTML page (a sign-in, proxy or captive portal page) rather than a document:
    // labelled as one, or starting as one in any case ("<HTML>", after an XML
    // declaration too).
    static bool isWebPage(const ZTHTTPResponse &reply);
    // Any XML document but a web page: the confirmation of a service that takes an
    // entry with whatever document it answers.
    static bool isXMLDocument(const ZTHTTPResponse &reply);
    // A JSON object at the top, whatever it holds: the confirmation of a service that
    // takes an entry with whatever object it answers.
    static bool isJSONObject(const ZTHTTPResponse &reply);

    // The checks alone, for a reply the center just gave: that it came, and its status.
    static const ZTHTTPResponse &checked(ZTDownloadCenter &center,
        const std::optional<ZTHTTPResponse> &reply, const ZTIntegrationError &error,
        const MessageReader &message = {});
    static void checkStatus(const ZTHTTPResponse &reply, const ZTIntegrationError &error,
        const MessageReader &message = {});
    static bool isSuccessful(const std::optional<ZTHTTPResponse> &reply);
    // Throws for a 2xx reply that is not what was expected (why, for the log): the
    // service's explanation when the reply has one, else the error.
    [[noreturn]] static void unusable(const ZTHTTPResponse &reply, const ZTIntegrationError &error,
        const MessageReader &message, const QString &why);
};
