/*
 * Signs in by posting the user name and password as form fields and returns the parsed JSON
 * answer.
 */
#include "ZTFormSignIn.h"

#include "core/integrations/ZTUsernamePasswordAuthentication.h"
#include "core/integrations/address_based/ZTAddressBasedIntegration.h"

QVariantMap ZTFormSignIn(ZTAddressBasedIntegration &account, const QString &path,
    const QString &usernameField, const QString &passwordField,
    const ZTServiceReply::MessageReader &message)
{
    // Holding the pointer keeps the credential alive during the request, even if the account gets
    // another one meanwhile. An unreadable or missing secret already throws in downloadCenter(),
    // before anything is sent.
    const auto credential = account.usernamePasswordAuthentication();
    if (!credential)
        throw ZTIntegrationAuthenticationError();
    return ZTServiceReply::jsonDictionary(
        *account.downloadCenter(), account.requestURL(path),
        [&](ZTURLRequest &request) {
            request.setHTTPMethod(QStringLiteral("POST"));
            request.setFormBody(
                {{usernameField, credential->username()}, {passwordField, credential->password()}});
        },
        ZTIntegrationNoConnectionError(), {}, message);
}
