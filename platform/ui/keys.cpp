// Keys that act on a window (Return, Escape, Tab, arrows), the close box and
// a resize by the user, as a real window's front-end reports them.
#include <algorithm>
#include <limits>
#include <vector>

#include "platform/ui/internal.h"

namespace {

constexpr uint32_t kHICommandCancel = FourCC("not!");
constexpr OSType kEventParamAttributes = FourCC("attr");
constexpr uint32_t kWindowBoundsChangeUserResize = 1u << 1;
constexpr uint32_t kWindowBoundsChangeSizeChanged = 1u << 2;

WindowRef KeyWindow() {
    if (WindowRef m = GetFrontModalWindow()) return m;
    return FrontNonFloatingWindow();
}

constexpr uint32_t kControlSupportsFocusFeature = 0x4;

bool Usable(ControlRef c) { return c && IsControlVisible(c) && IsControlActive(c) && IsControlEnabled(c); }

void PressButton(ControlRef c, uint32_t modifiers) {
    if (Usable(c)) SendControlHit(c, kControlButtonPart, modifiers);
}

// What Tab visits: every enabled control that takes the focus, and views
// that do (full keyboard access), in reading order: rows from the top,
// each from the left.
bool TakesFocus(ControlRef c) {
    if (c->objectClass) return (c->features & kControlSupportsFocusFeature) != 0;
    return TakesKeyboardFocus(c);
}

void Focusable(ControlRef c, std::vector<ControlRef>& out) {
    for (ControlRef child : c->children) {
        if (TakesFocus(child) && Usable(child)) out.push_back(child);
        Focusable(child, out);
    }
}

// Controls whose middles lie within half the smaller height of each other
// share a row.
void ReadingOrder(std::vector<ControlRef>& controls) {
    std::stable_sort(controls.begin(), controls.end(),
                     [](ControlRef a, ControlRef b) { return WindowRectOf(a).top < WindowRectOf(b).top; });
    for (size_t i = 0; i < controls.size();) {
        const Rect first = WindowRectOf(controls[i]);
        const int32_t middle = (first.top + first.bottom) / 2;
        size_t j = i + 1;
        while (j < controls.size()) {
            const Rect r = WindowRectOf(controls[j]);
            const int32_t half = std::min(first.bottom - first.top, r.bottom - r.top) / 2;
            if ((r.top + r.bottom) / 2 - middle > std::max(half, 1)) break;
            ++j;
        }
        std::stable_sort(controls.begin() + long(i), controls.begin() + long(j),
                         [](ControlRef a, ControlRef b) { return WindowRectOf(a).left < WindowRectOf(b).left; });
        i = j;
    }
}

// A view is asked to take the focus as the next part, everything focusable;
// it keeps it only when it answers a part.
void FocusOn(WindowRef w, ControlRef c, bool backwards) {
    if (!c->objectClass) {
        SetKeyboardFocus(w, c, c->type == kEditTextControl ? kControlEditTextPart : kControlButtonPart);
        return;
    }
    SetKeyboardFocus(w, nullptr, kControlNoPart);
    EventRef e = nullptr;
    CreateEvent(kEventClassControl, kEventControlSetFocusPart, GetCurrentEventTime(), &e);
    const int16_t part = backwards ? kControlFocusPrevPart : kControlFocusNextPart;
    const uint8_t everything = 1;
    SetParam(e, kEventParamControlPart, typeControlPartCode, part);
    SetParam(e, FourCC("cfev"), typeBoolean, everything);
    int16_t out = 0;
    if (DispatchEvent(e, c) == noErr)
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof out, nullptr, &out);
    ReleaseEvent(e);
    if (out != kControlNoPart) w->focus = c;
}

void MoveFocus(WindowRef w, bool backwards) {
    std::vector<ControlRef> fields;
    Focusable(w->root, fields);
    ReadingOrder(fields);
    if (fields.empty()) return;
    const auto at = std::find(fields.begin(), fields.end(), w->focus);
    size_t next = 0;
    if (at == fields.end())
        next = backwards ? fields.size() - 1 : 0;
    else
        next = (size_t(at - fields.begin()) + (backwards ? fields.size() - 1 : 1)) % fields.size();
    FocusOn(w, fields[next], backwards);
}

}  // namespace

