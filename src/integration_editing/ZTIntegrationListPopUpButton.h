#pragma once

#include <QComboBox>

// The list of services an account can be added for, in the integration
// center's order. Each item carries its class identifier, so two services of
// one display name stay apart. Reached with Tab, it shows a focus ring around
// its box.
class ZTIntegrationListPopUpButton : public QComboBox {
    Q_OBJECT

public:
    explicit ZTIntegrationListPopUpButton(QWidget *parent = nullptr);

    void reloadAvailableClassList();
    // The stored class name of the selected service; empty when none is.
    QString selectedClassName() const;

protected:
    void paintEvent(QPaintEvent *event) override;
};
