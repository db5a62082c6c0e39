#include "ZTAlertDialog.h"

#include "ZTQtMenuBuilder.h"
#include "ztcore/ZTAlert.h"
#include "ztcore/ZTAlertPopUp.h"
#include "ztcore/ZTAlertService.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

class DialogAnswerer : public ZTAlertAnswerer {
public:
    ZTAlertResponse answer(ZTAlert &alert) override
    {
        // A notice up now is read first: this alert opens once it is answered.
        while (const QPointer<ZTAlertDialog> notice = openNotice()) {
            QEventLoop wait;
            QObject::connect(notice, &QDialog::finished, &wait, &QEventLoop::quit);
            QObject::connect(notice, &QObject::destroyed, &wait, &QEventLoop::quit);
            wait.exec();
        }
        if (ZTAlertService::isDismissingForQuit())
            return {};
        // Over the window that holds the keys now: a question asked behind a
        // modal wait (a post's progress) belongs to that wait's window, so it
        // stands in front of it and takes the keys.
        QWidget *over = QApplication::activeModalWidget();
        ZTAlertDialog dialog(alert, over ? over : QApplication::activeWindow());
        m_open.append(&dialog);
        dialog.exec();
        m_open.removeAll(&dialog);
        return dialog.response();
    }

    QPointer<ZTAlertDialog> openNotice() const
    {
        for (const QPointer<ZTAlertDialog> &dialog : m_open) {
            if (dialog && dialog->isVisible() && dialog->alert().isNotice())
                return dialog;
        }
        return nullptr;
    }

    void dismissOpenAlerts() override
    {
        // The innermost first: each one's event loop ends before the outer one's.
        const QList<QPointer<ZTAlertDialog>> open = m_open;
        for (auto it = open.crbegin(); it != open.crend(); ++it) {
            if (*it)
                (*it)->dismissForQuit();
        }
    }

private:
    QList<QPointer<ZTAlertDialog>> m_open;
};

QStyle::StandardPixmap iconFor(const ZTAlert &alert)
{
    // A prompt for a name or a text is a plain question, not a warning.
    if (alert.hasTextField() && alert.alertStyle() != ZTAlert::Style::critical)
        return QStyle::SP_MessageBoxQuestion;
    switch (alert.alertStyle()) {
    case ZTAlert::Style::informational:
        return QStyle::SP_MessageBoxInformation;
    case ZTAlert::Style::critical:
        return QStyle::SP_MessageBoxCritical;
    case ZTAlert::Style::warning:
        break;
    }
    return QStyle::SP_MessageBoxWarning;
}

// A pull-down's menu without its title item, which the button shows as its text.
std::shared_ptr<ZTMenu> pullDownMenu(const ZTMenu &menu)
{
    auto shown = std::make_shared<ZTMenu>(menu.title());
    shown->setAutoenablesItems(menu.autoenablesItems());
    shown->addItems(menu.items().mid(1));
    return shown;
}

} // namespace

ZTAlertDialog::ZTAlertDialog(ZTAlert &alert, QWidget *parent)
    : QDialog(parent)
    , m_alert(alert)
{
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setModal(true);

    auto *icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(
        style()->standardIcon(iconFor(alert), nullptr, this).pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    auto *message = new QLabel(alert.messageText(), this);
    message->setObjectName(QStringLiteral("messageText"));
    message->setTextFormat(Qt::PlainText);
    message->setWordWrap(true);
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);

    auto *content = new QVBoxLayout;
    content->addWidget(message);
    if (!alert.informativeText().isEmpty()) {
        auto *informative = new QLabel(alert.informativeText(), this);
        informative->setObjectName(QStringLiteral("informativeText"));
        informative->setTextFormat(Qt::PlainText);
        informative->setWordWrap(true);
        // A line without a space (a file's name, a folder) is never broken:
        // the text is at least as wide as the widest, as far as the screen allows.
        int unbroken = 0;
        for (const QString &line : alert.informativeText().split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1Char(' ')))
                unbroken = qMax(unbroken, informative->fontMetrics().horizontalAdvance(line) + 1);
        }
        if (const QScreen *screen = QGuiApplication::primaryScreen())
            unbroken = qMin(unbroken, screen->availableGeometry().width() * 3 / 4);
        informative->setMinimumWidth(unbroken);
        content->addWidget(informative);
    }
    if (alert.hasTextField()) {
        m_textField = new QLineEdit(alert.textFieldValue(), this);
        m_textField->setEchoMode(
            alert.isTextFieldSecure() ? QLineEdit::Password : QLineEdit::Normal);
        m_textField->setMinimumWidth(300);
        content->addWidget(m_textField);
    }
    if (alert.accessoryPopUp()) {
        buildPopUp();
        content->addWidget(m_popUp ? static_cast<QWidget *>(m_popUp) : m_pullDown);
    }

    auto *top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addLayout(content, 1);

    // The first button is the default and stands on the right, the others to its left.
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addStretch(1);
    const QStringList titles = alert.buttonTitles();
    for (int index = 0; index < titles.size(); ++index) {
        auto *button = new QPushButton(ZTQtMenuBuilder::escapedTitle(titles.at(index)), this);
        button->setAutoDefault(false);
        if (index == 0)
            button->setDefault(true);
        connect(button, &QPushButton::clicked, this, [this, index] {
            m_chosenButton = index;
            accept();
        });
        m_buttons.append(button);
        buttonRow->insertWidget(1, button);
    }

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(buttonRow);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

