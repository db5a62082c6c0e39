/*
 * Styles the caption label and brings caption words into one form; the label does not apply
 * caption() itself, so callers pass their words through it before setText.
 */
#include "ZTIntegrationSetupLabelTextField.h"

#include "ui_elements/ZTDrawing.h"
#include "ui_elements/ZTFont.h"
#include "ui_elements/ZTRoundedTextField.h"

ZTIntegrationSetupLabelTextField::ZTIntegrationSetupLabelTextField(QWidget *parent)
    : QLabel(parent)
{
    setFont(ZTFont::boldHelveticaFontOfSize(14));
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText, ZTDrawing::white(0.25));
    setPalette(colours);
    setFixedHeight(labelHeight);
    // In line with the fields' boxes, which keep room for their focus ring.
    setIndent(int(ZTRoundedTextField::focusRingWidth));
}

QString ZTIntegrationSetupLabelTextField::caption(const QString &words)
{
    // Trimming again after the colons go catches a space before them: " Email : " becomes "Email
    // :", then "Email ", then "Email:".
    QString text = words.trimmed();
    while (text.endsWith(QLatin1Char(':')))
        text.chop(1);
    return text.trimmed() + QLatin1Char(':');
}
