// The X11 front-end: toolkit windows shown as X windows (their ARGB ports put
// with XPutImage), and X events turned into the toolkit's input.
#include "platform/ui/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <poll.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/ui/internal.h"

namespace {

// Xlib reports a broken connection through process-wide handlers; they
// note which display broke and return, so the process goes on.
std::set<Display*>& BrokenDisplays() {
    static std::set<Display*> broken;
    return broken;
}

int OnIOError(Display* dpy) {
    BrokenDisplays().insert(dpy);
    return 0;
}

void OnIOErrorExit(Display* dpy, void*) { BrokenDisplays().insert(dpy); }

// A request the server refused (a window gone, focus on a window not yet
// viewable) is not worth ending the process for.
int OnProtocolError(Display*, XErrorEvent*) { return 0; }

uint32_t ModifiersOf(unsigned int state) {
    uint32_t m = 0;
    if (state & ShiftMask) m |= shiftKey;
    if (state & ControlMask) m |= controlKey;
    if (state & Mod1Mask) m |= optionKey;
    if (state & Mod4Mask) m |= cmdKey;
    return m;
}

unsigned int FontCursorOf(int32_t themeCursor) {
    switch (themeCursor) {
        case kThemeCopyArrowCursor: return XC_plus;
        case kThemeClosedHandCursor: return XC_fleur;
        case kThemeOpenHandCursor: return XC_hand2;
        case kThemeNotAllowedCursor: return XC_X_cursor;
        default: return XC_left_ptr;
    }
}

bool AnyNeedsDisplay(ControlRef c) {
    if (!c || !c->visible) return false;
    if (c->needsDisplay) return true;
    return std::any_of(c->children.begin(), c->children.end(), AnyNeedsDisplay);
}

// Latin-1 (what XLookupString gives) as UTF-8 (what the toolkit keeps).
std::string Utf8OfLatin1(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(s[i]);
        if (b < 0x20 || b == 0x7F) continue;
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

WindowRef InputWindow() {
    if (WindowRef m = GetFrontModalWindow()) return m;
    return FrontNonFloatingWindow();
}

UIInput CallInput(std::function<void()> f) {
    UIInput in;
    in.kind = UIInput::kCall;
    in.call = std::move(f);
    return in;
}

}  // namespace

struct UIX11FrontEnd::Impl {
    struct Shown {
        WindowRef w = nullptr;
        Window xid = 0;
        int32_t width = 0, height = 0;  // as the X server last said
        bool dirty = true;              // the port must be drawn before it is put
    };

    Display* dpy = nullptr;
    std::string displayName;
    std::string problem;
    Visual* visual = nullptr;
    int depth = 0;
    bool directPut = false;  // the port's pixel layout is the visual's
    GC gc = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0;
    // Files dropped from other programs (the XDND protocol, version 5).
    struct Xdnd {
        Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, selection = 0,
             typeList = 0, actionCopy = 0, uriList = 0, property = 0;
    } xdnd;
    struct IncomingDrop {
        Window source = 0;
        bool offersFiles = false;
        int x = 0, y = 0;  // in the target window
    } incoming;
    std::map<uint64_t, Shown> windows;  // by window serial
    std::map<unsigned int, Cursor> cursors;
    int32_t cursor = kThemeArrowCursor;
    std::deque<UIInput> pending;
    std::set<uint64_t> cancelled;  // windows answered with Cancel after a loss
    Window pressed = 0;            // the X window a press went to, until its release
    unsigned int pressedButton = 0;

    bool Live() {
        if (dpy && BrokenDisplays().count(dpy)) Lose("the X display " + displayName + " went away");
        return dpy != nullptr;
    }

    void Lose(const std::string& why) {
        if (!dpy) return;
        problem = why;
        // The connection is unusable; Xlib frees what it holds without
        // talking to the server once it knows that.
        BrokenDisplays().erase(dpy);
        dpy = nullptr;
        windows.clear();
        cursors.clear();
        gc = nullptr;
        pending.clear();
        pressed = 0;
    }

