// Windows and controls: the view tree, control state and the notifications
// that state changes send, and the standard controls' behaviour.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/ui/internal.h"

namespace {

// Keeps windows, each owning a tree of controls under a root control, and turns most state changes
// on a control into a control event dispatched to that control. Events for a control travel to its
// parent, then its window, then the application target, and each control puts its object class
// handler (when that class registered the event) ahead of StandardControlHandler, which does the
// built-in work. Control data is read and written through events carrying tag, buffer and size
// parameters, built by DataEvent and answered by StandardSetData and StandardGetData. The window
// list is a global vector ordered front to back, and gNextWindowSerial numbers windows from 1 in
// creation order.
uint64_t gNextWindowSerial = 1;

// Only bevel and push buttons answer the button content tag; icon buttons keep a resource ID
// instead.
bool HoldsButtonContent(ControlRef c) { return c->type == kBevelButtonControl || c->type == kPushButtonControl; }

// Drops the icon reference held for the content, if any, then resets the content so a later call
// finds no icon and releases nothing twice.
void ReleaseContentIcon(ControlRef c) {
    if (c->content.contentType == kControlContentIconRef && c->content.u.iconRef) ReleaseIconRef(c->content.u.iconRef);
    c->content = ControlButtonContentInfo{};
}

// Builds a parameterless control event of the given kind, dispatches it to the control and
// releases it; the dispatch status is discarded.
void SendSimple(ControlRef c, uint32_t kind) {
    EventRef e = NewControlEvent(kind);
    DispatchEvent(e, c);
    ReleaseEvent(e);
}

// Disposes children before their parent, iterating over a copy so handlers that change c->children
// during the destruct events cannot invalidate the loop. The control is not removed from its
// parent's list here; DisposeControl does that first.
void DisposeTree(ControlRef c) {
    for (ControlRef child : std::vector<ControlRef>(c->children)) DisposeTree(child);
    c->children.clear();
    if (c->objectClass) {
        EventRef e = nullptr;
        CreateEvent(kEventClassHIObject, kEventHIObjectDestruct, 0, &e);
        SetParam(e, kEventParamHIObjectInstance, typeHIObjectRef, c);
        DispatchEvent(e, c);
        ReleaseEvent(e);
        ObjectDisposed(c->objectClass);
    }
    // Clears the window's focus so it never points at a deleted control.
    if (c->window && c->window->focus == c) c->window->focus = nullptr;
    ReleaseContentIcon(c);
    for (const auto& [item, icon] : c->menu.icons) ReleaseIconRef(icon);
    delete c;
}

// Checks only the visible flags of the control and its ancestors; the window's own visibility
// plays no part.
bool EffectivelyVisible(ControlRef c) {
    for (ControlRef p = c; p; p = p->parent)
        if (!p->visible) return false;
    return true;
}

// Half-open test: a rect with left 10 and right 20 contains h 19 but not h 20.
bool Contains(const Rect& r, Point p) { return p.h >= r.left && p.h < r.right && p.v >= r.top && p.v < r.bottom; }

// Searches later siblings first, so the last-added child at a point wins, and skips hidden
// children together with their subtrees. The point must be in window coordinates, as WindowRectOf
// is. c itself is never returned; nullptr means no child of c contains p.
ControlRef DeepestAt(ControlRef c, Point p) {
    for (auto it = c->children.rbegin(); it != c->children.rend(); ++it) {
        ControlRef child = *it;
        if (!child->visible || !Contains(WindowRectOf(child), p)) continue;
        if (ControlRef deeper = DeepestAt(child, p)) return deeper;
        return child;
    }
    return nullptr;
}

// Standard controls redraw themselves after a change of state; custom views
// decide for themselves (their auto-invalidate flags).
bool RedrawsItself(ControlRef c) { return !c->objectClass; }

// The single part code a standard control reports for hit tests and focus; custom views report the
// button part and unlisted types such as static text report no part.
int16_t StandardPart(ControlRef c) {
    switch (c->type) {
        case kPushButtonControl:
        case kBevelButtonControl:
        case kIconButtonControl:
        case kPopupButtonControl:
        case kCustomViewControl: return kControlButtonPart;
        case kCheckBoxControl: return kControlCheckBoxPart;
        case kSliderControl: return kControlIndicatorPart;
        case kEditTextControl: return kControlEditTextPart;
        default: return kControlNoPart;
    }
}

// Reads the tag, buffer pointer and size that DataEvent stored in the event. Only four tag and
// control type pairings are accepted; every other pairing returns errDataNotSupported without
// touching the control.
OSStatus StandardSetData(ControlRef c, EventRef e) {
    OSType tag = 0;
    void* buffer = nullptr;
    int32_t size = 0;
    GetEventParameter(e, FourCC("cdtg"), typeEnumeration, nullptr, sizeof tag, nullptr, &tag);
    GetEventParameter(e, FourCC("cdbf"), typePtr, nullptr, sizeof buffer, nullptr, &buffer);
    GetEventParameter(e, FourCC("cdbs"), typeSInt32, nullptr, sizeof size, nullptr, &size);
    if ((c->type == kEditTextControl || c->type == kStaticTextControl) && tag == kControlEditTextTextTag) {
        // A negative size is rejected, while size 0 with a null buffer is allowed and empties the
        // text.
        if (size < 0 || (size && !buffer)) return paramErr;
        c->text.assign(static_cast<const char*>(buffer), size_t(size));
        if (c->type == kEditTextControl) EditFieldTextReplaced(c);
    } else if (c->type == kEditTextControl && tag == kControlEditTextSelectionTag) {
        // The selection must arrive as exactly one selection record.
        if (size != int32_t(sizeof(ControlEditTextSelectionRec)) || !buffer) return errDataSizeMismatch;
        ControlEditTextSelectionRec sel{};
        std::memcpy(&sel, buffer, sizeof sel);
        // Out of range ends are clamped; a byte inside a character moves to
        // the character's start.
        auto place = [c](int16_t at) {
            size_t i = size_t(std::clamp<int32_t>(at, 0, int32_t(c->text.size())));
            while (i > 0 && i < c->text.size() && (uint8_t(c->text[i]) & 0xC0) == 0x80) --i;
            return i;
        };
        c->anchor = place(sel.selStart);
        // The caret takes the larger end, so a reversed record such as start 5, end 2 gives anchor
        // 5 and caret 5, an empty selection at 5.
        c->caret = place(std::max(sel.selStart, sel.selEnd));
    } else if (HoldsButtonContent(c) && tag == kControlBevelButtonContentTag) {
        if (size != int32_t(sizeof(ControlButtonContentInfo)) || !buffer) return errDataSizeMismatch;
        ControlButtonContentInfo content{};
        std::memcpy(&content, buffer, sizeof content);
        // The button keeps the new icon for itself before letting the old go.
        if (content.contentType == kControlContentIconRef && content.u.iconRef) AcquireIconRef(content.u.iconRef);
        // When the new content names the same icon as the old, the acquire above keeps that icon's
        // count from reaching zero here.
        ReleaseContentIcon(c);
        c->content = content;
    } else if (c->type == kIconButtonControl && tag == kControlIconResourceIDTag) {
        if (size != int32_t(sizeof(int16_t)) || !buffer) return errDataSizeMismatch;
        // Copies exactly two bytes into the resource ID after the size check.
        std::memcpy(&c->iconResourceID, buffer, sizeof c->iconResourceID);
    } else {
        return errDataNotSupported;
    }
    // Reached only by the four accepted branches, so a rejected request never marks the control
    // for redraw.
    c->needsDisplay = true;
    return noErr;
}

// Gathers the requested data as bytes, copies as many as the caller's buffer size allows, then
// overwrites the size parameter with the full byte count so a caller with a small or null buffer
// learns how much it needs.
OSStatus StandardGetData(ControlRef c, EventRef e) {
    OSType tag = 0;
    void* buffer = nullptr;
    int32_t size = 0;
    GetEventParameter(e, FourCC("cdtg"), typeEnumeration, nullptr, sizeof tag, nullptr, &tag);
    GetEventParameter(e, FourCC("cdbf"), typePtr, nullptr, sizeof buffer, nullptr, &buffer);
    GetEventParameter(e, FourCC("cdbs"), typeSInt32, nullptr, sizeof size, nullptr, &size);
    std::vector<uint8_t> bytes;
    if ((c->type == kEditTextControl || c->type == kStaticTextControl) && tag == kControlEditTextTextTag) {
        bytes.assign(c->text.begin(), c->text.end());
    } else if (c->type == kEditTextControl && tag == kControlEditTextSelectionTag) {
        // Reports the selection low end first whichever end holds the caret, each capped at
        // INT16_MAX because the record holds 16-bit offsets; caret 3 and anchor 7 give {3, 7}.
        const ControlEditTextSelectionRec sel{int16_t(std::min<size_t>(std::min(c->caret, c->anchor), INT16_MAX)),
                                              int16_t(std::min<size_t>(std::max(c->caret, c->anchor), INT16_MAX))};
        const auto* p = reinterpret_cast<const uint8_t*>(&sel);
        bytes.assign(p, p + sizeof sel);
    } else if (HoldsButtonContent(c) && tag == kControlBevelButtonContentTag) {
        // The raw copy includes the icon reference, which is not acquired on the caller's behalf.
        const auto* p = reinterpret_cast<const uint8_t*>(&c->content);
        bytes.assign(p, p + sizeof c->content);
    } else if (c->type == kIconButtonControl && tag == kControlIconResourceIDTag) {
        const auto* p = reinterpret_cast<const uint8_t*>(&c->iconResourceID);
        bytes.assign(p, p + sizeof c->iconResourceID);
    } else {
        return errDataNotSupported;
    }
    // A negative size counts as 0. With a 10 byte text and a size of 4, only 4 bytes are copied
    // and no terminator is added, while the size parameter below reports 10.
    if (buffer && !bytes.empty()) std::memcpy(buffer, bytes.data(), std::min<size_t>(size_t(std::max(size, 0)), bytes.size()));
    const int32_t outSize = int32_t(bytes.size());
    SetParam(e, FourCC("cdbs"), typeSInt32, outSize);
    return noErr;
}

// Packs part, tag, buffer and size into one control event and dispatches it to the control. When
// no handler takes it, eventNotHandledErr becomes errDataNotSupported. outSize is read back from
// the size parameter, which a get handler replaces with the full data size; a null control gives
// errUnknownControl before any event is built.
OSStatus DataEvent(ControlRef c, uint32_t kind, int16_t part, OSType tag, int32_t size, const void* data,
                   int32_t* outSize) {
    if (!c) return errUnknownControl;
    EventRef e = NewControlEvent(kind);
    SetParam(e, kEventParamControlPart, typeControlPartCode, part);
    SetParam(e, FourCC("cdtg"), typeEnumeration, tag);
    // For a get this is the caller's output buffer, which the handler writes into through the same
    // pointer slot.
    const void* buffer = data;
    SetParam(e, FourCC("cdbf"), typePtr, buffer);
    SetParam(e, FourCC("cdbs"), typeSInt32, size);
    OSStatus s = DispatchEvent(e, c);
    if (s == eventNotHandledErr) s = errDataNotSupported;
    if (outSize) {
        int32_t n = 0;
        GetEventParameter(e, FourCC("cdbs"), typeSInt32, nullptr, sizeof n, nullptr, &n);
        *outSize = n;
    }
    ReleaseEvent(e);
    return s;
}

}  // namespace

