/*
 * Implements the view base: the constructor and ActivateInterface register event kinds with the
 * object's handler, and HandleEvent decodes each arriving event into a call to one virtual
 * operation, then writes that operation's outputs back into the same event. The defaults do
 * nothing, report eventNotHandledErr or dragNotAcceptedErr, or answer only the 'kind' data query,
 * so a subclass overrides just what it needs. Activate, hilite, enable, value and title changes
 * redraw the view afterwards only when the matching bit is set in fAutoInvalidateFlags. Anything
 * HandleEvent does not decode goes on to TObject::HandleEvent, except unknown control kinds, which
 * return eventNotHandledErr at once.
 */
#include "HIFramework/TView.h"

#include <cstring>

namespace {

// Reads a fixed-size parameter of the given type into out and discards the status, so a missing
// parameter is not an error; every caller zero-initialises the target first, so an unread value is
// 0 or null.
template <typename T>
void Read(TCarbonEvent& e, OSType name, OSType type, T* out) {
    e.GetParameter(name, type, sizeof(T), out);
}

// Stores v with its own size under name and returns the platform status; HandleEvent ignores that
// status in most places but returns it for the scroll origin.
template <typename T>
OSStatus Write(TCarbonEvent& e, OSType name, OSType type, const T& v) {
    return e.SetParameter(name, type, sizeof(T), &v);
}

}  // namespace

TView::TView(HIViewRef view) : TObject(view) {
    // The count passed to AddEventTypesToHandler must equal this array's length, 21 entries;
    // adding a kind means changing both.
    static const EventTypeSpec kinds[] = {
        {kEventClassCommand, 1},    {kEventClassCommand, 2},   {kEventClassControl, 1000}, {kEventClassControl, 4},
        {kEventClassControl, 3},    {kEventClassControl, 101}, {kEventClassControl, 104},  {kEventClassControl, 103},
        {kEventClassControl, 1003}, {kEventClassControl, 154}, {kEventClassControl, 51},   {kEventClassControl, 105},
        {kEventClassControl, 1},    {kEventClassControl, 160}, {kEventClassControl, 9},    {kEventClassControl, 10},
        {kEventClassControl, 151},  {kEventClassControl, 158}, {kEventClassControl, 161},  {kEventClassControl, 159},
        {kEventClassControl, 157}};
    AddEventTypesToHandler(GetEventHandler(), 21, kinds);
}

// Nothing to set up at this level, so it always succeeds.
OSStatus TView::Initialize(TCarbonEvent&) { return noErr; }

// Each known code adds its extra event kinds to the same handler, with counts 2, 3 and 4 matching
// their arrays; any other code goes to TObject.
OSStatus TView::ActivateInterface(uint32_t code) {
    if (code == FourCC("focu")) {
        static const EventTypeSpec kinds[] = {{kEventClassControl, 7}, {kEventClassTextInput, 2}};
        return AddEventTypesToHandler(GetEventHandler(), 2, kinds);
    }
    if (code == FourCC("scro")) {
        static const EventTypeSpec kinds[] = {
            {kEventClassScrollable, 1}, {kEventClassScrollable, 10}, {kEventClassControl, 105}};
        return AddEventTypesToHandler(GetEventHandler(), 3, kinds);
    }
    if (code == FourCC("drag")) {
        static const EventTypeSpec kinds[] = {
            {kEventClassControl, 18}, {kEventClassControl, 20}, {kEventClassControl, 19}, {kEventClassControl, 21}};
        return AddEventTypesToHandler(GetEventHandler(), 4, kinds);
    }
    return TObject::ActivateInterface(code);
}

void TView::PrintDebugInfoSelf() { TObject::PrintDebugInfoSelf(); }

// Default features are data access and part regions, 0x40 | 0x20000 = 0x20040; HandleEvent reports
// them when the control is initialised.
uint32_t TView::GetBehaviors() { return kControlSupportsDataAccess | kControlHasPartRegions; }
void TView::ActiveStateChanged() {}
void TView::BoundsChanged(uint32_t, const Rect&, const Rect&) {}
void TView::EnabledStateChanged() {}
void TView::HiliteChanged(int16_t, int16_t) {}
void TView::OwningWindowChanged(WindowRef, WindowRef) {}
void TView::VisibilityChanged() {}
void TView::TitleChanged() {}
void TView::ValueChanged() {}
OSStatus TView::ControlHit(int16_t, uint32_t) { return eventNotHandledErr; }
void TView::Draw(RgnHandle, CGContextRef) {}

