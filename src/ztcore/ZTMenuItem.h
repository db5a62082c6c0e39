#pragma once

#include <QFlags>
#include <QList>
#include <QString>
#include <QtCore/qnamespace.h>

#include <any>
#include <functional>
#include <memory>

class ZTMenu;
class ZTMenuItemTarget;

// One entry of a menu model. Choosing it runs its closure, or sends its action by
// name to its target. The UI builds real menus from these items and rebuilds
// them rather than updating them in place.
class ZTMenuItem {
public:
    enum class State { off, on, mixed };
    enum class Modifier { shift = 0x1, control = 0x2, option = 0x4, command = 0x8 };
    Q_DECLARE_FLAGS(Modifiers, Modifier)

    using ActionHandler = std::function<void()>;
    // Finds the target when the item is chosen or shown; nothing when it is gone.
    using TargetResolver = std::function<ZTMenuItemTarget *()>;

    explicit ZTMenuItem(QString title = {});
    ZTMenuItem(QString title, ActionHandler actionHandler);
    ZTMenuItem(QString title, QString action, QString keyEquivalent);
    virtual ~ZTMenuItem();

    ZTMenuItem(const ZTMenuItem &) = delete;
    ZTMenuItem &operator=(const ZTMenuItem &) = delete;

    static std::shared_ptr<ZTMenuItem> separatorItem();
    bool isSeparatorItem() const { return m_isSeparator; }

    const QString &title() const { return m_title; }
    void setTitle(const QString &title) { m_title = title; }

    // A piece of a styled title; secondary pieces are drawn in a muted grey.
    struct TitleRun {
        QString text;
        bool secondary = false;
        bool operator==(const TitleRun &) const = default;
    };
    // The title in styled pieces; empty for a plain title. The pieces together
    // spell the title.
    const QList<TitleRun> &attributedTitle() const { return m_attributedTitle; }
    void setAttributedTitle(QList<TitleRun> runs) { m_attributedTitle = std::move(runs); }

    const ActionHandler &actionHandler() const { return m_actionHandler; }
    void setActionHandler(ActionHandler handler) { m_actionHandler = std::move(handler); }

    // The action name sent to the target; empty for none.
    const QString &action() const { return m_action; }
    void setAction(const QString &action) { m_action = action; }
    ZTMenuItemTarget *target() const;
    void setTarget(TargetResolver resolver);
    void setTarget(const std::weak_ptr<ZTMenuItemTarget> &target);

    const QString &keyEquivalent() const { return m_keyEquivalent; }
    void setKeyEquivalent(const QString &key) { m_keyEquivalent = key; }
    // Command unless set otherwise, as for the platform's menus.
    Modifiers keyEquivalentModifierMask() const { return m_modifierMask; }
    void setKeyEquivalentModifierMask(Modifiers mask) { m_modifierMask = mask; }
    // The keys held with the key equivalent on this desktop: its menus have no
    // Command key, so Command is pressed as Control.
    static Qt::KeyboardModifiers keyboardModifiers(Modifiers mask);
    Qt::KeyboardModifiers keyEquivalentKeyboardModifiers() const
    {
        return keyboardModifiers(m_modifierMask);
    }

    // An alternate stands in for the item before it while its modifier keys are held.
    bool isAlternate() const { return m_isAlternate; }
    void setAlternate(bool alternate) { m_isAlternate = alternate; }

    bool isEnabled() const { return m_isEnabled; }
    void setEnabled(bool enabled) { m_isEnabled = enabled; }

    State state() const { return m_state; }
    void setState(State state) { m_state = state; }

    const std::shared_ptr<ZTMenu> &submenu() const { return m_submenu; }
    void setSubmenu(std::shared_ptr<ZTMenu> submenu) { m_submenu = std::move(submenu); }
    bool hasSubmenu() const { return m_submenu != nullptr; }

    // What the item stands for (a project, an account, an identifier). Readers
    // ask for the exact type that was stored.
    const std::any &representedObject() const { return m_representedObject; }
    void setRepresentedObject(std::any object) { m_representedObject = std::move(object); }
    template<typename T> const T *representedObjectAs() const
    {
        return std::any_cast<T>(&m_representedObject);
    }

    int tag() const { return m_tag; }
    void setTag(int tag) { m_tag = tag; }

    const QString &toolTip() const { return m_toolTip; }
    void setToolTip(const QString &toolTip) { m_toolTip = toolTip; }

    int indentationLevel() const { return m_indentationLevel; }
    void setIndentationLevel(int level) { m_indentationLevel = level; }

    // Whether choosing the item does anything: a closure, a target that answers
    // its action, or a submenu to open.
    bool isActionable() const;
    // Runs the closure, or sends the action to the target. False when nothing
    // was there to handle it.
    bool perform();

private:
    QString m_title;
    QList<TitleRun> m_attributedTitle;
    ActionHandler m_actionHandler;
    QString m_action;
    TargetResolver m_targetResolver;
    // A target held weakly, without a resolver of its own: items are made by the thousand.
    std::weak_ptr<ZTMenuItemTarget> m_target;
    QString m_keyEquivalent;
    Modifiers m_modifierMask = Modifier::command;
    bool m_isAlternate = false;
    bool m_isEnabled = true;
    bool m_isSeparator = false;
    State m_state = State::off;
    std::shared_ptr<ZTMenu> m_submenu;
    std::any m_representedObject;
    int m_tag = 0;
    QString m_toolTip;
    int m_indentationLevel = 0;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(ZTMenuItem::Modifiers)