// Process-wide counter separate from the window serials: successive calls return 1, 2, 3 and so
// on.
uint64_t NextControlSerial() {
    static uint64_t next = 1;
    return next++;
}

// Types the standard focus handler accepts; static text, progress bars, the root and custom views
// fall to the default, and a custom view's focus is decided by its own class handler.
bool TakesKeyboardFocus(ControlRef c) {
    switch (c->type) {
        case kPushButtonControl:
        case kBevelButtonControl:
        case kIconButtonControl:
        case kCheckBoxControl:
        case kSliderControl:
        case kEditTextControl:
        case kPopupButtonControl: return true;
        default: return false;
    }
}

// Function-local static so the list exists on first use; index 0 is the frontmost window. The list
// holds raw pointers that DisposeWindow removes before deleting the window.
std::vector<WindowRef>& WindowList() {
    static std::vector<WindowRef> windows;
    return windows;
}

// Removes every occurrence of w and does nothing when w is absent.
void ForgetWindow(WindowRef w) {
    auto& list = WindowList();
    list.erase(std::remove(list.begin(), list.end(), w), list.end());
}

// The origin is the top-left corner of the window's bounds.
Point WindowOrigin(WindowRef w) { return Point{w->bounds.top, w->bounds.left}; }

// Adds the frame offsets of c and all its ancestors and takes the size from c's own frame. With a
// group at left 10, top 20 under the root at the origin and a button framed top 5, left 5, bottom
// 25, right 65 inside it, the result is top 25, left 15, bottom 45, right 75. Results are narrowed
// to 16 bits.
Rect WindowRectOf(ControlRef c) {
    int32_t x = 0, y = 0;
    for (ControlRef p = c; p; p = p->parent) {
        x += p->frame.left;
        y += p->frame.top;
    }
    const int32_t w = c->frame.right - c->frame.left, h = c->frame.bottom - c->frame.top;
    return Rect{int16_t(y), int16_t(x), int16_t(y + h), int16_t(x + w)};
}

