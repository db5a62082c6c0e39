#include "ZTLaunchSequence.h"

#include "ZTApplication.h"
#include "ZTVekAppDelegate.h"
#include "ZTVekMainWindow.h"

#include "core/ZTPreferenceKeys.h"
#include "ui_elements/ZTStatusItemController.h"

#include "ztcore/ZTIdleTimeSource.h"
#include "ztcore/ZTPreferences.h"
#include "ztcore/platform/ZTX11Display.h"

#include <QApplication>

ZTLaunchSequence::ZTLaunchSequence(WindowFactory makeWindow)
    : m_makeWindow(std::move(makeWindow))
{
}

ZTLaunchSequence::~ZTLaunchSequence()
{
    m_delegate.reset();
    m_window.reset();
}

ZTVekAppDelegate &ZTLaunchSequence::awake(std::shared_ptr<ZTIdleTimeSource> idleTimeSource)
{
    if (m_delegate)
        return *m_delegate;

    // The tray docks the item while the rest is built; the request would
    // otherwise wait in the X buffer until the event loop first runs.
    ZTStatusItemController::sharedController().showStatusItem();
    ZTX11Display::flush();

    // Looked up in the icon theme, which takes a while: wanted by windows only.
    QApplication::setWindowIcon(ZTApplication::applicationIcon());
    m_window = m_makeWindow ? m_makeWindow() : std::make_unique<ZTVekMainWindow>();
    // "Dock application": the timer window is an ordinary window in the
    // taskbar; otherwise the program lives in the tray only.
    if (ZTPreferences::shared().boolean(ZTPreferenceKeys::DontShowDockIcon()))
        m_window->setWindowFlag(Qt::Tool, true);

    m_delegate = std::make_unique<ZTVekAppDelegate>(m_window.get());
    m_delegate->setIdleTimeSource(std::move(idleTimeSource));
    m_delegate->awakeFromNib();
    return *m_delegate;
}
