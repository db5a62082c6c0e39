/*
 * Keeps a fixed table of hot keys in step with the combinations stored in the user defaults.
 * Construction installs the press handler, removes entries that cannot be read and then registers
 * the rest. A press comes back as an id, whose signature picks the table slot and so the action to
 * run. Nothing here watches the defaults, so _reregisterKeyCombo has to be called after a stored
 * combination changes.
 */
#include "ZTKeyboardShortcutManager.h"

#include "core/ZTLocalized.h"
#include "shortcut_recorder/SRModifierFlags.h"
#include "shortcut_recorder/SRRecorderCell.h"
#include "shortcut_recorder/SRValidator.h"
#include "ztcore/ZTLog.h"
#include "ztcore/ZTPendingNotice.h"
#include "ztcore/ZTString.h"
#include "ztcore/ZTUserDefaults.h"

#include <QApplication>

namespace {

// A key code of -1 means no key. isWanted tells whether the combination is to be registered at
// all.
struct StoredCombination {
    qint64 keyCode = -1;
    quint32 modifiers = 0;
    bool isWanted = false;
};

// Read exactly as a recorder reads it.
StoredCombination storedCombination(const QString &autosaveName)
{
    SRRecorderCell cell;
    cell.setAutosaveName(autosaveName);
    cell._loadKeyCombo();
    const KeyCombo combo = cell.keyCombo();
    // The recorder keeps Cocoa modifier flags, while the validator and the hot-key service are
    // given Carbon ones, so they are converted once here.
    StoredCombination stored {combo.code, SRCocoaToCarbonFlags(combo.flags)};
    // Key code 0 is a real key only together with a modifier: 0 with none counts as empty, 0 with
    // Command is wanted, and -1 is not wanted with any modifiers.
    stored.isWanted = stored.keyCode >= 0 && !(stored.keyCode == 0 && stored.modifiers == 0);
    if (stored.isWanted
        && !SRValidator::isAllowedGlobalShortcut(stored.keyCode, stored.modifiers)) {
        ZT_LOG(QStringLiteral("Not registering key combo %1 of %2: it needs Control, Option or "
                              "Command")
                   .arg(SRReadableStringForCarbonModifierFlagsAndKeyCode(
                       stored.modifiers, stored.keyCode))
                   .arg(autosaveName));
        // Only the flag is cleared. That is enough for _reregisterKeyCombo to release an earlier
        // registration and make no new one.
        stored.isWanted = false;
    }
    return stored;
}

struct Names {
    const char *autosaveName;
    const char *title;
};

// A hot key without its row does not compile.
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
Names namesOf(ZTKeyboardShortcutManager::HotKey hotKey)
{
    using HotKey = ZTKeyboardShortcutManager::HotKey;
    // There is no default label because one would silence -Wswitch, and a new hot key could then
    // be added without its names.
    switch (hotKey) {
    case HotKey::toggleTimer:
        return {"KeyboardShortcut", "Start or stop the timer"};
    case HotKey::showQuickSearch:
        return {"QuickSearchKeyboardShortcut", "Open the quick search"};
    case HotKey::postTime:
        return {"PostTimeShortcut", "Post time"};
    case HotKey::showCurrentProject:
        return {"ShowProjectShortcut", "Show the current project"};
    case HotKey::syncNow:
        return {"SyncNowShortcut", "Synchronize now"};
    }
    Q_UNREACHABLE();
    return {"", ""};
}
#pragma GCC diagnostic pop

// The registration is compared with only the grabbable modifiers of the stored combination.
// Without the mask, any other stored bit would make an unchanged shortcut look changed and be
// registered anew on each call.
bool holdsCombination(const std::optional<ZTHotKeyRef> &ref, const StoredCombination &stored)
{
    return ref && stored.isWanted && ref->keyCode == stored.keyCode
        && ref->modifiers == (stored.modifiers & ZTKeyCodeMap::grabbableModifiers);
}

} // namespace

