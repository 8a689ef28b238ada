// Keys that act on a window (Return, Escape, Tab, arrows), the close box and
// a resize by the user, as a real window's front-end reports them.
#include <algorithm>

#include "platform/ui/internal.h"

namespace {

constexpr uint32_t kHICommandCancel = FourCC("not!");
constexpr OSType kEventParamAttributes = FourCC("attr");
constexpr OSType kEventParamPreviousBounds = FourCC("prct");
constexpr OSType kEventParamCurrentBounds = FourCC("crct");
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

// What Tab visits: edit fields, and views that take the focus (full
// keyboard access), in nib order.
bool TakesFocus(ControlRef c) {
    return c->type == kEditTextControl || (c->objectClass && (c->features & kControlSupportsFocusFeature));
}

void Focusable(ControlRef c, std::vector<ControlRef>& out) {
    for (ControlRef child : c->children) {
        if (TakesFocus(child) && Usable(child)) out.push_back(child);
        Focusable(child, out);
    }
}

// A view is asked to take the focus as the next part, everything focusable;
// it keeps it only when it answers a part.
void FocusOn(WindowRef w, ControlRef c, bool backwards) {
    if (c->type == kEditTextControl) {
        SetKeyboardFocus(w, c, kControlEditTextPart);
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
    if (fields.empty()) return;
    const auto at = std::find(fields.begin(), fields.end(), w->focus);
    size_t next = 0;
    if (at == fields.end())
        next = backwards ? fields.size() - 1 : 0;
    else
        next = (size_t(at - fields.begin()) + (backwards ? fields.size() - 1 : 1)) % fields.size();
    FocusOn(w, fields[next], backwards);
}

void SendCharacter(WindowRef w, char ch, uint32_t modifiers) {
    if (!w->focus) return;
    EventRef e = nullptr;
    CreateEvent(kEventClassTextInput, kEventTextInputUnicodeForKeyEvent, GetCurrentEventTime(), &e);
    SetEventParameter(e, kEventParamTextInputSendText, typeUnicodeText, 1, &ch);
    SetParam(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    DispatchEvent(e, w->focus);
    ReleaseEvent(e);
}

}  // namespace

void UIPressKey(UIKey key, uint32_t modifiers) {
    WindowRef w = KeyWindow();
    if (!w) return;
    switch (key) {
        case kUIKeyReturn: PressButton(w->defaultButton, modifiers); break;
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

void UIResizeWindow(WindowRef w, int32_t width, int32_t height) {
    if (!w || width < 1 || height < 1) return;
    const Rect before = w->bounds;
    if (before.right - before.left == width && before.bottom - before.top == height) return;
    const Rect after{before.top, before.left, int16_t(std::min<int32_t>(before.top + height, INT16_MAX)),
                     int16_t(std::min<int32_t>(before.left + width, INT16_MAX))};
    SetWindowBounds(w, kWindowContentRgn, &after);
    for (uint32_t kind : {uint32_t(kEventWindowBoundsChanged), uint32_t(kEventWindowResizeCompleted)}) {
        EventRef e = nullptr;
        CreateEvent(kEventClassWindow, kind, GetCurrentEventTime(), &e);
        SetParam(e, kEventParamDirectObject, typeWindowRef, w);
        SetParam(e, kEventParamAttributes, typeUInt32, kWindowBoundsChangeUserResize | kWindowBoundsChangeSizeChanged);
        SetParam(e, kEventParamPreviousBounds, typeQDRectangle, before);
        SetParam(e, kEventParamCurrentBounds, typeQDRectangle, after);
        DispatchEvent(e, w);
        ReleaseEvent(e);
    }
}