// A null control gives an empty rect instead of being dereferenced.
Rect UIControlWindowRect(ControlRef c) { return c ? WindowRectOf(c) : Rect{}; }

// The root has no parent, so events it does not handle pass to its window.
EventTargetRef OpaqueControlRef::NextTarget() {
    if (parent) return parent;
    return window;
}

// Adds the object class handler only when its class listed this exact class and kind, passing the
// instance data, or the class construct data while no instance exists. The standard handler is
// appended after it in every case, so it serves as the fallback.
void OpaqueControlRef::AppendBuiltIns(std::vector<std::pair<EventHandlerUPP, void*>>& chain, OSType c, uint32_t k) {
    if (objectClass) {
        for (const EventTypeSpec& t : objectClass->types) {
            if (t.eventClass == c && t.eventKind == k) {
                chain.emplace_back(objectClass->handler, instance ? instance : objectClass->constructData);
                break;
            }
        }
    }
    chain.emplace_back(StandardControlHandler, this);
}

// Windows add no handlers of their own and hand unhandled events to the application target.
EventTargetRef OpaqueWindowPtr::NextTarget() { return GetApplicationEventTarget(); }
void OpaqueWindowPtr::AppendBuiltIns(std::vector<std::pair<EventHandlerUPP, void*>>&, OSType, uint32_t) {}

// userData is the control itself, as AppendBuiltIns registers it. HIObject events are accepted
// with noErr and nothing done; text input is taken only by edit fields; every other class outside
// the control class is left unhandled.
OSStatus StandardControlHandler(EventHandlerCallRef, EventRef e, void* userData) {
    auto* c = static_cast<ControlRef>(userData);
    const OSType cls = GetEventClass(e);
    const uint32_t kind = GetEventKind(e);
    if (cls == kEventClassHIObject) return noErr;
    if (cls == kEventClassTextInput && kind == kEventTextInputUnicodeForKeyEvent) {
        if (c->type != kEditTextControl) return eventNotHandledErr;
        return EditFieldKeys(c, e);
    }
    if (cls != kEventClassControl) return eventNotHandledErr;
    switch (kind) {
        case kEventControlHitTest: {
            CGPoint p{};
            GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
            CGRect b{};
            HIViewGetBounds(c, &b);
            // The point arrives in control-local coordinates, as FindControlUnderMouse converts
            // it, and is tested against half-open bounds starting at 0, 0.
            const bool inside = p.x >= 0 && p.y >= 0 && p.x < b.size.width && p.y < b.size.height;
            const int16_t part = inside ? StandardPart(c) : int16_t(kControlNoPart);
            SetParam(e, kEventParamControlPart, typeControlPartCode, part);
            return noErr;
        }
        case kEventControlDraw: {
            CGContextRef cg = nullptr;
            GetEventParameter(e, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof cg, nullptr, &cg);
            // Custom views draw themselves, and standard drawing needs a context in the event.
            if (cg && !c->objectClass) DrawStandardControl(c, cg);
            return noErr;
        }
        case kEventControlSetFocusPart: {
            // Refusing here leaves focus for custom views to their class handler and rejects types
            // that never take focus.
            if (c->objectClass || !TakesKeyboardFocus(c)) return eventNotHandledErr;
            int16_t part = 0;
            GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
            const bool had = c->focusPart != 0;
            // Any nonzero request maps to the control's one standard part and 0 clears focus; the
            // chosen part is written back into the event.
            c->focusPart = part != 0 ? StandardPart(c) : 0;
            SetParam(e, kEventParamControlPart, typeControlPartCode, c->focusPart);
            // Edit fields hear only about changes between focused and unfocused, not about a
            // repeated focus request.
            if (c->type == kEditTextControl && had != (c->focusPart != 0)) EditFieldFocused(c, c->focusPart != 0);
            c->needsDisplay = true;
            return noErr;
        }
        case kEventControlActivate:
        case kEventControlDeactivate:
        case kEventControlValueFieldChanged:
        case kEventControlBoundsChanged:
        case kEventControlVisibilityChanged:
        case kEventControlTitleChanged:
        case kEventControlHiliteChanged:
        case kEventControlEnabledStateChanged:
            // State notifications mark only standard controls for redraw; custom views decide for
            // themselves.
            if (RedrawsItself(c)) c->needsDisplay = true;
            return noErr;
        case kEventControlTrack: return StandardTrack(c, e);
        case kEventControlHit: {
            int16_t part = 0;
            uint32_t modifiers = 0;
            GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
            GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr,
                              &modifiers);
            // Part 0 means the click was not on a part, so neither the checkbox toggle nor the
            // command happens.
            if (part == 0) return noErr;
            // The checkbox toggles before the command is sent, so command handlers already see the
            // new value; any nonzero value becomes 0.
            if (c->type == kCheckBoxControl) SetControl32BitValue(c, c->value ? 0 : 1);
            SendControlCommand(c, modifiers);
            return noErr;
        }
        case kEventControlSetData: return StandardSetData(c, e);
        case kEventControlGetData: return StandardGetData(c, e);
        case kEventControlInitialize: {
            // Standard controls report no feature bits; HIViewAddSubview stores whatever value
            // comes back.
            const uint32_t features = 0;
            SetParam(e, kEventParamControlFeatures, typeUInt32, features);
            return noErr;
        }
        default: return eventNotHandledErr;
    }
}