ZTAlertDialog::~ZTAlertDialog()
{
    if (m_alert.accessoryPopUp())
        m_alert.accessoryPopUp()->setChangeHandler(nullptr);
}

void ZTAlertDialog::install()
{
    ZTAlertService::setAnswerer(std::make_shared<DialogAnswerer>());
}

ZTAlertResponse ZTAlertDialog::response() const
{
    ZTAlertResponse response;
    response.buttonIndex = m_chosenButton;
    if (m_textField)
        response.text = m_textField->text();
    if (m_popUp)
        response.popUpIndex = m_popUp->currentIndex();
    return response;
}

void ZTAlertDialog::reject()
{
    m_chosenButton = m_alert.cancelButtonReturn() - ZTAlert::firstButtonReturn;
    QDialog::reject();
}

void ZTAlertDialog::dismissForQuit()
{
    // Answered already, it waits only for an alert opened after it to end.
    if (!isVisible())
        return;
    m_chosenButton = -1;
    QDialog::reject();
}

void ZTAlertDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    activateWindow();
    raise();
    // Once mapped as well: a window manager may refuse the keys to a window
    // that is not on the screen yet.
    QTimer::singleShot(0, this, [this] {
        if (isVisible() && QApplication::activeWindow() != this) {
            raise();
            activateWindow();
        }
    });
    if (m_textField) {
        m_textField->setFocus();
        m_textField->selectAll();
    } else if (m_alert.clearsInitialFocus()) {
        QTimer::singleShot(100, this, [this] {
            if (QWidget *focused = focusWidget(); qobject_cast<QPushButton *>(focused))
                focused->clearFocus();
        });
    }
}

void ZTAlertDialog::buildPopUp()
{
    const std::shared_ptr<ZTAlertPopUp> popUp = m_alert.accessoryPopUp();
    if (popUp->pullsDown()) {
        m_pullDown = new QPushButton(this);
        m_pullDown->setMinimumWidth(300);
    } else {
        m_popUp = new QComboBox(this);
        m_popUp->setMinimumWidth(300);
        connect(m_popUp, &QComboBox::activated, this, [this](int index) {
            const std::shared_ptr<ZTAlertPopUp> current = m_alert.accessoryPopUp();
            if (current && current->menu())
                current->chooseItem(current->menu()->itemAtIndex(index));
        });
    }
    refreshAccessory();
    popUp->setChangeHandler([this] { scheduleAccessoryRefresh(); });
}

void ZTAlertDialog::scheduleAccessoryRefresh()
{
    // Changes come from the pop-up's own actions: rebuild once they have returned.
    if (m_refreshScheduled)
        return;
    m_refreshScheduled = true;
    QTimer::singleShot(0, this, [this] {
        m_refreshScheduled = false;
        refreshAccessory();
    });
}

void ZTAlertDialog::refreshAccessory()
{
    const std::shared_ptr<ZTAlertPopUp> popUp = m_alert.accessoryPopUp();
    if (!popUp)
        return;
    const std::shared_ptr<ZTMenu> menu = popUp->menu();
    if (m_pullDown) {
        m_pullDown->setText(ZTQtMenuBuilder::escapedTitle(popUp->title()));
        QMenu *old = m_pullDown->menu();
        m_pullDown->setMenu(ZTQtMenuBuilder::buildMenu(pullDownMenu(*menu), m_pullDown));
        if (old)
            old->deleteLater();
        return;
    }
    const QSignalBlocker blocker(m_popUp);
    m_popUp->clear();
    for (const std::shared_ptr<ZTMenuItem> &item : menu->items()) {
        if (item->isSeparatorItem()) {
            m_popUp->insertSeparator(m_popUp->count());
            continue;
        }
        m_popUp->addItem(item->title());
        const int row = m_popUp->count() - 1;
        if (!item->toolTip().isEmpty())
            m_popUp->setItemData(row, item->toolTip(), Qt::ToolTipRole);
        if (!item->isEnabled())
            m_popUp->setItemData(row, 0, Qt::UserRole - 1); // disables the row
    }
    m_popUp->setCurrentIndex(popUp->indexOfSelectedItem());
}
