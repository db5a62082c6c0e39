#pragma once

#include "ztcore/platform/ZTHotKeyService.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>

// The five global keyboard shortcuts (see HotKey). Each recorder stores its
// combination in the user defaults under its autosave name; the manager
// registers the stored combinations as global hot keys and, on a press, runs
// the action set for it.
//
// Main thread only.
class ZTKeyboardShortcutManager {
public:
    enum class HotKey { toggleTimer, showQuickSearch, postTime, showCurrentProject, syncNow };

    // The process-wide manager over the desktop's hot-key service, created on
    // first use; it registers the stored shortcuts at once.
    static ZTKeyboardShortcutManager &shared();

    // Registers the stored shortcuts with the service at once.
    explicit ZTKeyboardShortcutManager(ZTHotKeyService &service);
    ~ZTKeyboardShortcutManager();
    ZTKeyboardShortcutManager(const ZTKeyboardShortcutManager &) = delete;
    ZTKeyboardShortcutManager &operator=(const ZTKeyboardShortcutManager &) = delete;

    // What a press of the hot key does; nothing until set.
    void setAction(HotKey hotKey, std::function<void()> action);

    // Brings the registrations in line with the stored shortcuts. A shortcut
    // whose combination did not change keeps its registration; one that changed
    // or was cleared is released before any new one is registered, so a
    // combination moved from one shortcut to another is free for it.
    void _reregisterKeyCombo();

    // The registration of a hot key, none while it is unregistered.
    const std::optional<ZTHotKeyRef> &hotKeyRef(HotKey hotKey) const;

    static QString autosaveName(HotKey hotKey);
    // What the hot key does, as the Keyboard Shortcuts pane names its row
    // (an English localization key).
    static QString title(HotKey hotKey);

    const quint32 kZTPostTimeHotKeySignature;
    const quint32 kZTShowCurrentProjectHotKeySignature;
    const quint32 kZTShowQuickSearchHotKeySignature;
    const quint32 kZTSyncNowHotKeySignature;
    const quint32 kZTToggleTimerHotKeySignature;

private:
    struct Slot {
        HotKey hotKey;
        quint32 signature;
        std::optional<ZTHotKeyRef> ref;
        std::function<void()> action;
    };

    // A stored shortcut that no load can read is lost to the user: each such
    // entry is removed (ZTUserDefaults keeps a copy of the file), and the user
    // is told once which to record again.
    void dropUnreadableShortcuts();
    void _registerKeyComboForAutosaveName(
        const QString &name, quint32 signature, std::optional<ZTHotKeyRef> &ref);
    void _ZTHotKeyHandler(const ZTHotKeyID &id);
    Slot &slot(HotKey hotKey);
    const Slot &slot(HotKey hotKey) const;

    ZTHotKeyService &m_service;
    // In registration order.
    std::array<Slot, 5> m_slots;
};
