#pragma once

#include <functional>
#include <memory>

class ZTIdleTimeSource;
class ZTVekAppDelegate;
class ZTVekMainWindow;

// Makes the objects of a running Vek in the order a start is seen in: the tray
// item first, as it is what the user waits for, then the timer window (still
// hidden), its delegate and the delegate's awakeFromNib. The launch handler
// that follows shows the window and the release notes. Main thread only.
class ZTLaunchSequence {
public:
    using WindowFactory = std::function<std::unique_ptr<ZTVekMainWindow>()>;

    // Without a factory the ordinary timer window is made.
    explicit ZTLaunchSequence(WindowFactory makeWindow = {});
    ~ZTLaunchSequence();

    ZTVekAppDelegate &awake(std::shared_ptr<ZTIdleTimeSource> idleTimeSource);

    ZTVekMainWindow *window() const { return m_window.get(); }
    ZTVekAppDelegate *delegate() const { return m_delegate.get(); }

private:
    WindowFactory m_makeWindow;
    // The delegate goes first: it refers to the window.
    std::unique_ptr<ZTVekMainWindow> m_window;
    std::unique_ptr<ZTVekAppDelegate> m_delegate;
};
