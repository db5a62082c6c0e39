/*
 * Carries an OAuth2 account's code between its stored dictionary, where one key serves reading and
 * writing, and the bound key "code". Pressing Authorize is passed on to the integration, which
 * must be set and still alive by then.
 */
#include "ZTOAuth2Authentication.h"

#include "ztcore/ZTLog.h"

namespace {
const QString kCodeKey = QStringLiteral("QVCode");
}

ZTOAuth2Authentication::ZTOAuth2Authentication(
    const QVariantMap &dictionary, const QString &account, const QString &accountIdentifier)
    : ZTAuthentication(dictionary, account, accountIdentifier)
{
    const QVariant code = dictionary.value(kCodeKey);
    // A value of another type is ignored, not converted, and leaves the code unset.
    if (code.typeId() == QMetaType::QString)
        m_code = code.toString();
}

void ZTOAuth2Authentication::authorize()
{
    const auto owner = integration();
    if (!owner)
        ZT_FATAL_ERROR(QStringLiteral("OAuth2 authentication without an integration"));
    owner->authorize();
}

QVariantMap ZTOAuth2Authentication::dictionaryRepresentation() const
{
    // Read once, so the test and the use see the same value even if setCode() runs in between.
    const auto stored = code();
    if (!stored)
        return {};
    return {{kCodeKey, *stored}};
}

std::optional<QString> ZTOAuth2Authentication::setupViewNibName() const
{
    return QStringLiteral("OAuth2Authentication");
}

QStringList ZTOAuth2Authentication::boundKeys() const
{
    return {QStringLiteral("code")};
}

QVariant ZTOAuth2Authentication::valueForKey(const QString &key) const
{
    if (key == QLatin1String("code")) {
        const auto stored = code();
        return stored ? QVariant(*stored) : QVariant();
    }
    return ZTAuthentication::valueForKey(key);
}
