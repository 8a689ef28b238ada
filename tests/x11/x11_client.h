// What the tests do on the X server themselves, as another client would
// (kept apart: Xlib's macros do not mix with GoogleTest's headers).
#pragma once

#include <string>

namespace x11_test {

// What a window manager sends when the window's close box is clicked.
bool SendCloseBox(const std::string& display, unsigned long xid);
// Whether the window is still a top-level window of the screen.
bool XWindowExists(const std::string& display, unsigned long xid);

}  // namespace x11_test
