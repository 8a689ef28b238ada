// What the tests do on the X server themselves, as another client would
// (kept apart: Xlib's macros do not mix with GoogleTest's headers).
#pragma once

#include <string>
#include <vector>

namespace x11_test {

// What a window manager sends when the window's close box is clicked.
bool SendCloseBox(const std::string& display, unsigned long xid);
// Whether the window is still a top-level window of the screen.
bool XWindowExists(const std::string& display, unsigned long xid);

// Gives every character of `text` beyond ASCII, and each keysym named,
// a key of its own on the server's keyboard, as a layout that has them
// would; false when the keyboard has no free keys left. xdotool then types
// them with those keys: otherwise it rebinds a spare key for each one and
// takes it back at once, and a program that reads its keys a moment late
// finds the key already bound to nothing.
bool PutOnKeyboard(const std::string& display, const std::string& text, const std::vector<std::string>& keysyms);

// A connection that watches the screen for windows: null while the server
// accepts no connection. It outlives its server (a test that stopped it):
// Xlib would otherwise end the process.
struct Watcher;
Watcher* OpenWatcher(const std::string& display);
void CloseWatcher(Watcher* w);
// The first viewable window named `title` (depth first, as xdotool's search
// goes), waiting for the server's announcements of created and mapped
// windows and of changed names; 0 after `seconds` without it.
unsigned long WaitForViewableWindow(Watcher* w, const std::string& title, int seconds);
// The window the keyboard's keys go to (0 when none, or the server is gone).
unsigned long KeyboardWindow(Watcher* w);
// Whether the window is still mapped and viewable.
bool WindowViewable(Watcher* w, unsigned long xid);

}  // namespace x11_test
