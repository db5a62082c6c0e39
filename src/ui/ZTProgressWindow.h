#pragma once

#include <QDialog>

class QLabel;
class QProgressBar;

// The modal window of a wait the user asked for: a message, a second line and
// a busy bar. The user cannot close it: it goes when the work is done.
class ZTProgressWindow : public QDialog {
    Q_OBJECT

public:
    ZTProgressWindow(const QString &message, const QString &detail, QWidget *parent = nullptr);

    // Installs the indicator that shows every wait in this window.
    static void install();

    QLabel *messageLabel() const { return m_message; }
    QLabel *detailLabel() const { return m_detail; }

    void reject() override;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QLabel *m_message;
    QLabel *m_detail;
    QProgressBar *m_bar;
};
