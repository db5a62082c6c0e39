/*
 * Decides whether a key combination is refused as a global shortcut, running its checks in a fixed
 * order and stopping at the first refusal. Each refusal that has an explanation writes it through
 * setError(), which builds localized texts around the readable combination. The last check walks
 * the main menu, obtained afresh from one source shared by all validators. Flags are handled as
 * Carbon flags here and converted where the delegate, the menu items or the texts need another
 * form.
 */
#include "SRValidator.h"

#include "SRModifierFlags.h"
#include "SRValidatorDelegate.h"
#include "ztcore/ZTLocalizationCenter.h"
#include "ztcore/ZTMenu.h"
#include "ztcore/ZTMenuItem.h"
#include "ztcore/platform/ZTHotKeyService.h"
#include "ztcore/platform/ZTKeyCodeMap.h"

namespace {

// The modifiers that count when a menu item is compared; other bits are masked off on both sides.
constexpr quint32 comparedFlags =
    SRCarbonFlag::control | SRCarbonFlag::shift | SRCarbonFlag::option | SRCarbonFlag::command;

SRValidator::MainMenuSource &mainMenuSource()
{
    // Starts empty, so mainMenu() gives null and the menu check is skipped until a source is set.
    static SRValidator::MainMenuSource source;
    return source;
}

QString fill(const QString &english, const QStringList &arguments)
{
    // The text is looked up with its %@ still in place and filled afterwards, so the key does not
    // vary with the arguments.
    return ZTLocalizationCenter::fillPlaceholders(SRLocalizedString(english), arguments);
}

void setError(
    SRValidationError *error, qint64 keyCode, quint32 carbonFlags, const QString &explanation)
{
    // Callers that want only the yes or no pass null.
    if (!error)
        return;
    error->localizedDescription = fill(QStringLiteral("The key combination %@ can't be used!"),
        {SRStringForCarbonModifierFlagsAndKeyCode(carbonFlags, keyCode)});
    error->localizedRecoverySuggestion = explanation;
    error->localizedRecoveryOptions = {QStringLiteral("OK")};
}

QString becauseExplanation(qint64 keyCode, quint32 carbonFlags, const QString &reason)
{
    return fill(QStringLiteral("The key combination \"%@\" can't be used because %@."),
        {SRReadableStringForCarbonModifierFlagsAndKeyCode(carbonFlags, keyCode), reason});
}

// The flags of the keys that press the item's key equivalent here.
quint32 carbonFlagsOfMenuItem(const ZTMenuItem &item)
{
    // Goes from Qt modifiers through Cocoa flags to Carbon flags, the form the validator compares.
    return SRCocoaToCarbonFlags(SRCocoaFlagsForQtModifiers(item.keyEquivalentKeyboardModifiers()));
}

} // namespace

SRValidator::SRValidator(SRValidatorDelegate *delegate)
    : m_delegate(delegate)
{
}

// True can come back with the error untouched, as for a key without a name, so a caller must not
// take an empty error to mean the combination is free.
bool SRValidator::isKeyCodeAndFlagsTaken(
    qint64 keyCode, quint32 carbonFlags, SRValidationError *error)
{
    if (!isAllowedGlobalShortcut(keyCode, carbonFlags)) {
        setError(error, keyCode, carbonFlags,
            becauseExplanation(keyCode, carbonFlags,
                SRLocalizedString(
                    QStringLiteral("a global shortcut needs Control, Option or Command"))));
        return true;
    }

    if (m_delegate) {
        QString reason;
        if (m_delegate->shortcutValidatorIsKeyCodeAndFlagsTaken(
                *this, keyCode, SRCarbonToCocoaFlags(carbonFlags), reason)) {
            // An empty reason would leave the sentence unfinished after "because".
            if (reason.isEmpty())
                reason = QStringLiteral("it's already used");
            setError(error, keyCode, carbonFlags, becauseExplanation(keyCode, carbonFlags, reason));
            return true;
        }
    }

    // A key without a name cannot be shown, so it cannot be told apart.
    if (SRStringForKeyCode(keyCode).isEmpty())
        return true;
    if (ZTHotKeyService::shared().isTakenElsewhere(keyCode, carbonFlags)) {
        setError(error, keyCode, carbonFlags,
            fill(QStringLiteral("The key combination \"%@\" can't be used because it's already "
                                "used by a system-wide keyboard shortcut. (If you really want to "
                                "use this key combination, most shortcuts can be changed in the "
                                "Keyboard & Mouse panel in System Preferences.)"),
                {SRReadableStringForCarbonModifierFlagsAndKeyCode(carbonFlags, keyCode)}));
        return true;
    }

    // The shared pointer keeps the menu alive during the whole search, even if its owner releases
    // it meanwhile.
    if (const std::shared_ptr<ZTMenu> menu = mainMenu())
        return isKeyCodeAndFlagsTakenInMenu(keyCode, carbonFlags, *menu, error);
    return false;
}

