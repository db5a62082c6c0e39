/*
 * Builds a dialog with a text browser above a Done button and logs a warning when its page is not
 * among the resources.
 */
#include "ZTPageWindow.h"

#include "ZTViewLocalizer.h"

#include "ztcore/ZTLog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

ZTPageWindow::ZTPageWindow(const QString &title, const QUrl &page, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    resize(560, 520);
    auto *layout = new QVBoxLayout(this);
    m_browser = new QTextBrowser(this);
    m_browser->setObjectName(QStringLiteral("pageView"));
    m_browser->setOpenExternalLinks(true);
    m_browser->setSource(page);
    // Reads the browser's source, so it has to follow setSource().
    if (!hasPage())
        ZT_LOG_WARNING(QLatin1String("Missing page ") + page.toString());
    layout->addWidget(m_browser);
    auto *buttons = m_buttons = new QDialogButtonBox(this);
    buttons->addButton(QStringLiteral("Done"), QDialogButtonBox::AcceptRole)->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    layout->addWidget(buttons);
    // Runs last, when the title and the button are already in place.
    ZTViewLocalizer::localizeWindow(this);
}

bool ZTPageWindow::hasPage() const
{
    const QUrl source = m_browser->source();
    // Resource files open under a colon path: qrc:/help/a.html is looked up as :/help/a.html.
    return source.scheme() == QLatin1String("qrc")
        && QFile::exists(QLatin1Char(':') + source.path());
}
