#include "ZTOAuth2Configuration.h"

ZTOAuth2Configuration::ZTOAuth2Configuration(QUrl authorizationBaseURL, QString clientID,
    QString name, QString redirectionScheme, QString secret, QUrl tokenEndpointURL,
    bool tokenNeverExpires)
    : m_authorizationBaseURL(std::move(authorizationBaseURL))
    , m_clientID(std::move(clientID))
    , m_name(std::move(name))
    , m_redirectionScheme(std::move(redirectionScheme))
    , m_secret(std::move(secret))
    , m_tokenEndpointURL(std::move(tokenEndpointURL))
    , m_tokenNeverExpires(tokenNeverExpires)
{
}

QString ZTOAuth2Configuration::redirectURI() const
{
    // The scheme is put in as given, so it must come without its own "://".
    return m_redirectionScheme + QStringLiteral("://oauth");
}
