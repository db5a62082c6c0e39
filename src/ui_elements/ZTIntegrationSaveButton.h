#pragma once

#include <QPushButton>

// The filled Save or Cancel button of the account popovers. Its title follows
// its tag, not its text: 0 is "Save" on blue-grey, anything else "Cancel" on
// grey; pressing darkens the fill. With the keyboard focus a ring surrounds
// the plate, in the room the button keeps around it.
class ZTIntegrationSaveButton : public QPushButton {
    Q_OBJECT

public:
    explicit ZTIntegrationSaveButton(QWidget *parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag);

    QSize sizeHint() const override;

    static QString titleForTag(int tag);
    static QColor fillColor(int tag, bool pressed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tag = 0;
};
