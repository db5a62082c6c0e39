#pragma once

// The program's preferences window and the hand-off of time to Brixa, wired
// into the shell. Main thread only.
namespace ZTVekPreferencePanes {

// Lets the Brixa hand-off open addresses through the desktop and offers it to
// the action center and the timer menu. Call once the delegate's own hooks are
// in place; later calls put the hooks back.
void install();

// Shows the preferences window in front. The window and its four panes
// (General, Keyboard Shortcuts, Brixa; then Advanced) are made at the first call.
void showPreferencesWindow();

} // namespace ZTVekPreferencePanes
