/*
 * Builds the one-row table of the hourly price form; only the stored key varies, and the caller
 * supplies it.
 */
#include "ZTHourPriceForm.h"

ZTIntegrationSettings ZTHourPriceForm::settings(const QString &storedKey)
{
    return {{.key = priceHour.key,
        .storedKey = storedKey,
        .defaultValue = 0.0,
        .kind = ZTIntegrationSetting::Kind::number,
        .caption = QStringLiteral("Price per hour:"),
        .toolTip = QStringLiteral("Each posted hour is billed at this price.")}};
}
