// The X11 front-end: toolkit windows shown as X windows (their ARGB ports put
// with XPutImage), and X events turned into the toolkit's input.
#include "platform/ui/x11.h"

#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <langinfo.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/ui/x11_impl.h"
#include "platform/ui/x11_quit.h"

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

// What every shown window hears; an input context may want more.
constexpr long kWindowEvents = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                               KeyReleaseMask | StructureNotifyMask | FocusChangeMask;

// An input method server that went away took its contexts with it: the
// keys give Latin-1 again.
void InputMethodGone(XIM, XPointer data, XPointer) {
    auto* m = reinterpret_cast<UIX11FrontEnd::Impl*>(data);
    m->im = nullptr;
    for (auto& [serial, s] : m->windows) s.ic = nullptr;
}

bool AnyNeedsDisplay(ControlRef c) {
    if (!c || !c->visible) return false;
    if (c->needsDisplay) return true;
    return std::any_of(c->children.begin(), c->children.end(), AnyNeedsDisplay);
}

}  // namespace

namespace x11_detail {

std::string Utf8OfLatin1(const char* s, int n, bool keepControls) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        const uint8_t b = uint8_t(s[i]);
        if (!keepControls && (b < 0x20 || b == 0x7F)) continue;
        if (b < 0x80) {
            out.push_back(char(b));
        } else {
            out.push_back(char(0xC0 | (b >> 6)));
            out.push_back(char(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

std::string Utf8WithoutControls(const char* s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i)
        if (uint8_t(s[i]) >= 0x20 && s[i] != 0x7F) out.push_back(s[i]);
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

XEvent SelectionReply(const XSelectionRequestEvent& r) {
    XEvent reply{};
    reply.xselection.type = SelectionNotify;
    reply.xselection.display = r.display;
    reply.xselection.requestor = r.requestor;
    reply.xselection.selection = r.selection;
    reply.xselection.target = r.target;
    reply.xselection.time = r.time;
    reply.xselection.property = None;
    return reply;
}

}  // namespace x11_detail

using namespace x11_detail;

bool UIX11FrontEnd::Impl::Live() {
    if (dpy && BrokenDisplays().count(dpy)) Lose("the X display " + displayName + " went away");
    return dpy != nullptr;
}

void UIX11FrontEnd::Impl::Lose(const std::string& why) {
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
    sel = Selections{};
    im = nullptr;
}

UIX11FrontEnd::Impl::Shown* UIX11FrontEnd::Impl::Find(Window xid) {
    for (auto& [serial, s] : windows)
        if (s.xid == xid) return &s;
    return nullptr;
}

UIX11FrontEnd::Impl::Shown* UIX11FrontEnd::Impl::Find(WindowRef w) {
    auto it = w ? windows.find(w->serial) : windows.end();
    return it == windows.end() ? nullptr : &it->second;
}

Point UIX11FrontEnd::Impl::GlobalOf(const Shown& s, int x, int y) const {
    return Point{int16_t(std::clamp(s.w->bounds.top + y, -32000, 32000)),
                 int16_t(std::clamp(s.w->bounds.left + x, -32000, 32000))};
}

Cursor UIX11FrontEnd::Impl::CursorFor(int32_t themeCursor) {
    const unsigned int shape = FontCursorOf(themeCursor);
    auto it = cursors.find(shape);
    if (it != cursors.end()) return it->second;
    const Cursor c = XCreateFontCursor(dpy, shape);
    cursors[shape] = c;
    return c;
}

void UIX11FrontEnd::Impl::Open(const char* name) {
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
    // From here on, so a signal while a window is still being drawn
    // is not lost before its first wait.
    WatchQuitSignals();
    watchingSignals = true;
    // Held keys repeat as presses alone, so a repeat is told from a new
    // press (without it, a release and a press of the same time are one).
    Bool supported = False;
    detectableRepeat = XkbSetDetectableAutoRepeat(dpy, True, &supported) && supported;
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
    OpenXdnd();
    OpenSelections(screen);
    OpenInputMethod();
}

// Xlib opens an input method for the LC_CTYPE locale of that moment and
// keeps to it: a UTF-8 one (the user's, else C.UTF-8) has the compose
// sequences and input method servers of every character. The program's
// own locale is back right after, so nothing else reads text differently.
void UIX11FrontEnd::Impl::OpenInputMethod() {
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    const std::string was = current ? current : "C";
    bool utf8 = false;
    for (const char* name : {"", "C.UTF-8"})
        if (std::setlocale(LC_CTYPE, name) && std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0 && XSupportsLocale()) {
            utf8 = true;
            break;
        }
    if (!utf8) std::setlocale(LC_CTYPE, was.c_str());
    // XMODIFIERS may name a server that is not running: then Xlib's own.
    for (const char* modifiers : {"", "@im=none"})
        if (XSetLocaleModifiers(modifiers) && (im = XOpenIM(dpy, nullptr, nullptr, nullptr))) break;
    std::setlocale(LC_CTYPE, was.c_str());
    if (!im) return;
    XIMCallback gone{reinterpret_cast<XPointer>(this), InputMethodGone};
    XSetIMValues(im, XNDestroyCallback, &gone, nullptr);
}

// Keys are read through the window's own context; the text being composed
// shows nowhere (no preedit or status area to draw).
void UIX11FrontEnd::Impl::CreateInputContext(Shown& s) {
    if (!im) return;
    const XIMStyle styles[] = {XIMPreeditNothing | XIMStatusNothing, XIMPreeditNone | XIMStatusNone};
    for (const XIMStyle style : styles) {
        s.ic = XCreateIC(im, XNInputStyle, style, XNClientWindow, s.xid, XNFocusWindow, s.xid, nullptr);
        if (s.ic) break;
    }
    if (!s.ic) return;
    long wanted = 0;
    if (!XGetICValues(s.ic, XNFilterEvents, &wanted, nullptr) && (wanted & ~kWindowEvents))
        XSelectInput(dpy, s.xid, kWindowEvents | wanted);
}

void UIX11FrontEnd::Impl::Close() {
    if (watchingSignals) UnwatchQuitSignals();
    watchingSignals = false;
    if (!dpy) return;
    if (sel.owner) XDestroyWindow(dpy, sel.owner);
    for (auto& [serial, s] : windows) {
        if (s.ic) XDestroyIC(s.ic);
        XDestroyWindow(dpy, s.xid);
    }
    if (im) XCloseIM(im);
    im = nullptr;
    for (auto& [shape, c] : cursors) XFreeCursor(dpy, c);
    windows.clear();
    cursors.clear();
    XCloseDisplay(dpy);
    dpy = nullptr;
}

void UIX11FrontEnd::Impl::Create(WindowRef w) {
    const int32_t width = std::max(1, w->bounds.right - w->bounds.left);
    const int32_t height = std::max(1, w->bounds.bottom - w->bounds.top);
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes a{};
    a.background_pixel = WhitePixel(dpy, screen);
    a.event_mask = kWindowEvents;
    a.cursor = CursorFor(cursor);
    // A menu is placed and stacked by us, not by the window manager.
    a.override_redirect = w->kind == kMenuWindowKind ? True : False;
    a.save_under = a.override_redirect;
    const Window xid = XCreateWindow(dpy, RootWindow(dpy, screen), w->bounds.left, w->bounds.top,
                                     unsigned(width), unsigned(height), 0, CopyFromParent, InputOutput,
                                     CopyFromParent,
                                     CWBackPixel | CWEventMask | CWCursor | CWOverrideRedirect | CWSaveUnder, &a);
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
    hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    hints.x = w->bounds.left;
    hints.y = w->bounds.top;
    hints.width = width;
    hints.height = height;
    if (w->attributes & kWindowResizableAttribute) {
        // What a user's resize keeps to (UIResizeWindowStep): the size
        // it was made with up to the screen's.
        hints.min_width = w->minWidth;
        hints.min_height = w->minHeight;
        hints.max_width = std::max(w->minWidth, DisplayWidth(dpy, screen));
        hints.max_height = std::max(w->minHeight, DisplayHeight(dpy, screen));
    } else {
        hints.min_width = hints.max_width = width;
        hints.min_height = hints.max_height = height;
    }
    XSetWMNormalHints(dpy, xid, &hints);
    XSetWMProtocols(dpy, xid, &wmDelete, 1);
    const Atom xdndVersion = 5;
    XChangeProperty(dpy, xid, xdnd.aware, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&xdndVersion), 1);
    if (w->kind == kMenuWindowKind) {
        const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom popup = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_POPUP_MENU", False);
        XChangeProperty(dpy, xid, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&popup), 1);
    }
    // A window opened from another belongs to it: transient for it and
    // a dialog to the window manager. An alert belongs to the window it
    // speaks for. A menu belongs to nobody (override-redirect).
    Shown* owner = nullptr;
    if (w->kind != kMenuWindowKind)
        for (WindowRef other : WindowList())
            if (w->ownerSerial && other->serial == w->ownerSerial) owner = Find(other);
    if (!owner && w->kind != kDocumentWindowKind && w->kind != kMenuWindowKind)
        for (WindowRef other : WindowList())
            if (other != w && other->visible && (owner = Find(other))) break;
    if (owner) {
        XSetTransientForHint(dpy, xid, owner->xid);
        const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
        const Atom dialog = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DIALOG", False);
        XChangeProperty(dpy, xid, type, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&dialog), 1);
    }
    Shown s;
    s.w = w;
    s.xid = xid;
    s.width = width;
    s.height = height;
    // A menu's keys come through its window's.
    if (w->kind != kMenuWindowKind) CreateInputContext(s);
    windows[w->serial] = s;
}

