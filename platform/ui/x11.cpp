// The X11 front-end: toolkit windows shown as X windows (their ARGB ports put
// with XPutImage), and X events turned into the toolkit's input.
#include "platform/ui/x11.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <set>

#include "platform/files/folders.h"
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

// Ctrl-C, SIGTERM and SIGHUP while a modal window waits for its person:
// the program's own handler still runs (a host's stops its run), and the
// wait wakes through a pipe to cancel the window rather than sleep until
// someone closes it. Only signals the program handles are hooked: one left
// to its default ends the process, windows and all.
constexpr int kQuitSignals[] = {SIGINT, SIGTERM, SIGHUP};
int gWakePipe[2] = {-1, -1};
volatile std::sig_atomic_t gQuitSignal = 0;
struct sigaction gChained[3];
bool gHooked[3];

void OnQuitSignal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    gQuitSignal = 1;
    if (gWakePipe[1] >= 0) {
        const char b = 1;
        [[maybe_unused]] const ssize_t n = write(gWakePipe[1], &b, 1);
    }
    errno = saved;
    for (int i = 0; i < 3; ++i) {
        if (kQuitSignals[i] != sig || !gHooked[i]) continue;
        const struct sigaction& prev = gChained[i];
        if (prev.sa_flags & SA_SIGINFO)
            prev.sa_sigaction(sig, info, context);
        else if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN)
            prev.sa_handler(sig);
    }
}

bool HandledByProgram(const struct sigaction& a) {
    return (a.sa_flags & SA_SIGINFO) ? a.sa_sigaction != nullptr : a.sa_handler != SIG_DFL && a.sa_handler != SIG_IGN;
}

