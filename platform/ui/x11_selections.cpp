// The X11 front end's copy and paste: the CLIPBOARD and PRIMARY selections,
// owned through a window of our own that is never shown.
#include <X11/Xatom.h>

#include "platform/ui/x11_impl.h"

using namespace x11_detail;

// Interns the atoms the selection code compares against, then makes sel.owner: a 1x1 InputOnly
// window at -10,-10 that names us in every ownership, conversion and reply call.
void UIX11FrontEnd::Impl::OpenSelections(int screen) {
    sel.clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    sel.targets = XInternAtom(dpy, "TARGETS", False);
    sel.text = XInternAtom(dpy, "TEXT", False);
    sel.incr = XInternAtom(dpy, "INCR", False);
    // Our window's property that a paste owner writes into; Request deletes it before each
    // conversion so an earlier paste's text is never read back.
    sel.property = XInternAtom(dpy, "GIMBALUX_PASTE", False);
    XSetWindowAttributes a{};
    a.event_mask = PropertyChangeMask;
    sel.owner = XCreateWindow(dpy, RootWindow(dpy, screen), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                              CopyFromParent, CWEventMask, &a);
}

// Claims every event on our own window, even one it takes no action on, and claims nothing while
// sel.owner is still 0.
bool UIX11FrontEnd::Impl::HandleSelectionEvent(const XEvent& ev) {
    if (ev.xany.window != sel.owner || !sel.owner) return false;
    if (ev.type == SelectionRequest) Answer(ev.xselectionrequest);
    if (ev.type == SelectionNotify && ev.xselection.property == sel.property) TakePaste(ev.xselection);
    // A SelectionNotify with property None is a refused paste: TakePaste still answers the oldest
    // waiting request, with empty text.
    if (ev.type == SelectionNotify && ev.xselection.property == None) TakePaste(ev.xselection);
    // Another client now owns the selection: dropping the flag makes Answer refuse it and Request
    // ask the server, while the stored text stays.
    if (ev.type == SelectionClear) {
        if (ev.xselectionclear.selection == sel.clipboard) sel.ownClipboard = false;
        if (ev.xselectionclear.selection == XA_PRIMARY) sel.ownPrimary = false;
    }
    return true;
}

// Returns true whenever the display is live, whether or not the server granted ownership; the
// read-back owner sets the flag, and the text is stored either way.
bool UIX11FrontEnd::Impl::Own(bool clipboard, const std::string& text) {
    if (!Live()) return false;
    const Atom which = clipboard ? sel.clipboard : XA_PRIMARY;
    XSetSelectionOwner(dpy, which, sel.owner, CurrentTime);
    const bool owned = XGetSelectionOwner(dpy, which) == sel.owner;
    (clipboard ? sel.clipboardText : sel.primaryText) = text;
    (clipboard ? sel.ownClipboard : sel.ownPrimary) = owned;
    XFlush(dpy);
    return true;
}

bool UIX11FrontEnd::Impl::Request(std::function<void(const std::string&)> deliver) {
    if (!Live()) return false;
    // Our own text needs no trip to the server.
    if (sel.ownClipboard && XGetSelectionOwner(dpy, sel.clipboard) == sel.owner) {
        const std::string text = sel.clipboardText;
        // The text is copied and delivered through pending, so the callback runs in the loop just
        // as a server paste does.
        pending.push_back(CallInput([deliver, text] { deliver(text); }));
        return true;
    }
    // Waiting callbacks are answered first in, first out, one for each SelectionNotify that
    // TakePaste handles.
    sel.waiting.push_back(std::move(deliver));
    XDeleteProperty(dpy, sel.owner, sel.property);
    // Only CLIPBOARD is asked for here, always as UTF8_STRING.
    XConvertSelection(dpy, sel.clipboard, utf8String, sel.property, sel.owner, CurrentTime);
    XFlush(dpy);
    return true;
}

// Another program asks for text we own.
void UIX11FrontEnd::Impl::Answer(const XSelectionRequestEvent& r) {
    XEvent reply = SelectionReply(r);
    const bool clipboard = r.selection == sel.clipboard;
    const bool owned = clipboard ? sel.ownClipboard : (r.selection == XA_PRIMARY && sel.ownPrimary);
    // A requestor that names no property gets the data under the target's name.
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
                    // Example: "é" (C3 A9) becomes ((0x03 << 6) | 0x29) = 0xE9, while "€" (E2 82
                    // AC) becomes one '?', its continuation bytes skipped.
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
            // TEXT is answered with UTF8_STRING data.
            const Atom type = r.target == XA_STRING ? XA_STRING : utf8String;
            XChangeProperty(dpy, r.requestor, property, type, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
            reply.xselection.property = property;
        }
    }
    // A reply goes out in every case, a refusal included, so the requestor never waits on us.
    XSendEvent(dpy, r.requestor, False, NoEventMask, &reply);
    XFlush(dpy);
}

// The owner answered a paste: the text goes to the field in the loop.
// An answer in pieces (INCR, for very large texts) is refused: nothing
// is pasted.
void UIX11FrontEnd::Impl::TakePaste(const XSelectionEvent& e) {
    // A SelectionNotify with no request waiting is dropped.
    if (sel.waiting.empty()) return;
    auto deliver = std::move(sel.waiting.front());
    sel.waiting.pop_front();
    std::string text;
    if (e.property != None) {
        Atom type = 0;
        // At most 4 MB are read; a field keeps far less.
        text = TextOf(sel.owner, sel.property, 1 << 20, true, &type);
        // An INCR answer is only its size marker, so the paste is emptied.
        if (type == sel.incr) text.clear();
        if (type == XA_STRING) text = Utf8OfLatin1(text.data(), int(text.size()), true);
    }
    // Empty text is delivered too, so each request gets exactly one callback.
    pending.push_back(CallInput([deliver, text] { deliver(text); }));
}
