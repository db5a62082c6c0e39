#pragma once

#include <QString>
#include <QUrl>

// What one service's OAuth2 client is: where the user authorizes the program,
// where codes and refresh tokens are traded for access tokens, and the program's
// credentials there. The name identifies the client (one client per name).
class ZTOAuth2Configuration {
public:
    // How the client proves itself to the token endpoint.
    enum class ClientAuthentication {
        // "client_id" and "client_secret" in the form.
        formFields,
        // HTTP Basic with the form-escaped client id and secret; the form carries neither.
        httpBasic,
    };

    ZTOAuth2Configuration(QUrl authorizationBaseURL, QString clientID, QString name,
        QString redirectionScheme, QString secret, QUrl tokenEndpointURL,
        bool tokenNeverExpires = false);

    const QUrl &authorizationBaseURL() const { return m_authorizationBaseURL; }
    const QString &clientID() const { return m_clientID; }
    const QString &name() const { return m_name; }
    // The URL scheme through which the authorization comes back ("vekmavenlink").
    const QString &redirectionScheme() const { return m_redirectionScheme; }
    const QString &secret() const { return m_secret; }
    const QUrl &tokenEndpointURL() const { return m_tokenEndpointURL; }
    // The service's access tokens stay valid until revoked: their announced lifetime is
    // ignored and they are never refreshed ahead of time.
    bool tokenNeverExpires() const { return m_tokenNeverExpires; }

    // Form fields unless the service asks for Basic.
    ClientAuthentication clientAuthentication() const { return m_clientAuthentication; }
    void setClientAuthentication(ClientAuthentication authentication)
    {
        m_clientAuthentication = authentication;
    }

    // "<scheme>://oauth": the one redirect URI of the client, the same in the authorization
    // and in the token request.
    QString redirectURI() const;

private:
    QUrl m_authorizationBaseURL;
    QString m_clientID;
    QString m_name;
    QString m_redirectionScheme;
    QString m_secret;
    QUrl m_tokenEndpointURL;
    bool m_tokenNeverExpires;
    ClientAuthentication m_clientAuthentication = ClientAuthentication::formFields;
};