// Answers only the 'kind' tag. With a buffer it demands the exact size; with none it only reports
// the size. ControlKind is two four-byte OSTypes, so a null buffer gives outSize 8 and noErr,
// bufferSize 8 copies GetKind in, and bufferSize 4 gives outSize 8 and errDataSizeMismatch with
// the buffer untouched.
OSStatus TView::GetData(OSType tag, int16_t, int32_t bufferSize, int32_t* outSize, void* buffer) {
    if (tag != FourCC("kind")) return eventNotHandledErr;
    const int32_t size = int32_t(sizeof(ControlKind));
    if (buffer) {
        if (bufferSize != size) {
            if (outSize) *outSize = size;
            return errDataSizeMismatch;
        }
        const ControlKind kind = GetKind();
        std::memcpy(buffer, &kind, sizeof kind);
    }
    if (outSize) *outSize = size;
    return noErr;
}

OSStatus TView::GetRegion(int16_t, RgnHandle) { return eventNotHandledErr; }
// By default every point misses, so the view has no pressable part.
int16_t TView::HitTest(const CGPoint&) { return kControlNoPart; }
OSStatus TView::SetData(OSType, int16_t, int32_t, const void*) { return eventNotHandledErr; }
OSStatus TView::SetFocusPart(int16_t, Boolean, int16_t*) { return eventNotHandledErr; }
OSStatus TView::TextInput(TCarbonEvent&) { return eventNotHandledErr; }
OSStatus TView::Track(TCarbonEvent&, int16_t*) { return eventNotHandledErr; }
OSStatus TView::GetSizeConstraints(CGSize*, CGSize*) { return eventNotHandledErr; }
OSStatus TView::GetOptimalSizeSelf(CGSize*, float*) { return eventNotHandledErr; }
// The false answers for enter, within and leave are written back into the event by HandleEvent.
Boolean TView::DragEnter(DragRef) { return false; }
Boolean TView::DragWithin(DragRef) { return false; }
Boolean TView::DragLeave(DragRef) { return false; }
OSStatus TView::DragReceive(DragRef) { return dragNotAcceptedErr; }
OSStatus TView::ScrollableGetInfo(CGSize*, CGSize*, CGSize*, CGPoint*) { return eventNotHandledErr; }
OSStatus TView::ScrollableScrollTo(CGPoint) { return eventNotHandledErr; }
OSStatus TView::ProcessCommand(const HICommandExtended&) { return eventNotHandledErr; }
OSStatus TView::UpdateCommandStatus(const HICommandExtended&) { return eventNotHandledErr; }

// Thin wrappers that apply the platform's view calls to the bound object.
Boolean TView::IsActive() { return IsControlActive(GetObjectRef()); }
OSStatus TView::Invalidate() { return HIViewSetNeedsDisplay(GetObjectRef(), true); }
void TView::Hilite(int16_t part) { HiliteControl(GetObjectRef(), part); }
WindowRef TView::GetOwner() { return GetControlOwner(GetObjectRef()); }

CGRect TView::Bounds() {
    CGRect r{};
    HIViewGetBounds(GetObjectRef(), &r);
    return r;
}

// Sets before it clears, so a bit named in both ends up clear: flags 3 (activate and hilite), set
// 8, clear 2 give (3 | 8) & ~2 = 9, that is activate and value change.
void TView::ChangeAutoInvalidateFlags(uint32_t set, uint32_t clear) {
    fAutoInvalidateFlags = (fAutoInvalidateFlags | set) & ~clear;
}

// Returns noErr whatever Invalidate reports, so a redraw never changes the status of the event
// that caused it.
OSStatus TView::InvalidateIf(uint32_t flag) {
    if (fAutoInvalidateFlags & flag) Invalidate();
    return noErr;
}

