// Modal loops and the input they dispatch, timers on the toolkit's clock,
// mouse tracking, the cursor, and the scripted answers of the colour picker
// and the file choosers.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <thread>

#include "platform/ui/internal.h"

struct OpaqueEventLoopTimerRef {
    double deadline = -1;  // < 0: dormant
    double interval = 0;
    EventLoopTimerUPP proc = nullptr;
    void* userData = nullptr;
    bool removed = false;
};

namespace {

// A press moves "away" once it leaves this many points.
constexpr int32_t kDragThreshold = 3;

UIInputSource* gSource = nullptr;
bool gRanOut = false;
int32_t gRanOutCount = 0;  // every time a source ran out
std::vector<WindowRef> gModalStack;
bool gVirtualClock = false;
double gVirtualNow = 0;
std::list<std::unique_ptr<OpaqueEventLoopTimerRef>> gTimers;
bool gMouseDown = false;
Point gMouse{};
uint32_t gModifiers = 0;
int32_t gCursor = kThemeArrowCursor;
// A scripted slider press that keeps the thumb where it is, and a scripted
// drag that puts it on an exact value.
bool gPressOnThumb = false;
bool gHasDragValue = false;
int32_t gDragValue = 0;
// The press being tracked gave its edit field the focus.
bool gPressGaveFocus = false;

struct ColorAnswer {
    bool confirm;
    RGBColor color;
};
std::deque<ColorAnswer> gColorAnswers;

double WallSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// Without a script each modal window answers itself once: a press and a
// release on the button the reply names, or on its default button.
class HeadlessAnswerer : public UIInputSource {
public:
    bool Peek(UIInput& out) override {
        WindowRef w = GetFrontModalWindow();
        if (!w) return false;
        int& stage = stages_[w->serial];
        if (stage >= 2) return false;
        ControlRef button = ChooseButton(w);
        if (!button) return false;
        const Rect r = WindowRectOf(button);
        const Point o = WindowOrigin(w);
        out = UIInput{};
        out.kind = stage == 0 ? UIInput::kMouseDown : UIInput::kMouseUp;
        out.global = Point{int16_t(o.v + (r.top + r.bottom) / 2), int16_t(o.h + (r.left + r.right) / 2)};
        return true;
    }
    void Pop() override {
        WindowRef w = GetFrontModalWindow();
        if (!w) return;
        int& stage = stages_[w->serial];
        if (stage == 0 && w->kind == kAlertWindowKind) {
            char text[2048];
            CopyWindowText(w, text, sizeof text);
            std::fprintf(stderr, "%s: alert \"%s\": %s\n", w->bundleName.c_str(), w->name.c_str(), text);
        }
        ++stage;
    }

private:
    static ControlRef FindByCommand(ControlRef c, uint32_t command) {
        for (ControlRef child : c->children) {
            if (child->command == command && child->visible && child->type != kStaticTextControl) return child;
            if (ControlRef found = FindByCommand(child, command)) return found;
        }
        return nullptr;
    }
    static ControlRef ChooseButton(WindowRef w) {
        if (const char* reply = std::getenv("GIMBALUX_ALERT_REPLY")) {
            uint32_t command = 0;
            switch (std::atoi(reply)) {
                case 1: command = FourCC("ok  "); break;
                case 2: command = FourCC("not!"); break;
                case 6: command = FourCC("TWWB"); break;
                default: break;
            }
            if (ControlRef c = command ? FindByCommand(w->root, command) : nullptr) return c;
        }
        if (w->defaultButton) return w->defaultButton;
        return FindByCommand(w->root, FourCC("ok  "));
    }
    std::map<uint64_t, int> stages_;
};

HeadlessAnswerer& Headless() {
    static HeadlessAnswerer h;
    return h;
}

UIInputSource& Source() {
    if (gSource) return *gSource;
    if (UIInputSource* file = UIEnvironmentScript()) return *file;
    if (UIInputSource* real = HostChosenSource()) return *real;
    return Headless();
}

ControlRef FindItem(ControlRef c, int32_t item) {
    for (ControlRef child : c->children) {
        if (child->id.id == item) return child;
        if (ControlRef found = FindItem(child, item)) return found;
    }
    return nullptr;
}

WindowRef InputWindow() {
    if (WindowRef m = GetFrontModalWindow()) return m;
    return FrontNonFloatingWindow();
}

// An input whose place does not exist: the script's line fails (a built-in
// input says why), and the input lands nowhere.
static void Unplaceable(UIInput& in, const std::string& why) {
    if (in.line > 0)
        UIFailScriptLine(in.line, why);
    else
        std::fprintf(stderr, "ui script: %s\n", why.c_str());
    in.global = Point{-32000, -32000};
}

void ResolveInputPoint(UIInput& in) {
    if (in.atPointer) {
        in.global = gMouse;
        return;
    }
    if (in.menuEntry > 0) {
        if (!MenuEntryCentre(in.menuEntry, &in.global))
            Unplaceable(in, "no menu is open with an entry " + std::to_string(in.menuEntry));
        return;
    }
    if (in.item == 0) return;
    WindowRef w = InputWindow();
    ControlRef c = w ? FindItem(w->root, in.item) : nullptr;
    if (!c) {
        Unplaceable(in, "no item " + std::to_string(in.item) + " in window \"" + (w ? w->name : std::string()) + "\"");
        return;
    }
    const Rect r = WindowRectOf(c);
    const Point o = WindowOrigin(w);
    in.global = Point{int16_t(o.v + (r.top + r.bottom) / 2 + in.dy), int16_t(o.h + (r.left + r.right) / 2 + in.dx)};
}

// Fires one timer: reschedules it first, so that it may set or remove itself.
void Fire(OpaqueEventLoopTimerRef* t) {
    t->deadline = t->interval > 0 ? t->deadline + t->interval : -1;
    UICallGuarded([&] {
        t->proc(t, t->userData);
        return OSStatus(noErr);
    });
}

OpaqueEventLoopTimerRef* EarliestDue(double limit) {
    OpaqueEventLoopTimerRef* best = nullptr;
    for (auto& t : gTimers)
        if (!t->removed && t->deadline >= 0 && t->deadline <= limit && (!best || t->deadline < best->deadline))
            best = t.get();
    return best;
}

void SweepTimers() {
    gTimers.remove_if([](const std::unique_ptr<OpaqueEventLoopTimerRef>& t) { return t->removed; });
}

void FireDueTimers() {
    const double now = GetCurrentEventTime();
    // Each timer due now fires once this turn, earliest first.
    std::vector<OpaqueEventLoopTimerRef*> due;
    for (auto& t : gTimers)
        if (!t->removed && t->deadline >= 0 && t->deadline <= now) due.push_back(t.get());
    std::stable_sort(due.begin(), due.end(), [](auto* a, auto* b) { return a->deadline < b->deadline; });
    for (OpaqueEventLoopTimerRef* t : due)
        if (!t->removed && t->deadline >= 0 && t->deadline <= now) Fire(t);
    SweepTimers();
    SettleResizes(now);
}

void AdvanceClock(double seconds) {
    if (!gVirtualClock) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(seconds, 0.0)));
        FireDueTimers();
        return;
    }
    const double target = gVirtualNow + std::max(seconds, 0.0);
    for (;;) {
        OpaqueEventLoopTimerRef* t = EarliestDue(target);
        // A resize that settles meanwhile completes in its turn among the timers.
        const double settle = NextResizeSettle();
        if (settle >= 0 && settle <= target && (!t || settle <= t->deadline)) {
            gVirtualNow = std::max(gVirtualNow, settle);
            SettleResizes(settle);
            continue;
        }
        if (!t) break;
        gVirtualNow = std::max(gVirtualNow, t->deadline);
        Fire(t);
    }
    gVirtualNow = target;
    SweepTimers();
}

