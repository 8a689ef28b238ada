/*
 * Acts on an X server as another client would. SendCloseBox, XWindowExists and PutOnKeyboard each
 * open their own connection and close it before returning. A Watcher holds one connection that
 * follows window creation on the root, and WaitForViewableWindow, KeyboardWindow and
 * WindowViewable all query through it. Queries on windows that may vanish meanwhile run with a
 * process-wide error handler that ignores errors. An XSync before the old handler is restored
 * makes those errors arrive while the ignoring handler is still installed.
 */
#include "tests/x11/x11_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace x11_test {

bool SendCloseBox(const std::string& display, unsigned long xid) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = xid;
    // A WM_PROTOCOLS message carrying WM_DELETE_WINDOW in its first word asks the window's client
    // to close it, as a window manager does.
    ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
    ev.xclient.data.l[1] = CurrentTime;
    // With no event mask and propagate off, the event goes to the client that created the window.
    // XCloseDisplay then flushes the request.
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
        // Only direct children of the root are compared, so a window nested deeper is not found.
        for (unsigned int i = 0; i < n; ++i) found = found || children[i] == xid;
        if (children) XFree(children);
    }
    XCloseDisplay(d);
    return found;
}

namespace {

// The code points of UTF-8 text; what is not UTF-8 is passed over.
std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> points;
    for (size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        // The lead byte gives the count of continuation bytes. A stray continuation byte
        // (0x80..0xBF) gives -1 and is skipped.
        const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
        // A sequence cut off at the end of the text is skipped one byte at a time.
        if (extra < 0 || i + size_t(extra) >= text.size()) {
            ++i;
            continue;
        }
        // The mask keeps the lead's payload bits. For "é" (C3 A9): 0xC3 & 0x1F = 0x03, then (0x03
        // << 6) | 0x29 = 0xE9.
        char32_t c = extra == 0 ? lead : char32_t(lead & (0x3F >> extra));
        for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + size_t(k)]) & 0x3F);
        points.push_back(c);
        i += size_t(extra) + 1;
    }
    return points;
}

}  // namespace

bool PutOnKeyboard(const std::string& display, const std::string& text, const std::vector<std::string>& keysyms) {
    std::vector<KeySym> wanted;
    for (const char32_t c : CodePoints(text))
        if (c > 0x7E) wanted.push_back(KeySym(0x1000000 | c));
    for (const std::string& name : keysyms) {
        const KeySym sym = XStringToKeysym(name.c_str());
        // An unknown name fails before anything touches the server.
        if (sym == NoSymbol) return false;
        wanted.push_back(sym);
    }
    std::sort(wanted.begin(), wanted.end());
    // Duplicates are removed so each keysym takes a single key.
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return false;
    int low = 0, high = 0, perKey = 0;
    XDisplayKeycodes(d, &low, &high);
    // The map holds high - low + 1 rows of perKey keysyms, one row per keycode.
    KeySym* map = XGetKeyboardMapping(d, KeyCode(low), high - low + 1, &perKey);
    bool placed = map != nullptr;
    // The lowest key is passed over: xdotool takes it for its own rebinding.
    int next = low + 1;
    for (const KeySym sym : wanted) {
        if (!placed) break;
        // A keysym that some key already produces needs no key of its own.
        if (XKeysymToKeycode(d, sym) != 0) continue;
        auto unused = [&](int code) {
            // A key counts as free only when every column of its row is NoSymbol.
            for (int k = 0; k < perKey; ++k)
                if (map[(code - low) * perKey + k] != NoSymbol) return false;
            return true;
        };
        while (next <= high && !unused(next)) ++next;
        if (next > high) {
            placed = false;
            break;
        }
        // The same keysym goes in every column, so any modifier state yields it.
        std::vector<KeySym> row(size_t(perKey), sym);
        XChangeKeyboardMapping(d, next, perKey, row.data(), 1);
        // The local copy is updated too, so the key just bound is not counted as free again.
        std::copy(row.begin(), row.end(), map + (next - low) * perKey);
        XSync(d, False);
    }
    if (map) XFree(map);
    XCloseDisplay(d);
    // False when the map was unavailable or keys ran out. Keys bound before that stay bound.
    return placed;
}

struct Watcher {
    Display* d = nullptr;
};

namespace {

void KeepGoing(Display*, void*) {}

}  // namespace

Watcher* OpenWatcher(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return nullptr;
    XSetIOErrorExitHandler(d, KeepGoing, nullptr);
    // SubstructureNotify on the root reports top-level windows as they are created and mapped.
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    return new Watcher{d};
}

void CloseWatcher(Watcher* w) {
    if (!w) return;
    XCloseDisplay(w->d);
    delete w;
}

namespace {

// Returning lets the ignored error pass without calling Xlib's default handler.
int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

// Windows may go away while we look: their errors are passed over.
Window FindViewable(Display* d, Window parent, const std::string& title) {
    Window root = 0, up = 0, *children = nullptr;
    unsigned int n = 0;
    Window found = 0;
    if (XQueryTree(d, parent, &root, &up, &children, &n)) {
        for (unsigned int i = 0; i < n && !found; ++i) {
            XWindowAttributes a;
            char* name = nullptr;
            if (XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable &&
                XFetchName(d, children[i], &name) && name && title == name)
                found = children[i];
            if (name) XFree(name);
            // Depth first: a child's subtree is searched before its later siblings.
            if (!found) found = FindViewable(d, children[i], title);
        }
        if (children) XFree(children);
    }
    return found;
}

}  // namespace

unsigned long WaitForViewableWindow(Watcher* w, const std::string& title, int seconds) {
    if (!w) return 0;
    Display* d = w->d;
    int (*old)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreErrors);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    Window found = 0;
    for (;;) {
        found = FindViewable(d, DefaultRootWindow(d), title);
        // Flushes the queries so their errors are handled while IgnoreErrors is installed.
        XSync(d, False);
        if (found) break;
        // Sleep until the server says something, then take all it said.
        bool late = false;
        while (!XPending(d)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                late = true;
                break;
            }
            pollfd p{ConnectionNumber(d), POLLIN, 0};
            // Waits at most a second at a time, and the deadline is checked again each round.
            poll(&p, 1, int(std::min<long long>(left.count(), 1000)));
        }
        if (late) break;
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            // A new window tells us of its name and of its own children too.
            if (e.type == CreateNotify)
                XSelectInput(d, e.xcreatewindow.window, PropertyChangeMask | SubstructureNotifyMask);
        }
    }
    XSync(d, False);
    XSetErrorHandler(old);
    return found;
}

unsigned long KeyboardWindow(Watcher* w) {
    if (!w) return 0;
    Window focus = None;
    int revert = 0;
    XGetInputFocus(w->d, &focus, &revert);
    // PointerRoot is reported as 0, as None already is.
    return focus == PointerRoot ? 0 : focus;
}

bool WindowViewable(Watcher* w, unsigned long xid) {
    if (!w) return false;
    int (*old)(Display*, XErrorEvent*) = XSetErrorHandler(IgnoreErrors);
    XWindowAttributes a;
    // For a window that is gone, the call fails, its error is ignored, and the answer is false.
    const bool viewable = XGetWindowAttributes(w->d, xid, &a) && a.map_state == IsViewable;
    XSync(w->d, False);
    XSetErrorHandler(old);
    return viewable;
}

}  // namespace x11_test
