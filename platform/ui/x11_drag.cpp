// The X11 front end's drag and drop with other programs over XDND
// (version 5): files dropped on our windows, and drags from here, files by
// the Direct Save protocol or as a text/uri-list.
#include <X11/Xatom.h>
#include <X11/cursorfont.h>
#include <X11/keysym.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/files/folders.h"
#include "platform/ui/x11_impl.h"

using namespace x11_detail;

// The handlers below compare incoming message types and selection targets against these atoms and
// put them into the messages they send.
void UIX11FrontEnd::Impl::OpenXdnd() {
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
    // A property named here on our own window receives the converted uri-list of a drop, for
    // TakeDroppedFiles to read.
    xdnd.property = XInternAtom(dpy, "GIMBALUX_DROPPED_FILES", False);
    // Used both as an offered type and as the property on the source window that holds the
    // promised name and then the target's chosen location.
    xdnd.directSave = XInternAtom(dpy, "XdndDirectSave0", False);
    xdnd.textPlain = XInternAtom(dpy, "text/plain", False);
    xdnd.targets = XInternAtom(dpy, "TARGETS", False);
    xdnd.proxy = XInternAtom(dpy, "XdndProxy", False);
}

// ---------------------------------------------------------------------------
// Files dropped from other programs.

void UIX11FrontEnd::Impl::SendToSource(Window source, Atom type, long l1, long l2, long l3, long l4, Window from) {
    // Zero-filled so unused fields go out as zero; l[0] names our window, and the caller's four
    // longs fill l[1] to l[4].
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
    // With an empty event mask the event goes to the client that created the source window.
    XSendEvent(dpy, source, False, NoEventMask, &reply);
    XFlush(dpy);
}