// Waits (a little) until the server shows the window, so what follows
// (its pixels, the keyboard focus) lands on it.
void UIX11FrontEnd::Impl::WaitUntilViewable(Window xid) {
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

void UIX11FrontEnd::Impl::Put(Shown& s, int32_t x, int32_t y, int32_t width, int32_t height) {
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

void UIX11FrontEnd::Impl::Present(Shown& s, bool always) {
    if (!s.w->visible) return;
    const bool redraw = s.dirty || AnyNeedsDisplay(s.w->root);
    if (!redraw && !always) return;
    if (redraw) UIRenderWindow(s.w);
    s.dirty = false;
    Put(s, 0, 0, s.w->port.width, s.w->port.height);
}

void UIX11FrontEnd::Impl::PresentChanged() {
    for (auto& [serial, s] : windows) Present(s, false);
    XFlush(dpy);
}

// Whether a press acts: a new press does, and so do the repeats of a held
// key while the window it went down in is in front. A key held from a
// window that has gone (Return held over a save dialog that closed on its
// press) acts on no other window until it is pressed again.
bool UIX11FrontEnd::Impl::KeyActs(const XKeyEvent& e) {
    // A character a compose sequence made comes as a key of its own,
    // never held.
    if (e.keycode == 0) return true;
    const WindowRef w = InputWindow();
    const uint64_t serial = w ? w->serial : 0;
    auto it = held.find(e.keycode);
    // A release lost to another program leaves its key here: a press
    // long after the last is a new one whatever came before.
    if (it == held.end() || e.time - it->second.last > kRepeatGap) {
        held[e.keycode] = HeldKey{serial, e.time};
        return true;
    }
    it->second.last = e.time;
    return it->second.window == serial;
}

void UIX11FrontEnd::Impl::KeyReleased(const XKeyEvent& e) {
    if (!detectableRepeat && XEventsQueued(dpy, QueuedAfterReading) > 0) {
        // A repeat without detectable repeats: a release, then a press of
        // the same key at the same time.
        XEvent next;
        XPeekEvent(dpy, &next);
        if (next.type == KeyPress && next.xkey.keycode == e.keycode && next.xkey.time == e.time) return;
    }
    held.erase(e.keycode);
}

std::string UIX11FrontEnd::Impl::LookUp(XKeyEvent& e, KeySym* sym) {
    *sym = NoSymbol;
    const Shown* s = Find(e.window);
    if (!s || !s->ic) {
        char buf[32];
        const int n = XLookupString(&e, buf, sizeof buf, sym, nullptr);
        return Utf8OfLatin1(buf, n);
    }
    std::string text(64, '\0');
    Status status = XLookupNone;
    int n = Xutf8LookupString(s->ic, &e, text.data(), int(text.size()), sym, &status);
    if (status == XBufferOverflow) {
        // A long piece of text from an input method server: asked again
        // with room for it.
        text.assign(size_t(std::max(n, 0)), '\0');
        n = Xutf8LookupString(s->ic, &e, text.data(), int(text.size()), sym, &status);
    }
    if (status != XLookupKeySym && status != XLookupBoth) *sym = NoSymbol;
    if (status != XLookupChars && status != XLookupBoth) n = 0;
    return Utf8WithoutControls(text.data(), std::clamp(n, 0, int(text.size())));
}

void UIX11FrontEnd::Impl::PressKey(XKeyEvent& e) {
    KeySym sym = NoSymbol;
    const std::string text = LookUp(e, &sym);
    uint32_t modifiers = ModifiersOf(e.state);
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
        case XK_Home:
        case XK_KP_Home: key = kUIKeyHome; break;
        case XK_End:
        case XK_KP_End: key = kUIKeyEnd; break;
        case XK_Delete:
        case XK_KP_Delete: key = kUIKeyDelete; break;
        case XK_Page_Up:
        case XK_KP_Page_Up: key = kUIKeyPageUp; break;
        case XK_Page_Down:
        case XK_KP_Page_Down: key = kUIKeyPageDown; break;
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
        in.text = text;
        if (!in.text.empty()) pending.push_back(in);
    } else if (sym >= XK_a && sym <= XK_z) {
        // Control-A, -C, -X, -V: the field's commands.
        in.kind = UIInput::kText;
        in.text = std::string(1, char('a' + (sym - XK_a)));
        pending.push_back(in);
    } else if (sym >= XK_A && sym <= XK_Z) {
        in.kind = UIInput::kText;
        in.text = std::string(1, char('a' + (sym - XK_A)));
        pending.push_back(in);
    }
}

void UIX11FrontEnd::Impl::Handle(XEvent& ev) {
    // The input method's first: keys of a compose sequence, its own
    // messages.
    if (XFilterEvent(&ev, None)) return;
    if (HandleSelectionEvent(ev)) return;
    // A release may come to a window that has gone, or to the one now in
    // front.
    if (ev.type == KeyRelease) return KeyReleased(ev.xkey);
    if (ev.type == ButtonPress) lastTime = ev.xbutton.time;
    if (ev.type == MotionNotify) lastTime = ev.xmotion.time;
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
            // One step waits at a time and takes the latest size when it
            // runs: a burst of configures read together is one step, and
            // no size the server has since replaced is given back to it.
            if ((w->attributes & kWindowResizableAttribute) && !s->resizeQueued) {
                s->resizeQueued = true;
                const uint64_t serial = w->serial;
                UIInput step = CallInput([this, serial] {
                    auto it = windows.find(serial);
                    if (it == windows.end()) return;
                    it->second.resizeQueued = false;
                    UIResizeWindowStep(it->second.w, it->second.width, it->second.height);
                    // A size outside the window's limits (set without a
                    // window manager that keeps to the hints) was
                    // clamped: the X window takes the window's size back.
                    it = windows.find(serial);
                    if (it == windows.end()) return;
                    Shown& shown = it->second;
                    const Rect& b = shown.w->bounds;
                    if (b.right - b.left != shown.width || b.bottom - b.top != shown.height) {
                        shown.width = b.right - b.left;
                        shown.height = b.bottom - b.top;
                        shown.dirty = true;
                        XResizeWindow(dpy, shown.xid, unsigned(shown.width), unsigned(shown.height));
                    }
                });
                step.resizeStep = true;
                pending.push_back(step);
            }
            break;
        }
        case ButtonPress: {
            const unsigned int button = ev.xbutton.button;
            // Wheel and middle buttons mean nothing here; the right
            // button is the control-click.
            if ((button != Button1 && button != Button3) || pressed) break;
            // A modal window is in front; an open menu takes every press.
            if (w != InputWindow() && w != OpenMenuWindow() && !OpenMenuWindow()) break;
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
            // The press may have opened a menu: its release can come from
            // either window.
            if (!pressed || ev.xbutton.button != pressedButton) break;
            releasedFrom = pressed;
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
            UIInput in;
            in.kind = pressed ? UIInput::kMouseDrag : UIInput::kMouseMove;
            in.global = GlobalOf(*s, ev.xmotion.x, ev.xmotion.y);
            in.modifiers = ModifiersOf(ev.xmotion.state);
            pending.push_back(in);
            break;
        }
        case KeyPress:
            if (w == InputWindow() && KeyActs(ev.xkey)) PressKey(ev.xkey);
            break;
        case FocusIn:
            if (s->ic && ev.xfocus.detail != NotifyPointer) XSetICFocus(s->ic);
            break;
        case FocusOut:
            if (s->ic && ev.xfocus.detail != NotifyPointer) XUnsetICFocus(s->ic);
            break;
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

std::string UIX11FrontEnd::Impl::TextOf(Window w, Atom property, long words, bool take, Atom* type) {
    std::string text;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, w, property, 0, words, take ? True : False, AnyPropertyType, &actual, &format,
                           &count, &after, &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    if (type) *type = actual;
    return text;
}

// The next event; false when none came within ms (-1: no limit) or the
// display broke.
bool UIX11FrontEnd::Impl::NextEvent(XEvent* ev, int ms) {
    for (;;) {
        if (!Live()) return false;
        if (XPending(dpy) > 0) {
            XNextEvent(dpy, ev);
            return Live();
        }
        pollfd p{ConnectionNumber(dpy), POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
    }
}

// Takes every event the server sent so far; false when the display broke.
bool UIX11FrontEnd::Impl::Drain() {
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
bool UIX11FrontEnd::Impl::AnswerCancel(UIInput& out, const std::string& why) {
    WindowRef w = GetFrontModalWindow();
    if (!w || !cancelled.insert(w->serial).second) return false;
    std::fprintf(stderr, "%s: %s; \"%s\" cancelled\n", w->bundleName.empty() ? "gimbalux" : w->bundleName.c_str(),
                 why.c_str(), w->name.c_str());
    out = CallInput([w] {
        for (WindowRef open : WindowList())
            if (open == w) UICloseWindow(w);
    });
    pending.push_back(out);
    return true;
}

bool UIX11FrontEnd::Impl::Peek(UIInput& out) {
    for (;;) {
        if (!pending.empty()) {
            out = pending.front();
            return true;
        }
        if (!Live()) return AnswerCancel(out, problem);
        // A stop asked for by a signal ends the windows as the display's
        // loss does.
        if (QuitSignalled()) return AnswerCancel(out, "stopped by a signal");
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
        const int wake = QuitSignalFd();
        pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = timeout == 0 ? 0 : poll(p, wake >= 0 ? 2 : 1, timeout);
        if (p[1].revents) continue;
        if (ready == 0) {
            UIInput wait;
            wait.kind = UIInput::kWait;
            wait.seconds = 0;
            pending.push_back(wait);
        }
    }
}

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

bool UIX11FrontEnd::CarryDrag(UIOutgoingDrag& drag, UIDragLanding* landing) { return impl_->CarryDrag(drag, landing); }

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
    // The keys go to the window in front; a menu gets them through its
    // window's.
    if (!WindowList().empty() && WindowList().front() == w && w->kind != kMenuWindowKind)
        XSetInputFocus(m.dpy, s->xid, RevertToParent, CurrentTime);
    m.Present(*s, true);
    XFlush(m.dpy);
}

namespace {

// The keys go back to the window now in front when the one that had them
// goes (an alert over the save dialog, the save dialog over the dialog):
// without a window manager nobody else gives it the focus.
void FocusFrontWindowBut(UIX11FrontEnd::Impl& m, WindowRef gone) {
    for (WindowRef w : WindowList()) {
        if (w == gone || !w->visible || w->kind == kMenuWindowKind) continue;
        if (UIX11FrontEnd::Impl::Shown* s = m.Find(w)) XSetInputFocus(m.dpy, s->xid, RevertToParent, CurrentTime);
        return;
    }
}

}  // namespace

void UIX11FrontEnd::WindowHidden(WindowRef w) {
    Impl& m = *impl_;
    Impl::Shown* s = m.Live() ? m.Find(w) : nullptr;
    if (!s) return;
    XUnmapWindow(m.dpy, s->xid);
    FocusFrontWindowBut(m, w);
    XFlush(m.dpy);
}

void UIX11FrontEnd::WindowDisposed(WindowRef w) {
    Impl& m = *impl_;
    m.cancelled.erase(w->serial);
    Impl::Shown* s = m.Live() ? m.Find(w) : nullptr;
    if (!s) return;
    if (m.pressed == s->xid) m.pressed = 0;
    if (m.releasedFrom == s->xid) m.releasedFrom = 0;
    if (s->ic) XDestroyIC(s->ic);
    XDestroyWindow(m.dpy, s->xid);
    m.windows.erase(w->serial);
    FocusFrontWindowBut(m, w);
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

void UIX11FrontEnd::ShowNow() {
    Impl& m = *impl_;
    if (!m.Live()) return;
    // The server's exposures of what a closed window uncovered arrive
    // after the round trip.
    XSync(m.dpy, False);
    if (!m.Drain()) return;
    m.PresentChanged();
    if (m.Live()) XSync(m.dpy, False);
}

bool UIX11FrontEnd::ScreenBounds(Rect* out) {
    Impl& m = *impl_;
    if (!m.Live() || !out) return false;
    const int screen = DefaultScreen(m.dpy);
    *out = Rect{0, 0, int16_t(std::min(DisplayHeight(m.dpy, screen), 32000)),
                int16_t(std::min(DisplayWidth(m.dpy, screen), 32000))};
    return true;
}

bool UIX11FrontEnd::OwnSelection(bool clipboard, const std::string& text) { return impl_->Own(clipboard, text); }

bool UIX11FrontEnd::RequestClipboardText(std::function<void(const std::string&)> deliver) {
    return impl_->Request(std::move(deliver));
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
