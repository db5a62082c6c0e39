#pragma once

// The program's preferences window and the hand-off of time to Brixa, wired
// into the shell. Main thread only.
namespace ZTVekPreferencePanes {

// Makes the four panes in the shared preferences window (General, Keyboard
// Shortcuts, Brixa; then Advanced), lets the Brixa hand-off open addresses
// through the desktop and offers it to the action center and the timer menu.
// Call once the delegate's own hooks are in place; later calls put the hooks
// back and keep the panes.
void install();

// Shows the preferences window in front, installing the panes first if needed.
void showPreferencesWindow();

} // namespace ZTVekPreferencePanes
