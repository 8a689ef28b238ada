/*
 * Implements the angle dial on top of the ball control: it reuses the ball's data storage and
 * tracking loop, replaces how a tracked point becomes a direction, adds arrow and page-key
 * turning, and draws its own needle. Each change ends with a SetData on the degrees tag, so
 * BallControl's radians and xyz are rebuilt together from one angle.
 */
#include "HIFramework/anglecontrol.h"

#include <cmath>


AngleControl::AngleControl(HIViewRef view) : BallControl(view) {}

OSStatus AngleControl::Construct(HIObjectRef object, TObject** out) {
    *out = new AngleControl(object);
    return noErr;
}

ControlKind AngleControl::GetKind() { return ControlKind{FourCC("Angl"), FourCC("Angl")}; }

namespace {

// Degrees a key turns the dial by: the platform's characters for the arrows
// and the page keys.
int32_t TurnOfKey(char key) {
    // Keys are matched on the first character only; every other key gives 0.
    switch (uint8_t(key)) {
        case 0x1D:  // right
        case 0x1E: return 1;  // up
        case 0x1C:  // left
        case 0x1F: return -1;  // down
        case 0x0B: return 15;  // page up
        case 0x0C: return -15;  // page down
        default: return 0;
    }
}

}  // namespace

OSStatus AngleControl::TextInput(TCarbonEvent& event) {
    char text[8] = {};
    const int32_t turn = event.GetKind() == kEventTextInputUnicodeForKeyEvent &&
                                 event.GetParameter(kEventParamTextInputSendText, typeUnicodeText, sizeof text,
                                                    text) == noErr
                             ? TurnOfKey(text[0])
                             : 0;
    // A zero turn, from another key, another text-input kind or a failed read, goes to
    // BallControl; an inactive dial declines the key.
    if (turn == 0) return BallControl::TextInput(event);
    if (!IsActive()) return eventNotHandledErr;
    float degrees = 0;
    int32_t size = 0;
    GetData(kControlBallDegreesTag, 0, sizeof degrees, &size, &degrees);
    // From the angle as the dialog reads it (whole degrees stay whole), kept
    // within -180 … 180 as the pointer leaves it.
    double next = std::round(double(degrees) * 1000.0) / 1000.0 + turn;
    // 179.9996 rounds to 180 and Up gives 181, which wraps to -179; -179 with Down gives -180,
    // which wraps to 180, so results lie in (-180, 180].
    if (next > 180) next -= 360;
    if (next <= -180) next += 360;
    const float value = float(next);
    SetData(kControlBallDegreesTag, 0, sizeof value, &value);
    // The simulated click on the button part reports the key turn the same way a tracked press
    // does.
    HIViewSimulateClick(GetObjectRef(), kControlButtonPart, 0, nullptr);
    return noErr;
}

OSStatus AngleControl::Track(TCarbonEvent& event, int16_t* outPart) {
    CGPoint where{};
    event.GetParameter(kEventParamMouseLocation, &where);
    // Focus is taken before tracking starts, and only for a press inside the icon square.
    if (HitTest(where) != kControlNoPart) SetKeyboardFocus(GetOwner(), GetObjectRef(), kControlButtonPart);
    return BallControl::Track(event, outPart);
}

// Unlike the ball, every point off centre is scaled to unit length, so no rim clamp is needed and
// z is 0.
void AngleControl::CopeWithTrackedPoint(CGPoint point) {
    const Geometry g = GetGeometry();
    const float ux = (point.x - g.trackingCentre.x) * 0.017543859649122806f / g.scale;
    const float uy = (point.y - g.trackingCentre.y) * 0.017543859649122806f / g.scale;
    const float r = std::sqrt(ux * ux + uy * uy);
    // The centre itself points straight up.
    const float x = r == 0 ? 0.0f : ux / r, y = r == 0 ? -1.0f : uy / r;
    const XYZType direction{x, y, 0};
    // XYZ is set first and degrees last. For a point straight to the right, x 1 and y 0, the XYZ
    // write leaves radians 0 because y is 0; the degrees write of atan2(1, 0), 90°, then sets
    // radians and rebuilds xyz from it.
    SetData(kControlBallXYZTag, 0, sizeof direction, &direction);
    const float degrees = float(std::atan2(double(x), double(y)) * 57.29577952383886);
    SetData(kControlBallDegreesTag, 0, sizeof degrees, &degrees);
}

void AngleControl::Draw(RgnHandle, CGContextRef context) {
    if (!context) return;
    CGContextSaveGState(context);
    const bool active = IsActive();
    const Geometry g = GetGeometry();
    PlotBundleIcon(context, "angle", FourCC("Angl"), g.icon, active ? kTransformNone : kTransformDisabled);
    XYZType d{};
    HIBallControlGetXYZ(GetObjectRef(), &d);
    // The needle runs from the centre out to 57 scaled units along the stored direction.
    const float s = g.scale, radius = 57 * s;
    if (active)
        CGContextSetRGBStrokeColor(context, 0.0627451f, 0.3372549f, 0.6705883f, 1.0f);
    else
        CGContextSetRGBStrokeColor(context, 0.2882353f, 0.2882353f, 0.2882353f, 0.5f);
    CGContextSetLineWidth(context, s * 3.011764705882353f);
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, g.centre.x, g.centre.y);
    CGContextAddLineToPoint(context, g.centre.x + radius * float(d.x), g.centre.y + radius * float(d.y));
    CGContextStrokePath(context);
    DrawFocusRing(context, g);
    CGContextRestoreGState(context);
}

OSStatus HIAngleControlRegisterType(HIObjectClassRef* out) {
    return TObject::RegisterSubclass(kAngleControlClassID, kHIViewClassID, AngleControl::Construct, out);
}
