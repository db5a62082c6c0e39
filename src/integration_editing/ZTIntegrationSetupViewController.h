#pragma once

#include "ZTSetupViewWidget.h"

#include "core/integrations/ZTIntegration.h"

#include <QPointer>
#include <QWidget>

class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class ZTIntegrationListPopUpButton;
class ZTPopover;

// The add-account popover: the list of services, the chosen service's setup
// form below it, Save and Cancel. Only Save and Cancel close it, so it stays
// open through an alert or a trip to the browser.
class ZTIntegrationSetupViewController : public QWidget {
    Q_OBJECT

public:
    ZTIntegrationSetupViewController(
        ZTIntegrationPtr integration, ZTPopover *popover, QWidget *parent = nullptr);

    ZTIntegrationPtr currentIntegration() const { return m_currentIntegration; }
    void setCurrentIntegration(ZTIntegrationPtr integration);
    ZTPopover *popover() const { return m_popover; }

    // Installs the account and form of the service selected in the list.
    virtual void changeIntegration();
    virtual void save();
    void cancel();

    virtual bool popoverShouldClose();
    virtual void popoverWillShow();
    virtual void popoverWillClose();

    ZTSetupViewWidget *setupViewWidget() const { return m_setupViewWidget; }
    ZTIntegrationListPopUpButton *integrationPopUp() const { return m_integrationPopUp; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QLabel *skippedProjectsWarningTextField() const { return m_skippedProjectsWarningTextField; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    bool isSaving() const { return m_saving; }

protected:
    // Enter saves, as the default button does in a dialog (a popover is none).
    void keyPressEvent(QKeyEvent *event) override;

    // The account's form in the setup area; the popover takes the new size.
    void installSetupView();
    void removeSetupView();
    void fitPopover();
    // Tab walks the service list, the form top to bottom, then Cancel and Save.
    void recalculateKeyViewLoop();
    // An account thrown away unsaved takes its OAuth2 authorization with it.
    virtual void discardUnsavedIntegration();
    // Whether a number field refuses its text; that field then shows why.
    bool holdsRefusedNumber();

    QLabel *m_integrationPopUpTextField = nullptr;
    QLabel *m_skippedProjectsWarningTextField = nullptr;
    ZTIntegrationListPopUpButton *m_integrationPopUp = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QWidget *m_subview = nullptr;
    QHBoxLayout *m_buttonRow = nullptr;
    QPointer<ZTSetupViewWidget> m_setupViewWidget;

private:
    ZTIntegrationPtr m_currentIntegration;
    QPointer<ZTPopover> m_popover;
    // Save stores the account in the background; this ends it on the main thread.
    void setSaving(bool saving);
    void didSave();

    bool m_saved = false;
    bool m_saving = false;
};
