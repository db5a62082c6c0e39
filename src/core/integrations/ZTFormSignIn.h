#pragma once

#include "core/integrations/ZTServiceReply.h"

#include <QString>
#include <QVariantMap>

class ZTAddressBasedIntegration;

// A sign-in that posts the account's user name and password as a form to the path
// of its server, each value escaped so a password with "&", "+" or "=" arrives as
// typed, and gives the JSON object it answers with. Throws the authentication
// error for an account without a user name and password, and what ZTServiceReply
// throws for a reply that is no JSON object.
QVariantMap ZTFormSignIn(ZTAddressBasedIntegration &account, const QString &path,
    const QString &usernameField, const QString &passwordField,
    const ZTServiceReply::MessageReader &message);
