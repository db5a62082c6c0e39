#pragma once

#include "SRValidationError.h"

#include <QtGlobal>

#include <functional>
#include <memory>

class SRValidatorDelegate;
class ZTMenu;

// Tells whether a key combination may be recorded as a global shortcut. Asked
// in order: the combination must hold Control, Option or Command (F1 to F19 may
// stand alone), the owner (delegate) must accept it, no other program may hold
// it, and no item of the main menu may use it as its key equivalent. Flags are
// Carbon flags.
//
// Main thread only.
class SRValidator {
public:
    explicit SRValidator(SRValidatorDelegate *delegate = nullptr);

    SRValidatorDelegate *delegate() const { return m_delegate; }
    void setDelegate(SRValidatorDelegate *delegate) { m_delegate = delegate; }

    // True when taken; the error says why, when one is asked for and known.
    bool isKeyCodeAndFlagsTaken(
        qint64 keyCode, quint32 carbonFlags, SRValidationError *error = nullptr);
    // Searches the menu and its built submenus, depth first; levels not built
    // yet stay so.
    bool isKeyCodeAndFlagsTakenInMenu(qint64 keyCode, quint32 carbonFlags, const ZTMenu &menu,
        SRValidationError *error = nullptr);

    // A global shortcut grabs its keys from every program, so a bare key, a
    // Shift+letter or an arrow would take them from the user.
    static bool isAllowedGlobalShortcut(qint64 keyCode, quint32 carbonFlags);

    // The application's main menu: none until the application gives it.
    static std::shared_ptr<ZTMenu> mainMenu();
    // Kept weakly: none once its owner lets it go.
    static void setMainMenu(std::shared_ptr<ZTMenu> menu);
    // Asked at every check, for menus built afresh from the state of the moment;
    // an empty source gives none.
    using MainMenuSource = std::function<std::shared_ptr<ZTMenu>()>;
    static void setMainMenuSource(MainMenuSource source);

private:
    SRValidatorDelegate *m_delegate = nullptr;
};