    Shown* Find(Window xid) {
        for (auto& [serial, s] : windows)
            if (s.xid == xid) return &s;
        return nullptr;
    }
    Shown* Find(WindowRef w) {
        auto it = w ? windows.find(w->serial) : windows.end();
        return it == windows.end() ? nullptr : &it->second;
    }

    Point GlobalOf(const Shown& s, int x, int y) const {
        return Point{int16_t(std::clamp(s.w->bounds.top + y, -32000, 32000)),
                     int16_t(std::clamp(s.w->bounds.left + x, -32000, 32000))};
    }

    Cursor CursorFor(int32_t themeCursor) {
        const unsigned int shape = FontCursorOf(themeCursor);
        auto it = cursors.find(shape);
        if (it != cursors.end()) return it->second;
        const Cursor c = XCreateFontCursor(dpy, shape);
        cursors[shape] = c;
        return c;
    }

    void Open(const char* name) {
        const char* shown = name ? name : std::getenv("DISPLAY");
        displayName = std::string("\"") + (shown ? shown : "") + "\"";
        if (!shown || !*shown) {
            problem = "no X display (DISPLAY is not set)";
            return;
        }
        XSetIOErrorHandler(OnIOError);
        XSetErrorHandler(OnProtocolError);
        dpy = XOpenDisplay(name);
        if (!dpy) {
            problem = "cannot open the X display " + displayName;
            return;
        }
        XSetIOErrorExitHandler(dpy, OnIOErrorExit, nullptr);
        const int screen = DefaultScreen(dpy);
        visual = DefaultVisual(dpy, screen);
        depth = DefaultDepth(dpy, screen);
        int formats = 0;
        XPixmapFormatValues* f = XListPixmapFormats(dpy, &formats);
        int bitsPerPixel = 0;
        for (int i = 0; i < formats; ++i)
            if (f[i].depth == depth) bitsPerPixel = f[i].bits_per_pixel;
        if (f) XFree(f);
        const uint32_t one = 1;
        const bool littleEndian = *reinterpret_cast<const uint8_t*>(&one) == 1;
        directPut = visual->c_class == TrueColor && depth >= 24 && bitsPerPixel == 32 &&
                    visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                    (ImageByteOrder(dpy) == LSBFirst) == littleEndian;
        gc = DefaultGC(dpy, screen);
        wmProtocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
        wmDelete = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
        netWmName = XInternAtom(dpy, "_NET_WM_NAME", False);
        utf8String = XInternAtom(dpy, "UTF8_STRING", False);
        xdnd.aware = XInternAtom(dpy, "XdndAware", False);
        xdnd.enter = XInternAtom(dpy, "XdndEnter", False);
        xdnd.position = XInternAtom(dpy, "XdndPosition", False);
        xdnd.status = XInternAtom(dpy, "XdndStatus", False);
        xdnd.leave = XInternAtom(dpy, "XdndLeave", False);
        xdnd.drop = XInternAtom(dpy, "XdndDrop", False);
        xdnd.finished = XInternAtom(dpy, "XdndFinished", False);
        xdnd.selection = XInternAtom(dpy, "XdndSelection", False);
        xdnd.typeList = XInternAtom(dpy, "XdndTypeList", False);
        xdnd.actionCopy = XInternAtom(dpy, "XdndActionCopy", False);
        xdnd.uriList = XInternAtom(dpy, "text/uri-list", False);
        xdnd.property = XInternAtom(dpy, "GIMBALUX_DROPPED_FILES", False);
    }

    void Close() {
        if (!dpy) return;
        for (auto& [serial, s] : windows) XDestroyWindow(dpy, s.xid);
        for (auto& [shape, c] : cursors) XFreeCursor(dpy, c);
        windows.clear();
        cursors.clear();
        XCloseDisplay(dpy);
        dpy = nullptr;
    }

    // ---------------------------------------------------------------------
    // Showing.

