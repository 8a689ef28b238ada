/*
 * Draws the drag button as a rounded bevel button with its 'BUTT' icon and title. It tracks
 * presses through CustomControl::TrackClickOrDrag, whose drag step calls PerformDragFromPSDSender,
 * and a drag that lands nowhere counts as a click.
 */
#include "HIFramework/dragbutton.h"

#include "Filter/dialog/drag_and_drop.h"

DragButton::DragButton(HIViewRef view) : ColorControl(view) {}

OSStatus DragButton::Construct(HIObjectRef object, TObject** out) {
    *out = new DragButton(object);
    return noErr;
}

ControlKind DragButton::GetKind() { return ControlKind{FourCC("DrBu"), FourCC("DrBu")}; }

OSStatus DragButton::Track(TCarbonEvent& event, int16_t* outPart) {
    return TrackClickOrDrag(event, outPart, [](TView* view, EventRef e) {
        // Only errDragLandedNowhere counts as a click; any other result, success or failure, ends
        // tracking with no part.
        return PerformDragFromPSDSender(e, view->GetObjectRef()) == errDragLandedNowhere;
    });
}

void DragButton::Draw(RgnHandle, CGContextRef context) {
    // With no context nothing is drawn.
    if (!context) return;
    const bool active = IsActive();
    const bool pressed = GetControlHilite(GetObjectRef()) == kControlButtonPart;
    int32_t transform = active ? kTransformNone : kTransformDisabled;
    // A press wins over an inactive control: the selected transform replaces the disabled one.
    if (pressed) transform = kTransformSelected;
    const CGRect b = Bounds();
    // The face sits 2 points inside the bounds; its content keeps the
    // margin a bevel button's has inside its border.
    const CGRect face{{b.origin.x + 2, b.origin.y + 2}, {b.size.width - 4, b.size.height - 4}};
    DrawThemeButtonInContext(context, face, kThemeRoundedBevelButton, active, pressed,
                             focusPart == kControlButtonPart);
    char title[64] = {};
    GetControlTitleAsCString(GetObjectRef(), title, sizeof title);
    // Without its icon the button says what it is in words alone.
    if (IconRef icon = ButtonContentIcon(GetObjectRef()))
        DrawIconAndLabelInContext(context, face, icon, title, transform, active);
    else
        DrawLabelInContext(context, face, title, active);
}

OSStatus HIDragButtonRegisterType(HIObjectClassRef* out) {
    // Registers the class under kDragButtonClassID as a subclass of the HIView class, with
    // Construct making each instance.
    return TObject::RegisterSubclass(kDragButtonClassID, kHIViewClassID, DragButton::Construct, out);
}
