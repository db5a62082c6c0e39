#pragma once

#include "core/integrations/ZTIntegration.h"
#include "core/integrations/ZTSetupView.h"
#include "core/integrations/address_based/ZTHourPriceForm.h"

#include <gtest/gtest.h>

// An invoicing account with the "Blinksale" form: the form comes last, the stored
// form keeps the price under the service's own key, and an entry from before the
// key existed bills at 0.
inline void ZTExpectHourPriceForm(
    ZTIntegration &account, const QVariantMap &stored, const QString &storedKey)
{
    EXPECT_EQ(account.setupView()->forms().last(),
        (ZTSetupView::Form {
            ZTHourPriceForm::name, ZTSetupView::Owner::integration, account.settings()}));
    EXPECT_EQ(stored.value(storedKey), account.setting(ZTHourPriceForm::priceHour));
    QVariantMap older = stored;
    older.remove(storedKey);
    const auto fromOlder = ZTIntegration::integrationWithDictionary(older);
    ASSERT_TRUE(fromOlder);
    EXPECT_EQ(fromOlder->setting(ZTHourPriceForm::priceHour), 0.0);
}