// ---------------------------------------------------------------------------
// Windows.

WindowRef UICreateWindow(const char* name, const char* title, const Rect* bounds, WindowKind kind,
                         uint32_t attributes) {
    // Without bounds no window is made and nullptr is returned.
    if (!bounds) return nullptr;
    auto* w = new OpaqueWindowPtr;
    w->serial = gNextWindowSerial++;
    w->name = name ? name : "";
    w->title = title ? title : "";
    w->bounds = *bounds;
    // The minimum size starts as the initial size, at least 1 in each direction, so a zero-width
    // rect gives a minimum width of 1.
    w->minWidth = std::max(1, bounds->right - bounds->left);
    w->minHeight = std::max(1, bounds->bottom - bounds->top);
    w->kind = kind;
    w->attributes = attributes;
    // The root control has no parent and its frame sits at the origin with the window's size, so
    // offsets summed by WindowRectOf start at 0, 0.
    w->root = new OpaqueControlRef;
    w->root->type = kRootControl;
    w->root->window = w;
    w->root->frame = Rect{0, 0, int16_t(bounds->bottom - bounds->top), int16_t(bounds->right - bounds->left)};
    // New windows go to the front of the list.
    WindowList().insert(WindowList().begin(), w);
    WatchPortFlushes();
    return w;
}

// The screenshot is taken while the window is still whole, and the tree is torn down while the
// window still exists for the destruct events. The current port is reset when it belongs to this
// window so GetPort cannot return a pointer into the deleted window; the presenter is told, the
// window leaves the list, and its surface is destroyed last before deletion.
void DisposeWindow(WindowRef w) {
    if (!w) return;
    ScreenshotClosingWindow(w);
    DisposeTree(w->root);
    w->root = nullptr;
    GrafPtr current = nullptr;
    GetPort(&current);
    if (current == &w->port) SetPort(nullptr);
    if (UIPresenter* p = UIGetPresenter()) p->WindowDisposed(w);
    ForgetWindow(w);
    if (w->surface) cairo_surface_destroy(w->surface);
    delete w;
}

// Showing and hiding flip only the window's flag and inform the presenter; the controls' own
// visibility is untouched.
void ShowWindow(WindowRef w) {
    if (!w) return;
    w->visible = true;
    if (UIPresenter* p = UIGetPresenter()) p->WindowShown(w);
}
void HideWindow(WindowRef w) {
    if (!w) return;
    w->visible = false;
    if (UIPresenter* p = UIGetPresenter()) p->WindowHidden(w);
}
Boolean IsWindowVisible(WindowRef w) { return w && w->visible; }

// Moves the window to the front, inserting it even when it was not listed; the presenter is told
// only for a visible window.
void SelectWindow(WindowRef w) {
    if (!w) return;
    ForgetWindow(w);
    WindowList().insert(WindowList().begin(), w);
    if (UIPresenter* p = w->visible ? UIGetPresenter() : nullptr) p->WindowShown(w);
}

// Returns the first visible window in front-to-back order, or nullptr when none is visible.
WindowRef FrontNonFloatingWindow() {
    for (WindowRef w : WindowList())
        if (w->visible) return w;
    return nullptr;
}

WindowRef ActiveNonFloatingWindow() {
    // An application-modal window is the active one while it is up.
    if (WindowRef m = GetFrontModalWindow()) return m;
    return FrontNonFloatingWindow();
}

EventTargetRef GetWindowEventTarget(WindowRef w) { return w; }

// Creates or recreates the ARGB32 image surface to match the window's size, at least 1 by 1, and
// keeps the existing one when the size is unchanged. rowPixels divides the byte stride by 4
// because each ARGB32 pixel takes 4 bytes; pixels points into the surface and changes whenever the
// surface is recreated.
void EnsurePort(WindowRef w) {
    const int32_t width = std::max(1, w->bounds.right - w->bounds.left);
    const int32_t height = std::max(1, w->bounds.bottom - w->bounds.top);
    if (w->surface && w->port.width == width && w->port.height == height) return;
    if (w->surface) cairo_surface_destroy(w->surface);
    w->surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    w->port.pixels = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(w->surface));
    w->port.width = width;
    w->port.height = height;
    w->port.rowPixels = cairo_image_surface_get_stride(w->surface) / 4;
}

// The returned port is a member of the window, so the pointer stays the same across resizes, but
// its pixel data is refreshed by EnsurePort on each call.
GrafPtr GetWindowPort(WindowRef w) {
    if (!w) return nullptr;
    EnsurePort(w);
    return &w->port;
}

// Matches by the address of each listed window's port; any other pointer gives nullptr.
WindowRef GetWindowFromPort(GrafPtr port) {
    for (WindowRef w : WindowList())
        if (&w->port == port) return w;
    return nullptr;
}

// The region code is ignored; every request returns the full bounds.
OSStatus GetWindowBounds(WindowRef w, WindowRegionCode, Rect* out) {
    if (!w || !out) return paramErr;
    *out = w->bounds;
    return noErr;
}

// Resizes the root to the new bounds and passes LayOutForNewSize the change in width and height:
// going from 300 by 200 to 350 by 180 passes 50 and -20. No bounds-changed event is sent and the
// minimum size is not applied here.
OSStatus SetWindowBounds(WindowRef w, WindowRegionCode, const Rect* bounds) {
    if (!w || !bounds) return paramErr;
    const Rect before = w->root->frame;
    w->bounds = *bounds;
    w->root->frame = Rect{0, 0, int16_t(bounds->bottom - bounds->top), int16_t(bounds->right - bounds->left)};
    LayOutForNewSize(w->root, (w->root->frame.right - before.right), (w->root->frame.bottom - before.bottom));
    if (UIPresenter* p = w->visible ? UIGetPresenter() : nullptr) p->WindowShown(w);
    return noErr;
}

