#pragma once

#include <QLineEdit>
#include <QString>

#include <functional>
#include <optional>

class QLabel;

// A text field for a number in the user's locale ("1.234,5" in German, "1234.5"
// in English) with a hint beneath it that shows while the text is not an
// accepted number. A field that does not read keeps the stored value: value()
// gives nothing and the caller stores nothing.
class ZTNumberTextField : public QLineEdit {
    Q_OBJECT

public:
    // Whether a finite number is accepted.
    using Acceptance = std::function<bool(double)>;

    ZTNumberTextField(Acceptance accepts, const QString &hint, QWidget *parent = nullptr);

    // The number typed, when it reads and is accepted.
    std::optional<double> value() const;
    // Shows the number in the user's locale, without group separators.
    void setValue(double value);

    // What an empty field stands for; none makes it a field that does not read.
    void setEmptyValue(std::optional<double> value);

    // Placed by the pane beneath the field.
    QLabel *hintLabel() const { return m_hintLabel; }

    static std::optional<double> numberFromText(const QString &text);
    static QString textFromNumber(double value);

private:
    void updateHint();

    Acceptance m_accepts;
    std::optional<double> m_emptyValue;
    QLabel *m_hintLabel;
};