void PassFocusOnFrom(ControlRef changed) {
    WindowRef w = changed ? changed->window : nullptr;
    ControlRef lost = w ? w->focus : nullptr;
    if (!lost || Usable(lost)) return;
    bool within = false;
    for (ControlRef p = lost; p && !within; p = p->parent) within = p == changed;
    if (!within) return;
    // Where Tab would go from it: its place among those that take the focus.
    std::vector<ControlRef> order;
    Focusable(w->root, order);
    order.push_back(lost);
    ReadingOrder(order);
    const size_t at = size_t(std::find(order.begin(), order.end(), lost) - order.begin());
    for (size_t i = 1; i < order.size(); ++i) {
        ControlRef next = order[(at + i) % order.size()];
        FocusOn(w, next, false);
        if (w->focus == next) return;
    }
    SetKeyboardFocus(w, nullptr, kControlNoPart);
}

namespace {

void SendCharacter(WindowRef w, char ch, uint32_t modifiers) {
    ControlRef c = w->focus;
    if (!c) return;
    const uint64_t serial = c->serial;
    EventRef e = nullptr;
    CreateEvent(kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, GetCurrentEventTime(), &e);
    SetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, 1, &ch);
    SetParam(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    const OSStatus s = DispatchEvent(e, c);
    ReleaseEvent(e);
    // A focused slider moves one step, as dragging its thumb would.
    if (s != eventNotHandledErr || FindLiveControl(serial) != c || c->objectClass || c->type != kSliderControl ||
        !Usable(c))
        return;
    int32_t step = 0;
    switch (uint8_t(ch)) {
        case 0x1C:
        case 0x1F: step = -1; break;
        case 0x1D:
        case 0x1E: step = 1; break;
        case 0x01: step = c->minimum - c->value; break;
        case 0x04: step = c->maximum - c->value; break;
        // A page is a tenth of the range.
        case 0x0B: step = std::max(1, int32_t((int64_t(c->maximum) - c->minimum) / 10)); break;
        case 0x0C: step = -std::max(1, int32_t((int64_t(c->maximum) - c->minimum) / 10)); break;
        default: return;
    }
    const int32_t before = c->value;
    SetControl32BitValue(c, int32_t(std::clamp<int64_t>(int64_t(c->value) + step, c->minimum, c->maximum)));
    if (c->value == before) return;
    if (c->action) c->action(c, kControlIndicatorPart);
    SendControlHit(c, kControlIndicatorPart, modifiers);
}

}  // namespace

void UIPressKey(UIKey key, uint32_t modifiers) {
    if (MenuTakesKey(key, modifiers)) return;
    WindowRef w = KeyWindow();
    if (!w) return;
    switch (key) {
        case kUIKeyReturn: {
            // A focused button is pressed, as on a desktop; anywhere else
            // Return means the default button.
            ControlRef f = w->focus;
            const bool button = f && !f->objectClass && Usable(f) &&
                                (f->type == kPushButtonControl || f->type == kBevelButtonControl ||
                                 f->type == kIconButtonControl);
            PressButton(button ? f : w->defaultButton, modifiers);
            break;
        }
        case kUIKeyEscape:
            // A window without a Cancel button (an information window, an
            // About box) closes as by its close box.
            if (Usable(w->cancelButton) || w != GetFrontModalWindow())
                PressButton(w->cancelButton, modifiers);
            else
                UICloseWindow(w);
            break;
        case kUIKeyTab: MoveFocus(w, (modifiers & shiftKey) != 0); break;
        case kUIKeyLeft: SendCharacter(w, 0x1C, modifiers); break;
        case kUIKeyRight: SendCharacter(w, 0x1D, modifiers); break;
        case kUIKeyUp: SendCharacter(w, 0x1E, modifiers); break;
        case kUIKeyDown: SendCharacter(w, 0x1F, modifiers); break;
        case kUIKeyHome: SendCharacter(w, 0x01, modifiers); break;
        case kUIKeyEnd: SendCharacter(w, 0x04, modifiers); break;
        case kUIKeyDelete: SendCharacter(w, 0x7F, modifiers); break;
        case kUIKeyPageUp: SendCharacter(w, 0x0B, modifiers); break;
        case kUIKeyPageDown: SendCharacter(w, 0x0C, modifiers); break;
    }
}