OSStatus GetWindowAttributes(WindowRef w, uint32_t* out) {
    if (!w || !out) return paramErr;
    *out = w->attributes;
    return noErr;
}

OSStatus ChangeWindowAttributes(WindowRef w, uint32_t set, uint32_t clear) {
    if (!w) return paramErr;
    // Bits are set before they are cleared, so a bit named in both ends up cleared: attributes
    // 0b0101, set 0b0010, clear 0b0011 give 0b0100.
    w->attributes = (w->attributes | set) & ~clear;
    return noErr;
}

// Null windows yield an empty name and title and the document kind instead of failing.
const char* GetWindowName(WindowRef w) { return w ? w->name.c_str() : ""; }
const char* GetWindowTitle(WindowRef w) { return w ? w->title.c_str() : ""; }
WindowKind GetWindowKind(WindowRef w) { return w ? w->kind : kDocumentWindowKind; }
void SetWindowDefaultButton(WindowRef w, ControlRef c) {
    if (w) w->defaultButton = c;
}
void SetWindowCancelButton(WindowRef w, ControlRef c) {
    if (w) w->cancelButton = c;
}
ControlRef GetWindowDefaultButton(WindowRef w) { return w ? w->defaultButton : nullptr; }
ControlRef GetWindowCancelButton(WindowRef w) { return w ? w->cancelButton : nullptr; }

// When either part is empty the two are simply concatenated. Otherwise closing quotes and
// parentheses are looked past to find the punctuation before them, and the join uses a space after
// a sentence-ending mark or ". " otherwise: "Done.)" with "Next" gives "Done.) Next", while
// "Saved" with "Next" gives "Saved. Next". The stripping only informs the check; first is kept
// whole.
std::string JoinAsSentences(const std::string& first, const std::string& then) {
    if (first.empty() || then.empty()) return first + then;
    std::string_view end = first;
    // Repeats until a pass strips nothing, so stacked closers such as a period, quote and
    // parenthesis are all looked past. A closer is stripped only while text remains before it, so
    // the view never becomes empty.
    for (bool stripped = true; stripped && !end.empty();) {
        stripped = false;
        for (std::string_view closer : {"\"", "'", ")", "\xE2\x80\x9D", "\xE2\x80\x99"})  // " ' ) ” ’
            if (end.size() > closer.size() && end.ends_with(closer)) {
                end.remove_suffix(closer.size());
                stripped = true;
            }
    }
    for (std::string_view mark : {".", "!", "?", ":", "\xE2\x80\xA6"})  // … too
        if (end.ends_with(mark)) return first + " " + then;
    return first + ". " + then;
}

// Joins the text of every visible, non-empty static text control. Like GetControlTitleAsCString it
// returns the full length without the terminator and copies at most capacity - 1 bytes followed by
// a terminator, so capacity 1 yields only the terminator.
int32_t CopyWindowText(WindowRef w, char* out, int32_t capacity) {
    if (!w) return 0;
    std::string all;
    // Depth first, in nib order.
    std::function<void(ControlRef)> walk = [&](ControlRef c) {
        if (c->type == kStaticTextControl && !c->text.empty() && EffectivelyVisible(c))
            all = JoinAsSentences(all, c->text);
        for (ControlRef child : c->children) walk(child);
    };
    walk(w->root);
    if (out && capacity > 0) {
        const size_t n = std::min<size_t>(size_t(capacity - 1), all.size());
        std::memcpy(out, all.data(), n);
        out[n] = '\0';
    }
    return int32_t(all.size());
}

// ---------------------------------------------------------------------------
// Controls.

WindowRef GetControlOwner(ControlRef c) { return c ? c->window : nullptr; }
ControlRef HIViewGetRoot(WindowRef w) { return w ? w->root : nullptr; }
ControlRef HIViewGetSuperview(ControlRef c) { return c ? c->parent : nullptr; }
EventTargetRef GetControlEventTarget(ControlRef c) { return c; }

// Pre-order depth-first search of the descendants of start; start itself is never matched, both
// signature and id must agree, and with duplicates the first one found wins. *out is reset first
// so a failed search leaves it null.
OSStatus HIViewFindByID(ControlRef start, ControlID id, ControlRef* out) {
    if (!start || !out) return paramErr;
    *out = nullptr;
    for (ControlRef child : start->children) {
        if (child->id.signature == id.signature && child->id.id == id.id) {
            *out = child;
            return noErr;
        }
        if (HIViewFindByID(child, id, out) == noErr) return noErr;
    }
    return errUnknownControl;
}

OSStatus GetControlByID(WindowRef w, const ControlID* id, ControlRef* out) {
    if (!w || !id || !out) return paramErr;
    return HIViewFindByID(w->root, *id, out);
}

OSStatus GetControlID(ControlRef c, ControlID* out) {
    if (!c || !out) return paramErr;
    *out = c->id;
    return noErr;
}

// A null control reports the custom view type, and standard controls report an empty class ID.
ControlType GetControlType(ControlRef c) { return c ? c->type : kCustomViewControl; }
const char* GetControlClassID(ControlRef c) { return c && c->objectClass ? c->objectClass->id.c_str() : ""; }

// Sets per-type ranges: checkboxes get a maximum of 1, sliders and progress bars 100, and popups
// start at 1 with a value of 1. The new control goes last among its siblings, so it wins hit tests
// over earlier ones. Unlike HIViewAddSubview, no initialize or owning-window events are sent.
ControlRef UICreateControl(ControlRef parent, ControlType type, const Rect* frame, ControlID id, uint32_t command) {
    if (!parent || !frame) return nullptr;
    auto* c = new OpaqueControlRef;
    c->type = type;
    c->id = id;
    c->command = command;
    switch (type) {
        case kCheckBoxControl: c->maximum = 1; break;
        case kSliderControl:
        case kProgressBarControl: c->maximum = 100; break;
        case kPopupButtonControl: c->minimum = 1; c->value = 1; break;
        default: break;
    }
    c->parent = parent;
    c->window = parent->window;
    c->frame = *frame;
    parent->children.push_back(c);
    return c;
}

