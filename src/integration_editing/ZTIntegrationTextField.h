#pragma once

#include "ui_elements/ZTRoundedTextField.h"

// The input field of the setup forms (address, user name, token and the
// like): the rounded white box with a roomy text inset, in Helvetica Neue.
class ZTIntegrationTextField : public ZTRoundedTextField {
    Q_OBJECT

public:
    explicit ZTIntegrationTextField(QWidget *parent = nullptr);
};
