/*
 * Gives the colour swatch its behaviour: a click opens the colour picker, a press that moves drags
 * the colour away, and a dropped colour replaces it. DragEnter, DragLeave and DragReceive all ask
 * GetColorFromDrag, which keeps its last answer in gLastDrag by drag serial number, so the
 * repeated calls of one drag walk its items only once. DragEnter sets dragHilite, DragLeave clears
 * it, and Draw shows a ring while it is set. Each change by the user invalidates the view and
 * sends the colour-changed command.
 */
#include "HIFramework/ColorSwatchView.h"

namespace {

// The last drag looked at, by its serial number: a disposed drag's address
// may come back for the next one, whose colour is another.
struct LastDrag {
    // 0 means no drag yet; a drag whose serial number is 0 is never answered from here and is read
    // afresh each time.
    uint64_t serial = 0;
    RGBColor color{};
    // Whether that drag carried a colour; color means something only when it did.
    Boolean response = false;
};
LastDrag gLastDrag;

}  // namespace

ColorSwatch::ColorSwatch(HIViewRef view) : ColorControl(view) {}

// The construct proc handed to RegisterSubclass; the object is deleted from the platform object's
// destruct event.
OSStatus ColorSwatch::Construct(HIObjectRef object, TObject** out) {
    *out = new ColorSwatch(object);
    return noErr;
}

ControlKind ColorSwatch::GetKind() { return ControlKind{FourCC("cSwh"), FourCC("cSwh")}; }

OSStatus ColorSwatch::ControlHit(int16_t, uint32_t) {
    // The first byte counts the characters of the text, so it must change with the text.
    static const unsigned char prompt[] = "\x0F" "Choose a color.";
    // Seeded with the current colour; when the picker is cancelled, nothing changes and no command
    // is sent.
    RGBColor chosen = color;
    if (!GetColor(Point{-1, -1}, prompt, &color, &chosen)) return noErr;
    color = chosen;
    const OSStatus s = Invalidate();
    SendColorChangedCommandEvent(GetObjectRef());
    return s;
}

OSStatus ColorSwatch::Track(TCarbonEvent& event, int16_t* outPart) {
    return TrackClickOrDrag(event, outPart, [](TView* view, EventRef e) {
        static_cast<ColorSwatch*>(view)->PerformColorDrag(e);
        return false;
    });
}

// The drag starts where the mouse is when this runs; the event is not read. The drag is disposed
// whether or not tracking took place.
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
    // The serial is recorded before the items are read, so a drag whose items cannot be read is
    // remembered as carrying no colour.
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
            // A colour flavour of another size is passed over rather than failing the walk.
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

// Clears the highlight, yet still answers whether the drag carries a colour.
Boolean ColorSwatch::DragLeave(DragRef drag) {
    if (dragHilite) {
        Invalidate();
        dragHilite = 0;
    }
    RGBColor ignored{};
    return GetColorFromDrag(drag, &ignored);
}

OSStatus ColorSwatch::DragReceive(DragRef drag) {
    // color is written only when a colour is found, so a refused drop leaves it as it was.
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
    // Channels run 0 … 65535 and are scaled to 0 … 1; 32768 becomes about 0.5.
    CGContextSetRGBFillColor(context, color.red / 65535.0f, color.green / 65535.0f, color.blue / 65535.0f, 1);
    // The colour fills the bevel inset by rim on every side; the drop ring sits 2 points inside
    // the bounds.
    CGContextFillRect(context, CGRect{{b.origin.x + rim, b.origin.y + rim},
                                      {b.size.width - 2 * rim, b.size.height - 2 * rim}});
    if (dragHilite)
        DrawThemeFocusRectInContext(context, CGRect{{b.origin.x + 2, b.origin.y + 2},
                                                    {b.size.width - 4, b.size.height - 4}});
}

OSStatus HIColorSwatchRegisterType(HIObjectClassRef* out) {
    return TObject::RegisterSubclass(kColorSwatchClassID, kHIViewClassID, ColorSwatch::Construct, out);
}