void SendMouseMoved(Point global) {
    WindowRef w = WindowAt(global);
    if (!w) return;
    EventRef e = nullptr;
    CreateEvent(kEventClassMouse, kEventMouseMoved, 0, &e);
    SetParam(e, kEventParamMouseLocation, typeQDPoint, global);
    SetParam(e, kEventParamKeyModifiers, typeUInt32, gModifiers);
    SetParam(e, kEventParamWindowRef, typeWindowRef, w);
    DispatchEvent(e, w);
    ReleaseEvent(e);
}

void SendText(const UIInput& in) {
    WindowRef w = InputWindow();
    if (!w || !w->focus) return;
    ControlRef focus = w->focus;
    const uint64_t serial = focus->serial;
    EventRef e = nullptr;
    CreateEvent(kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, 0, &e);
    SetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, uint32_t(in.text.size()), in.text.data());
    SetParam(e, kEventParamKeyModifiers, typeUInt32, in.modifiers);
    const OSStatus s = DispatchEvent(e, focus);
    ReleaseEvent(e);
    // Space presses a focused button or check box and opens a pop-up.
    if (s == eventNotHandledErr && in.text == " " && FindLiveControl(serial) == focus && !focus->objectClass && IsControlVisible(focus) &&
        IsControlActive(focus) && IsControlEnabled(focus)) {
        switch (focus->type) {
            case kPopupButtonControl: RunPopupMenu(focus, false); break;
            case kPushButtonControl:
            case kBevelButtonControl:
            case kIconButtonControl:
            case kCheckBoxControl: {
                const int16_t part = focus->type == kCheckBoxControl ? kControlCheckBoxPart : kControlButtonPart;
                HIViewSimulateClick(focus, part, in.modifiers, nullptr);
                break;
            }
            default: break;
        }
    }
}

