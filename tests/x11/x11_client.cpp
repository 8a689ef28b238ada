#include "tests/x11/x11_client.h"

#include <X11/Xlib.h>

namespace x11_test {

bool SendCloseBox(const std::string& display, unsigned long xid) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent(d, xid, False, NoEventMask, &ev) != 0;
    XCloseDisplay(d);
    return sent;
}

bool XWindowExists(const std::string& display, unsigned long xid) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned int n = 0;
    bool found = false;
    if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i) found = found || children[i] == xid;
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

}  // namespace x11_test
