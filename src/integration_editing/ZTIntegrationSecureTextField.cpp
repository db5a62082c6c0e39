/*
 * Only the display is masked: text() and textEdited still carry the typed characters.
 */
#include "ZTIntegrationSecureTextField.h"

ZTIntegrationSecureTextField::ZTIntegrationSecureTextField(QWidget *parent)
    : ZTIntegrationTextField(parent)
{
    setEchoMode(QLineEdit::Password);
}
