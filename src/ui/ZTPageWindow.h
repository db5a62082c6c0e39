#pragma once

#include <QDialog>
#include <QUrl>

class QDialogButtonBox;
class QTextBrowser;

// A window showing one of the pages shipped with the program (help, release
// notes). Links to the web open in the browser.
class ZTPageWindow : public QDialog {
    Q_OBJECT

public:
    ZTPageWindow(const QString &title, const QUrl &page, QWidget *parent = nullptr);

    QTextBrowser *browser() const { return m_browser; }
    // "Done" and any buttons a window adds beside it.
    QDialogButtonBox *buttonBox() const { return m_buttons; }
    // Whether the page was found among the shipped resources.
    bool hasPage() const;

private:
    QTextBrowser *m_browser = nullptr;
    QDialogButtonBox *m_buttons = nullptr;
};
