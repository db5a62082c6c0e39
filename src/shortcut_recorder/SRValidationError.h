#pragma once

#include <QString>
#include <QStringList>

#include <memory>

class ZTAlert;

// Why a key combination cannot be used, in the texts an alert shows.
struct SRValidationError {
    QString localizedDescription;
    QString localizedRecoverySuggestion;
    QStringList localizedRecoveryOptions;
};

// An alert of the error: its description as the message, its first recovery
// option as the one button, its suggestion as plain informative text.
std::unique_ptr<ZTAlert> SRAlertWithNonRecoverableError(const SRValidationError &error);
