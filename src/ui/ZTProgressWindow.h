#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// The modal window of a wait the user asked for: a message, a second line, a
// busy bar and Cancel, which stops waiting for the network. The window goes
// when the work is done, never before: the work still tells its outcome.
class ZTProgressWindow : public QDialog {
    Q_OBJECT

public:
    ZTProgressWindow(const QString &message, const QString &detail,
        std::function<void()> cancel = {}, QWidget *parent = nullptr);

    // Installs the indicator that shows every wait in this window.
    static void install();

    QLabel *messageLabel() const { return m_message; }
    QLabel *detailLabel() const { return m_detail; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_message;
    QLabel *m_detail;
    QProgressBar *m_bar;
    QPushButton *m_cancelButton;
};
