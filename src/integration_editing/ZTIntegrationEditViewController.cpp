#include "ZTIntegrationEditViewController.h"

#include "ZTIntegrationListPopUpButton.h"
#include "ZTSetupViewWidget.h"

#include "core/ZTLocalized.h"
#include "core/integrations/center/ZTIntegrationCenter.h"
#include "ui_elements/ZTPopover.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTBlocks.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

ZTIntegrationEditViewController::ZTIntegrationEditViewController(
    ZTIntegrationPtr integration, ZTPopover *popover, QWidget *parent)
    : ZTIntegrationSetupViewController(std::move(integration), popover, parent)
{
    setObjectName(QStringLiteral("ZTIntegrationEditViewController"));
    m_integrationPopUp->hide();
    m_integrationPopUpTextField->hide();
    m_saveButton->hide();
    m_cancelButton->hide();
    // The warning takes the row of the hidden buttons.
    layout()->removeWidget(m_skippedProjectsWarningTextField);
    m_buttonRow->insertWidget(1, m_skippedProjectsWarningTextField);
    if (popover)
        connect(popover, &ZTPopover::cancelRequested, this, [this] { m_discardEdits = true; });
}

void ZTIntegrationEditViewController::popoverWillShow()
{
    removeSetupView();
    installSetupView();
    m_discardEdits = false;
    m_valuesWhenShown = m_setupViewWidget ? m_setupViewWidget->values() : QVariantMap();
}

void ZTIntegrationEditViewController::save()
{
    if (holdsRefusedNumber())
        return;
    if (popover())
        popover()->hide();
}

void ZTIntegrationEditViewController::popoverWillClose()
{
    if (!m_setupViewWidget)
        return;
    const ZTIntegrationPtr integration = currentIntegration();
    if (m_discardEdits) {
        // A mistyped password is never saved nor sent to the service.
        m_setupViewWidget->restoreValues(m_valuesWhenShown);
        m_discardEdits = false;
        removeSetupView();
        integration->releaseSetupView();
        return;
    }
    // A number a field refused never reached the account; the form is going, so
    // the user hears of it now rather than finding the old value later.
    const QStringList refused = m_setupViewWidget->refusedNumberTexts();
    if (!refused.isEmpty()) {
        ZTPerformBlockOnMainThreadAsync([refused] {
            for (const QString &text : refused) {
                ZTAlert alert;
                alert.setMessageText(
                    ZTLocalized(QStringLiteral("The value \"%@\" was not kept."), {text}));
                alert.setInformativeText(ZTLocalized(QStringLiteral("Enter a number.")));
                alert.addButton(ZTLocalized(QStringLiteral("OK")));
                alert.runModal();
            }
        });
    }
    removeSetupView();
    // The edits live only in the account object until it is written; the
    // keychain may block, so that happens in the background.
    ZTPerformBlockAsync([integration] {
        integration->save();
        ZTIntegrationCenter::shared().synchronizeIntegrationWhenPossible(integration);
    });
    integration->releaseSetupView();
}