    void Create(WindowRef w) {
        const int32_t width = std::max(1, w->bounds.right - w->bounds.left);
        const int32_t height = std::max(1, w->bounds.bottom - w->bounds.top);
        const int screen = DefaultScreen(dpy);
        XSetWindowAttributes a{};
        a.background_pixel = WhitePixel(dpy, screen);
        a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                       StructureNotifyMask;
        a.cursor = CursorFor(cursor);
        const Window xid = XCreateWindow(dpy, RootWindow(dpy, screen), w->bounds.left, w->bounds.top,
                                         unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWBackPixel | CWEventMask | CWCursor, &a);
        const std::string title = !w->title.empty() ? w->title : w->bundleName;
        XStoreName(dpy, xid, title.c_str());
        XChangeProperty(dpy, xid, netWmName, utf8String, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
        std::string instance = w->bundleName;
        for (char& ch : instance) ch = char(std::tolower(uint8_t(ch)));
        std::string className = w->bundleName.empty() ? "Gimbalux" : w->bundleName;
        XClassHint cls{instance.data(), className.data()};
        XSetClassHint(dpy, xid, &cls);
        XSizeHints hints{};
        hints.flags = PPosition | PSize | PMinSize;
        hints.x = w->bounds.left;
        hints.y = w->bounds.top;
        hints.width = hints.min_width = width;
        hints.height = hints.min_height = height;
        if (!(w->attributes & kWindowResizableAttribute)) {
            hints.flags |= PMaxSize;
            hints.max_width = width;
            hints.max_height = height;
        }
        XSetWMNormalHints(dpy, xid, &hints);
        XSetWMProtocols(dpy, xid, &wmDelete, 1);
        const Atom xdndVersion = 5;
        XChangeProperty(dpy, xid, xdnd.aware, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&xdndVersion), 1);
        // An alert belongs to the window it speaks for.
        if (w->kind != kDocumentWindowKind)
            for (WindowRef other : WindowList())
                if (other != w && other->visible)
                    if (Shown* owner = Find(other)) {
                        XSetTransientForHint(dpy, xid, owner->xid);
                        break;
                    }
        Shown s;
        s.w = w;
        s.xid = xid;
        s.width = width;
        s.height = height;
        windows[w->serial] = s;
    }

    // Waits (a little) until the server shows the window, so what follows
    // (its pixels, the keyboard focus) lands on it.
    void WaitUntilViewable(Window xid) {
        XEvent ev;
        for (int turn = 0; turn < 200 && Live(); ++turn) {
            if (XCheckTypedWindowEvent(dpy, xid, Expose, &ev)) {
                XPutBackEvent(dpy, &ev);
                return;
            }
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            poll(&p, 1, 10);
        }
    }

    void Put(Shown& s, int32_t x, int32_t y, int32_t width, int32_t height) {
        WindowRef w = s.w;
        EnsurePort(w);
        const GrafPort& port = w->port;
        x = std::max(0, x);
        y = std::max(0, y);
        width = std::min(width, port.width - x);
        height = std::min(height, port.height - y);
        if (width <= 0 || height <= 0) return;
        cairo_surface_flush(w->surface);
        if (directPut) {
            XImage* image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0,
                                         reinterpret_cast<char*>(port.pixels), unsigned(port.width),
                                         unsigned(port.height), 32, port.rowPixels * 4);
            if (!image) return;
            XPutImage(dpy, s.xid, gc, image, x, y, x, y, unsigned(width), unsigned(height));
            image->data = nullptr;  // the port's
            XDestroyImage(image);
            return;
        }
        // Another visual: pixel by pixel through its masks.
        XImage* image = XCreateImage(dpy, visual, unsigned(depth), ZPixmap, 0, nullptr, unsigned(width),
                                     unsigned(height), 32, 0);
        if (!image) return;
        image->data = static_cast<char*>(std::calloc(size_t(image->bytes_per_line), size_t(height)));
        auto channel = [](uint32_t v8, unsigned long mask) -> unsigned long {
            if (!mask) return 0;
            int shift = 0, bits = 0;
            while (!((mask >> shift) & 1)) ++shift;
            while ((mask >> (shift + bits)) & 1) ++bits;
            return (((v8 * ((1ul << bits) - 1) + 127) / 255) << shift) & mask;
        };
        for (int32_t row = 0; row < height; ++row)
            for (int32_t col = 0; col < width; ++col) {
                const uint32_t px = port.pixels[int64_t(y + row) * port.rowPixels + x + col];
                XPutPixel(image, col, row,
                          channel((px >> 16) & 0xFF, visual->red_mask) | channel((px >> 8) & 0xFF, visual->green_mask) |
                              channel(px & 0xFF, visual->blue_mask));
            }
        XPutImage(dpy, s.xid, gc, image, 0, 0, x, y, unsigned(width), unsigned(height));
        XDestroyImage(image);
    }