// Erases what the focused field holds, as a person does: select all, then
// delete.
void ClearFocusedText() {
    WindowRef w = InputWindow();
    if (!w || !w->focus) return;
    UIInput key;
    key.kind = UIInput::kText;
    key.text = "a";
    key.modifiers = controlKey;
    SendText(key);
    key.text = "\b";
    key.modifiers = 0;
    SendText(key);
}

void SendHit(ControlRef c, int16_t part, uint32_t modifiers) {
    EventRef e = NewControlEvent(kEventControlHit);
    SetParam(e, kEventParamControlPart, typeControlPartCode, part);
    SetParam(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    DispatchEvent(e, c);
    ReleaseEvent(e);
}

void DispatchInput(const UIInput& in) {
    switch (in.kind) {
        case UIInput::kWait: AdvanceClock(in.seconds); break;
        case UIInput::kCall:
            if (in.call) in.call();
            break;
        case UIInput::kMouseMove:
        case UIInput::kMouseDrag:
            gMouse = in.global;
            gModifiers = in.modifiers;
            SendMouseMoved(in.global);
            break;
        case UIInput::kMouseUp:
            gMouseDown = false;
            gMouse = in.global;
            break;
        case UIInput::kMouseDown: {
            gMouseDown = true;
            gPressOnThumb = in.slide == 1;
            gMouse = in.global;
            gModifiers = in.modifiers;
            WindowRef w = WindowAt(in.global);
            WindowRef modal = GetFrontModalWindow();
            if (!w || (modal && w != modal)) break;
            const Point o = WindowOrigin(w);
            HandleMouseDownInWindow(w, Point{int16_t(in.global.v - o.v), int16_t(in.global.h - o.h)}, in.modifiers);
            break;
        }
        case UIInput::kText: SendText(in); break;
        case UIInput::kClearText: ClearFocusedText(); break;
        case UIInput::kAnswer:
            if (!UIAnswerFileChooser(in)) {
                if (in.line > 0)
                    UIFailScriptLine(in.line, "no file dialog is open for this answer");
                else
                    std::fprintf(stderr, "ui script: no file dialog is open for this answer\n");
            }
            break;
        case UIInput::kChoose: {
            WindowRef w = InputWindow();
            if (ControlRef c = w ? FindItem(w->root, in.item) : nullptr) ChoosePopupEntry(c, in.choice, in.modifiers);
            break;
        }
    }
}

int16_t HitPart(ControlRef c, CGPoint p) {
    EventRef e = NewControlEvent(kEventControlHitTest);
    SetParam(e, kEventParamMouseLocation, typeHIPoint, p);
    int16_t part = 0;
    if (DispatchEvent(e, c) == noErr)
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    ReleaseEvent(e);
    return part;
}

CGPoint ViewPointOfGlobal(ControlRef c, Point global) {
    const Rect r = WindowRectOf(c);
    const Point o = WindowOrigin(c->window);
    return CGPoint{float(global.h - o.h - r.left), float(global.v - o.v - r.top)};
}

void SlideTo(ControlRef c, CGPoint p) {
    CGRect b{};
    HIViewGetBounds(c, &b);
    // The thumb travels between the track's ends, inset by its radius.
    const float inset = 8, travel = std::max(1.0f, b.size.width - 2 * inset);
    const float f = std::clamp((p.x - inset) / travel, 0.0f, 1.0f);
    const int32_t v = c->minimum + int32_t(std::lround(double(f) * (int64_t(c->maximum) - c->minimum)));
    SetControl32BitValue(c, v);
    if (c->action) c->action(c, kControlIndicatorPart);
}

}  // namespace

