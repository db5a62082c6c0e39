#pragma once

#include "ZTIntegrationTextField.h"

// The password field of the setup forms: an input field that hides what is
// typed.
class ZTIntegrationSecureTextField : public ZTIntegrationTextField {
    Q_OBJECT

public:
    explicit ZTIntegrationSecureTextField(QWidget *parent = nullptr);
};