    void Present(Shown& s, bool always) {
        if (!s.w->visible) return;
        const bool redraw = s.dirty || AnyNeedsDisplay(s.w->root);
        if (!redraw && !always) return;
        if (redraw) UIRenderWindow(s.w);
        s.dirty = false;
        Put(s, 0, 0, s.w->port.width, s.w->port.height);
    }

    void PresentChanged() {
        for (auto& [serial, s] : windows) Present(s, false);
        XFlush(dpy);
    }

    // ---------------------------------------------------------------------
    // Input.

    void Handle(XEvent& ev) {
        Shown* s = Find(ev.xany.window);
        if (!s) return;
        WindowRef w = s->w;
        switch (ev.type) {
            case Expose:
                if (ev.xexpose.count == 0) Present(*s, true);
                break;
            case ConfigureNotify: {
                const int32_t width = ev.xconfigure.width, height = ev.xconfigure.height;
                if (width == s->width && height == s->height) break;
                s->width = width;
                s->height = height;
                s->dirty = true;
                if (w->attributes & kWindowResizableAttribute) {
                    const uint64_t serial = w->serial;
                    pending.push_back(CallInput([this, serial, width, height] {
                        auto it = windows.find(serial);
                        if (it != windows.end()) UIResizeWindow(it->second.w, width, height);
                    }));
                }
                break;
            }
            case ButtonPress: {
                const unsigned int button = ev.xbutton.button;
                // Wheel and middle buttons mean nothing here; the right
                // button is the control-click.
                if ((button != Button1 && button != Button3) || pressed) break;
                if (w != InputWindow()) break;  // a modal window is in front
                pressed = s->xid;
                pressedButton = button;
                UIInput in;
                in.kind = UIInput::kMouseDown;
                in.global = GlobalOf(*s, ev.xbutton.x, ev.xbutton.y);
                in.modifiers = ModifiersOf(ev.xbutton.state) | (button == Button3 ? uint32_t(controlKey) : 0u);
                pending.push_back(in);
                break;
            }
            case ButtonRelease: {
                if (s->xid != pressed || ev.xbutton.button != pressedButton) break;
                pressed = 0;
                UIInput in;
                in.kind = UIInput::kMouseUp;
                in.global = GlobalOf(*s, ev.xbutton.x, ev.xbutton.y);
                in.modifiers = ModifiersOf(ev.xbutton.state);
                pending.push_back(in);
                break;
            }
            case MotionNotify: {
                // Only the latest of a run of moves matters.
                XEvent next;
                if (XEventsQueued(dpy, QueuedAlready) > 0) {
                    XPeekEvent(dpy, &next);
                    if (next.type == MotionNotify && next.xmotion.window == ev.xmotion.window) break;
                }
                if (pressed && s->xid != pressed) break;
                UIInput in;
                in.kind = pressed ? UIInput::kMouseDrag : UIInput::kMouseMove;
                in.global = GlobalOf(*s, ev.xmotion.x, ev.xmotion.y);
                in.modifiers = ModifiersOf(ev.xmotion.state);
                pending.push_back(in);
                break;
            }
            case KeyPress: {
                if (w != InputWindow()) break;
                char buf[32];
                KeySym sym = NoSymbol;
                const int n = XLookupString(&ev.xkey, buf, sizeof buf, &sym, nullptr);
                uint32_t modifiers = ModifiersOf(ev.xkey.state);
                int key = -1;
                switch (sym) {
                    case XK_Return:
                    case XK_KP_Enter: key = kUIKeyReturn; break;
                    case XK_Escape: key = kUIKeyEscape; break;
                    case XK_ISO_Left_Tab: modifiers |= shiftKey; [[fallthrough]];
                    case XK_Tab: key = kUIKeyTab; break;
                    case XK_Left: key = kUIKeyLeft; break;
                    case XK_Right: key = kUIKeyRight; break;
                    case XK_Up: key = kUIKeyUp; break;
                    case XK_Down: key = kUIKeyDown; break;
                    default: break;
                }
                UIInput in;
                in.modifiers = modifiers;
                if (key >= 0) {
                    pending.push_back(CallInput([key, modifiers] { UIPressKey(UIKey(key), modifiers); }));
                } else if (sym == XK_BackSpace) {
                    in.kind = UIInput::kText;
                    in.text = "\b";
                    pending.push_back(in);
                } else if (!(modifiers & (controlKey | cmdKey))) {
                    in.kind = UIInput::kText;
                    in.text = Utf8OfLatin1(buf, n);
                    if (!in.text.empty()) pending.push_back(in);
                }
                break;
            }
            case SelectionNotify:
                if (ev.xselection.selection == xdnd.selection) TakeDroppedFiles(*s, ev.xselection);
                break;
            case ClientMessage:
                if (HandleXdnd(*s, ev.xclient)) break;
                if (ev.xclient.message_type == wmProtocols && Atom(ev.xclient.data.l[0]) == wmDelete &&
                    w == GetFrontModalWindow()) {
                    const uint64_t serial = w->serial;
                    pending.push_back(CallInput([this, serial] {
                        auto it = windows.find(serial);
                        if (it != windows.end()) UICloseWindow(it->second.w);
                    }));
                }
                break;
            default: break;
        }
    }

