/*
 * Decides what choosing a menu item does and whether it can do anything. perform() tries the
 * closure first, then sends the action name to the object target() finds. isActionable() asks in
 * the same order without running anything, but also accepts a submenu.
 */
#include "ZTMenuItem.h"

#include "ZTMenu.h"
#include "ZTMenuItemTarget.h"

ZTMenuItem::ZTMenuItem(QString title)
    : m_title(std::move(title))
{
}

ZTMenuItem::ZTMenuItem(QString title, ActionHandler actionHandler)
    : m_title(std::move(title))
    , m_actionHandler(std::move(actionHandler))
{
}

Qt::KeyboardModifiers ZTMenuItem::keyboardModifiers(Modifiers mask)
{
    Qt::KeyboardModifiers modifiers;
    if (mask & Modifier::shift)
        modifiers |= Qt::ShiftModifier;
    // Control and Command share one key, so shift with command (0x1 | 0x8 = 0x9) gives Shift and
    // Control, and adding control changes nothing.
    if (mask & (Modifier::control | Modifier::command))
        modifiers |= Qt::ControlModifier;
    if (mask & Modifier::option)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

ZTMenuItem::ZTMenuItem(QString title, QString action, QString keyEquivalent)
    : m_title(std::move(title))
    , m_action(std::move(action))
    , m_keyEquivalent(std::move(keyEquivalent))
{
}

ZTMenuItem::~ZTMenuItem() = default;

std::shared_ptr<ZTMenuItem> ZTMenuItem::separatorItem()
{
    auto item = std::make_shared<ZTMenuItem>();
    item->m_isSeparator = true;
    item->m_isEnabled = false;
    return item;
}

ZTMenuItemTarget *ZTMenuItem::target() const
{
    // Looked up anew on each call; a weakly held target that is gone gives null.
    return m_targetResolver ? m_targetResolver() : m_target.lock().get();
}

void ZTMenuItem::setTarget(TargetResolver resolver)
{
    // Each setTarget() clears what the other one set, so a stale resolver cannot hide a newer weak
    // target.
    m_targetResolver = std::move(resolver);
    m_target.reset();
}

void ZTMenuItem::setTarget(const std::weak_ptr<ZTMenuItemTarget> &target)
{
    m_targetResolver = nullptr;
    m_target = target;
}

bool ZTMenuItem::isActionable() const
{
    if (m_isSeparator)
        return false;
    if (m_actionHandler || m_submenu)
        return true;
    if (m_action.isEmpty())
        return false;
    const ZTMenuItemTarget *receiver = target();
    return receiver && receiver->respondsToAction(m_action);
}

bool ZTMenuItem::perform()
{
    if (m_isSeparator)
        return false;
    if (m_actionHandler) {
        // A copy: the closure may replace itself or drop the last reference to the item.
        const ActionHandler handler = m_actionHandler;
        handler();
        return true;
    }
    // An item with only a submenu ends here: it is actionable, yet there is nothing to perform.
    if (m_action.isEmpty())
        return false;
    ZTMenuItemTarget *receiver = target();
    if (!receiver || !receiver->respondsToAction(m_action))
        return false;
    receiver->performAction(m_action, *this);
    return true;
}