void SendControlHit(ControlRef c, int16_t part, uint32_t modifiers) { SendHit(c, part, modifiers); }

void DispatchInputNow(const UIInput& in) { DispatchInput(in); }

void SetMouseState(Point global, bool down) {
    gMouse = global;
    gMouseDown = down;
}

WindowRef WindowAt(Point global) {
    for (WindowRef w : WindowList()) {
        if (!w->visible) continue;
        const Rect& b = w->bounds;
        if (global.h >= b.left && global.h < b.right && global.v >= b.top && global.v < b.bottom) return w;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// Input.

UIScript& UIScript::Add(const UIInput& in) {
    inputs_.push_back(in);
    return *this;
}

UIScript& UIScript::Press(int32_t item, uint32_t modifiers, int16_t dx, int16_t dy) {
    UIInput in;
    in.kind = UIInput::kMouseDown;
    in.item = item;
    in.dx = dx;
    in.dy = dy;
    in.modifiers = modifiers;
    return Add(in);
}

UIScript& UIScript::DragTo(int32_t item, int16_t dx, int16_t dy) {
    UIInput in;
    in.kind = UIInput::kMouseDrag;
    in.item = item;
    in.dx = dx;
    in.dy = dy;
    return Add(in);
}

UIScript& UIScript::Release(int32_t item, int16_t dx, int16_t dy) {
    UIInput in;
    in.kind = UIInput::kMouseUp;
    in.item = item;
    in.dx = dx;
    in.dy = dy;
    return Add(in);
}

UIScript& UIScript::MoveTo(int32_t item, int16_t dx, int16_t dy) {
    UIInput in;
    in.kind = UIInput::kMouseMove;
    in.item = item;
    in.dx = dx;
    in.dy = dy;
    return Add(in);
}

UIScript& UIScript::Click(int32_t item, uint32_t modifiers) { return Press(item, modifiers).Release(item); }

UIScript& UIScript::ClickAt(Point global, uint32_t modifiers) {
    UIInput in;
    in.kind = UIInput::kMouseDown;
    in.global = global;
    in.modifiers = modifiers;
    Add(in);
    in.kind = UIInput::kMouseUp;
    return Add(in);
}

UIScript& UIScript::Type(int32_t item, const std::string& text) {
    Click(item);
    for (char ch : text) {
        UIInput in;
        in.kind = UIInput::kText;
        in.item = item;
        in.text = std::string(1, ch);
        Add(in);
    }
    return *this;
}

UIScript& UIScript::Choose(int32_t item, int32_t entry) {
    UIInput in;
    in.kind = UIInput::kChoose;
    in.item = item;
    in.choice = entry;
    return Add(in);
}

UIScript& UIScript::Wait(double seconds) {
    UIInput in;
    in.kind = UIInput::kWait;
    in.seconds = seconds;
    return Add(in);
}

UIScript& UIScript::Call(std::function<void()> f) {
    UIInput in;
    in.kind = UIInput::kCall;
    in.call = std::move(f);
    return Add(in);
}

bool UIScript::Peek(UIInput& out) {
    if (inputs_.empty()) return false;
    out = inputs_.front();
    return true;
}

void UIScript::Pop() {
    if (!inputs_.empty()) inputs_.pop_front();
}

UIInputSource* ScriptSource() {
    if (gSource) return dynamic_cast<UIScript*>(gSource);
    return UIEnvironmentScript();
}

void UISetInputSource(UIInputSource* source) { gSource = source; }
UIInputSource* UIGetInputSource() { return gSource; }

bool UITakeInputRanOut() {
    const bool r = gRanOut;
    gRanOut = false;
    return r;
}

bool PullInput(UIInput& out) {
    UIInputSource& s = Source();
    if (!s.Peek(out)) {
        gRanOut = true;
        ++gRanOutCount;
        return false;
    }
    s.Pop();
    // What acts on a window finds any resize under way settled first.
    if (!out.resizeStep && out.kind != UIInput::kWait && out.kind != UIInput::kMouseMove)
        SettleResizes(std::numeric_limits<double>::infinity());
    ResolveInputPoint(out);
    return true;
}

void UIDispatchArrivedInput(WindowRef w) {
    if (!w || GetFrontModalWindow() != w) return;
    UIInputSource* source = gSource ? gSource : UIEnvironmentScript();
    if (!source) source = HostChosenSource();
    if (!source) return;  // the headless answerer would answer the window itself
    UIInput in;
    if (source->MayWait()) {
        // Bounded: a display that keeps sending cannot hold the work up.
        for (int32_t n = 0; n < 64 && source->Arrived() && GetFrontModalWindow() == w; ++n)
            if (PullInput(in)) DispatchInput(in);
        return;
    }
    if (!source->Peek(in) || in.kind != UIInput::kMouseDown || in.item == 0) return;
    const ControlRef c = FindItem(w->root, in.item);
    if (!c || c->type != kPushButtonControl) return;
    if (PullInput(in)) DispatchInput(in);
}

// ---------------------------------------------------------------------------
// Clicks and tracking.

void HandleMouseDownInWindow(WindowRef w, Point local, uint32_t modifiers) {
    int16_t part = 0;
    ControlRef c = FindControlUnderMouse(local, w, &part);
    if (!c || part == 0 || !IsControlActive(c) || !IsControlEnabled(c)) return;

    EventRef click = NewControlEvent(kEventControlClick);
    SetParam(click, kEventParamMouseLocation, typeHIPoint, CGPoint{float(local.h), float(local.v)});
    SetParam(click, kEventParamKeyModifiers, typeUInt32, modifiers);
    DispatchEvent(click, c);
    ReleaseEvent(click);

    const bool gaveFocus = c->type == kEditTextControl && w->focus != c;
    if (c->type == kEditTextControl) SetKeyboardFocus(w, c, kControlEditTextPart);
    // A slider clicked takes the keys, as on a desktop. Buttons leave the
    // focus where it is, so that Return still means the default button.
    if (c->type == kSliderControl && !c->objectClass) SetKeyboardFocus(w, c, kControlButtonPart);
    gPressGaveFocus = gaveFocus;

    const Rect r = WindowRectOf(c);
    EventRef track = NewControlEvent(kEventControlTrack);
    SetParam(track, kEventParamMouseLocation, typeHIPoint,
             CGPoint{float(local.h - r.left), float(local.v - r.top)});
    SetParam(track, kEventParamKeyModifiers, typeUInt32, modifiers);
    int16_t hit = 0;
    if (DispatchEvent(track, c) == noErr)
        GetEventParameter(track, kEventParamControlPart, typeControlPartCode, nullptr, sizeof hit, nullptr, &hit);
    ReleaseEvent(track);
    if (hit != 0) SendHit(c, hit, modifiers);
}

OSStatus StandardTrack(ControlRef c, EventRef e) {
    CGPoint p{};
    GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
    int16_t part = 0;
    const int32_t ranOutBefore = gRanOutCount;
    // A press whose release an earlier handler already took ends here
    // without a hit.
    if (gMouseDown) {
        switch (c->type) {
            case kSliderControl:
                if (!gPressOnThumb) SlideTo(c, p);
                while (gMouseDown) {
                    Point where{};
                    MouseTrackingResult result{};
                    TrackMouseLocation(nullptr, &where, &result);
                    if (result != kMouseTrackingMouseDragged) continue;
                    if (gHasDragValue) {
                        SetControl32BitValue(c, std::clamp(gDragValue, c->minimum, c->maximum));
                        if (c->action) c->action(c, kControlIndicatorPart);
                    } else {
                        SlideTo(c, ViewPointOfGlobal(c, where));
                    }
                }
                part = kControlIndicatorPart;
                break;
            case kEditTextControl: {
                uint32_t modifiers = 0;
                GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr,
                                  &modifiers);
                EditFieldTrack(c, p, modifiers, gPressGaveFocus);
                gPressGaveFocus = false;
                break;
            }
            case kPopupButtonControl:
                // A choice in the menu is sent as the hit; the press itself
                // reports none.
                RunPopupMenu(c, true);
                break;
            case kStaticTextControl:
            case kGroupBoxControl:
            case kProgressBarControl:
            case kRootControl:
                while (gMouseDown) {
                    Point where{};
                    MouseTrackingResult result{};
                    TrackMouseLocation(nullptr, &where, &result);
                }
                break;
            default: {
                const int16_t pressed = HitPart(c, p);
                int16_t current = pressed;
                HiliteControl(c, current);
                while (gMouseDown) {
                    Point where{};
                    MouseTrackingResult result{};
                    TrackMouseLocation(nullptr, &where, &result);
                    current = HitPart(c, ViewPointOfGlobal(c, where)) == pressed ? pressed : 0;
                    HiliteControl(c, current);
                }
                part = current;
                HiliteControl(c, 0);
                break;
            }
        }
    }
    // A press whose input ran out before its release reports nothing.
    if (gRanOutCount != ranOutBefore) part = 0;
    SetParam(e, kEventParamControlPart, typeControlPartCode, part);
    return noErr;
}

OSStatus TrackMouseLocation(GrafPtr port, Point* where, MouseTrackingResult* result) {
    MouseTrackingResult r = kMouseTrackingMouseReleased;
    for (;;) {
        UIInput in;
        if (!PullInput(in)) {
            gMouseDown = false;
            break;
        }
        if (in.kind == UIInput::kWait || in.kind == UIInput::kCall) {
            DispatchInput(in);
            continue;
        }
        if (in.kind == UIInput::kText || in.kind == UIInput::kChoose || in.kind == UIInput::kClearText ||
            in.kind == UIInput::kAnswer)
            continue;
        gMouse = in.global;
        gHasDragValue = in.kind == UIInput::kMouseDrag && in.slide == 2;
        gDragValue = in.value;
        if (in.kind == UIInput::kMouseUp) {
            gMouseDown = false;
            break;
        }
        r = kMouseTrackingMouseDragged;
        break;
    }
    Point p = gMouse;
    if (WindowRef w = port ? GetWindowFromPort(port) : nullptr) {
        const Point o = WindowOrigin(w);
        p = Point{int16_t(p.v - o.v), int16_t(p.h - o.h)};
    }
    if (where) *where = p;
    if (result) *result = r;
    return noErr;
}

Boolean WaitMouseMoved(Point start) {
    UIInputSource& s = Source();
    for (;;) {
        UIInput in;
        if (!s.Peek(in)) return false;
        if (in.kind == UIInput::kWait || in.kind == UIInput::kCall) {
            s.Pop();
            DispatchInput(in);
            continue;
        }
        if (in.kind != UIInput::kMouseDrag && in.kind != UIInput::kMouseMove) return false;
        s.Pop();
        ResolveInputPoint(in);
        gMouse = in.global;
        if (std::abs(in.global.h - start.h) > kDragThreshold || std::abs(in.global.v - start.v) > kDragThreshold)
            return true;
    }
}

bool CarryDragOnScreen(UIOutgoingDrag& drag, UIDragLanding* landing) {
    if (!Source().CarryDrag(drag, landing)) return false;
    // The release ended the press.
    gMouseDown = false;
    gMouse = landing->global;
    return true;
}

Boolean Button() { return gMouseDown; }
Boolean StillDown() { return gMouseDown; }
void GetGlobalMouse(Point* p) {
    if (p) *p = gMouse;
}

void GetMouse(Point* p) {
    if (!p) return;
    *p = gMouse;
    GrafPtr port = nullptr;
    GetPort(&port);
    if (WindowRef w = GetWindowFromPort(port)) {
        const Point o = WindowOrigin(w);
        *p = Point{int16_t(gMouse.v - o.v), int16_t(gMouse.h - o.h)};
    }
}

uint32_t GetCurrentKeyModifiers() { return gModifiers; }

OSStatus SetThemeCursor(int32_t cursor) {
    const bool changed = cursor != gCursor;
    gCursor = cursor;
    if (UIPresenter* p = changed ? UIGetPresenter() : nullptr) p->CursorChanged(cursor);
    return noErr;
}
int32_t UIGetThemeCursor() { return gCursor; }

// ---------------------------------------------------------------------------
// Modal loops.

OSStatus RunAppModalLoopForWindow(WindowRef w) {
    if (!w) return paramErr;
    w->quitRequested = false;
    ++w->modalDepth;
    gModalStack.push_back(w);
    OSStatus status = noErr;
    while (!w->quitRequested) {
        FireDueTimers();
        if (w->quitRequested) break;
        UIInput in;
        if (!PullInput(in)) {
            status = errInputRanOut;
            break;
        }
        DispatchInput(in);
    }
    auto it = std::find(gModalStack.rbegin(), gModalStack.rend(), w);
    if (it != gModalStack.rend()) gModalStack.erase(std::next(it).base());
    --w->modalDepth;
    w->quitRequested = false;
    return status;
}

OSStatus QuitAppModalLoopForWindow(WindowRef w) {
    if (!w) return paramErr;
    if (w->modalDepth > 0) w->quitRequested = true;
    return noErr;
}

OSStatus BeginAppModalStateForWindow(WindowRef w) {
    if (!w) return paramErr;
    ++w->modalDepth;
    gModalStack.push_back(w);
    return noErr;
}

OSStatus EndAppModalStateForWindow(WindowRef w) {
    if (!w) return paramErr;
    auto it = std::find(gModalStack.rbegin(), gModalStack.rend(), w);
    if (it == gModalStack.rend()) return paramErr;
    gModalStack.erase(std::next(it).base());
    --w->modalDepth;
    return noErr;
}

WindowRef GetFrontModalWindow() { return gModalStack.empty() ? nullptr : gModalStack.back(); }

// ---------------------------------------------------------------------------
// Timers and the clock.

double GetCurrentEventTime() { return gVirtualClock ? gVirtualNow : WallSeconds(); }

void UIUseVirtualClock(bool on) {
    // Timers already set keep their delays on the new clock.
    const double before = GetCurrentEventTime();
    gVirtualClock = on;
    gVirtualNow = 0;
    const double shift = GetCurrentEventTime() - before;
    // (A deadline already passed stays due, not dormant.)
    for (auto& t : gTimers)
        if (t->deadline >= 0) t->deadline = std::max(0.0, t->deadline + shift);
}

EventLoopRef GetMainEventLoop() {
    static int token;
    return reinterpret_cast<EventLoopRef>(&token);
}

OSStatus InstallEventLoopTimer(EventLoopRef, double delay, double interval, EventLoopTimerUPP proc, void* userData,
                               EventLoopTimerRef* out) {
    if (!proc || !out) return paramErr;
    // A run's script, if it has one, takes over the clock before the run's
    // first timer is set, not at its first event: otherwise a timer set while
    // a dialog opens would count from the last run's clock.
    UIEnvironmentScript();
    auto t = std::make_unique<OpaqueEventLoopTimerRef>();
    t->deadline = delay < 0 ? -1 : GetCurrentEventTime() + delay;
    t->interval = interval > 0 ? interval : 0;
    t->proc = proc;
    t->userData = userData;
    *out = t.get();
    gTimers.push_back(std::move(t));
    return noErr;
}

OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef t, double fromNow) {
    if (!t || t->removed) return paramErr;
    t->deadline = fromNow < 0 ? -1 : GetCurrentEventTime() + fromNow;
    return noErr;
}