    // ---------------------------------------------------------------------
    // Files dropped from other programs.

    void SendToSource(Window source, Atom type, long l1, long l2, long l3, long l4, Window from) {
        XEvent reply{};
        reply.xclient.type = ClientMessage;
        reply.xclient.display = dpy;
        reply.xclient.window = source;
        reply.xclient.message_type = type;
        reply.xclient.format = 32;
        reply.xclient.data.l[0] = long(from);
        reply.xclient.data.l[1] = l1;
        reply.xclient.data.l[2] = l2;
        reply.xclient.data.l[3] = l3;
        reply.xclient.data.l[4] = l4;
        XSendEvent(dpy, source, False, NoEventMask, &reply);
        XFlush(dpy);
    }

    bool OffersFiles(Window source, const XClientMessageEvent& enter) {
        if (!(enter.data.l[1] & 1)) {
            for (int i = 2; i <= 4; ++i)
                if (Atom(enter.data.l[i]) == xdnd.uriList) return true;
            return false;
        }
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool found = false;
        if (XGetWindowProperty(dpy, source, xdnd.typeList, 0, 1024, False, XA_ATOM, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32) {
            const auto* atoms = reinterpret_cast<const Atom*>(data);
            for (unsigned long i = 0; i < count; ++i) found = found || atoms[i] == xdnd.uriList;
        }
        if (data) XFree(data);
        return found;
    }

    // A drag from another program over one of the windows: only files
    // (text/uri-list) are taken, as a copy.
    bool HandleXdnd(Shown& s, const XClientMessageEvent& m) {
        const Window source = Window(m.data.l[0]);
        if (m.message_type == xdnd.enter) {
            incoming = IncomingDrop{source, OffersFiles(source, m), 0, 0};
        } else if (m.message_type == xdnd.position) {
            if (source != incoming.source) return true;
            const int rootX = int((m.data.l[2] >> 16) & 0xFFFF), rootY = int(m.data.l[2] & 0xFFFF);
            Window child = 0;
            XTranslateCoordinates(dpy, DefaultRootWindow(dpy), s.xid, rootX, rootY, &incoming.x, &incoming.y, &child);
            const bool accept = incoming.offersFiles && s.w == InputWindow();
            SendToSource(source, xdnd.status, accept ? 3 : 2, 0, 0, accept ? long(xdnd.actionCopy) : 0, s.xid);
        } else if (m.message_type == xdnd.leave) {
            incoming = IncomingDrop{};
        } else if (m.message_type == xdnd.drop) {
            if (source != incoming.source || !incoming.offersFiles || s.w != InputWindow()) {
                SendToSource(source, xdnd.finished, 0, 0, 0, 0, s.xid);
                incoming = IncomingDrop{};
                return true;
            }
            XDeleteProperty(dpy, s.xid, xdnd.property);
            XConvertSelection(dpy, xdnd.selection, xdnd.uriList, xdnd.property, s.xid, Time(m.data.l[2]));
        } else {
            return false;
        }
        return true;
    }

    // The dropped files arrived: they are dropped where the pointer was,
    // inside the loop, and the source hears whether they were taken.
    void TakeDroppedFiles(Shown& s, const XSelectionEvent& e) {
        std::vector<std::string> paths;
        if (e.property != None) {
            Atom type = 0;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            if (XGetWindowProperty(dpy, s.xid, xdnd.property, 0, 1 << 20, True, AnyPropertyType, &type, &format,
                                   &count, &after, &data) == Success &&
                data && format == 8)
                paths = UIFilePathsOfURIList(std::string(reinterpret_cast<const char*>(data), count));
            if (data) XFree(data);
        }
        const Window source = incoming.source;
        const Point global = GlobalOf(s, incoming.x, incoming.y);
        const Window target = s.xid;
        incoming = IncomingDrop{};
        pending.push_back(CallInput([this, paths, global, source, target] {
            std::vector<const char*> list;
            for (const std::string& p : paths) list.push_back(p.c_str());
            const bool taken = !list.empty() && UIDropFiles(global, list.data(), int32_t(list.size())) == noErr;
            if (Live()) SendToSource(source, xdnd.finished, taken ? 1 : 0, taken ? long(xdnd.actionCopy) : 0, 0, 0,
                                     target);
        }));
    }

    // Takes every event the server sent so far; false when the display broke.
    bool Drain() {
        while (Live() && XPending(dpy) > 0 && Live()) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            Handle(ev);
        }
        return Live();
    }

