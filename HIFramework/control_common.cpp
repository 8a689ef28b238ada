/*
 * Implements what the dialog's custom controls share: reporting a command, reading and releasing
 * the 'BUTT' icon property, plotting bundle icons, and the CustomControl and ColorControl classes.
 * CustomControl handles focus, space-bar clicks, part regions and hit testing. Its
 * TrackClickOrDrag either leaves a press to the platform as a click or hands it to a caller's drag
 * function. ColorControl keeps one RGBColor, exchanged as 'colr' data through the fixed-size
 * templates. The 'BUTT' icon is released in vekdestruct, so it lasts as long as the control.
 */
#include "HIFramework/control_common.h"

#include <cmath>

#include "Filter/dialog/bundle_icons.h"

OSStatus SendColorChangedCommandEvent(ControlRef control) {
    uint32_t commandID = 0;
    // With no command ID, or an event that cannot be made, nothing is sent, and the caller still
    // gets noErr.
    if (GetControlCommandID(control, &commandID) != noErr) return noErr;
    EventRef event = nullptr;
    if (CreateEvent(kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), &event) != noErr) return noErr;
    // The command carries only the ID; the rest of the structure stays zeroed.
    HICommandExtended command{};
    command.commandID = commandID;
    if (SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command) == noErr)
        SendEventToEventTarget(event, GetWindowEventTarget(GetControlOwner(control)));
    // The event is released whether or not the parameter was set and the event sent.
    ReleaseEvent(event);
    return noErr;
}

namespace {

// True only when the property exists and its stored size equals the structure's, so a value of
// another size is never read as content.
bool ReadButtonContent(ControlRef control, ControlButtonContentInfo* content) {
    uint32_t size = 0;
    return GetControlProperty(control, kControlPropertyCreator, kControlButtonContentProperty, sizeof *content, &size,
                              content) == noErr &&
           size == sizeof *content;
}

}  // namespace

IconRef ButtonContentIcon(ControlRef control) {
    ControlButtonContentInfo content{};
    // Content of any other type counts as no icon.
    if (!ReadButtonContent(control, &content) || content.contentType != kControlContentIconRef) return nullptr;
    return content.u.iconRef;
}

void ReleaseButtonContentIcon(ControlRef control) {
    if (IconRef icon = ButtonContentIcon(control)) {
        ReleaseIconRef(icon);
        // The property is removed after the release, so a later call finds no icon and does not
        // release it twice.
        RemoveControlProperty(control, kControlPropertyCreator, kControlButtonContentProperty);
    }
}

void PlotBundleIcon(CGContextRef context, const char* name, OSType type, const CGRect& r, int32_t transform) {
    // The icon is created and released on each plot, so no reference outlives the call.
    IconRef icon = CreateIconRef_from_my_bundle(name, type);
    if (!icon) return;
    const RGBColor black{0, 0, 0};
    PlotIconRefInContext(context, &r, kAlignAbsoluteCenter, transform, &black, 0, icon);
    ReleaseIconRef(icon);
}

// ---------------------------------------------------------------------------
// CustomControl

CustomControl::CustomControl(HIViewRef view, int32_t rim) : TView(view), rim(rim) {
    SetControlDragTrackingEnabled(view, true);
    ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnHilite | kAutoInvalidateOnEnable, 0);
}

OSStatus CustomControl::Initialize(TCarbonEvent& event) {
    // If the base fails, its error is returned before the drag and focus interfaces are turned on.
    if (const OSStatus s = TView::Initialize(event); s != noErr) return s;
    ActivateInterface(FourCC("drag"));
    ActivateInterface(FourCC("focu"));
    return noErr;
}

OSStatus CustomControl::vekdestruct() {
    ReleaseButtonContentIcon(GetObjectRef());
    return noErr;
}

uint32_t CustomControl::GetBehaviors() { return kCustomControlFeatures; }

OSStatus CustomControl::ControlHit(int16_t, uint32_t) {
    SendColorChangedCommandEvent(GetObjectRef());
    return noErr;
}

OSStatus CustomControl::SetFocusPart(int16_t part, Boolean focusEverything, int16_t* outPart) {
    int16_t focus = 0;
    // Tabbing leaves the control when it holds part 10. From 0 it takes part 10 only when
    // focusEverything is set; for example, focusPart 0 with next part and focusEverything false
    // stays 0, so the control is skipped. Any other requested part except 10, including 0, clears
    // the focus.
    if (part == kControlFocusNextPart || part == kControlFocusPrevPart)
        focus = focusPart == kControlButtonPart ? 0 : focusEverything ? kControlButtonPart : 0;
    else
        focus = part == kControlButtonPart ? kControlButtonPart : 0;
    // Only a real change redraws, so the focus ring is drawn or erased once.
    if (focus != focusPart) {
        focusPart = focus;
        if (const OSStatus s = Invalidate(); s != noErr) return s;
    }
    if (outPart) *outPart = focusPart;
    return noErr;
}

OSStatus CustomControl::TextInput(TCarbonEvent& event) {
    if (event.GetKind() != kEventTextInputUnicodeForKeyEvent) return eventNotHandledErr;
    char text[8] = {};
    // Only text starting with a space clicks the control; other keys return eventNotHandledErr and
    // go on to other handlers.
    if (event.GetParameter(kEventParamTextInputSendText, typeUnicodeText, sizeof text, text) != noErr ||
        text[0] != ' ')
        return eventNotHandledErr;
    // The simulated click on part 10 follows the mouse-click path, so ControlHit reports the
    // command.
    HIViewSimulateClick(GetObjectRef(), kControlButtonPart, 0, nullptr);
    return noErr;
}