OSStatus RemoveEventLoopTimer(EventLoopTimerRef t) {
    for (auto& each : gTimers) {
        if (each.get() == t && !each->removed) {
            // Swept after the firing in progress, if any, has returned.
            each->removed = true;
            return noErr;
        }
    }
    return paramErr;
}

double NextTimerDeadline() {
    const OpaqueEventLoopTimerRef* t = EarliestDue(std::numeric_limits<double>::infinity());
    const double settle = NextResizeSettle();
    if (!t) return settle;
    return settle >= 0 ? std::min(settle, t->deadline) : t->deadline;
}

int32_t CountEventLoopTimers() {
    int32_t n = 0;
    for (auto& t : gTimers) n += t->removed ? 0 : 1;
    return n;
}

// ---------------------------------------------------------------------------
// Colour picker and file choosers.

Boolean GetColor(Point, const unsigned char*, const RGBColor* in, RGBColor* out) {
    if (gColorAnswers.empty() || !out) return false;
    const ColorAnswer a = gColorAnswers.front();
    gColorAnswers.pop_front();
    if (!a.confirm) return false;
    (void)in;
    *out = a.color;
    return true;
}

void UIPushColorPickerAnswer(bool confirm, RGBColor color) { gColorAnswers.push_back({confirm, color}); }

void ClearDropAnswers();
void ClearFileChooserAnswers();

void UIClearAnswers() {
    gColorAnswers.clear();
    ClearFileChooserAnswers();
    ClearDropAnswers();
}
