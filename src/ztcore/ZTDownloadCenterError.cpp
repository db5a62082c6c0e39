/*
 * Turns a failed download into one readable line for logs and owners. The constructor only stores
 * what it is given, and description() builds the text from it on each call, starting with the
 * kind's name from name() and adding just the parts that are set.
 */
#include "ZTDownloadCenterError.h"

ZTDownloadCenterError::ZTDownloadCenterError(
    Kind kind, QString detail, QString address, bool requestSent)
    : m_kind(kind)
    , m_detail(std::move(detail))
    , m_address(std::move(address))
    , m_requestSent(requestSent)
{
}

QString ZTDownloadCenterError::name(Kind kind)
{
    switch (kind) {
    case Kind::invalidURL:
        return QStringLiteral("invalidURL");
    case Kind::invalidRequest:
        return QStringLiteral("invalidRequest");
    case Kind::notAuthorized:
        return QStringLiteral("notAuthorized");
    case Kind::transport:
        return QStringLiteral("transport");
    case Kind::certificateRefused:
        return QStringLiteral("certificateRefused");
    case Kind::timedOut:
        return QStringLiteral("timedOut");
    case Kind::cancelled:
        return QStringLiteral("cancelled");
    case Kind::replyTooLarge:
        return QStringLiteral("replyTooLarge");
    case Kind::tooManyRedirects:
        return QStringLiteral("tooManyRedirects");
    case Kind::redirectRefused:
        return QStringLiteral("redirectRefused");
    case Kind::unparsableReply:
        return QStringLiteral("unparsableReply");
    }
    // Reached only by a value outside the enumerators. With no default case, a compiler can warn
    // when a new kind has no name here.
    return {};
}

QString ZTDownloadCenterError::description() const
{
    QString text = name(m_kind);
    if (!m_detail.isEmpty())
        text += QStringLiteral(" (") + m_detail + u')';
    if (!m_address.isEmpty())
        text += QStringLiteral(" for ") + m_address;
    if (m_requestSent)
        text += QStringLiteral(", after the request was sent");
    return text;
}