// A child that already has a parent is refused. After attaching, an initialize event is sent and
// the features stored only when dispatch succeeds and the parameter is present; then an
// owning-window-changed event reports no old window and the parent's window as the new one.
OSStatus HIViewAddSubview(ControlRef parent, ControlRef child, const Rect* frame) {
    if (!parent || !child || !frame || child->parent) return paramErr;
    child->parent = parent;
    child->window = parent->window;
    child->frame = *frame;
    parent->children.push_back(child);
    EventRef e = NewControlEvent(kEventControlInitialize);
    if (DispatchEvent(e, child) == noErr) {
        uint32_t features = 0;
        if (GetEventParameter(e, kEventParamControlFeatures, typeUInt32, nullptr, sizeof features, nullptr,
                              &features) == noErr)
            child->features = features;
    }
    ReleaseEvent(e);
    e = NewControlEvent(kEventControlOwningWindowChanged);
    WindowRef none = nullptr;
    SetParam(e, FourCC("coow"), typeWindowRef, none);
    SetParam(e, FourCC("ccow"), typeWindowRef, child->window);
    DispatchEvent(e, child);
    ReleaseEvent(e);
    return noErr;
}

// Unlinks the control from its parent before tearing down its subtree, so the parent never keeps a
// pointer to deleted memory.
void DisposeControl(ControlRef c) {
    if (!c) return;
    if (c->parent) {
        auto& siblings = c->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), c), siblings.end());
    }
    DisposeTree(c);
}

OSStatus GetControlCommandID(ControlRef c, uint32_t* out) {
    if (!c || !out) return paramErr;
    *out = c->command;
    return noErr;
}

OSStatus SetControlCommandID(ControlRef c, uint32_t command) {
    if (!c) return paramErr;
    c->command = command;
    return noErr;
}

int16_t GetControlValue(ControlRef c) {
    if (!c) return 0;
    // Values outside the 16-bit range saturate: 70000 reads as 32767.
    return int16_t(std::clamp<int32_t>(c->value, INT16_MIN, INT16_MAX));
}
void SetControlValue(ControlRef c, int16_t v) { SetControl32BitValue(c, v); }
int32_t GetControl32BitValue(ControlRef c) { return c ? c->value : 0; }

// Clamps only while the range is valid, so an inverted range lets any value through. The
// value-changed event is sent only when the value actually changes: with range 0 to 100, setting
// 150 stores 100, and setting 150 again sends nothing.
void SetControl32BitValue(ControlRef c, int32_t v) {
    if (!c) return;
    if (c->maximum >= c->minimum) v = std::clamp(v, c->minimum, c->maximum);
    if (v == c->value) return;
    c->value = v;
    SendSimple(c, kEventControlValueFieldChanged);
}

int32_t GetControl32BitMinimum(ControlRef c) { return c ? c->minimum : 0; }
int32_t GetControl32BitMaximum(ControlRef c) { return c ? c->maximum : 0; }
void SetControl32BitMinimum(ControlRef c, int32_t v) {
    if (!c) return;
    c->minimum = v;
    // Reapplying the current value pulls it into the new range and notifies only if it moved:
    // lowering the maximum to 10 with a value of 50 stores 10 and sends one value-changed event.
    SetControl32BitValue(c, c->value);
}
void SetControl32BitMaximum(ControlRef c, int32_t v) {
    if (!c) return;
    c->maximum = v;
    SetControl32BitValue(c, c->value);
}

void SetControlTitleWithCString(ControlRef c, const char* title) {
    if (!c || !title) return;
    c->title = title;
    // The title-changed event is sent even when the new title equals the old.
    SendSimple(c, kEventControlTitleChanged);
}

// Returns the full title length while copying at most capacity - 1 bytes: the title "Cancel" with
// capacity 4 yields "Can" and returns 6.
int32_t GetControlTitleAsCString(ControlRef c, char* out, int32_t capacity) {
    if (!c) return 0;
    if (out && capacity > 0) {
        const size_t n = std::min<size_t>(size_t(capacity - 1), c->title.size());
        std::memcpy(out, c->title.data(), n);
        out[n] = '\0';
    }
    return int32_t(c->title.size());
}

// The range becomes 1 through count, with at least 1 as the maximum, and the value is clamped into
// it: three entries with a value of 5 give 3. A count of 0 or less empties the entries.
void SetPopupEntries(ControlRef c, const char* const* entries, int32_t count) {
    if (!c) return;
    c->entries.assign(entries, entries + std::max(count, 0));
    c->minimum = 1;
    c->maximum = std::max(count, 1);
    SetControl32BitValue(c, c->value);
    c->needsDisplay = true;
}

int32_t CountPopupEntries(ControlRef c) { return c ? int32_t(c->entries.size()) : 0; }
// Entry numbers start at 1, and numbers outside 1 through the entry count give nullptr.
const char* GetPopupEntry(ControlRef c, int32_t number) {
    if (!c || number < 1 || number > int32_t(c->entries.size())) return nullptr;
    return c->entries[size_t(number - 1)].c_str();
}

// Only popup buttons expose a menu; every other type gives nullptr.
MenuRef GetControlPopupMenuHandle(ControlRef c) { return c && c->type == kPopupButtonControl ? &c->menu : nullptr; }

// Accepts only the no-icon type or a non-null IconRef. The new icon is acquired before the old one
// is released, so setting the same icon again keeps it alive; the no-icon type just removes any
// stored icon.
OSStatus SetMenuItemIconHandle(MenuRef menu, int16_t item, uint8_t type, Handle icon) {
    if (!menu || item < 1) return paramErr;
    if (type != kMenuNoIcon && (type != kMenuIconRefType || !icon)) return paramErr;
    auto* newIcon = type == kMenuIconRefType ? reinterpret_cast<IconRef>(icon) : nullptr;
    if (newIcon) AcquireIconRef(newIcon);
    if (auto old = menu->icons.find(item); old != menu->icons.end()) {
        ReleaseIconRef(old->second);
        menu->icons.erase(old);
    }
    if (newIcon) menu->icons[item] = newIcon;
    return noErr;
}

