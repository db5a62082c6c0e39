#include "ZTPopUpButton.h"

#include "ui/ZTQtMenuBuilder.h"

#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

ZTPopUpButton::ZTPopUpButton(QWidget *parent)
    : QToolButton(parent)
{
    setToolButtonStyle(Qt::ToolButtonTextOnly);
}

void ZTPopUpButton::setMenuModel(std::shared_ptr<ZTMenu> model)
{
    m_model = std::move(model);
    if (m_pullsDown && m_takesTitleFromFirstItem && m_model && m_model->numberOfItems() > 0)
        setText(ZTQtMenuBuilder::escapedTitle(m_model->itemAtIndex(0)->title()));
    // Never shown: built when first asked for, not at start-up.
    if (!m_menu) {
        m_buildWhenAsked = true;
        return;
    }
    if (m_menu->isVisible()) {
        m_rebuildWhenClosed = true;
        return;
    }
    rebuildMenu();
}

QMenu *ZTPopUpButton::currentMenu()
{
    if (m_buildWhenAsked)
        rebuildMenu();
    return m_menu;
}

void ZTPopUpButton::rebuildMenu()
{
    m_rebuildWhenClosed = false;
    m_buildWhenAsked = false;
    std::shared_ptr<ZTMenu> shown = m_model;
    if (m_pullsDown && m_takesTitleFromFirstItem && m_model && m_model->numberOfItems() > 0) {
        setText(ZTQtMenuBuilder::escapedTitle(m_model->itemAtIndex(0)->title()));
        shown = std::make_shared<ZTMenu>(m_model->title());
        shown->addItems(m_model->items().mid(1));
    }
    QMenu *old = m_menu;
    m_menu = shown ? new QMenu(this) : nullptr;
    if (m_menu) {
        // Its font first: long titles are cut to the width they take in it.
        m_menu->setFont(m_menuFont.value_or(font()));
        // Submenus of unchanged levels move over from the old menu.
        ZTQtMenuBuilder::populate(m_menu, shown, old);
        connect(m_menu, &QMenu::aboutToHide, this, [this] {
            // After the chosen action has run, which may itself rebuild the model.
            QTimer::singleShot(0, this, [this] {
                if (m_rebuildWhenClosed && !(m_menu && m_menu->isVisible()))
                    rebuildMenu();
            });
        });
    }
    // The old menu may be running the action that asked for this rebuild.
    if (old)
        old->deleteLater();
}

void ZTPopUpButton::setMenuFont(const QFont &font)
{
    m_menuFont = font;
    if (m_menu)
        m_menu->setFont(font);
}

void ZTPopUpButton::showMenu()
{
    Q_EMIT menuWillOpen();
    if (!currentMenu())
        return;
    m_menu->setMinimumWidth(width());
    m_menu->popup(mapToGlobal(QPoint(0, height())));
}

void ZTPopUpButton::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        setDown(true);
        showMenu();
        setDown(false);
        event->accept();
        return;
    }
    QToolButton::mousePressEvent(event);
}

void ZTPopUpButton::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Down:
        showMenu();
        event->accept();
        return;
    default:
        QToolButton::keyPressEvent(event);
    }
}