ZTKeyboardShortcutManager &ZTKeyboardShortcutManager::shared()
{
    // Lives until the process ends.
    static auto *manager = new ZTKeyboardShortcutManager(ZTHotKeyService::shared());
    return *manager;
}

// The slots copy the signature constants, which works because the header declares the constants
// before m_slots; members are initialized in declaration order.
ZTKeyboardShortcutManager::ZTKeyboardShortcutManager(ZTHotKeyService &service)
    : kZTPostTimeHotKeySignature(ZTString::fourCharCodeValue(u"_vpt"))
    , kZTShowCurrentProjectHotKeySignature(ZTString::fourCharCodeValue(u"_vsp"))
    , kZTShowQuickSearchHotKeySignature(ZTString::fourCharCodeValue(u"_vqs"))
    , kZTSyncNowHotKeySignature(ZTString::fourCharCodeValue(u"_vsn"))
    , kZTToggleTimerHotKeySignature(ZTString::fourCharCodeValue(u"_vek"))
    , m_service(service)
    , m_slots {{
          {HotKey::toggleTimer, kZTToggleTimerHotKeySignature, std::nullopt, {}},
          {HotKey::showQuickSearch, kZTShowQuickSearchHotKeySignature, std::nullopt, {}},
          {HotKey::postTime, kZTPostTimeHotKeySignature, std::nullopt, {}},
          {HotKey::showCurrentProject, kZTShowCurrentProjectHotKeySignature, std::nullopt, {}},
          {HotKey::syncNow, kZTSyncNowHotKeySignature, std::nullopt, {}},
      }}
{
    // The handler captures this, so the destructor has to take it out of the service again.
    m_service.setPressHandler([this](const ZTHotKeyID &id) { _ZTHotKeyHandler(id); });
    dropUnreadableShortcuts();
    _reregisterKeyCombo();
}

void ZTKeyboardShortcutManager::dropUnreadableShortcuts()
{
    auto &defaults = ZTUserDefaults::standard();
    QStringList lost;
    std::optional<QString> copy;
    for (const Slot &entry : m_slots) {
        const QString key = SRRecorderCell::_defaultsKeyForAutosaveName(autosaveName(entry.hotKey));
        const auto unreadable = SRRecorderCell::unreadablePartOfDefaultsEntry(defaults.value(key));
        if (!unreadable)
            continue;
        copy = defaults.dropUnreadableValue(key, unreadable->expected, unreadable->field);
        lost.append(ZTLocalized(QStringLiteral("The keyboard shortcut \"%@\" could not be read."),
            {ZTLocalized(title(entry.hotKey))}));
    }
    // The losses are gathered over all slots first, so several unreadable shortcuts produce one
    // notice with a line for each.
    if (lost.isEmpty())
        return;
    ZTPendingNotice::tell(ZTLocalized(QStringLiteral("Vek could not use some of its settings.")),
        ZTUserDefaults::droppedValueNotice(lost.join(QLatin1Char('\n')),
            ZTLocalized(QStringLiteral("Record it again in Preferences > Keyboard Shortcuts.")),
            copy));
}

ZTKeyboardShortcutManager::~ZTKeyboardShortcutManager()
{
    // The handler goes first, so no press can reach the manager while its registrations are being
    // released.
    m_service.setPressHandler({});
    for (Slot &entry : m_slots) {
        if (entry.ref)
            m_service.unregisterHotKey(*entry.ref);
    }
}

// Replaces any earlier action and leaves the registration alone, so it may be called before or
// after the key is registered.
void ZTKeyboardShortcutManager::setAction(HotKey hotKey, std::function<void()> action)
{
    slot(hotKey).action = std::move(action);
}

