#include "HIFramework/anglecontrol.h"

#include <cmath>


AngleControl::AngleControl(HIViewRef view) : BallControl(view) {}

OSStatus AngleControl::Construct(HIObjectRef object, TObject** out) {
    *out = new AngleControl(object);
    return noErr;
}

ControlKind AngleControl::GetKind() { return ControlKind{FourCC("Angl"), FourCC("Angl")}; }

void AngleControl::CopeWithTrackedPoint(CGPoint point) {
    const Geometry g = GetGeometry();
    const float ux = (point.x - g.trackingCentre.x) * 0.017543859649122806f / g.scale;
    const float uy = (point.y - g.trackingCentre.y) * 0.017543859649122806f / g.scale;
    const float r = std::sqrt(ux * ux + uy * uy);
    // The centre itself points straight up.
    const float x = r == 0 ? 0.0f : ux / r, y = r == 0 ? -1.0f : uy / r;
    const XYZType direction{x, y, 0};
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
    CGContextRestoreGState(context);
}

OSStatus HIAngleControlRegisterType(HIObjectClassRef* out) {
    return TObject::RegisterSubclass(kAngleControlClassID, kHIViewClassID, AngleControl::Construct, out);
}