void UICloseWindow(WindowRef w) {
    if (!w) return;
    if (Usable(w->cancelButton)) {
        PressButton(w->cancelButton, 0);
        return;
    }
    EventRef e = nullptr;
    CreateEvent(kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), &e);
    const HICommandExtended command{0, kHICommandCancel, nullptr};
    SetParam(e, kEventParamDirectObject, typeHICommand, command);
    SetParam(e, kEventParamKeyModifiers, typeUInt32, uint32_t(0));
    DispatchEvent(e, w);
    ReleaseEvent(e);
}

namespace {

// A resize by the user is heard as bounds-changed at each step, and as
// resize-completed once its size settles: no further step for this long on
// the toolkit's clock, or an input that acts on the window (a click, a key)
// comes first. A corner drag's burst of steps thus completes once.
constexpr double kResizeSettleSeconds = 0.2;

struct UnsettledResize {
    uint64_t window;  // by serial
    Rect before;      // the bounds before the burst's first step
    double settleAt;
};
std::vector<UnsettledResize> gUnsettled;

void SendResizeEvent(WindowRef w, uint32_t kind, const Rect& before, const Rect& after) {
    EventRef e = nullptr;
    CreateEvent(kEventClassWindow, kind, GetCurrentEventTime(), &e);
    SetParam(e, kEventParamDirectObject, typeWindowRef, w);
    SetParam(e, kEventParamAttributes, typeUInt32, kWindowBoundsChangeUserResize | kWindowBoundsChangeSizeChanged);
    SetParam(e, kEventParamPreviousBounds, typeQDRectangle, before);
    SetParam(e, kEventParamCurrentBounds, typeQDRectangle, after);
    DispatchEvent(e, w);
    ReleaseEvent(e);
}

// A size the user may give the window: at least the size it was made with
// (its nib's), at most the screen's, unless the screen is the smaller.
int32_t Limited(int32_t size, int32_t least, int32_t screen) { return std::max(least, std::min(size, screen)); }

}  // namespace

void UIResizeWindowStep(WindowRef w, int32_t width, int32_t height) {
    if (!w || width < 1 || height < 1) return;
    const Rect screen = UIScreenRect();
    width = Limited(width, w->minWidth, screen.right - screen.left);
    height = Limited(height, w->minHeight, screen.bottom - screen.top);
    const Rect before = w->bounds;
    if (before.right - before.left == width && before.bottom - before.top == height) return;
    const Rect after{before.top, before.left, int16_t(std::min<int32_t>(before.top + height, INT16_MAX)),
                     int16_t(std::min<int32_t>(before.left + width, INT16_MAX))};
    const uint64_t serial = w->serial;
    SetWindowBounds(w, kWindowContentRgn, &after);
    const double settleAt = GetCurrentEventTime() + kResizeSettleSeconds;
    auto it = std::find_if(gUnsettled.begin(), gUnsettled.end(),
                           [&](const UnsettledResize& u) { return u.window == serial; });
    if (it != gUnsettled.end())
        it->settleAt = settleAt;
    else
        gUnsettled.push_back({serial, before, settleAt});
    SendResizeEvent(w, kEventWindowBoundsChanged, before, after);
}

void UIResizeWindow(WindowRef w, int32_t width, int32_t height) {
    if (!w) return;
    const uint64_t serial = w->serial;
    UIResizeWindowStep(w, width, height);
    SettleResizes(std::numeric_limits<double>::infinity(), serial);
}

double NextResizeSettle() {
    double next = -1;
    for (const UnsettledResize& u : gUnsettled)
        if (next < 0 || u.settleAt < next) next = u.settleAt;
    return next;
}

void SettleResizes(double upTo, uint64_t onlyWindow) {
    // Completing one may start another (a handler that resizes): each pass
    // takes those due when it began.
    std::vector<UnsettledResize> due;
    for (auto it = gUnsettled.begin(); it != gUnsettled.end();) {
        if (it->settleAt <= upTo && (onlyWindow == 0 || it->window == onlyWindow)) {
            due.push_back(*it);
            it = gUnsettled.erase(it);
        } else {
            ++it;
        }
    }
    for (const UnsettledResize& u : due)
        for (WindowRef w : WindowList())
            if (w->serial == u.window) {
                SendResizeEvent(w, kEventWindowResizeCompleted, u.before, w->bounds);
                break;
            }
}
