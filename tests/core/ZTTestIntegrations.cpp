/*
 * Gives the test services their stored form, an empty project list and a scripted way to fail when
 * posting. The host written to the dictionary is the one the constructor reads back, so it
 * survives a round trip, while the extra value is only written. Resetting the three shared objects
 * stands in for a relaunch.
 */
#include "ZTTestIntegrations.h"

#include "core/ZTHeartBeat.h"
#include "core/integrations/ZTIntegrationError.h"
#include "core/integrations/ZTVekIntegration.h"
#include "core/integrations/center/ZTIntegrationCenter.h"

ZT_REGISTER_INTEGRATION(ZTNoAuthTestIntegration);
ZT_REGISTER_INTEGRATION(ZTPasswordTestIntegration);
ZT_REGISTER_INTEGRATION(ZTTokenTestIntegration);
ZT_REGISTER_INTEGRATION(ZTUserTokenTestIntegration);
ZT_REGISTER_INTEGRATION(ZTComboTestIntegration);
ZT_REGISTER_INTEGRATION(ZTOAuth2TestIntegration);

ZTTestIntegrationBase::ZTTestIntegrationBase(const QVariantMap &dictionary)
    : m_host(dictionary.value(QStringLiteral("host")).toString())
{
}

QVariantMap ZTTestIntegrationBase::dictionaryRepresentation() const
{
    QVariantMap dictionary = ZTIntegration::dictionaryRepresentation();
    dictionary.insert(QStringLiteral("host"), m_host);
    if (extraStoredValue.isValid())
        dictionary.insert(QStringLiteral("extra"), extraStoredValue);
    return dictionary;
}

QList<ZTIntegrationProjectPtr> ZTTestIntegrationBase::loadRemoteProjects()
{
    return {};
}

void ZTTestIntegrationBase::postTime(ZTIntegrationProject &project)
{
    // The count drops before the throw, so with 2 the first two calls fail and the third records
    // its entry. A code takes precedence over a lone reason, and with neither the generic error is
    // thrown.
    if (failuresBeforeSuccess > 0) {
        --failuresBeforeSuccess;
        if (failureCode)
            throw ZTIntegrationError(ZTIntegrationErrorDomain, *failureCode, failureReason);
        if (failureReason)
            throw ZTIntegrationErrorWithFailureReason(*failureReason);
        throw ZTIntegrationGenericTimePostingError();
    }
    // For project "P1" with 100 seconds and the text "Draft" this adds "P1 100 Draft".
    posted.append(project.projectID() + QLatin1Char(' ') + QString::number(project.time())
        + QLatin1Char(' ') + project.lastEntryTitle());
}

void ZTRelaunch()
{
    ZTIntegrationCenter::resetSharedForTesting();
    ZTHeartBeat::resetSharedForTesting();
    ZTVekIntegration::resetSharedForTesting();
}
