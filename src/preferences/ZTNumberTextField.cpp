#include "ZTNumberTextField.h"

#include <QLabel>
#include <QLocale>

#include <cmath>

ZTNumberTextField::ZTNumberTextField(Acceptance accepts, const QString &hint, QWidget *parent)
    : QLineEdit(parent)
    , m_accepts(std::move(accepts))
    , m_hintLabel(new QLabel(hint, parent))
{
    m_hintLabel->setWordWrap(true);
    m_hintLabel->setStyleSheet(QStringLiteral("color: #b00020;"));
    m_hintLabel->hide();
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(this, &QLineEdit::textChanged, this, &ZTNumberTextField::updateHint);
}

std::optional<double> ZTNumberTextField::numberFromText(const QString &text)
{
    const QString trimmed = text.trimmed();
    bool ok = false;
    // The user's own way first ("1.234,5" in German), then a point for the
    // decimals wherever the locale writes a comma; a comma is then never read
    // as a group separator, so "12,5" under English is no number at all.
    double number = QLocale().toDouble(trimmed, &ok);
    if (!ok) {
        QLocale point = QLocale::c();
        point.setNumberOptions(QLocale::RejectGroupSeparator);
        number = point.toDouble(trimmed, &ok);
    }
    // toDouble() also takes "nan" and "inf"; those are no amounts.
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString ZTNumberTextField::textFromNumber(double value)
{
    QLocale locale;
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(value, 'f', QLocale::FloatingPointShortest);
}

std::optional<double> ZTNumberTextField::value() const
{
    if (m_emptyValue && text().trimmed().isEmpty())
        return m_emptyValue;
    const std::optional<double> number = numberFromText(text());
    if (!number || (m_accepts && !m_accepts(*number)))
        return std::nullopt;
    return number;
}

void ZTNumberTextField::setEmptyValue(std::optional<double> value)
{
    m_emptyValue = value;
    updateHint();
}

void ZTNumberTextField::setValue(double value)
{
    setText(textFromNumber(value));
}

void ZTNumberTextField::updateHint()
{
    m_hintLabel->setVisible(!value().has_value());
}
