#pragma once

#include <QPushButton>

// The filled Save or Cancel button of the account popovers. Its title follows
// its tag, not its text: 0 is "Save" on blue-grey, anything else "Cancel" on
// grey; pressing darkens the fill.
class ZTIntegrationSaveButton : public QPushButton {
    Q_OBJECT

public:
    explicit ZTIntegrationSaveButton(QWidget *parent = nullptr);

    int tag() const { return m_tag; }
    void setTag(int tag);

    static QString titleForTag(int tag);
    static QColor fillColor(int tag, bool pressed);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int m_tag = 0;
};