void HookQuitSignals() {
    if (gWakePipe[0] < 0 && pipe2(gWakePipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        gWakePipe[0] = gWakePipe[1] = -1;
        return;
    }
    for (int i = 0; i < 3; ++i) {
        if (gHooked[i]) continue;
        // The handler in place is kept before ours replaces it, so a signal
        // in between finds it.
        if (sigaction(kQuitSignals[i], nullptr, &gChained[i]) != 0 || !HandledByProgram(gChained[i])) continue;
        gHooked[i] = true;
        struct sigaction sa {};
        sa.sa_sigaction = OnQuitSignal;
        sa.sa_mask = gChained[i].sa_mask;
        sa.sa_flags = SA_SIGINFO | (gChained[i].sa_flags & SA_RESTART);
        if (sigaction(kQuitSignals[i], &sa, nullptr) != 0) gHooked[i] = false;
    }
}

// Gives the program its handlers back (when nobody replaced ours since).
void UnhookQuitSignals() {
    for (int i = 0; i < 3; ++i) {
        if (!gHooked[i]) continue;
        struct sigaction now {};
        if (sigaction(kQuitSignals[i], nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) &&
            now.sa_sigaction == OnQuitSignal)
            sigaction(kQuitSignals[i], &gChained[i], nullptr);
        gHooked[i] = false;
    }
    for (int& fd : gWakePipe) {
        if (fd >= 0) close(fd);
        fd = -1;
    }
}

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
std::string Utf8OfLatin1(const char* s, int n, bool keepControls = false) {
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

// The answer to a selection request, a refusal until its property is set.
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

}  // namespace

struct UIX11FrontEnd::Impl {
    struct Shown {
        WindowRef w = nullptr;
        Window xid = 0;
        int32_t width = 0, height = 0;  // as the X server last said
        bool dirty = true;              // the port must be drawn before it is put
        bool resizeQueued = false;      // a resize step waits in pending
    };

    Display* dpy = nullptr;
    std::string displayName;
    std::string problem;
    Visual* visual = nullptr;
    int depth = 0;
    bool directPut = false;  // the port's pixel layout is the visual's
    GC gc = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0;
    // Copy and paste: the CLIPBOARD and PRIMARY selections, owned through a
    // window of our own that is never shown.
    struct Selections {
        Atom clipboard = 0, targets = 0, text = 0, incr = 0, property = 0;
        Window owner = 0;
        std::string clipboardText, primaryText;
        bool ownClipboard = false, ownPrimary = false;
        // Pastes waiting for the owner's answer, oldest first.
        std::deque<std::function<void(const std::string&)>> waiting;
    } sel;
    // Files dropped from other programs (the XDND protocol, version 5).
    struct Xdnd {
        Atom aware = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0, selection = 0,
             typeList = 0, actionCopy = 0, uriList = 0, property = 0;
        // Drags from here: the Direct Save protocol's name, its type, proxies.
        Atom directSave = 0, textPlain = 0, targets = 0, proxy = 0;
    } xdnd;
    Time lastTime = CurrentTime;  // of the latest press or move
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
    Window releasedFrom = 0;       // and after it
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
        sel = Selections{};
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
        // From here on, so a signal while a window is still being drawn
        // is not lost before its first wait.
        HookQuitSignals();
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
        xdnd.directSave = XInternAtom(dpy, "XdndDirectSave0", False);
        xdnd.textPlain = XInternAtom(dpy, "text/plain", False);
        xdnd.targets = XInternAtom(dpy, "TARGETS", False);
        xdnd.proxy = XInternAtom(dpy, "XdndProxy", False);
        sel.clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        sel.targets = XInternAtom(dpy, "TARGETS", False);
        sel.text = XInternAtom(dpy, "TEXT", False);
        sel.incr = XInternAtom(dpy, "INCR", False);
        sel.property = XInternAtom(dpy, "GIMBALUX_PASTE", False);
        XSetWindowAttributes a{};
        a.event_mask = PropertyChangeMask;
        sel.owner = XCreateWindow(dpy, RootWindow(dpy, screen), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                                  CopyFromParent, CWEventMask, &a);
    }

    // ---------------------------------------------------------------------
    // Copy and paste.

    bool Own(bool clipboard, const std::string& text) {
        if (!Live()) return false;
        const Atom which = clipboard ? sel.clipboard : XA_PRIMARY;
        XSetSelectionOwner(dpy, which, sel.owner, CurrentTime);
        const bool owned = XGetSelectionOwner(dpy, which) == sel.owner;
        (clipboard ? sel.clipboardText : sel.primaryText) = text;
        (clipboard ? sel.ownClipboard : sel.ownPrimary) = owned;
        XFlush(dpy);
        return true;
    }

    bool Request(std::function<void(const std::string&)> deliver) {
        if (!Live()) return false;
        // Our own text needs no trip to the server.
        if (sel.ownClipboard && XGetSelectionOwner(dpy, sel.clipboard) == sel.owner) {
            const std::string text = sel.clipboardText;
            pending.push_back(CallInput([deliver, text] { deliver(text); }));
            return true;
        }
        sel.waiting.push_back(std::move(deliver));
        XDeleteProperty(dpy, sel.owner, sel.property);
        XConvertSelection(dpy, sel.clipboard, utf8String, sel.property, sel.owner, CurrentTime);
        XFlush(dpy);
        return true;
    }

    // Another program asks for text we own.
    void Answer(const XSelectionRequestEvent& r) {
        XEvent reply = SelectionReply(r);
        const bool clipboard = r.selection == sel.clipboard;
        const bool owned = clipboard ? sel.ownClipboard : (r.selection == XA_PRIMARY && sel.ownPrimary);
        const Atom property = r.property != None ? r.property : r.target;
        if (owned && property != None) {
            const std::string& text = clipboard ? sel.clipboardText : sel.primaryText;
            if (r.target == sel.targets) {
                const Atom offered[] = {sel.targets, utf8String, XA_STRING, sel.text};
                XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 4);
                reply.xselection.property = property;
            } else if (r.target == utf8String || r.target == XA_STRING || r.target == sel.text) {
                // Latin-1 for STRING: what cannot be said in it becomes '?'.
                std::string bytes = text;
                if (r.target == XA_STRING) {
                    bytes.clear();
                    for (size_t i = 0; i < text.size();) {
                        const uint8_t b = uint8_t(text[i]);
                        if (b < 0x80) {
                            bytes.push_back(char(b));
                            ++i;
                        } else if ((b & 0xE0) == 0xC0 && i + 1 < text.size() && b <= 0xC3) {
                            bytes.push_back(char(((b & 0x03) << 6) | (uint8_t(text[i + 1]) & 0x3F)));
                            i += 2;
                        } else {
                            bytes.push_back('?');
                            for (++i; i < text.size() && (uint8_t(text[i]) & 0xC0) == 0x80; ++i) {
                            }
                        }
                    }
                }
                const Atom type = r.target == XA_STRING ? XA_STRING : utf8String;
                XChangeProperty(dpy, r.requestor, property, type, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
                reply.xselection.property = property;
            }
        }
        XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
        XFlush(dpy);
    }

    // The owner answered a paste: the text goes to the field in the loop.
    // An answer in pieces (INCR, for very large texts) is refused: nothing
    // is pasted.
    void TakePaste(const XSelectionEvent& e) {
        if (sel.waiting.empty()) return;
        auto deliver = std::move(sel.waiting.front());
        sel.waiting.pop_front();
        std::string text;
        if (e.property != None) {
            Atom type = 0;
            // At most 4 MB are read; a field keeps far less.
            text = TextOf(sel.owner, sel.property, 1 << 20, true, &type);
            if (type == sel.incr) text.clear();
            if (type == XA_STRING) text = Utf8OfLatin1(text.data(), int(text.size()), true);
        }
        pending.push_back(CallInput([deliver, text] { deliver(text); }));
    }

    void Close() {
        UnhookQuitSignals();
        if (!dpy) return;
        if (sel.owner) XDestroyWindow(dpy, sel.owner);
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
        if (ev.xany.window == sel.owner && sel.owner) {
            if (ev.type == SelectionRequest) Answer(ev.xselectionrequest);
            if (ev.type == SelectionNotify && ev.xselection.property == sel.property) TakePaste(ev.xselection);
            if (ev.type == SelectionNotify && ev.xselection.property == None) TakePaste(ev.xselection);
            if (ev.type == SelectionClear) {
                if (ev.xselectionclear.selection == sel.clipboard) sel.ownClipboard = false;
                if (ev.xselectionclear.selection == XA_PRIMARY) sel.ownPrimary = false;
            }
            return;
        }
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
                    in.text = Utf8OfLatin1(buf, n);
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
        if (e.property != None) paths = UIFilePathsOfURIList(TextOf(s.xid, xdnd.property, 1 << 20, true));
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

    // ---------------------------------------------------------------------
    // Drags from here to other programs: XDND version 5 as the source. A
    // promised file goes to a file manager by the Direct Save protocol (it
    // names the folder, the file is made there), and to any other target as
    // a text/uri-list of the file made in the private temporary folder.

    struct Outgoing {
        UIOutgoingDrag* drag = nullptr;
        Window source = 0;   // the window the press went to
        std::string name;    // of the promised file; "" for none
        std::vector<Atom> types;
        Window target = 0;   // the aware window under the pointer
        Window sendTo = 0;   // where its messages go (a proxy, or itself)
        bool ours = false;
        int version = 0;
        bool awaitingStatus = false, positionPending = false, accepted = false;
        int rootX = 0, rootY = 0;
        bool finished = false, finishedAccepted = false;
        bool madeFile = false;  // a target was handed the file
        std::chrono::steady_clock::time_point lastHeard{};  // from the target, after the release
        unsigned int cursorShape = 0;
    } outgoing;

    // The 32-bit items of a window's property (atoms, windows); empty when
    // it has none of that type.
    std::vector<unsigned long> LongsOf(Window w, Atom property, Atom type) {
        std::vector<unsigned long> items;
        Atom actual = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, w, property, 0, 64, False, type, &actual, &format, &count, &after, &data) ==
                Success &&
            data && format == 32 && actual == type) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            items.assign(longs, longs + count);
        }
        if (data) XFree(data);
        return items;
    }

    // The 8-bit text of a window's property, at most `words` 32-bit units of
    // it; `take` deletes the property once read (a selection's or a drop's
    // answer). *type says what the property was.
    std::string TextOf(Window w, Atom property, long words = 1 << 16, bool take = false, Atom* type = nullptr) {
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

    // The first window going down from the root at a point of the screen
    // that says it takes XDND drops (itself or through a proxy); 0 when none.
    Window AwareWindowAt(int x, int y, Window* sendTo, int* version) {
        const Window root = DefaultRootWindow(dpy);
        Window w = root, child = 0;
        int cx = 0, cy = 0;
        for (int depth = 0; depth < 64; ++depth) {
            if (!XTranslateCoordinates(dpy, root, w, x, y, &cx, &cy, &child) || child == None) break;
            w = child;
            Window via = w;
            const std::vector<unsigned long> proxy = LongsOf(w, xdnd.proxy, XA_WINDOW);
            if (!proxy.empty()) {
                const std::vector<unsigned long> self = LongsOf(Window(proxy[0]), xdnd.proxy, XA_WINDOW);
                if (!self.empty() && self[0] == proxy[0]) via = Window(proxy[0]);
            }
            const std::vector<unsigned long> aware = LongsOf(via, xdnd.aware, XA_ATOM);
            if (!aware.empty()) {
                *sendTo = via;
                *version = int(aware[0]);
                return w;
            }
        }
        return 0;
    }

    void SendXdnd(Atom type, long l1, long l2, long l3, long l4) {
        XEvent m{};
        m.xclient.type = ClientMessage;
        m.xclient.display = dpy;
        m.xclient.window = outgoing.target;
        m.xclient.message_type = type;
        m.xclient.format = 32;
        m.xclient.data.l[0] = long(outgoing.source);
        m.xclient.data.l[1] = l1;
        m.xclient.data.l[2] = l2;
        m.xclient.data.l[3] = l3;
        m.xclient.data.l[4] = l4;
        XSendEvent(dpy, outgoing.sendTo, False, NoEventMask, &m);
        XFlush(dpy);
    }

    void SendPosition() {
        const unsigned long point = (unsigned(outgoing.rootX) & 0xFFFF) << 16 | (unsigned(outgoing.rootY) & 0xFFFF);
        SendXdnd(xdnd.position, 0, long(point), long(lastTime), long(xdnd.actionCopy));
        outgoing.awaitingStatus = true;
        outgoing.positionPending = false;
    }

    bool Foreign() const { return outgoing.target && !outgoing.ours; }

    void LeaveTarget() {
        if (Foreign()) SendXdnd(xdnd.leave, 0, 0, 0, 0);
        outgoing.target = outgoing.sendTo = 0;
        outgoing.ours = outgoing.accepted = outgoing.awaitingStatus = outgoing.positionPending = false;
    }

    void ShowDragCursor() {
        unsigned int shape = XC_fleur;
        if (outgoing.ours || (Foreign() && outgoing.accepted)) shape = XC_plus;
        else if (Foreign()) shape = XC_X_cursor;
        if (shape == outgoing.cursorShape) return;
        outgoing.cursorShape = shape;
        const int32_t theme = shape == XC_plus       ? kThemeCopyArrowCursor
                              : shape == XC_X_cursor ? kThemeNotAllowedCursor
                                                     : kThemeClosedHandCursor;
        XChangeActivePointerGrab(dpy, ButtonReleaseMask | PointerMotionMask, CursorFor(theme), CurrentTime);
    }

    void MoveDragTo(int x, int y) {
        outgoing.rootX = x;
        outgoing.rootY = y;
        Window sendTo = 0;
        int version = 0;
        const Window w = AwareWindowAt(x, y, &sendTo, &version);
        if (w != outgoing.target) {
            LeaveTarget();
            const bool ours = w && Find(w);
            // Versions before 3 are not spoken any more.
            if (w && (ours || version >= 3)) {
                outgoing.target = w;
                outgoing.sendTo = sendTo;
                outgoing.ours = ours;
                outgoing.version = std::min(version, 5);
                if (!ours) {
                    long list[3] = {0, 0, 0};
                    for (size_t i = 0; i < 3 && i < outgoing.types.size(); ++i) list[i] = long(outgoing.types[i]);
                    const long flags = long(outgoing.version) << 24 | (outgoing.types.size() > 3 ? 1 : 0);
                    SendXdnd(xdnd.enter, flags, list[0], list[1], list[2]);
                }
            }
        }
        if (Foreign()) {
            // One position at a time: the next waits for the answer.
            if (outgoing.awaitingStatus)
                outgoing.positionPending = true;
            else
                SendPosition();
        }
        ShowDragCursor();
    }

    // "file://host/path" of this machine as a path; "" for anything else.
    static std::string LocalPathOfURI(std::string uri) {
        while (!uri.empty() && (uri.back() == '\0' || uri.back() == '\n' || uri.back() == '\r')) uri.pop_back();
        if (uri.rfind("file://", 0) != 0) return "";
        const size_t slash = uri.find('/', 7);
        if (slash == std::string::npos) return "";
        const std::string host = uri.substr(7, slash - 7);
        char self[256] = {};
        gethostname(self, sizeof self - 1);
        if (!host.empty() && host != "localhost" && host != self) return "";
        const std::vector<std::string> paths = UIFilePathsOfURIList("file://" + uri.substr(slash));
        return paths.size() == 1 ? paths[0] : std::string();
    }

    static std::string URIOfPath(const std::string& path) {
        static const char kHex[] = "0123456789ABCDEF";
        std::string uri = "file://";
        for (const char ch : path) {
            const uint8_t b = uint8_t(ch);
            if (std::isalnum(b) || std::strchr("/-._~", ch))
                uri.push_back(ch);
            else
                uri += std::string{'%', kHex[b >> 4], kHex[b & 15]};
        }
        return uri;
    }

    // The Direct Save answer: the target wrote where it wants the file into
    // our XdndDirectSave0 property. Only its folder is taken; the file is
    // named as promised (renumbered when the name is taken), so nothing
    // outside that folder is ever written. "S" made, "E" could not be made,
    // "F" not a folder here (the target may ask for the file another way).
    char SaveWhereTheTargetSays() {
        const std::string path = LocalPathOfURI(TextOf(outgoing.source, xdnd.directSave));
        const size_t slash = path.find_last_of('/');
        if (path.empty() || slash == std::string::npos) return 'F';
        const std::string made = outgoing.drag->MakePromisedFile(slash == 0 ? "/" : path.substr(0, slash));
        if (made.empty()) return 'E';
        outgoing.madeFile = true;
        return 'S';
    }

    void AnswerRequest(const XSelectionRequestEvent& r) {
        XEvent n = SelectionReply(r);
        const Atom property = r.property != None ? r.property : r.target;
        if (r.selection == xdnd.selection && r.owner == outgoing.source) {
            if (r.target == xdnd.targets) {
                std::vector<Atom> list = outgoing.types;
                list.push_back(xdnd.targets);
                XChangeProperty(dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                n.xselection.property = property;
            } else if (r.target == xdnd.directSave && !outgoing.name.empty()) {
                const char answer = SaveWhereTheTargetSays();
                XChangeProperty(dpy, r.requestor, property, XA_STRING, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(&answer), 1);
                n.xselection.property = property;
            } else if (r.target == xdnd.uriList && !outgoing.name.empty()) {
                std::string temporary, made;
                if (TemporaryItemsFolderPath(&temporary) == noErr) made = outgoing.drag->MakePromisedFile(temporary);
                if (!made.empty()) {
                    const std::string list = URIOfPath(made) + "\r\n";
                    XChangeProperty(dpy, r.requestor, property, xdnd.uriList, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(list.data()), int(list.size()));
                    n.xselection.property = property;
                    outgoing.madeFile = true;
                }
            }
        }
        if (!Live()) return;
        XSendEvent(dpy, r.requestor, False, NoEventMask, &n);
        XFlush(dpy);
    }

    // The next event; false when none came within ms (-1: no limit) or the
    // display broke.
    bool NextEvent(XEvent* ev, int ms) {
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

    // What the drag answers to events besides the pointer's: the target's
    // status and end, its requests for the data, Escape; the rest as usual
    // (after the release, presses and keys too: they are the next input's).
    // True when it called the drag off.
    bool HandleDuringDrag(XEvent& ev, bool released = false) {
        if (ev.type == ClientMessage) outgoing.lastHeard = std::chrono::steady_clock::now();
        if (ev.type == SelectionRequest) {
            AnswerRequest(ev.xselectionrequest);
            // Making the file may take long; the wait starts again after.
            outgoing.lastHeard = std::chrono::steady_clock::now();
        } else if (ev.type == ClientMessage && ev.xclient.message_type == xdnd.status) {
            if (Window(ev.xclient.data.l[0]) != outgoing.target || !Foreign()) return false;
            outgoing.awaitingStatus = false;
            outgoing.accepted = (ev.xclient.data.l[1] & 1) != 0;
            if (outgoing.positionPending) SendPosition();
            ShowDragCursor();
        } else if (ev.type == ClientMessage && ev.xclient.message_type == xdnd.finished) {
            if (Window(ev.xclient.data.l[0]) != outgoing.target) return false;
            outgoing.finished = true;
            outgoing.finishedAccepted = outgoing.version >= 5 ? (ev.xclient.data.l[1] & 1) != 0 : outgoing.madeFile;
        } else if (released) {
            Handle(ev);
        } else if (ev.type == KeyPress && XLookupKeysym(&ev.xkey, 0) == XK_Escape) {
            return true;
        } else if (ev.type != MotionNotify && ev.type != ButtonRelease && ev.type != KeyPress) {
            Handle(ev);
        }
        return false;
    }

    Point GlobalAtRoot(Window xid, int x, int y) {
        Shown* s = Find(xid);
        if (!s) return Point{int16_t(std::clamp(y, -32000, 32000)), int16_t(std::clamp(x, -32000, 32000))};
        int wx = 0, wy = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, DefaultRootWindow(dpy), xid, x, y, &wx, &wy, &child);
        return GlobalOf(*s, wx, wy);
    }

    void EndDrag() {
        if (!Live()) return;
        XUngrabPointer(dpy, CurrentTime);
        XDeleteProperty(dpy, outgoing.source, xdnd.directSave);
        XDeleteProperty(dpy, outgoing.source, xdnd.typeList);
        if (XGetSelectionOwner(dpy, xdnd.selection) == outgoing.source)
            XSetSelectionOwner(dpy, xdnd.selection, None, CurrentTime);
        XFlush(dpy);
    }

    // A target stays silent this long (ms) before the drag stops waiting
    // for it; whatever else happens meanwhile does not count.
    static constexpr int kTargetPatience = 10000;

    bool NextTargetEvent(XEvent* ev) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point now = Clock::now();
        if (outgoing.lastHeard == Clock::time_point{}) outgoing.lastHeard = now;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            outgoing.lastHeard + std::chrono::milliseconds(kTargetPatience) - now);
        return left.count() > 0 && NextEvent(ev, int(left.count()));
    }

    bool CarryDrag(UIOutgoingDrag& drag, UIDragLanding* landing) {
        if (!Live()) return false;
        // Moves the loop did not take yet are the drag's now, and so is a
        // release already read: the drag ends where the pointer is.
        const Window source = pressed ? pressed : releasedFrom;
        bool released = false;
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->kind == UIInput::kMouseUp && !pressed && !released) {
                released = true;
                it = pending.erase(it);
            } else if (it->kind == UIInput::kMouseDrag || it->kind == UIInput::kMouseMove) {
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (!source || (!pressed && !released) || !Find(source)) return false;
        outgoing = Outgoing{};
        outgoing.drag = &drag;
        outgoing.source = source;
        outgoing.name = drag.PromisedFileName();
        if (!outgoing.name.empty()) outgoing.types = {xdnd.directSave, xdnd.uriList};
        if (!outgoing.name.empty()) {
            XChangeProperty(dpy, outgoing.source, xdnd.directSave, xdnd.textPlain, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(outgoing.name.data()), int(outgoing.name.size()));
        }
        XChangeProperty(dpy, outgoing.source, xdnd.typeList, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(outgoing.types.data()), int(outgoing.types.size()));
        XSetSelectionOwner(dpy, xdnd.selection, outgoing.source, lastTime);
        if (!released)
            XGrabPointer(dpy, outgoing.source, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                         GrabModeAsync, None, CursorFor(kThemeClosedHandCursor), CurrentTime);
        outgoing.cursorShape = XC_fleur;
        {
            Window root = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            if (XQueryPointer(dpy, outgoing.source, &root, &child, &rx, &ry, &wx, &wy, &mask)) MoveDragTo(rx, ry);
        }
        // Until the release.
        bool cancelled = false;
        XEvent ev;
        while (!released && !cancelled && NextEvent(&ev, -1)) {
            if (ev.type == MotionNotify) {
                // Only the latest of a run of moves matters.
                while (XCheckTypedWindowEvent(dpy, ev.xmotion.window, MotionNotify, &ev)) {
                }
                lastTime = ev.xmotion.time;
                MoveDragTo(ev.xmotion.x_root, ev.xmotion.y_root);
            } else if (ev.type == ButtonRelease && ev.xbutton.button == pressedButton) {
                lastTime = ev.xbutton.time;
                MoveDragTo(ev.xbutton.x_root, ev.xbutton.y_root);
                released = true;
            } else {
                cancelled = HandleDuringDrag(ev);
            }
        }
        pressed = 0;
        if (Live()) XUngrabPointer(dpy, CurrentTime);
        const Window over = outgoing.target && outgoing.ours ? outgoing.target : outgoing.source;
        landing->global = GlobalAtRoot(over, outgoing.rootX, outgoing.rootY);
        if (!Live() || cancelled || !released) {
            LeaveTarget();
            EndDrag();
            landing->kind = UIDragLanding::kCancelled;
            return true;
        }
        if (!outgoing.target) {
            landing->kind = UIDragLanding::kNowhere;
        } else if (outgoing.ours) {
            landing->kind = UIDragLanding::kOurWindow;
        } else {
            // The answer to the last position decides.
            while (outgoing.awaitingStatus && NextTargetEvent(&ev)) HandleDuringDrag(ev, true);
            if (!outgoing.accepted || outgoing.awaitingStatus) {
                LeaveTarget();
                landing->kind = UIDragLanding::kRefused;
            } else {
                SendXdnd(xdnd.drop, 0, long(lastTime), 0, 0);
                while (!outgoing.finished && NextTargetEvent(&ev)) HandleDuringDrag(ev, true);
                const bool taken = outgoing.finished ? outgoing.finishedAccepted : outgoing.madeFile;
                landing->kind = taken ? UIDragLanding::kTaken : UIDragLanding::kRefused;
            }
        }
        EndDrag();
        return true;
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
    bool AnswerCancel(UIInput& out, const std::string& why) {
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

    bool Peek(UIInput& out) {
        for (;;) {
            if (!pending.empty()) {
                out = pending.front();
                return true;
            }
            if (!Live()) return AnswerCancel(out, problem);
            // A stop asked for by a signal ends the windows as the display's
            // loss does.
            if (gQuitSignal) return AnswerCancel(out, "stopped by a signal");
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
            HookQuitSignals();
            pollfd p[2] = {{ConnectionNumber(dpy), POLLIN, 0}, {gWakePipe[0], POLLIN, 0}};
            const int ready = timeout == 0 || gQuitSignal ? 0 : poll(p, gWakePipe[0] >= 0 ? 2 : 1, timeout);
            if (p[1].revents) {
                char drained[16];
                while (read(gWakePipe[0], drained, sizeof drained) > 0) {
                }
                continue;
            }
            if (ready == 0 && !gQuitSignal) {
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
