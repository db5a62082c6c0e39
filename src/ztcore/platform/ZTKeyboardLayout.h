#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

struct xkb_context;
struct xkb_keymap;

// The keyboard layout the user types with, to name keys by what they type:
// the key code of a stored shortcut is a key position, its name comes from the
// layout (the key at the place of the US "Z" is "Y" on a German layout).
//
// Main thread only.
class ZTKeyboardLayout {
public:
    virtual ~ZTKeyboardLayout();
    ZTKeyboardLayout(const ZTKeyboardLayout &) = delete;
    ZTKeyboardLayout &operator=(const ZTKeyboardLayout &) = delete;

    // The X server's layout when the application runs on an X display, else the
    // layout named by XKB_DEFAULT_LAYOUT (US English when unset). Created on first use.
    static ZTKeyboardLayout &shared();
    // Replaces the shared layout (tests); tells the observers.
    static void setShared(std::shared_ptr<ZTKeyboardLayout> layout);
    // A layout compiled from its XKB names ("de", "ru"; variant "dvorak"); nothing
    // when no such layout is installed.
    static std::shared_ptr<ZTKeyboardLayout> fromNames(
        const QString &layout, const QString &variant = {});

    // The character the key types, with Shift when asked and Num Lock on (keypad
    // keys type digits); a dead key gives its accent. Empty when it types none.
    QString character(qint64 keyCode, bool shift = false) const;
    // The name of the key's symbol ("F20", "Insert"); empty when it has none.
    QString symbolName(qint64 keyCode) const;

    // Called after the user switched layouts, the keyboard mapping changed or
    // another layout became the shared one.
    static int addChangeObserver(std::function<void()> observer);
    static void removeChangeObserver(int token);

protected:
    ZTKeyboardLayout();
    // Takes the keymap; the layout index is the group in effect.
    void setKeymap(xkb_keymap *keymap, quint32 layoutIndex);
    quint32 layoutIndex() const { return m_layoutIndex; }
    void setLayoutIndex(quint32 layoutIndex) { m_layoutIndex = layoutIndex; }
    xkb_context *context() const { return m_context; }
    static void notifyChange();
    // Brings the keymap up to date before it is read.
    virtual void refreshIfNeeded() const { }

private:
    quint32 keysym(qint64 keyCode, bool shift) const;

    xkb_context *m_context = nullptr;
    xkb_keymap *m_keymap = nullptr;
    quint32 m_layoutIndex = 0;
};
