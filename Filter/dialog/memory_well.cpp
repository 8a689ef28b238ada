// The memory well view: a well showing the hovered dot's thumbnail, pressed
// with a focus ring while an acceptable drag is over it; a press while a dot
// is hovered loads that dot (moving first will drag its file out).
#include <cmath>
#include <cstdlib>

#include "Filter/dialog/UIMac2.h"
#include "Filter/dialog/drag_and_drop.h"
#include "Filter/dialog/memory_dots.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"

namespace {

constexpr const char* kMemorywellClass = "com.gimbalux.memorywell";
constexpr uint32_t kDragAndDropFeature = 0x1000;
constexpr int16_t kWellPart = 10;
constexpr float kThumbnailSide = 88;
// The drag-enter answer: whether the view would take the drop.
constexpr OSType kEventParamControlWouldAcceptDrop = FourCC("cldg");

struct MemorywellData {
    HIViewRef view;
    uint8_t dragHighlight;
};

MemorywellData* DataOf(ControlRef well) {
    return well ? static_cast<MemorywellData*>(HIObjectDynamicCast(well, kMemorywellClass)) : nullptr;
}

// The bounds are floored so that the 1-point frame, inset by half a point, lies on pixel centres.
// For example, a width of 100.7 becomes 100, and the frame then runs from 0.5 to 99.5.
void DrawWell(MemorywellData* data, CGContextRef cg) {
    CGRect b{};
    HIViewGetBounds(data->view, &b);
    b.size.width = std::floor(b.size.width);
    b.size.height = std::floor(b.size.height);
    const bool pressed = data->dragHighlight != 0;
    // The well: sunken, its centre filled; darker while pressed.
    CGContextSetRGBFillColor(cg, pressed ? 0.80f : 0.90f, pressed ? 0.80f : 0.90f, pressed ? 0.82f : 0.90f, 1);
    CGContextFillRect(cg, b);
    CGContextSetRGBStrokeColor(cg, 0.45f, 0.45f, 0.45f, 1);
    CGContextSetLineWidth(cg, 1);
    CGContextStrokeRect(cg, CGRect{{b.origin.x + 0.5f, b.origin.y + 0.5f}, {b.size.width - 1, b.size.height - 1}});
    // The blue ring is 2 points wide and centred 3 points in, so it covers 2 to 4 points from each
    // edge, inside the grey frame.
    if (pressed) {
        CGContextSetRGBStrokeColor(cg, 0.23f, 0.49f, 0.87f, 1);
        CGContextSetLineWidth(cg, 2);
        CGContextStrokeRect(cg, CGRect{{b.origin.x + 3, b.origin.y + 3}, {b.size.width - 6, b.size.height - 6}});
    }
    ControlButtonContentInfo content{};
    uint32_t size = 0;
    // A thumbnail is drawn only when the view's button content is a picture handle. Any other
    // content, or a failed read, leaves the empty well.
    if (GetControlProperty(data->view, kPropertyCreator, kPropertyButtonContent, sizeof content, &size, &content) !=
            noErr ||
        content.contentType != kControlContentPictHandle || !content.u.picture)
        return;
    // The thumbnail is centred at its fixed side, which matches kMemoryWellThumbnailSide. For
    // example, a well 100 wide puts it at x = (100 - 88) / 2 = 6.
    const CGRect r{{b.origin.x + (b.size.width - kThumbnailSide) / 2, b.origin.y + (b.size.height - kThumbnailSide) / 2},
                   {kThumbnailSide, kThumbnailSide}};
    DrawPictureInContext(cg, &r, content.u.picture);
}

}  // namespace

void SetMemorywellDropHighlight(ControlRef well, bool on) {
    MemorywellData* data = DataOf(well);
    // An unchanged state returns before redrawing. Comparing with uint8_t(on) works because
    // dragHighlight only ever holds 0 or 1.
    if (!data || data->dragHighlight == uint8_t(on)) return;
    data->dragHighlight = on ? 1 : 0;
    // The well is both marked as needing display and drawn at once.
    HIViewSetNeedsDisplay(well, true);
    Draw1Control(well);
}

bool MemorywellDropHighlight(ControlRef well) {
    MemorywellData* data = DataOf(well);
    return data && data->dragHighlight;
}

// The subclass of the HIView class handles the ten event kinds listed. out is cleared first, so a
// caller sees null unless the registration fills it.
OSStatus RegisterTheMemorywellCustomView(HIObjectClassRef* out) {
    static const EventTypeSpec kinds[] = {
        {kEventClassHIObject, kEventHIObjectConstruct}, {kEventClassHIObject, kEventHIObjectInitialize},
        {kEventClassHIObject, kEventHIObjectDestruct},  {kEventClassControl, kEventControlHitTest},
        {kEventClassControl, kEventControlDraw},        {kEventClassControl, kEventControlTrack},
        {kEventClassControl, kEventControlDragEnter},   {kEventClassControl, kEventControlDragWithin},
        {kEventClassControl, kEventControlDragLeave},   {kEventClassControl, kEventControlDragReceive},
    };
    if (out) *out = nullptr;
    return HIObjectRegisterSubclass(kMemorywellClass, kHIViewClassID, 0, MemorywellEventHandler,
                                    uint32_t(std::size(kinds)), kinds, nullptr, out);
}