    // After the display is gone: each modal window is closed once, as by
    // its close box, with a word on stderr; a loop that still wants input
    // then runs out.
    bool AnswerCancel(UIInput& out) {
        WindowRef w = GetFrontModalWindow();
        if (!w || !cancelled.insert(w->serial).second) return false;
        std::fprintf(stderr, "%s: %s; \"%s\" cancelled\n", w->bundleName.empty() ? "gimbalux" : w->bundleName.c_str(),
                     problem.c_str(), w->name.c_str());
        out = CallInput([w] {
            for (WindowRef open : WindowList())
                if (open == w) UICloseWindow(w);
        });
        pending.push_back(out);
        return true;
    }

    bool Peek(UIInput& out) {
        for (;;) {
            if (!pending.empty()) {
                out = pending.front();
                return true;
            }
            if (!Live()) return AnswerCancel(out);
            if (!Drain()) continue;
            if (!pending.empty()) continue;
            PresentChanged();
            // Writing a large image may have read events into Xlib's queue,
            // where poll does not see them.
            if (!Live() || XEventsQueued(dpy, QueuedAfterFlush) > 0) continue;
            // Wait for the display or the next timer, whichever comes first.
            const double deadline = NextTimerDeadline();
            int timeout = -1;
            if (deadline >= 0)
                timeout = int(std::clamp(std::ceil((deadline - GetCurrentEventTime()) * 1000.0), 0.0, 3600e3));
            pollfd p{ConnectionNumber(dpy), POLLIN, 0};
            const int ready = timeout == 0 ? 0 : poll(&p, 1, timeout);
            if (ready == 0) {
                UIInput wait;
                wait.kind = UIInput::kWait;
                wait.seconds = 0;
                pending.push_back(wait);
            }
        }
    }
};

UIX11FrontEnd::UIX11FrontEnd(const char* displayName) : impl_(std::make_unique<Impl>()) { impl_->Open(displayName); }

UIX11FrontEnd::~UIX11FrontEnd() { impl_->Close(); }

bool UIX11FrontEnd::Connected() const { return impl_->Live(); }
const std::string& UIX11FrontEnd::Problem() const { return impl_->problem; }

void UIX11FrontEnd::Pump() {
    if (!impl_->Drain()) return;
    impl_->PresentChanged();
    // Shown by the time this returns, for any other client that looks.
    if (impl_->Live()) XSync(impl_->dpy, False);
}

