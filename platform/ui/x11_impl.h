// The X11 front end's state, shared by its parts: showing windows and their
// input (x11.cpp), copy and paste (x11_selections.cpp), drag and drop with
// other programs (x11_drag.cpp).
#pragma once

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/ui/internal.h"
#include "platform/ui/x11.h"

namespace x11_detail {

// Latin-1 (what XLookupString gives) as UTF-8 (what the toolkit keeps).
std::string Utf8OfLatin1(const char* s, int n, bool keepControls = false);
// UTF-8 typed text without its control characters.
std::string Utf8WithoutControls(const char* s, int n);
// The window that takes the keys and presses: a modal one in front, else
// the front window.
WindowRef InputWindow();
// Input that runs f inside the loop.
UIInput CallInput(std::function<void()> f);
// The answer to a selection request, a refusal until its property is set.
XEvent SelectionReply(const XSelectionRequestEvent& r);

}  // namespace x11_detail

struct UIX11FrontEnd::Impl {
    struct Shown {
        WindowRef w = nullptr;
        Window xid = 0;
        int32_t width = 0, height = 0;  // as the X server last said
        bool dirty = true;              // the port must be drawn before it is put
        bool resizeQueued = false;      // a resize step waits in pending
        XIC ic = nullptr;               // its input context; none where there is no input method
    };

    Display* dpy = nullptr;
    std::string displayName;
    std::string problem;
    Visual* visual = nullptr;
    int depth = 0;
    bool directPut = false;  // the port's pixel layout is the visual's
    GC gc = nullptr;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8String = 0;
    // The input method that turns keys into text (any character, composed
    // or from an input method server); none: Latin-1 from the keys alone.
    XIM im = nullptr;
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

    // A drag from here to another program, while it lasts.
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

    // A key's last press, and the window in front when it went down: its
    // repeats act only there (a key held from a window that has gone acts
    // on no other window).
    struct HeldKey {
        uint64_t window = 0;
        Time last = 0;
    };
    std::map<unsigned int, HeldKey> held;  // by keycode, until its release
    bool detectableRepeat = false;         // the server sends no release between repeats
    // Repeats come far closer together than this (ms, the server's clock).
    static constexpr Time kRepeatGap = 1000;
    bool watchingSignals = false;          // this front end's hold on the quit-signal wake-up

    // x11.cpp
    bool Live();
    void Lose(const std::string& why);
    Shown* Find(Window xid);
    Shown* Find(WindowRef w);
    Point GlobalOf(const Shown& s, int x, int y) const;
    Cursor CursorFor(int32_t themeCursor);
    void Open(const char* name);
    void Close();
    void Create(WindowRef w);
    void OpenInputMethod();
    void CreateInputContext(Shown& s);
    // The key's symbol (NoSymbol for none) and the text it types.
    std::string LookUp(XKeyEvent& e, KeySym* sym);
    void WaitUntilViewable(Window xid);
    void Put(Shown& s, int32_t x, int32_t y, int32_t width, int32_t height);
    void Present(Shown& s, bool always);
    void PresentChanged();
    void Handle(XEvent& ev);
    bool KeyActs(const XKeyEvent& e);
    void KeyReleased(const XKeyEvent& e);
    void PressKey(XKeyEvent& e);
    // The 8-bit text of a window's property, at most `words` 32-bit units of
    // it; `take` deletes the property once read (a selection's or a drop's
    // answer). *type says what the property was.
    std::string TextOf(Window w, Atom property, long words = 1 << 16, bool take = false, Atom* type = nullptr);
    bool NextEvent(XEvent* ev, int ms);
    bool Drain();
    bool AnswerCancel(UIInput& out, const std::string& why);
    bool Peek(UIInput& out);

    // x11_selections.cpp
    void OpenSelections(int screen);
    bool Own(bool clipboard, const std::string& text);
    bool Request(std::function<void(const std::string&)> deliver);
    // True when the event was the selections' (it went to their window).
    bool HandleSelectionEvent(const XEvent& ev);
    void Answer(const XSelectionRequestEvent& r);
    void TakePaste(const XSelectionEvent& e);

    // x11_drag.cpp
    void OpenXdnd();
    void SendToSource(Window source, Atom type, long l1, long l2, long l3, long l4, Window from);
    bool OffersFiles(Window source, const XClientMessageEvent& enter);
    bool HandleXdnd(Shown& s, const XClientMessageEvent& m);
    void TakeDroppedFiles(Shown& s, const XSelectionEvent& e);
    std::vector<unsigned long> LongsOf(Window w, Atom property, Atom type);
    Window AwareWindowAt(int x, int y, Window* sendTo, int* version);
    void SendXdnd(Atom type, long l1, long l2, long l3, long l4);
    void SendPosition();
    bool Foreign() const { return outgoing.target && !outgoing.ours; }
    void LeaveTarget();
    void ShowDragCursor();
    void MoveDragTo(int x, int y);
    static std::string LocalPathOfURI(std::string uri);
    static std::string URIOfPath(const std::string& path);
    char SaveWhereTheTargetSays();
    void AnswerRequest(const XSelectionRequestEvent& r);
    bool HandleDuringDrag(XEvent& ev, bool released = false);
    Point GlobalAtRoot(Window xid, int x, int y);
    void EndDrag();
    // A target stays silent this long (ms) before the drag stops waiting
    // for it; whatever else happens meanwhile does not count.
    static constexpr int kTargetPatience = 10000;
    bool NextTargetEvent(XEvent* ev);
    bool CarryDrag(UIOutgoingDrag& drag, UIDragLanding* landing);
};
