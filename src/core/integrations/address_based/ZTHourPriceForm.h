#pragma once

#include "core/integrations/ZTIntegrationSetting.h"

// The "Blinksale" form: the price of an hour, which the invoicing services that
// bill tracked hours as invoice lines share. Each service stores it under its
// own key.
class ZTHourPriceForm {
public:
    static constexpr const char *name = "Blinksale";
    static inline const ZTSettingKey<double> priceHour {QStringLiteral("priceHour")};

    // The form's one setting, 0 for a new account and for an entry without the key.
    static ZTIntegrationSettings settings(const QString &storedKey);
};
