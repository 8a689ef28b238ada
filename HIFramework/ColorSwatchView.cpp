#include "HIFramework/ColorSwatchView.h"

#include "HIFramework/control_common.h"

namespace {

constexpr int32_t kRim = 5;

// The last drag looked at, by its serial number: a disposed drag's address
// may come back for the next one, whose colour is another.
struct LastDrag {
    uint64_t serial = 0;
    RGBColor color{};
    Boolean response = false;
};
LastDrag gLastDrag;

}  // namespace

ColorSwatch::ColorSwatch(HIViewRef view) : TView(view) {
    SetControlDragTrackingEnabled(view, true);
    ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnHilite | kAutoInvalidateOnEnable, 0);
}

OSStatus ColorSwatch::Construct(HIObjectRef object, TObject** out) {
    *out = new ColorSwatch(object);
    return noErr;
}

OSStatus ColorSwatch::Initialize(TCarbonEvent& event) {
    if (const OSStatus s = TView::Initialize(event); s != noErr) return s;
    color = RGBColor{0, 0, 0};
    event.GetParameter(FourCC("sClr"), FourCC("cRGB"), sizeof color, &color);
    ActivateInterface(FourCC("drag"));
    ActivateInterface(FourCC("focu"));
    return noErr;
}

ControlKind ColorSwatch::GetKind() { return ControlKind{FourCC("cSwh"), FourCC("cSwh")}; }
uint32_t ColorSwatch::GetBehaviors() { return kCustomControlFeatures; }

OSStatus ColorSwatch::ControlHit(int16_t, uint32_t) {
    static const unsigned char prompt[] = "\x0F" "Choose a color.";
    RGBColor chosen = color;
    if (!GetColor(Point{-1, -1}, prompt, &color, &chosen)) return noErr;
    color = chosen;
    const OSStatus s = Invalidate();
    SendColorChangedCommandEvent(GetObjectRef());
    return s;
}

OSStatus ColorSwatch::GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) {
    return GetColorData(this, color, tag, part, bufferSize, outSize, buffer);
}

OSStatus ColorSwatch::SetData(OSType tag, int16_t, int32_t size, const void* data) {
    return SetColorData(this, &color, tag, size, data);
}

int16_t ColorSwatch::HitTest(const CGPoint& where) { return HitTestBounds(this, where); }

OSStatus ColorSwatch::GetRegion(int16_t part, RgnHandle region) {
    return CustomControlGetRegion(this, part, region, kRim);
}

OSStatus ColorSwatch::SetFocusPart(int16_t part, Boolean focusEverything, int16_t* outPart) {
    return CustomControlSetFocusPart(this, &focusPart, part, focusEverything, outPart);
}

OSStatus ColorSwatch::TextInput(TCarbonEvent& event) { return CustomControlTextInput(this, event); }
OSStatus ColorSwatch::GetSizeConstraints(CGSize* minimum, CGSize* maximum) {
    return CustomControlSizeConstraints(minimum, maximum);
}

OSStatus ColorSwatch::Track(TCarbonEvent& event, int16_t* outPart) {
    return TrackClickOrDrag(this, event, outPart, [](TView* view, EventRef e) {
        static_cast<ColorSwatch*>(view)->PerformColorDrag(e);
    });
}

void ColorSwatch::PerformColorDrag(EventRef) {
    Point start{};
    GetGlobalMouse(&start);
    DragRef drag = nullptr;
    if (NewDrag(&drag) != noErr) return;
    if (AddDragItemFlavor(drag, 1, kDragFlavorTypeColor, &color, sizeof color, 0) == noErr) TrackDrag(drag, start);
    DisposeDrag(drag);
}

Boolean ColorSwatch::GetColorFromDrag(DragRef drag, RGBColor* out) {
    const uint64_t serial = GetDragSerialNumber(drag);
    if (serial != 0 && serial == gLastDrag.serial) {
        if (gLastDrag.response && out) *out = gLastDrag.color;
        return gLastDrag.response;
    }
    gLastDrag.serial = serial;
    gLastDrag.response = false;
    uint16_t items = 0;
    if (CountDragItems(drag, &items) != noErr) return false;
    for (uint16_t i = 1; i <= items; ++i) {
        DragItemRef item = 0;
        uint16_t flavors = 0;
        if (GetDragItemReferenceNumber(drag, i, &item) != noErr || CountDragItemFlavors(drag, item, &flavors) != noErr)
            return false;
        for (uint16_t f = 1; f <= flavors; ++f) {
            FlavorType type = 0;
            if (GetFlavorType(drag, item, f, &type) != noErr) return false;
            if (type != kDragFlavorTypeColor) continue;
            int32_t size = 0;
            if (GetFlavorDataSize(drag, item, type, &size) != noErr) return false;
            if (size != int32_t(sizeof(RGBColor))) continue;
            RGBColor found{};
            if (GetFlavorData(drag, item, type, &found, &size, 0) != noErr) return false;
            if (out) *out = found;
            gLastDrag.color = found;
            gLastDrag.response = true;
            return true;
        }
    }
    return false;
}

Boolean ColorSwatch::DragEnter(DragRef drag) {
    RGBColor ignored{};
    dragHilite = GetColorFromDrag(drag, &ignored);
    if (dragHilite) Invalidate();
    return dragHilite;
}

Boolean ColorSwatch::DragLeave(DragRef drag) {
    if (dragHilite) {
        Invalidate();
        dragHilite = 0;
    }
    RGBColor ignored{};
    return GetColorFromDrag(drag, &ignored);
}

OSStatus ColorSwatch::DragReceive(DragRef drag) {
    if (!GetColorFromDrag(drag, &color)) return dragNotAcceptedErr;
    Invalidate();
    SendColorChangedCommandEvent(GetObjectRef());
    return noErr;
}

void ColorSwatch::Draw(RgnHandle, CGContextRef context) {
    if (!context) return;
    const CGRect b = Bounds();
    DrawThemeButtonInContext(context, b, kThemeSmallBevelButton, IsActive(),
                             GetControlHilite(GetObjectRef()) == kControlButtonPart, focusPart == kControlButtonPart);
    CGContextSetRGBFillColor(context, color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f, 1);
    CGContextFillRect(context, CGRect{{b.origin.x + kRim, b.origin.y + kRim},
                                      {b.size.width - 2 * kRim, b.size.height - 2 * kRim}});
    if (dragHilite)
        DrawThemeFocusRectInContext(context, CGRect{{b.origin.x + 2, b.origin.y + 2},
                                                    {b.size.width - 4, b.size.height - 4}});
}

OSStatus HIColorSwatchRegisterType(HIObjectClassRef* out) {
    return TObject::RegisterSubclass(kColorSwatchClassID, kHIViewClassID, ColorSwatch::Construct, out);
}