OSStatus CustomControl::GetRegion(int16_t part, RgnHandle region) {
    const CGRect b = Bounds();
    // Parts 10, -1 and -2 use the bounds as they are; the rim part shrinks them by rim on every
    // side.
    int32_t inset = 0;
    if (part == kControlContentRimPart)
        inset = rim;
    else if (part != kControlButtonPart && part != kControlFocusNextPart && part != kControlFocusPrevPart)
        return errInvalidPartCode;
    // Rect takes top, left, bottom, right. For example, bounds at (0.5, 0.5) sized 20 by 20 with a
    // rim of 5 give top 5, left 5, bottom 15 and right 15, because trunc(15.5) is 15.
    const Rect r{int16_t(std::trunc(b.origin.y + inset)), int16_t(std::trunc(b.origin.x + inset)),
                 int16_t(std::trunc(b.origin.y + b.size.height - inset)),
                 int16_t(std::trunc(b.origin.x + b.size.width - inset))};
    // With no region, the call only checks that the part is known.
    if (region) RectRgn(region, &r);
    return noErr;
}

OSStatus CustomControl::GetSizeConstraints(CGSize*, CGSize* maximum) {
    // Only the maximum is set; the minimum is left as the caller gave it.
    if (maximum) *maximum = CGSize{20, 20};
    return noErr;
}

// The test is half-open: points on the right or bottom edge are outside.
int16_t CustomControl::HitTest(const CGPoint& where) {
    const CGRect b = Bounds();
    const bool inside = where.x >= b.origin.x && where.y >= b.origin.y && where.x < b.origin.x + b.size.width &&
                        where.y < b.origin.y + b.size.height;
    return inside ? kControlButtonPart : kControlNoPart;
}

Boolean CustomControl::DragEnter(DragRef) {
    // Each drag that enters resets the hilite state and is refused, as DragReceive refuses the
    // drop.
    dragHilite = 0;
    return false;
}
Boolean CustomControl::DragLeave(DragRef) { return false; }
OSStatus CustomControl::DragReceive(DragRef) { return dragNotAcceptedErr; }

OSStatus CustomControl::TrackClickOrDrag(TCarbonEvent& event, int16_t* outPart,
                                         bool (*startDrag)(TView* view, EventRef event)) {
    // The rim region is read only for its bounding rectangle and disposed at once; if either
    // lookup failed, the event goes back unhandled.
    RgnHandle region = NewRgn();
    Point where{};
    const bool located = GetRegion(kControlContentRimPart, region) == noErr &&
                         event.GetParameter(kEventParamMouseLocation, &where) == noErr;
    Rect inner{};
    GetRegionBounds(region, &inner);
    DisposeRgn(region);
    if (!located) return eventNotHandledErr;
    // The part is set before the rim test, so an unhandled press on the rim still reports part 10.
    if (outPart) *outPart = kControlButtonPart;
    if (where.h < inner.left || where.h >= inner.right || where.v < inner.top || where.v >= inner.bottom)
        return eventNotHandledErr;
    ControlRef control = GetObjectRef();
    Hilite(kControlButtonPart);
    CGPoint p{float(where.h), float(where.v)};
    // Converting to the window's root view and then adding the window's structure origin gives the
    // global point that WaitMouseMoved takes.
    HIViewConvertPoint(&p, control, nullptr);
    Rect frame{};
    GetWindowBounds(GetOwner(), kWindowStructureRgn, &frame);
    // If the button is released without moving, it stays hilited and the platform's tracking
    // finishes the click.
    if (!WaitMouseMoved(Point{int16_t(frame.top + int16_t(p.y)), int16_t(frame.left + int16_t(p.x))}))
        return eventNotHandledErr;
    // The hilite is removed and drawn at once, so the button looks released while the drag runs.
    Hilite(kControlNoPart);
    Draw1Control(control);
    // A drag let go where nothing takes it was a click after all.
    const bool click = startDrag(this, event.GetEventRef());
    if (outPart) *outPart = click ? kControlButtonPart : kControlNoPart;
    return noErr;
}

// ---------------------------------------------------------------------------
// ColorControl

ColorControl::ColorControl(HIViewRef view) : CustomControl(view, 5) {}

OSStatus ColorControl::Initialize(TCarbonEvent& event) {
    if (const OSStatus s = CustomControl::Initialize(event); s != noErr) return s;
    // Resetting to black first keeps black when the creation event has no 'sClr' parameter.
    color = RGBColor{0, 0, 0};
    event.GetParameter(FourCC("sClr"), FourCC("cRGB"), sizeof color, &color);
    return noErr;
}

OSStatus ColorControl::GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) {
    if (tag == FourCC("colr")) return GetFixedSizeData(color, bufferSize, outSize, buffer);
    return TView::GetData(tag, part, bufferSize, outSize, buffer);
}

OSStatus ColorControl::SetData(OSType tag, int16_t, int32_t size, const void* data) {
    // Unlike GetData, other tags are not passed to the view; they return eventNotHandledErr.
    if (tag != FourCC("colr")) return eventNotHandledErr;
    bool changed = false;
    const OSStatus s = SetFixedSizeData(&color, size, data, &changed);
    // A failed or empty write returns its status without redrawing; a copied colour redraws the
    // control.
    return s != noErr || !changed ? s : Invalidate();
}