void ZTKeyboardShortcutManager::_reregisterKeyCombo()
{
    // All combinations are read before anything changes, so both passes below decide from the same
    // snapshot.
    std::array<StoredCombination, 5> stored;
    for (size_t index = 0; index < m_slots.size(); ++index)
        stored[index] = storedCombination(autosaveName(m_slots[index].hotKey));

    // Release first what is no longer wanted, so a combination that moved to
    // another shortcut is free when that one registers.
    for (size_t index = 0; index < m_slots.size(); ++index) {
        std::optional<ZTHotKeyRef> &ref = m_slots[index].ref;
        if (ref && !holdsCombination(ref, stored[index])) {
            m_service.unregisterHotKey(*ref);
            ref.reset();
        }
    }
    // Slots that still hold a registration are unchanged and skipped. A wanted one without a
    // registration is tried again on each call.
    for (size_t index = 0; index < m_slots.size(); ++index) {
        Slot &entry = m_slots[index];
        if (stored[index].isWanted && !entry.ref)
            _registerKeyComboForAutosaveName(
                autosaveName(entry.hotKey), entry.signature, entry.ref);
    }
}

// Here ref is the slot's own member, so the result lands directly in the table. It is emptied
// first and stays empty if the stored combination is not wanted.
void ZTKeyboardShortcutManager::_registerKeyComboForAutosaveName(
    const QString &name, quint32 signature, std::optional<ZTHotKeyRef> &ref)
{
    if (ref) {
        m_service.unregisterHotKey(*ref);
        ref.reset();
    }
    const StoredCombination stored = storedCombination(name);
    if (!stored.isWanted)
        return;
    // The id pairs the slot's signature with the key code; _ZTHotKeyHandler matches on the
    // signature alone.
    const ZTHotKeyRegistration registration = m_service.registerHotKey(
        stored.keyCode, stored.modifiers, {signature, quint32(stored.keyCode)});
    ref = registration.ref;
    ZT_LOG(QStringLiteral("Registerd key combo with status %1").arg(int(registration.status)));
}

void ZTKeyboardShortcutManager::_ZTHotKeyHandler(const ZTHotKeyID &id)
{
    // A press while an alert or another modal window is up is dropped.
    if (QApplication::activeModalWidget())
        return;
    // A hot key must be listed here for its press to run anything. The signatures differ, so the
    // order does not affect which slot is found.
    static constexpr std::array order {HotKey::toggleTimer, HotKey::showQuickSearch,
        HotKey::postTime, HotKey::syncNow, HotKey::showCurrentProject};
    for (HotKey hotKey : order) {
        const Slot &entry = slot(hotKey);
        if (entry.signature == id.signature) {
            // Calling an empty std::function throws, so a press without an action set is ignored.
            if (entry.action)
                entry.action();
            return;
        }
    }
}

// The reference points into the slot, so its content changes with the next _reregisterKeyCombo.
const std::optional<ZTHotKeyRef> &ZTKeyboardShortcutManager::hotKeyRef(HotKey hotKey) const
{
    return slot(hotKey).ref;
}

QString ZTKeyboardShortcutManager::autosaveName(HotKey hotKey)
{
    return QLatin1String(namesOf(hotKey).autosaveName);
}

QString ZTKeyboardShortcutManager::title(HotKey hotKey)
{
    return QLatin1String(namesOf(hotKey).title);
}

// The search result is dereferenced unchecked, which relies on m_slots having an entry for each
// HotKey value. A new value needs its entry in the constructor too.
ZTKeyboardShortcutManager::Slot &ZTKeyboardShortcutManager::slot(HotKey hotKey)
{
    return *std::find_if(m_slots.begin(), m_slots.end(),
        [hotKey](const Slot &entry) { return entry.hotKey == hotKey; });
}

const ZTKeyboardShortcutManager::Slot &ZTKeyboardShortcutManager::slot(HotKey hotKey) const
{
    return *std::find_if(m_slots.begin(), m_slots.end(),
        [hotKey](const Slot &entry) { return entry.hotKey == hotKey; });
}