// An item without a stored icon reports the no-icon type and a null handle; a stored icon is
// returned without being acquired.
OSStatus GetMenuItemIconHandle(MenuRef menu, int16_t item, uint8_t* type, Handle* icon) {
    if (!menu || !type || !icon) return paramErr;
    const auto found = menu->icons.find(item);
    *type = found == menu->icons.end() ? kMenuNoIcon : kMenuIconRefType;
    *icon = found == menu->icons.end() ? nullptr : reinterpret_cast<Handle>(found->second);
    return noErr;
}

// Items are enabled unless listed in the disabled set, so numbers below 1 are never disabled and
// any item never disabled reads as enabled.
void DisableMenuItem(MenuRef menu, int16_t item) {
    if (menu && item >= 1) menu->disabled.insert(item);
}
void EnableMenuItem(MenuRef menu, int16_t item) {
    if (menu) menu->disabled.erase(item);
}
Boolean IsMenuItemEnabled(MenuRef menu, int16_t item) { return menu && item >= 1 && !menu->disabled.count(item); }

OSStatus SetControlData(ControlRef c, int16_t part, OSType tag, int32_t size, const void* data) {
    return DataEvent(c, kEventControlSetData, part, tag, size, data, nullptr);
}

OSStatus GetControlData(ControlRef c, int16_t part, OSType tag, int32_t bufferSize, void* buffer,
                        int32_t* actualSize) {
    return DataEvent(c, kEventControlGetData, part, tag, bufferSize, buffer, actualSize);
}

// Passes size 0 and a null buffer so the get handler copies nothing and only reports the full
// size.
OSStatus GetControlDataSize(ControlRef c, int16_t part, OSType tag, int32_t* size) {
    return DataEvent(c, kEventControlGetData, part, tag, 0, nullptr, size);
}

// Stores a copy of the bytes under the creator and tag pair, replacing any earlier value; size 0
// with null data stores an empty value.
OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, uint32_t size, const void* data) {
    if (!c || (size && !data)) return paramErr;
    const auto* p = static_cast<const uint8_t*>(data);
    c->properties[{creator, tag}].assign(p, p + size);
    return noErr;
}

// Copies at most bufferSize bytes and reports the full stored size, returning noErr even when the
// buffer is too small.
OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, uint32_t bufferSize, uint32_t* actualSize,
                            void* data) {
    if (!c) return paramErr;
    auto it = c->properties.find({creator, tag});
    if (it == c->properties.end()) return errControlPropertyNotFoundErr;
    if (actualSize) *actualSize = uint32_t(it->second.size());
    if (data) std::memcpy(data, it->second.data(), std::min<size_t>(bufferSize, it->second.size()));
    return noErr;
}

OSStatus GetControlPropertySize(ControlRef c, OSType creator, OSType tag, uint32_t* size) {
    return GetControlProperty(c, creator, tag, 0, size, nullptr);
}

OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag) {
    if (!c) return paramErr;
    // erase returns how many entries it removed, so 0 means the property did not exist.
    return c->properties.erase({creator, tag}) ? OSStatus(noErr) : OSStatus(errControlPropertyNotFoundErr);
}

void SetControlAction(ControlRef c, ControlActionUPP action) {
    if (c) c->action = action;
}
ControlActionUPP GetControlAction(ControlRef c) { return c ? c->action : nullptr; }

OSStatus ActivateControl(ControlRef c) {
    if (!c) return errUnknownControl;
    // The event is sent only on a real change, so repeated activation is silent.
    if (!c->active) {
        c->active = true;
        SendSimple(c, kEventControlActivate);
    }
    return noErr;
}

OSStatus DeactivateControl(ControlRef c) {
    if (!c) return errUnknownControl;
    if (c->active) {
        c->active = false;
        SendSimple(c, kEventControlDeactivate);
        // Runs after the deactivate notification, so focus handling sees the control already
        // inactive.
        PassFocusOnFrom(c);
    }
    return noErr;
}

// A control counts as active only when it and every ancestor are active; a null control skips the
// loop and gives false.
Boolean IsControlActive(ControlRef c) {
    for (ControlRef p = c; p; p = p->parent)
        if (!p->active) return false;
    return c != nullptr;
}

OSStatus HIViewSetEnabled(ControlRef c, Boolean enabled) {
    if (!c) return errUnknownControl;
    // Enabled works like active: the change and its event happen only when the flag differs, and
    // disabling moves focus on afterwards.
    if (c->enabled != bool(enabled)) {
        c->enabled = enabled;
        SendSimple(c, kEventControlEnabledStateChanged);
        if (!enabled) PassFocusOnFrom(c);
    }
    return noErr;
}

Boolean IsControlEnabled(ControlRef c) {
    for (ControlRef p = c; p; p = p->parent)
        if (!p->enabled) return false;
    return c != nullptr;
}

// The third parameter is ignored; only the visible flag and its notification change here.
OSStatus SetControlVisibility(ControlRef c, Boolean visible, Boolean) {
    if (!c) return errUnknownControl;
    if (c->visible != bool(visible)) {
        c->visible = visible;
        SendSimple(c, kEventControlVisibilityChanged);
        if (!visible) PassFocusOnFrom(c);
    }
    return noErr;
}

void ShowControl(ControlRef c) { SetControlVisibility(c, true, true); }
void HideControl(ControlRef c) { SetControlVisibility(c, false, true); }
// Checks ancestors too, so a shown control under a hidden parent reads as invisible.
Boolean IsControlVisible(ControlRef c) { return c && EffectivelyVisible(c); }

// The hilite-changed event carries both the previous and the new part; nothing is sent when the
// part is unchanged.
void HiliteControl(ControlRef c, int16_t part) {
    if (!c || c->hilite == part) return;
    const int16_t previous = c->hilite;
    c->hilite = part;
    EventRef e = NewControlEvent(kEventControlHiliteChanged);
    SetParam(e, FourCC("cpoc"), typeControlPartCode, previous);
    SetParam(e, FourCC("cpnc"), typeControlPartCode, part);
    DispatchEvent(e, c);
    ReleaseEvent(e);
}

int16_t GetControlHilite(ControlRef c) { return c ? c->hilite : 0; }

Rect* GetControlBounds(ControlRef c, Rect* out) {
    if (c && out) *out = c->frame;
    return out;
}