bool UIX11FrontEnd::Impl::OffersFiles(Window source, const XClientMessageEvent& enter) {
    // In XdndEnter, bit 0 of l[1] says more than three types are offered; without it the only
    // types are those in l[2] to l[4].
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
    // Otherwise the full list is in the source's XdndTypeList property; up to 1024 items are read,
    // and only a 32-bit format is used.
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
bool UIX11FrontEnd::Impl::HandleXdnd(Shown& s, const XClientMessageEvent& m) {
    const Window source = Window(m.data.l[0]);
    if (m.message_type == xdnd.enter) {
        // A new enter replaces any drop in progress; the position stays 0,0 until the first
        // XdndPosition.
        incoming = IncomingDrop{source, OffersFiles(source, m), 0, 0};
    } else if (m.message_type == xdnd.position) {
        // Positions from a source other than the one that entered are ignored but still count as
        // handled.
        if (source != incoming.source) return true;
        // The root point is packed as x in the high 16 bits and y in the low; e.g. 0x00640032
        // gives x 100, y 50, then translated into this window.
        const int rootX = int((m.data.l[2] >> 16) & 0xFFFF), rootY = int(m.data.l[2] & 0xFFFF);
        Window child = 0;
        XTranslateCoordinates(dpy, DefaultRootWindow(dpy), s.xid, rootX, rootY, &incoming.x, &incoming.y, &child);
        // Files are accepted only by the window that takes input now, so a window behind a modal
        // one refuses.
        const bool accept = incoming.offersFiles && s.w == InputWindow();
        // Flags 3 accept and ask for further positions, 2 refuse but still ask, so the answer can
        // change as the pointer moves; the action is copy only when accepted.
        SendToSource(source, xdnd.status, accept ? 3 : 2, 0, 0, accept ? long(xdnd.actionCopy) : 0, s.xid);
    } else if (m.message_type == xdnd.leave) {
        incoming = IncomingDrop{};
    } else if (m.message_type == xdnd.drop) {
        // A drop that cannot be taken is finished at once with bit 0 of l[1] clear, telling the
        // source nothing was accepted.
        if (source != incoming.source || !incoming.offersFiles || s.w != InputWindow()) {
            SendToSource(source, xdnd.finished, 0, 0, 0, 0, s.xid);
            incoming = IncomingDrop{};
            return true;
        }
        // The old property is cleared first so only this conversion's answer is read; l[2] carries
        // the drop's timestamp.
        XDeleteProperty(dpy, s.xid, xdnd.property);
        XConvertSelection(dpy, xdnd.selection, xdnd.uriList, xdnd.property, s.xid, Time(m.data.l[2]));
    } else {
        return false;
    }
    return true;
}

// The dropped files arrived: they are dropped where the pointer was,
// inside the loop, and the source hears whether they were taken.
void UIX11FrontEnd::Impl::TakeDroppedFiles(Shown& s, const XSelectionEvent& e) {
    std::vector<std::string> paths;
    // A refused conversion comes back with property None and gives no paths; otherwise up to 1<<20
    // units are read and the property deleted.
    if (e.property != None) paths = UIFilePathsOfURIList(TextOf(s.xid, xdnd.property, 1 << 20, true));
    const Window source = incoming.source;
    // Worked out before incoming is reset, which must happen now so a new drag can start.
    const Point global = GlobalOf(s, incoming.x, incoming.y);
    const Window target = s.xid;
    incoming = IncomingDrop{};
    // The drop runs later inside the loop on copies of what it needs; by then the display may be
    // gone, hence Live before answering the source.
    pending.push_back(CallInput([this, paths, global, source, target] {
        std::vector<const char*> list;
        for (const std::string& p : paths) list.push_back(p.c_str());
        // An empty list counts as not taken without calling UIDropFiles; otherwise taken means it
        // returned noErr.
        const bool taken = !list.empty() && UIDropFiles(global, list.data(), int32_t(list.size())) == noErr;
        if (Live()) SendToSource(source, xdnd.finished, taken ? 1 : 0, taken ? long(xdnd.actionCopy) : 0, 0, 0,
                                 target);
    }));
}

// The 32-bit items of a window's property (atoms, windows); empty when
// it has none of that type.
// ---------------------------------------------------------------------------
// Drags from here to other programs: XDND version 5 as the source. A
// promised file goes to a file manager by the Direct Save protocol (it
// names the folder, the file is made there), and to any other target as
// a text/uri-list of the file made in the private temporary folder.

std::vector<unsigned long> UIX11FrontEnd::Impl::LongsOf(Window w, Atom property, Atom type) {
    std::vector<unsigned long> items;
    Atom actual = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // At most 64 items are read; another type or format gives an empty vector.
    if (XGetWindowProperty(dpy, w, property, 0, 64, False, type, &actual, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && actual == type) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        items.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return items;
}

// The first window going down from the root at a point of the screen
// that says it takes XDND drops (itself or through a proxy); 0 when none.
Window UIX11FrontEnd::Impl::AwareWindowAt(int x, int y, Window* sendTo, int* version) {
    const Window root = DefaultRootWindow(dpy);
    Window w = root, child = 0;
    int cx = 0, cy = 0;
    // Goes down from the root, at most 64 levels, each time into the child that contains the
    // point; the root itself is never checked.
    for (int depth = 0; depth < 64; ++depth) {
        if (!XTranslateCoordinates(dpy, root, w, x, y, &cx, &cy, &child) || child == None) break;
        w = child;
        Window via = w;
        // A proxy is honoured only when the proxy window's own XdndProxy names itself; otherwise
        // messages go to w.
        const std::vector<unsigned long> proxy = LongsOf(w, xdnd.proxy, XA_WINDOW);
        if (!proxy.empty()) {
            const std::vector<unsigned long> self = LongsOf(Window(proxy[0]), xdnd.proxy, XA_WINDOW);
            if (!self.empty() && self[0] == proxy[0]) via = Window(proxy[0]);
        }
        // XdndAware holds the highest version the target speaks; it is read on the proxy when one
        // is used, but w is returned as the target.
        const std::vector<unsigned long> aware = LongsOf(via, xdnd.aware, XA_ATOM);
        if (!aware.empty()) {
            *sendTo = via;
            *version = int(aware[0]);
            return w;
        }
    }
    return 0;
}

void UIX11FrontEnd::Impl::SendXdnd(Atom type, long l1, long l2, long l3, long l4) {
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
    // Addressed to the target window, but delivered to sendTo, the proxy when there is one.
    XSendEvent(dpy, outgoing.sendTo, False, NoEventMask, &m);
    XFlush(dpy);
}

void UIX11FrontEnd::Impl::SendPosition() {
    const unsigned long point = (unsigned(outgoing.rootX) & 0xFFFF) << 16 | (unsigned(outgoing.rootY) & 0xFFFF);
    // l[3] is the time of the latest press or move, l[4] the asked action, copy.
    SendXdnd(xdnd.position, 0, long(point), long(lastTime), long(xdnd.actionCopy));
    // One position is now in flight; MoveDragTo holds later ones back until the status comes.
    outgoing.awaitingStatus = true;
    outgoing.positionPending = false;
}

void UIX11FrontEnd::Impl::LeaveTarget() {
    // Our own windows never got an enter, so only a foreign target hears leave.
    if (Foreign()) SendXdnd(xdnd.leave, 0, 0, 0, 0);
    outgoing.target = outgoing.sendTo = 0;
    outgoing.ours = outgoing.accepted = outgoing.awaitingStatus = outgoing.positionPending = false;
}

void UIX11FrontEnd::Impl::ShowDragCursor() {
    // The cursor font shapes serve as a cache key: closed hand over nothing, copy arrow over ours
    // or an accepting target, not-allowed over a refusing one.
    unsigned int shape = XC_fleur;
    if (outgoing.ours || (Foreign() && outgoing.accepted)) shape = XC_plus;
    else if (Foreign()) shape = XC_X_cursor;
    // The grab cursor is changed only when the shape differs, not on every move.
    if (shape == outgoing.cursorShape) return;
    outgoing.cursorShape = shape;
    const int32_t theme = shape == XC_plus       ? kThemeCopyArrowCursor
                          : shape == XC_X_cursor ? kThemeNotAllowedCursor
                                                 : kThemeClosedHandCursor;
    XChangeActivePointerGrab(dpy, ButtonReleaseMask | PointerMotionMask, CursorFor(theme), CurrentTime);
}

void UIX11FrontEnd::Impl::MoveDragTo(int x, int y) {
    outgoing.rootX = x;
    outgoing.rootY = y;
    Window sendTo = 0;
    int version = 0;
    const Window w = AwareWindowAt(x, y, &sendTo, &version);
    // A move within the same aware window keeps the target and only sends a new position.
    if (w != outgoing.target) {
        LeaveTarget();
        // A window of ours takes the drop through the landing, not through XDND messages.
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
                // The version goes in the top byte and bit 0 is set past three types; e.g. version
                // 5 with two types gives flags 0x05000000.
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
std::string UIX11FrontEnd::Impl::LocalPathOfURI(std::string uri) {
    while (!uri.empty() && (uri.back() == '\0' || uri.back() == '\n' || uri.back() == '\r')) uri.pop_back();
    // Only file URIs count; the host runs from character 7 to the next slash.
    if (uri.rfind("file://", 0) != 0) return "";
    const size_t slash = uri.find('/', 7);
    if (slash == std::string::npos) return "";
    const std::string host = uri.substr(7, slash - 7);
    char self[256] = {};
    gethostname(self, sizeof self - 1);
    // An empty host, localhost or this machine's name is local; the buffer's last byte stays zero
    // even if the name is cut.
    if (!host.empty() && host != "localhost" && host != self) return "";
    // The rest is read as a one-line uri-list; anything but exactly one path gives "".
    const std::vector<std::string> paths = UIFilePathsOfURIList("file://" + uri.substr(slash));
    return paths.size() == 1 ? paths[0] : std::string();
}

std::string UIX11FrontEnd::Impl::URIOfPath(const std::string& path) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        // As uint8_t, bytes above 127 are valid for isalnum and index the table within its 16
        // digits.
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
char UIX11FrontEnd::Impl::SaveWhereTheTargetSays() {
    const std::string path = LocalPathOfURI(TextOf(outgoing.source, xdnd.directSave));
    const size_t slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos) return 'F';
    // Only the folder is used: "/tmp/out/x.txt" gives "/tmp/out", and a file right under the root
    // gives "/".
    const std::string made = outgoing.drag->MakePromisedFile(slash == 0 ? "/" : path.substr(0, slash));
    if (made.empty()) return 'E';
    outgoing.madeFile = true;
    return 'S';
}

void UIX11FrontEnd::Impl::AnswerRequest(const XSelectionRequestEvent& r) {
    XEvent n = SelectionReply(r);
    // A requestor that named no property gets the answer in one named after the target.
    const Atom property = r.property != None ? r.property : r.target;
    // Data is given only for XdndSelection while our source owns it; all other requests get the
    // refusal.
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
            // Targets without Direct Save get the file made in the temporary items folder, named
            // as a uri-list line ending in CRLF.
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
    // Making the file may take long enough for the display to go; then no reply is sent.
    if (!Live()) return;
    XSendEvent(dpy, r.requestor, False, NoEventMask, &n);
    XFlush(dpy);
}

// What the drag answers to events besides the pointer's: the target's
// status and end, its requests for the data, Escape; the rest as usual
// (after the release, presses and keys too: they are the next input's).
// True when it called the drag off.
bool UIX11FrontEnd::Impl::HandleDuringDrag(XEvent& ev, bool released) {
    // Any client message restarts the patience NextTargetEvent counts down.
    if (ev.type == ClientMessage) outgoing.lastHeard = std::chrono::steady_clock::now();
    if (ev.type == SelectionRequest) {
        AnswerRequest(ev.xselectionrequest);
        // Making the file may take long; the wait starts again after.
        outgoing.lastHeard = std::chrono::steady_clock::now();
    } else if (ev.type == ClientMessage && ev.xclient.message_type == xdnd.status) {
        // A status from a window no longer the target, or while over our own window, is stale and
        // ignored.
        if (Window(ev.xclient.data.l[0]) != outgoing.target || !Foreign()) return false;
        outgoing.awaitingStatus = false;
        outgoing.accepted = (ev.xclient.data.l[1] & 1) != 0;
        if (outgoing.positionPending) SendPosition();
        ShowDragCursor();
    } else if (ev.type == ClientMessage && ev.xclient.message_type == xdnd.finished) {
        if (Window(ev.xclient.data.l[0]) != outgoing.target) return false;
        outgoing.finished = true;
        // Version 5 says in bit 0 of l[1] whether the drop was taken; with older targets a file
        // handed over counts as taken.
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

Point UIX11FrontEnd::Impl::GlobalAtRoot(Window xid, int x, int y) {
    Shown* s = Find(xid);
    // Outside our windows the root point is kept, clamped to ±32000 to fit 16 bits, with y in the
    // first field.
    if (!s) return Point{int16_t(std::clamp(y, -32000, 32000)), int16_t(std::clamp(x, -32000, 32000))};
    int wx = 0, wy = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, DefaultRootWindow(dpy), xid, x, y, &wx, &wy, &child);
    return GlobalOf(*s, wx, wy);
}

void UIX11FrontEnd::Impl::EndDrag() {
    if (!Live()) return;
    XUngrabPointer(dpy, CurrentTime);
    XDeleteProperty(dpy, outgoing.source, xdnd.directSave);
    XDeleteProperty(dpy, outgoing.source, xdnd.typeList);
    // The selection is given up only while still ours, so a newer owner keeps it.
    if (XGetSelectionOwner(dpy, xdnd.selection) == outgoing.source)
        XSetSelectionOwner(dpy, xdnd.selection, None, CurrentTime);
    XFlush(dpy);
}

bool UIX11FrontEnd::Impl::NextTargetEvent(XEvent* ev) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point now = Clock::now();
    if (outgoing.lastHeard == Clock::time_point{}) outgoing.lastHeard = now;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        outgoing.lastHeard + std::chrono::milliseconds(kTargetPatience) - now);
    // Waits only for the patience left: heard 4000 ms ago, up to 6000 ms more; false when none is
    // left or no event came.
    return left.count() > 0 && NextEvent(ev, int(left.count()));
}

bool UIX11FrontEnd::Impl::CarryDrag(UIOutgoingDrag& drag, UIDragLanding* landing) {
    if (!Live()) return false;
    // Moves the loop did not take yet are the drag's now, and so is a
    // release already read: the drag ends where the pointer is.
    const Window source = pressed ? pressed : releasedFrom;
    bool released = false;
    for (auto it = pending.begin(); it != pending.end();) {
        // Only one mouse-up is taken as the release, and only when no press is held; later ones
        // stay queued.
        if (it->kind == UIInput::kMouseUp && !pressed && !released) {
            released = true;
            it = pending.erase(it);
        } else if (it->kind == UIInput::kMouseDrag || it->kind == UIInput::kMouseMove) {
            it = pending.erase(it);
        } else {
            ++it;
        }
    }
    // Without a window of ours to start from, or neither press nor release, no drag starts and the
    // caller gets false.
    if (!source || (!pressed && !released) || !Find(source)) return false;
    outgoing = Outgoing{};
    outgoing.drag = &drag;
    outgoing.source = source;
    outgoing.name = drag.PromisedFileName();
    // Without a promised file no types are offered, so a target finds nothing to take.
    if (!outgoing.name.empty()) outgoing.types = {xdnd.directSave, xdnd.uriList};
    if (!outgoing.name.empty()) {
        XChangeProperty(dpy, outgoing.source, xdnd.directSave, xdnd.textPlain, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(outgoing.name.data()), int(outgoing.name.size()));
    }
    XChangeProperty(dpy, outgoing.source, xdnd.typeList, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(outgoing.types.data()), int(outgoing.types.size()));
    XSetSelectionOwner(dpy, xdnd.selection, outgoing.source, lastTime);
    // With the release already read there is nothing to grab; the drag lands at once where the
    // pointer is.
    if (!released)
        XGrabPointer(dpy, outgoing.source, False, ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                     GrabModeAsync, None, CursorFor(kThemeClosedHandCursor), CurrentTime);
    // Matches the closed hand the grab starts with, so ShowDragCursor changes it only when the
    // shape must differ.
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
    // The landing point is worked out in our target window, else in the source window.
    const Window over = outgoing.target && outgoing.ours ? outgoing.target : outgoing.source;
    landing->global = GlobalAtRoot(over, outgoing.rootX, outgoing.rootY);
    // Escape, a lost display or a loop ended without the release all cancel; a foreign target
    // hears leave.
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
        // A target that stays silent past kTargetPatience counts as refusing.
        if (!outgoing.accepted || outgoing.awaitingStatus) {
            LeaveTarget();
            landing->kind = UIDragLanding::kRefused;
        } else {
            SendXdnd(xdnd.drop, 0, long(lastTime), 0, 0);
            while (!outgoing.finished && NextTargetEvent(&ev)) HandleDuringDrag(ev, true);
            // If the target never finished, a file handed to it counts as taken.
            const bool taken = outgoing.finished ? outgoing.finishedAccepted : outgoing.madeFile;
            landing->kind = taken ? UIDragLanding::kTaken : UIDragLanding::kRefused;
        }
    }
    EndDrag();
    return true;
}
