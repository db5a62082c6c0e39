#include "ZTIntegrationTextField.h"

#include "ui_elements/ZTFont.h"

ZTIntegrationTextField::ZTIntegrationTextField(QWidget *parent)
    : ZTRoundedTextField(parent)
{
    setFont(ZTFont::helveticaNeue(14));
    // 7 in from the sides, 4 from top and bottom, a pixel up.
    setTitleInsets(QMarginsF(7, 3, 7, 5));
}