OSStatus TView::HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) {
    const OSType cls = event.GetClass();
    const uint32_t kind = event.GetKind();
    // Only process and update-status commands are decoded; a missing command parameter returns the
    // read's error without calling either operation.
    if (cls == kEventClassCommand && (kind == kEventCommandProcess || kind == kEventCommandUpdateStatus)) {
        HICommandExtended command{};
        const OSStatus s = event.GetParameter(kEventParamDirectObject, &command);
        if (s != noErr) return s;
        return kind == kEventCommandProcess ? ProcessCommand(command) : UpdateCommandStatus(command);
    }
    // Within the control class, every kind not listed returns eventNotHandledErr and never reaches
    // TObject::HandleEvent.
    if (cls == kEventClassControl) {
        switch (kind) {
            case kEventControlHit: {
                int16_t part = 0;
                uint32_t modifiers = 0;
                Read(event, kEventParamControlPart, typeControlPartCode, &part);
                Read(event, kEventParamKeyModifiers, typeUInt32, &modifiers);
                return ControlHit(part, modifiers);
            }
            // HitTest's answer is written back as the event's part, and the event always succeeds.
            case kEventControlHitTest: {
                CGPoint where{};
                Read(event, kEventParamMouseLocation, typeHIPoint, &where);
                const int16_t part = HitTest(where);
                Write(event, kEventParamControlPart, typeControlPartCode, part);
                return noErr;
            }
            // Region and context are passed on as read; an unread context arrives as null, which
            // the ball and angle drawing check for.
            case kEventControlDraw: {
                RgnHandle region = nullptr;
                CGContextRef context = nullptr;
                Read(event, kEventParamRgnHandle, typeQDRgnHandle, &region);
                Read(event, kEventParamCGContextRef, typeCGContextRef, &context);
                Draw(region, context);
                return noErr;
            }
            // The part is required and its read error is returned. The flag read under 'cfev' is
            // optional: its status is ignored and it starts at 0. The new part is written back
            // only when SetFocusPart succeeds.
            case kEventControlSetFocusPart: {
                int16_t part = 0;
                OSStatus s = event.GetParameter(kEventParamControlPart, typeControlPartCode, sizeof part, &part);
                if (s != noErr) return s;
                unsigned char everything = 0;
                event.GetParameter(FourCC("cfev"), &everything);
                int16_t out = 0;
                s = SetFocusPart(part, everything, &out);
                if (s == noErr) Write(event, kEventParamControlPart, typeControlPartCode, out);
                return s;
            }
            // Both directions call the same parameterless hook; a redraw follows only when
            // kAutoInvalidateOnActivate is set.
            case kEventControlActivate:
            case kEventControlDeactivate:
                ActiveStateChanged();
                return InvalidateIf(kAutoInvalidateOnActivate);
            // The Boolean answer goes back into the event, and the status of that write is what
            // the event returns.
            case kEventControlDragEnter:
            case kEventControlDragWithin:
            case kEventControlDragLeave: {
                DragRef drag = nullptr;
                event.GetParameter(kEventParamDragRef, &drag);
                const Boolean likes = kind == kEventControlDragEnter    ? DragEnter(drag)
                                      : kind == kEventControlDragWithin ? DragWithin(drag)
                                                                        : DragLeave(drag);
                return event.SetParameter(FourCC("cldg"), likes);
            }
            case kEventControlDragReceive: {
                DragRef drag = nullptr;
                event.GetParameter(kEventParamDragRef, &drag);
                return DragReceive(drag);
            }
            // Track decides the part; it is written back only on success, so a failed track leaves
            // the event's part as it was.
            case kEventControlTrack: {
                int16_t part = 0;
                const OSStatus s = Track(event, &part);
                if (s == noErr) Write(event, kEventParamControlPart, typeControlPartCode, part);
                return s;
            }
            case kEventControlGetPartRegion: {
                int16_t part = 0;
                RgnHandle region = nullptr;
                Read(event, kEventParamControlPart, typeControlPartCode, &part);
                Read(event, FourCC("crgn"), typeQDRgnHandle, &region);
                return GetRegion(part, region);
            }
            // Set and get share the decoding of part, tag, buffer pointer and size. For get, the
            // size read is the buffer's capacity and, on success, is replaced by the size GetData
            // reports, so a query without a buffer learns the size it needs.
            case kEventControlSetData:
            case kEventControlGetData: {
                int16_t part = 0;
                OSType tag = 0;
                void* buffer = nullptr;
                int32_t size = 0;
                Read(event, kEventParamControlPart, typeControlPartCode, &part);
                Read(event, FourCC("cdtg"), typeEnumeration, &tag);
                Read(event, FourCC("cdbf"), typePtr, &buffer);
                Read(event, FourCC("cdbs"), typeSInt32, &size);
                if (kind == kEventControlSetData) return SetData(tag, part, size, buffer);
                int32_t outSize = 0;
                const OSStatus s = GetData(tag, part, size, &outSize, buffer);
                if (s == noErr) Write(event, FourCC("cdbs"), typeSInt32, outSize);
                return s;
            }
            // Both sizes are written only when the operation succeeds.
            case kEventControlGetSizeConstraints: {
                CGSize minimum{}, maximum{};
                const OSStatus s = GetSizeConstraints(&minimum, &maximum);
                if (s == noErr) {
                    event.SetParameter(FourCC("mnsz"), minimum);
                    event.SetParameter(FourCC("mxsz"), maximum);
                }
                return s;
            }
            case kEventControlValueFieldChanged:
                ValueChanged();
                return InvalidateIf(kAutoInvalidateOnValueChange);
            // The previous and current bounds go to the hook; no automatic redraw follows a bounds
            // change.
            case kEventControlBoundsChanged: {
                uint32_t attributes = 0;
                Rect previous{}, current{};
                Read(event, FourCC("attr"), typeUInt32, &attributes);
                Read(event, FourCC("ocrt"), typeQDRectangle, &previous);
                Read(event, FourCC("ccrt"), typeQDRectangle, &current);
                BoundsChanged(attributes, previous, current);
                return noErr;
            }
            case kEventControlVisibilityChanged: VisibilityChanged(); return noErr;
            case kEventControlTitleChanged:
                TitleChanged();
                return InvalidateIf(kAutoInvalidateOnTitleChange);
            case kEventControlOwningWindowChanged: {
                WindowRef previous = nullptr, current = nullptr;
                Read(event, FourCC("coow"), typeWindowRef, &previous);
                Read(event, FourCC("ccow"), typeWindowRef, &current);
                OwningWindowChanged(previous, current);
                return noErr;
            }
            case kEventControlHiliteChanged: {
                int16_t previous = 0, current = 0;
                Read(event, FourCC("cpoc"), typeControlPartCode, &previous);
                Read(event, FourCC("cpnc"), typeControlPartCode, &current);
                HiliteChanged(previous, current);
                return InvalidateIf(kAutoInvalidateOnHilite);
            }
            case kEventControlEnabledStateChanged:
                EnabledStateChanged();
                return InvalidateIf(kAutoInvalidateOnEnable);
            // Reports GetBehaviors as the control's features; with TView's default that is
            // 0x20040.
            case kEventControlInitialize:
                event.SetParameter(kEventParamControlFeatures, GetBehaviors());
                return noErr;
            // Only the size comes from the override: the origin stays at the control's current
            // bounds, and size and baseline are truncated to 16-bit integers. Bounds at left 10,
            // top 20 with a size of 40.7 × 15.2 give right 50 and bottom 35.
            case kEventControlGetOptimalBounds: {
                CGSize size{};
                float baseline = 0;
                const OSStatus s = GetOptimalSizeSelf(&size, &baseline);
                if (s == noErr) {
                    Rect bounds{};
                    GetControlBounds(GetObjectRef(), &bounds);
                    bounds.right = int16_t(bounds.left + int16_t(size.width));
                    bounds.bottom = int16_t(bounds.top + int16_t(size.height));
                    event.SetParameter(FourCC("cobn"), bounds);
                    Write(event, FourCC("cobo"), typeSInt16, int16_t(baseline));
                }
                return s;
            }
            default: return eventNotHandledErr;
        }
    }
    // Kind 1 asks for the scroll information and writes the four values, stopping at the first
    // write that fails; kind 10 needs an origin and scrolls to it. Any other kind of this class
    // falls through to TObject::HandleEvent.
    if (cls == kEventClassScrollable) {
        if (kind == 1) {
            CGSize image{}, view{}, line{};
            CGPoint origin{};
            OSStatus s = ScrollableGetInfo(&image, &view, &line, &origin);
            if (s != noErr) return s;
            if ((s = event.SetParameter(FourCC("imsz"), image)) != noErr) return s;
            if ((s = event.SetParameter(FourCC("vwsz"), view)) != noErr) return s;
            if ((s = event.SetParameter(FourCC("lnsz"), line)) != noErr) return s;
            return Write(event, FourCC("orgn"), typeHIPoint, origin);
        }
        if (kind == 10) {
            CGPoint origin{};
            const OSStatus s = event.GetParameter(FourCC("orgn"), &origin);
            if (s != noErr) return s;
            return ScrollableScrollTo(origin);
        }
    }
    // Every text-input kind goes to one operation, which must check the kind itself, as
    // AngleControl::TextInput does.
    if (cls == kEventClassTextInput) return TextInput(event);
    return TObject::HandleEvent(call, event);
}