unsigned long UIX11FrontEnd::XWindowOf(WindowRef w) const {
    const Impl::Shown* s = impl_->Find(w);
    return s ? s->xid : 0;
}

bool UIX11FrontEnd::Peek(UIInput& out) { return impl_->Peek(out); }

bool UIX11FrontEnd::Arrived() {
    if (impl_->pending.empty() && impl_->Drain()) impl_->PresentChanged();
    return !impl_->pending.empty();
}

void UIX11FrontEnd::Pop() {
    if (!impl_->pending.empty()) impl_->pending.pop_front();
}

void UIX11FrontEnd::WindowShown(WindowRef w) {
    Impl& m = *impl_;
    if (!m.Live()) return;
    Impl::Shown* s = m.Find(w);
    if (!s) {
        m.Create(w);
        s = m.Find(w);
        XMapRaised(m.dpy, s->xid);
        m.WaitUntilViewable(s->xid);
        if (!m.Live()) return;
    } else {
        const int32_t width = w->bounds.right - w->bounds.left, height = w->bounds.bottom - w->bounds.top;
        if (width != s->width || height != s->height) {
            s->width = width;
            s->height = height;
            XResizeWindow(m.dpy, s->xid, unsigned(std::max(1, width)), unsigned(std::max(1, height)));
        }
        XMapRaised(m.dpy, s->xid);
        s->dirty = true;
    }
    // The keys go to the window in front.
    if (!WindowList().empty() && WindowList().front() == w)
        XSetInputFocus(m.dpy, s->xid, RevertToParent, CurrentTime);
    m.Present(*s, true);
    XFlush(m.dpy);
}

void UIX11FrontEnd::WindowHidden(WindowRef w) {
    Impl& m = *impl_;
    Impl::Shown* s = m.Live() ? m.Find(w) : nullptr;
    if (!s) return;
    XUnmapWindow(m.dpy, s->xid);
    XFlush(m.dpy);
}

void UIX11FrontEnd::WindowDisposed(WindowRef w) {
    Impl& m = *impl_;
    m.cancelled.erase(w->serial);
    Impl::Shown* s = m.Live() ? m.Find(w) : nullptr;
    if (!s) return;
    if (m.pressed == s->xid) m.pressed = 0;
    XDestroyWindow(m.dpy, s->xid);
    m.windows.erase(w->serial);
    XFlush(m.dpy);
}

void UIX11FrontEnd::PortFlushed(WindowRef w, const Rect& r) {
    Impl& m = *impl_;
    Impl::Shown* s = m.Live() ? m.Find(w) : nullptr;
    if (!s) return;
    m.Put(*s, r.left, r.top, r.right - r.left, r.bottom - r.top);
    // A long render flushes while no loop runs: windows uncovered meanwhile
    // get their ports back now rather than stay blank until it ends.
    XEvent ev;
    while (m.Live() && XCheckTypedEvent(m.dpy, Expose, &ev))
        if (Impl::Shown* exposed = m.Find(ev.xexpose.window))
            m.Put(*exposed, ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
    if (m.Live()) XFlush(m.dpy);
}

void UIX11FrontEnd::CursorChanged(int32_t themeCursor) {
    Impl& m = *impl_;
    m.cursor = themeCursor;
    if (!m.Live()) return;
    const Cursor c = m.CursorFor(themeCursor);
    for (auto& [serial, s] : m.windows) XDefineCursor(m.dpy, s.xid, c);
    XFlush(m.dpy);
}

// ---------------------------------------------------------------------------
// The host's choice.

bool UIHostChoseDisplay() {
    const char* ui = std::getenv("GIMBALUX_UI");
    return ui && std::strcmp(ui, "x11") == 0;
}

namespace {

UIX11FrontEnd* HostFrontEnd() {
    static const bool chosen = UIHostChoseDisplay();
    if (!chosen) return nullptr;
    static UIX11FrontEnd frontEnd(nullptr);
    return &frontEnd;
}

}  // namespace

UIInputSource* HostChosenSource() { return HostFrontEnd(); }
UIPresenter* HostChosenPresenter() { return HostFrontEnd(); }
