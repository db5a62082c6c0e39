/*
 * Fills a new alert from a validation error and hands it to the caller; without recovery options
 * it adds no button.
 */
#include "SRValidationError.h"

#include "ztcore/ZTAlert.h"

std::unique_ptr<ZTAlert> SRAlertWithNonRecoverableError(const SRValidationError &error)
{
    auto alert = std::make_unique<ZTAlert>();
    alert->setMessageText(error.localizedDescription);
    if (!error.localizedRecoveryOptions.isEmpty())
        alert->addButton(error.localizedRecoveryOptions.first());
    alert->setInformativeText(error.localizedRecoverySuggestion);
    return alert;
}
