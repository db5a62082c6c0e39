#pragma once

#include "ztcore/ZTAlertAnswerer.h"

#include <QDialog>
#include <QList>

class QComboBox;
class QLineEdit;
class QPushButton;
class ZTAlert;

// The dialog that shows an alert: icon, message, informative text, the text
// field, the accessory pop-up and the buttons, the first on the right as the
// default. Escape and closing the window answer as the alert's cancel button.
class ZTAlertDialog : public QDialog {
    Q_OBJECT

public:
    explicit ZTAlertDialog(ZTAlert &alert, QWidget *parent = nullptr);
    ~ZTAlertDialog() override;

    // Installs the answerer that shows every alert in this dialog.
    static void install();

    const ZTAlert &alert() const { return m_alert; }
    // What the user did; the button index stays -1 until a button was chosen.
    ZTAlertResponse response() const;

    QList<QPushButton *> buttons() const { return m_buttons; }
    QLineEdit *textField() const { return m_textField; }
    QComboBox *popUp() const { return m_popUp; }
    QPushButton *pullDown() const { return m_pullDown; }

    void reject() override;
    // Closed because the program quits: nobody saw it through, so it counts as
    // unanswered (a notice kept until answered is shown again next launch).
    void dismissForQuit();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildPopUp();
    void scheduleAccessoryRefresh();
    void refreshAccessory();

    ZTAlert &m_alert;
    QList<QPushButton *> m_buttons;
    QLineEdit *m_textField = nullptr;
    QComboBox *m_popUp = nullptr;
    QPushButton *m_pullDown = nullptr;
    int m_chosenButton = -1;
    bool m_refreshScheduled = false;
};
