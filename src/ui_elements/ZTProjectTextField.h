#pragma once

#include <QLineEdit>

// An editable field in the style of the project pop-up: white bold text on a
// faint translucent white box, the text kept clear of the right-hand 25
// pixels. While the user edits, the line edit itself shows the text in the
// same place, with no background of its own.
class ZTProjectTextField : public QLineEdit {
    Q_OBJECT

public:
    explicit ZTProjectTextField(QWidget *parent = nullptr);

    // Where the text stands within the bounds.
    static QRectF titleRect(const QRectF &bounds);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeEditor();
};