// HIObject events are handled before the null check because construction is what creates data.
// Control events need data.
OSStatus MemorywellEventHandler(EventHandlerCallRef call, EventRef event, void* instance) {
    auto* data = static_cast<MemorywellData*>(instance);
    const OSType cls = GetEventClass(event);
    const uint32_t kind = GetEventKind(event);
    if (cls == kEventClassHIObject) {
        switch (kind) {
            case kEventHIObjectConstruct: return ConstructViewInstance<MemorywellData>(event);
            case kEventHIObjectInitialize: {
                uint32_t features = 0;
                GetEventParameter(event, kEventParamControlFeatures, typeUInt32, nullptr, sizeof features, nullptr,
                                  &features);
                // The feature bit is added to the parameter before the base class initialises.
                // Drag tracking is enabled so that the view receives the DragEnter, Within, Leave
                // and Receive events.
                features |= kDragAndDropFeature;
                SetEventParameter(event, kEventParamControlFeatures, typeUInt32, sizeof features, &features);
                SetControlDragTrackingEnabled(data->view, true);
                const OSStatus status = CallNextEventHandler(call, event);
                // eventNotHandledErr from the base handler counts as success. Any other error ends
                // initialisation before the highlight is cleared.
                if (status != noErr && status != eventNotHandledErr) return status;
                data->dragHighlight = 0;
                SetControlVisibility(data->view, true, false);
                return noErr;
            }
            case kEventHIObjectDestruct: std::free(data); return noErr;
            default: return eventNotHandledErr;
        }
    }
    if (cls != kEventClassControl || !data) return eventNotHandledErr;
    switch (kind) {
        // Any point within the bounds answers kWellPart.
        case kEventControlHitTest: return AnswerHitTestInBounds(data->view, event, kWellPart);
        case kEventControlDraw: {
            CGContextRef cg = nullptr;
            if (GetEventParameter(event, kEventParamCGContextRef, typeCGContextRef, nullptr, sizeof cg, nullptr, &cg) !=
                    noErr ||
                !cg)
                return eventNotHandledErr;
            DrawWell(data, cg);
            return noErr;
        }
        case kEventControlDragEnter: {
            DragRef drag = nullptr;
            GetEventParameter(event, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
            // A drag holding no preset gets neither the accept answer nor the highlight, yet the
            // event is still reported as handled.
            if (drag && DragRefContainsAtLeastOnePreset(drag)) {
                const Boolean accept = true;
                SetEventParameter(event, kEventParamControlWouldAcceptDrop, typeBoolean, sizeof accept, &accept);
                SetMemorywellDropHighlight(data->view, true);
            }
            return noErr;
        }
        // Nothing changes while a drag moves inside the well; the highlight set on entry stays on.
        case kEventControlDragWithin: return noErr;
        case kEventControlDragReceive: {
            DragRef drag = nullptr;
            GetEventParameter(event, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
            // The highlight is cleared after the drop is handed over, whatever the handler did
            // with it.
            HandleDropInMemorywell(data->view, drag);
            SetMemorywellDropHighlight(data->view, false);
            return noErr;
        }
        case kEventControlDragLeave: SetMemorywellDropHighlight(data->view, false); return noErr;
        case kEventControlTrack: {
            int16_t part = 0;
            const OSStatus status = Track_memorywell(event, &part, data->view);
            // The part found by tracking is passed back as the control part; 0 means no click.
            SetEventParameter(event, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
            return status;
        }
        default: return eventNotHandledErr;
    }
}

// The result is noErr with a part chosen only when the press moved and started a drag. Otherwise
// the part is kWellPart and the status is eventNotHandledErr, which the event handler passes on.
OSStatus Track_memorywell(EventRef event, int16_t* part, ControlRef control) {
    Globals* g = nullptr;
    FetchGlobalsFromControl(control, &g);
    CGPoint p{};
    GetEventParameter(event, kEventParamMouseLocation, typeHIPoint, nullptr, sizeof p, nullptr, &p);
    // A hoveredDot of -1 means no dot is hovered, so a press never starts a drag.
    if (g && g->storage && g->storage->hoveredDot != -1) {
        const Rect r = UIControlWindowRect(control);
        Rect window{};
        GetWindowBounds(GetControlOwner(control), kWindowContentRgn, &window);
        // The mouse location is relative to the view. Adding the window content's origin and the
        // control's place in the window makes it global. For example, a content top of 100, a
        // control top of 40 and p.y of 10 give a vertical of 150.
        const Point start{int16_t(window.top + r.top + int32_t(p.y)), int16_t(window.left + r.left + int32_t(p.x))};
        if (WaitMouseMoved(start)) {
            // A moved press drags the hovered dot's file out; it loads
            // nothing, unless it was let go where nothing takes it: a click.
            const OSStatus s = PerformDragFromControl(event, control, kProduct.presetType, kPublisherCreator,
                                                      nullptr, kDragItemMemoryDot, kDragSendMemoryDot);
            *part = s == errDragLandedNowhere ? kWellPart : 0;
            return noErr;
        }
    }
    *part = kWellPart;
    return eventNotHandledErr;
}