bool SRValidator::isKeyCodeAndFlagsTakenInMenu(
    qint64 keyCode, quint32 carbonFlags, const ZTMenu &menu, SRValidationError *error)
{
    // A level not built yet (the projects of an account) has no items, so no
    // key equivalent in force; asking for its items would build it.
    if (!menu.isBuilt())
        return false;
    // A hit inside a submenu has already filled the error. An item whose submenu has no hit is
    // still checked for its own key equivalent.
    for (const std::shared_ptr<ZTMenuItem> &item : menu.items()) {
        if (item->hasSubmenu()
            && isKeyCodeAndFlagsTakenInMenu(keyCode, carbonFlags, *item->submenu(), error))
            return true;
        const QString &keyEquivalent = item->keyEquivalent();
        // Upper-casing lets an item's "n" match a key named "N"; items without a key equivalent
        // are passed over.
        if (keyEquivalent.isEmpty() || keyEquivalent.toUpper() != SRStringForKeyCode(keyCode))
            continue;
        const quint32 itemFlags = carbonFlagsOfMenuItem(*item);
        // The modifiers must match exactly: an item on Command+N does not block Command+Shift+N.
        if ((itemFlags & comparedFlags) != (carbonFlags & comparedFlags))
            continue;
        setError(error, keyCode, carbonFlags,
            fill(QStringLiteral("The key combination \"%@\" can't be used because it's already "
                                "used by the menu item \"%@\"."),
                {SRReadableStringForCocoaModifierFlagsAndKeyCode(
                     SRCarbonToCocoaFlags(itemFlags), keyCode),
                    item->title()}));
        return true;
    }
    return false;
}

bool SRValidator::isAllowedGlobalShortcut(qint64 keyCode, quint32 carbonFlags)
{
    // Shift is left out on purpose of the mask: Shift alone gives 0 here, so Shift+K is refused
    // while Control+Shift+K passes. A function key passes with any flags.
    constexpr quint32 chordFlags =
        SRCarbonFlag::control | SRCarbonFlag::option | SRCarbonFlag::command;
    return (carbonFlags & chordFlags) != 0 || ZTKeyCodeMap::isFunctionKey(keyCode);
}

std::shared_ptr<ZTMenu> SRValidator::mainMenu()
{
    const MainMenuSource &source = mainMenuSource();
    // Calling an empty std::function would throw, so it is tested first.
    return source ? source() : nullptr;
}

void SRValidator::setMainMenu(std::shared_ptr<ZTMenu> menu)
{
    // The lambda holds only a weak pointer, so the source does not prolong the menu's life; lock()
    // gives null once the menu is gone.
    setMainMenuSource([weak = std::weak_ptr<ZTMenu>(menu)] { return weak.lock(); });
}

void SRValidator::setMainMenuSource(MainMenuSource source)
{
    // Replaces the source for every validator, including one set earlier through setMainMenu().
    mainMenuSource() = std::move(source);
}
