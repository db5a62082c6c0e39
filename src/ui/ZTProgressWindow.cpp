#include "ZTProgressWindow.h"

#include "ztcore/ZTProgressService.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QList>
#include <QPointer>
#include <QProgressBar>
#include <QVBoxLayout>

namespace {

class WindowIndicator : public ZTProgressIndicator {
public:
    void show(const QString &message, const QString &detail) override
    {
        auto *window = new ZTProgressWindow(message, detail, QApplication::activeWindow());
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
    QList<QPointer<ZTProgressWindow>> m_windows;
};

} // namespace

ZTProgressWindow::ZTProgressWindow(const QString &message, const QString &detail, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowModality(Qt::ApplicationModal);

    m_message = new QLabel(message, this);
    m_message->setObjectName(QStringLiteral("messageText"));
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

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_message);
    layout->addWidget(m_detail);
    layout->addWidget(m_bar);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

void ZTProgressWindow::install()
{
    ZTProgressService::setIndicator(std::make_shared<WindowIndicator>());
}

void ZTProgressWindow::reject()
{
    // Escape cannot stop a request that is on its way.
}

void ZTProgressWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();
}
