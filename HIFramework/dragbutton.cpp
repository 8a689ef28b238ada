#include "HIFramework/dragbutton.h"

#include "Filter/drag_and_drop.h"
#include "HIFramework/control_common.h"

namespace {

constexpr int32_t kRim = 5;

}  // namespace

DragButton::DragButton(HIViewRef view) : TView(view) {
    SetControlDragTrackingEnabled(view, true);
    ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnHilite | kAutoInvalidateOnEnable, 0);
}

OSStatus DragButton::Construct(HIObjectRef object, TObject** out) {
    *out = new DragButton(object);
    return noErr;
}

OSStatus DragButton::Initialize(TCarbonEvent& event) {
    if (const OSStatus s = TView::Initialize(event); s != noErr) return s;
    color = RGBColor{0, 0, 0};
    event.GetParameter(FourCC("sClr"), FourCC("cRGB"), sizeof color, &color);
    ActivateInterface(FourCC("drag"));
    ActivateInterface(FourCC("focu"));
    return noErr;
}

OSStatus DragButton::vekdestruct() {
    ReleaseButtonContentIcon(GetObjectRef());
    return noErr;
}

ControlKind DragButton::GetKind() { return ControlKind{FourCC("DrBu"), FourCC("DrBu")}; }
uint32_t DragButton::GetBehaviors() { return kCustomControlFeatures; }

OSStatus DragButton::ControlHit(int16_t, uint32_t) {
    SendColorChangedCommandEvent(GetObjectRef());
    return noErr;
}

OSStatus DragButton::GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) {
    return GetColorData(this, color, tag, part, bufferSize, outSize, buffer);
}

OSStatus DragButton::SetData(OSType tag, int16_t, int32_t size, const void* data) {
    return SetColorData(this, &color, tag, size, data);
}

int16_t DragButton::HitTest(const CGPoint& where) { return HitTestBounds(this, where); }

OSStatus DragButton::GetRegion(int16_t part, RgnHandle region) {
    return CustomControlGetRegion(this, part, region, kRim);
}

OSStatus DragButton::SetFocusPart(int16_t part, Boolean focusEverything, int16_t* outPart) {
    return CustomControlSetFocusPart(this, &focusPart, part, focusEverything, outPart);
}

OSStatus DragButton::TextInput(TCarbonEvent& event) { return CustomControlTextInput(this, event); }
OSStatus DragButton::GetSizeConstraints(CGSize* minimum, CGSize* maximum) {
    return CustomControlSizeConstraints(minimum, maximum);
}

Boolean DragButton::DragEnter(DragRef) {
    dragHilite = 0;
    return false;
}
Boolean DragButton::DragLeave(DragRef) { return false; }
OSStatus DragButton::DragReceive(DragRef) { return dragNotAcceptedErr; }

OSStatus DragButton::Track(TCarbonEvent& event, int16_t* outPart) {
    return TrackClickOrDrag(this, event, outPart, [](TView* view, EventRef e) {
        PerformDragFromPSDSender(e, view->GetObjectRef());
    });
}

void DragButton::Draw(RgnHandle, CGContextRef context) {
    if (!context) return;
    const bool active = IsActive();
    const bool pressed = GetControlHilite(GetObjectRef()) == kControlButtonPart;
    int32_t transform = active ? kTransformNone : kTransformDisabled;
    if (pressed) transform = kTransformSelected;
    const CGRect b = Bounds();
    DrawThemeButtonInContext(context,
                             CGRect{{b.origin.x + 2, b.origin.y + 2}, {b.size.width - 4, b.size.height - 4}},
                             kThemeRoundedBevelButton, active, pressed, focusPart == kControlButtonPart);
    char title[64] = {};
    GetControlTitleAsCString(GetObjectRef(), title, sizeof title);
    // Without its icon the button says what it is in words alone.
    if (IconRef icon = ButtonContentIcon(GetObjectRef()))
        DrawIconAndLabelInContext(context, b, icon, title, transform, active);
    else
        DrawLabelInContext(context, b, title, active);
}

OSStatus HIDragButtonRegisterType(HIObjectClassRef* out) {
    return TObject::RegisterSubclass(kDragButtonClassID, kHIViewClassID, DragButton::Construct, out);
}
