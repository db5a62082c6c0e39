#include "ZTQtMenuBuilder.h"

#include "ztcore/ZTLog.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include <exception>

namespace {

Qt::KeyboardModifiers qtModifiers(ZTMenuItem::Modifiers mask)
{
    Qt::KeyboardModifiers modifiers;
    if (mask & ZTMenuItem::Modifier::shift)
        modifiers |= Qt::ShiftModifier;
    if (mask & (ZTMenuItem::Modifier::control | ZTMenuItem::Modifier::command))
        modifiers |= Qt::ControlModifier;
    if (mask & ZTMenuItem::Modifier::option)
        modifiers |= Qt::AltModifier;
    return modifiers;
}

// The modifiers that reveal an alternate; one without a mask of its own shows with Alt.
Qt::KeyboardModifiers alternateModifiers(const ZTMenuItem &item)
{
    const Qt::KeyboardModifiers modifiers = qtModifiers(item.keyEquivalentModifierMask());
    return modifiers == Qt::NoModifier ? Qt::KeyboardModifiers(Qt::AltModifier) : modifiers;
}

QKeySequence shortcut(const ZTMenuItem &item)
{
    if (item.keyEquivalent().isEmpty())
        return {};
    const QKeySequence key(item.keyEquivalent().toUpper());
    if (key.isEmpty())
        return {};
    return QKeySequence(
        QKeyCombination(qtModifiers(item.keyEquivalentModifierMask()), key[0].key()));
}

void performLogged(const std::shared_ptr<ZTMenuItem> &item)
{
    try {
        item->perform();
    } catch (const std::exception &error) {
        ZT_LOG_WARNING(QLatin1String("Menu item \"") + item->title() + QLatin1String("\" failed: ")
            + QString::fromUtf8(error.what()));
    } catch (...) {
        ZT_LOG_WARNING(QLatin1String("Menu item \"") + item->title() + QLatin1String("\" failed"));
    }
}

// Swaps each primary action with its alternate while the alternate's modifiers are held.
class AlternateSwitcher : public QObject {
public:
    struct Pair {
        QPointer<QAction> primary;
        QPointer<QAction> alternate;
        Qt::KeyboardModifiers modifiers;
    };

    explicit AlternateSwitcher(QMenu *menu)
        : QObject(menu)
    {
        menu->installEventFilter(this);
    }

    void addPair(QAction *primary, QAction *alternate, Qt::KeyboardModifiers modifiers)
    {
        m_pairs.append({primary, alternate, modifiers});
        update(QGuiApplication::queryKeyboardModifiers());
    }

    void update(Qt::KeyboardModifiers held)
    {
        for (const Pair &pair : std::as_const(m_pairs)) {
            const bool showAlternate = (held & pair.modifiers) == pair.modifiers;
            if (pair.primary)
                pair.primary->setVisible(!showAlternate);
            if (pair.alternate)
                pair.alternate->setVisible(showAlternate);
        }
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The modifiers of a modifier key's own event are those after it.
            const auto *key = static_cast<QKeyEvent *>(event);
            update(key->modifiers());
            // A menu closes on Alt; here Alt shows the alternates instead.
            if (key->key() == Qt::Key_Alt)
                return true;
            break;
        }
        case QEvent::Show:
            update(QGuiApplication::queryKeyboardModifiers());
            break;
        default:
            break;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QList<Pair> m_pairs;
};

// Keeps the model alive as long as the menu built from it.
class ModelHolder : public QObject {
public:
    ModelHolder(std::shared_ptr<ZTMenu> menu, QObject *parent)
        : QObject(parent)
        , m_menu(std::move(menu))
    {
    }

private:
    std::shared_ptr<ZTMenu> m_menu;
};

QAction *addItem(QMenu *target, const ZTMenu &model, const std::shared_ptr<ZTMenuItem> &item)
{
    if (item->isSeparatorItem())
        return target->addSeparator();

    const QString title = QString(item->indentationLevel() * 4, QLatin1Char(' ')) + item->title();
    QAction *action = nullptr;
    if (item->submenu()) {
        QMenu *submenu = ZTQtMenuBuilder::buildMenu(item->submenu(), target);
        submenu->setTitle(title);
        action = target->addMenu(submenu);
    } else {
        action = target->addAction(title);
        QObject::connect(action, &QAction::triggered, action, [item] { performLogged(item); });
    }
    action->setEnabled(model.isItemEnabled(*item));
    if (item->state() != ZTMenuItem::State::off) {
        action->setCheckable(true);
        action->setChecked(item->state() == ZTMenuItem::State::on);
    }
    action->setShortcut(shortcut(*item));
    if (!item->toolTip().isEmpty()) {
        action->setToolTip(item->toolTip());
        target->setToolTipsVisible(true);
    }
    return action;
}

} // namespace

QMenu *ZTQtMenuBuilder::buildMenu(const std::shared_ptr<ZTMenu> &menu, QWidget *parent)
{
    auto *built = new QMenu(parent);
    populate(built, menu);
    return built;
}

void ZTQtMenuBuilder::populate(QMenu *target, const std::shared_ptr<ZTMenu> &menu)
{
    target->clear();
    // Submenus, holders and switchers of an earlier build go with their actions.
    const auto children = target->children();
    for (QObject *child : children) {
        if (qobject_cast<QMenu *>(child) || dynamic_cast<ModelHolder *>(child)
            || dynamic_cast<AlternateSwitcher *>(child))
            child->deleteLater();
    }
    if (!menu)
        return;
    target->setTitle(menu->title());
    new ModelHolder(menu, target);

    AlternateSwitcher *switcher = nullptr;
    QAction *previous = nullptr;
    for (const std::shared_ptr<ZTMenuItem> &item : menu->items()) {
        QAction *action = addItem(target, *menu, item);
        if (item->isAlternate() && previous) {
            if (!switcher)
                switcher = new AlternateSwitcher(target);
            switcher->addPair(previous, action, alternateModifiers(*item));
        }
        previous = item->isAlternate() ? nullptr : action;
    }
}