// The event's attributes hold 1 when the origin moved and 2 when the size changed, and the event
// goes out even when both are 0. Moving top 10, left 10, bottom 30, right 110 to top 10, left 20,
// bottom 30, right 120 keeps the width at 100, so the attributes are 1.
void SetControlBounds(ControlRef c, const Rect* bounds) {
    if (!c || !bounds) return;
    const Rect previous = c->frame;
    c->frame = *bounds;
    uint32_t attributes = 0;
    if (previous.top != bounds->top || previous.left != bounds->left) attributes |= 1;
    if (previous.bottom - previous.top != bounds->bottom - bounds->top ||
        previous.right - previous.left != bounds->right - bounds->left)
        attributes |= 2;
    EventRef e = NewControlEvent(kEventControlBoundsChanged);
    SetParam(e, FourCC("attr"), typeUInt32, attributes);
    SetParam(e, FourCC("ocrt"), typeQDRectangle, previous);
    SetParam(e, FourCC("ccrt"), typeQDRectangle, *bounds);
    DispatchEvent(e, c);
    ReleaseEvent(e);
}

// Bounds are in the control's own coordinates, with the origin always at 0, 0.
OSStatus HIViewGetBounds(ControlRef c, CGRect* out) {
    if (!c || !out) return paramErr;
    *out = CGRect{{0, 0}, {float(c->frame.right - c->frame.left), float(c->frame.bottom - c->frame.top)}};
    return noErr;
}

// The frame is expressed in the parent's coordinates.
OSStatus HIViewGetFrame(ControlRef c, CGRect* out) {
    if (!c || !out) return paramErr;
    *out = CGRect{{float(c->frame.left), float(c->frame.top)},
                  {float(c->frame.right - c->frame.left), float(c->frame.bottom - c->frame.top)}};
    return noErr;
}

// Converts through window coordinates: a null from means p is already in window coordinates, and a
// null to leaves it there. Point 3, 4 in a view at window left 15, top 25 becomes 18, 29, then 8,
// 9 relative to a view at left 10, top 20.
OSStatus HIViewConvertPoint(CGPoint* p, ControlRef from, ControlRef to) {
    if (!p) return paramErr;
    if (from) {
        const Rect r = WindowRectOf(from);
        p->x += r.left;
        p->y += r.top;
    }
    if (to) {
        const Rect r = WindowRectOf(to);
        p->x -= r.left;
        p->y -= r.top;
    }
    return noErr;
}

OSStatus HIViewSetNeedsDisplay(ControlRef c, Boolean needs) {
    if (!c) return paramErr;
    c->needsDisplay = needs;
    return noErr;
}

Boolean HIViewGetNeedsDisplay(ControlRef c) { return c && c->needsDisplay; }

// The old focus is cleared before its unfocus event is dispatched, so its handlers see no focused
// control. A null control or part 0 only clears focus; otherwise the new control is recorded only
// when its handler returns noErr, so a refused request leaves no control focused. Asking for the
// current focus skips the unfocus and sends the focus event again.
OSStatus SetKeyboardFocus(WindowRef w, ControlRef c, int16_t part) {
    if (!w) return paramErr;
    if (w->focus && w->focus != c) {
        ControlRef old = w->focus;
        w->focus = nullptr;
        EventRef e = NewControlEvent(kEventControlSetFocusPart);
        // As the platform's control events do, it names its control.
        SetParam(e, kEventParamDirectObject, typeControlRef, old);
        SetParam(e, kEventParamControlPart, typeControlPartCode, int16_t(0));
        DispatchEvent(e, old);
        ReleaseEvent(e);
    }
    if (!c || part == 0) return noErr;
    EventRef e = NewControlEvent(kEventControlSetFocusPart);
    SetParam(e, kEventParamDirectObject, typeControlRef, c);
    SetParam(e, kEventParamControlPart, typeControlPartCode, part);
    const OSStatus s = DispatchEvent(e, c);
    ReleaseEvent(e);
    if (s == noErr) w->focus = c;
    return s;
}

OSStatus GetKeyboardFocus(WindowRef w, ControlRef* out) {
    if (!w || !out) return paramErr;
    *out = w->focus;
    return noErr;
}

// where is in window coordinates and is converted to the found control's local coordinates for the
// hit test. The control is returned even when its part is 0, which is also the part whenever the
// hit test goes unhandled; the root itself is never returned.
ControlRef FindControlUnderMouse(Point where, WindowRef w, int16_t* part) {
    if (part) *part = 0;
    if (!w || !w->root) return nullptr;
    ControlRef c = DeepestAt(w->root, where);
    if (!c) return nullptr;
    const Rect r = WindowRectOf(c);
    EventRef e = NewControlEvent(kEventControlHitTest);
    const CGPoint p{float(where.h - r.left), float(where.v - r.top)};
    SetParam(e, kEventParamMouseLocation, typeHIPoint, p);
    int16_t found = 0;
    if (DispatchEvent(e, c) == noErr)
        GetEventParameter(e, kEventParamControlPart, typeControlPartCode, nullptr, sizeof found, nullptr, &found);
    ReleaseEvent(e);
    if (part) *part = found;
    return c;
}

// Hilites the part and clears it at once, then sends the hit only for a real part; outPart echoes
// the requested part.
OSStatus HIViewSimulateClick(ControlRef c, int16_t part, uint32_t modifiers, int16_t* outPart) {
    if (!c) return errUnknownControl;
    HiliteControl(c, part);
    HiliteControl(c, kControlNoPart);
    if (part != kControlNoPart) SendControlHit(c, part, modifiers);
    if (outPart) *outPart = part;
    return noErr;
}

// Controls with command 0 send nothing and report noErr. The process-command event is dispatched
// at the control, so it follows the control's path up through its parents and window.
OSStatus SendControlCommand(ControlRef c, uint32_t modifiers) {
    if (!c || c->command == 0) return noErr;
    EventRef e = nullptr;
    CreateEvent(kEventClassCommand, kEventCommandProcess, 0, &e);
    const HICommandExtended command{kHICommandFromControl, c->command, c};
    SetParam(e, kEventParamDirectObject, typeHICommand, command);
    SetParam(e, kEventParamKeyModifiers, typeUInt32, modifiers);
    const OSStatus s = DispatchEvent(e, c);
    ReleaseEvent(e);
    return s;
}
