#pragma once

#include "ZTIntegrationSetupViewController.h"

// The edit-account popover: the account's form alone. Edits go straight into
// the account; closing (a click outside) saves it and synchronizes it again.
// Escape puts back the values the account had when the popover opened and
// neither saves nor synchronizes. Enter closes it as a click outside does,
// except while a number field refuses its text.
class ZTIntegrationEditViewController : public ZTIntegrationSetupViewController {
    Q_OBJECT

public:
    ZTIntegrationEditViewController(
        ZTIntegrationPtr integration, ZTPopover *popover, QWidget *parent = nullptr);

    // The service of an existing account cannot change.
    void changeIntegration() override { }
    void save() override;

    bool popoverShouldClose() override { return true; }
    void popoverWillShow() override;
    void popoverWillClose() override;

protected:
    // The account edited is saved, whatever happened to it here.
    void discardUnsavedIntegration() override { }

private:
    QVariantMap m_valuesWhenShown;
    bool m_discardEdits = false;
};
