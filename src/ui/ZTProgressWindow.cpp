/*
 * Shows waits as modal dialogs. The indicator handed to the progress service opens a window for
 * each show() and deletes the latest one on hide(), so nested waits unwind in reverse order.
 * Cancel, by click or by Escape, only runs the callback it was given; the window stays until
 * hide().
 */
#include "ZTProgressWindow.h"

#include "core/ZTLocalized.h"
#include "ztcore/ZTProgressService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

class WindowIndicator : public ZTProgressIndicator {
public:
    void show(const QString &message, const QString &detail, std::function<void()> cancel) override
    {
        auto *window = new ZTProgressWindow(
            message, detail, std::move(cancel), QApplication::activeWindow());
        window->show();
        m_windows.append(window);
    }

    void hide() override
    {
        if (m_windows.isEmpty())
            return;
        // Deleted at once: a deferred delete would wait for the outer event loop.
        delete m_windows.takeLast().data();
    }

private:
    // Weak pointers, because a window goes with the parent it was opened over; hide() then takes a
    // null, which delete accepts.
    QList<QPointer<ZTProgressWindow>> m_windows;
};

} // namespace

ZTProgressWindow::ZTProgressWindow(
    const QString &message, const QString &detail, std::function<void()> cancel, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowModality(Qt::ApplicationModal);

    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("messageText"));
    // Plain text, so that markup characters in a message appear as written.
    m_message->setTextFormat(Qt::PlainText);
    QFont bold = m_message->font();
    bold.setBold(true);
    m_message->setFont(bold);

    m_detail = new QLabel(detail, this);
    m_detail->setObjectName(QStringLiteral("detailText"));
    m_detail->setTextFormat(Qt::PlainText);
    m_detail->setWordWrap(true);
    m_detail->setVisible(!detail.isEmpty());

    // No range: how long a server takes is unknown.
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 0);
    m_bar->setTextVisible(false);
    m_bar->setMinimumWidth(300);

    m_cancelButton = new QPushButton(ZTLocalized(QStringLiteral("Cancel")), this);
    m_cancelButton->setObjectName(QStringLiteral("cancelButton"));
    // Otherwise Enter could press Cancel.
    m_cancelButton->setAutoDefault(false);
    // Has to be read before the connection below moves the callback away. Without a callback the
    // button stays disabled, so an empty function is not called by a click.
    m_cancelButton->setEnabled(bool(cancel));
    connect(m_cancelButton, &QPushButton::clicked, this, [this, cancel = std::move(cancel)] {
        // Once: the work ends on its own from here.
        m_cancelButton->setEnabled(false);
        cancel();
    });

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_detail);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancelButton, 0, Qt::AlignRight);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ZTProgressWindow::install()
{
    ZTProgressService::setIndicator(std::make_shared<WindowIndicator>());
}

// Leaves out QDialog::reject(), which would hide the window while the work still runs.
void ZTProgressWindow::reject()
{
    // Escape is Cancel: it stops waiting; the window goes with the work.
    if (m_cancelButton->isEnabled())
        m_cancelButton->click();
}

void ZTProgressWindow::closeEvent(QCloseEvent *event)
{
    // A close request is refused and does not cancel the work either.
    event->ignore();
}
