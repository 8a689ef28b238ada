/*
 * Implements the ball control: a square icon fitted into the view, a needle showing a stored
 * direction, and mouse tracking that turns the pointer's place into that direction. The direction
 * lives in two members, xyz and radians, which SetData keeps in step whichever tag is written, and
 * GetData serves either, with degrees derived on the way out. GetGeometry recomputes the icon
 * square, scale and centres from the current bounds on each call, so hit testing, tracking and
 * drawing all follow resizing. The free functions at the end reach the data through the platform's
 * control-data calls and register the class.
 */
#include "HIFramework/ballcontrol.h"

#include <algorithm>
#include <cmath>


namespace {

// The icons are drawn at 128 points; in those units the sphere's radius is 57.
constexpr float kIconDesignSize = 128;
constexpr float kSphereRadius = 57;
constexpr float kOneOverRadius = 0.017543859649122806f;
constexpr float kDegreesPerRadianRead = 57.29577791868204f;
constexpr float kRadiansPerDegree = 0.017453292516666667f;

}  // namespace

// Places the centre at fixed fractions of the rect, just short of its middle on each axis: a 128 ×
// 128 rect at the origin gives (63, 60.5).
CGPoint GetBallCenter(const CGRect& r) {
    return CGPoint{r.origin.x + r.size.width * 0.4921875f, r.origin.y + r.size.height * 0.47265625f};
}

BallControl::BallControl(HIViewRef view) : CustomControl(view, 0) {}

OSStatus BallControl::Construct(HIObjectRef object, TObject** out) {
    *out = new BallControl(object);
    return noErr;
}

// Base initialisation must succeed first. The start direction is preset to (0, -1, 0) and replaced
// by the event's 'sXYZ' parameter when it is read; writing it through SetData sets radians as
// well.
OSStatus BallControl::Initialize(TCarbonEvent& event) {
    if (const OSStatus s = CustomControl::Initialize(event); s != noErr) return s;
    XYZType start{0, -1, 0};
    event.GetParameter(FourCC("sXYZ"), FourCC("XYZt"), sizeof start, &start);
    SetData(kControlBallXYZTag, 0, sizeof start, &start);
    Invalidate();
    variant = 0;
    return noErr;
}

ControlKind BallControl::GetKind() { return ControlKind{FourCC("Ball"), FourCC("Ball")}; }

// Degrees are computed on each read from the stored radians; any tag other than the three ball
// tags goes to TView, which answers only 'kind'.
OSStatus BallControl::GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) {
    if (tag == kControlBallXYZTag) return GetFixedSizeData(xyz, bufferSize, outSize, buffer);
    if (tag == kControlBallRadiansTag) return GetFixedSizeData(radians, bufferSize, outSize, buffer);
    if (tag == kControlBallDegreesTag) return GetFixedSizeData(radians * kDegreesPerRadianRead, bufferSize, outSize, buffer);
    return TView::GetData(tag, part, bufferSize, outSize, buffer);
}

OSStatus BallControl::SetData(OSType tag, int16_t, int32_t size, const void* data) {
    bool changed = false;
    OSStatus s = noErr;
    // XYZ writes recompute radians from x and y only; z is stored as given.
    if (tag == kControlBallXYZTag) {
        s = SetFixedSizeData(&xyz, size, data, &changed);
        // An axis direction has angle 0.
        if (changed) radians = xyz.x != 0 && xyz.y != 0 ? float(std::atan2(xyz.x, xyz.y)) : 0.0f;
    } else if (tag == kControlBallRadiansTag || tag == kControlBallDegreesTag) {
        float value = 0;
        s = SetFixedSizeData(&value, size, data, &changed);
        if (changed) {
            // Radians and degrees both end up stored as radians, and xyz is rebuilt in the plane:
            // 90 degrees gives about 1.5708 radians and xyz about (1, 0, 0).
            radians = tag == kControlBallRadiansTag ? value : value * kRadiansPerDegree;
            xyz = XYZType{std::sin(double(radians)), std::cos(double(radians)), 0};
        }
    } else {
        return eventNotHandledErr;
    }
    // A write that fails or changes nothing does not redraw.
    if (s != noErr || !changed) return s;
    return Invalidate();
}

// The icon is the largest square that fits the bounds, less 5, centred in them. Bounds at (10, 20)
// sized 100 × 80 give size 75, scale 75/128 ≈ 0.586, the icon at (22.5, 22.5) and a centre of
// about (59.4, 57.9).
BallControl::Geometry BallControl::GetGeometry() {
    const CGRect b = Bounds();
    const float size = std::min(b.size.width, b.size.height) - 5;
    Geometry g{};
    g.scale = size / kIconDesignSize;
    g.icon = CGRect{{b.origin.x + (b.size.width - size) / 2, b.origin.y + (b.size.height - size) / 2}, {size, size}};
    g.centre = GetBallCenter(g.icon);
    // The tracking centre uses the whole bounds with x moved to 0 and y kept; for those bounds it
    // is (49.2, 57.8).
    CGRect whole = b;
    whole.origin.x = 0;
    g.trackingCentre = GetBallCenter(whole);
    return g;
}

// Half-open test against the icon square: points on its left and top edges hit, points on its
// right and bottom edges miss.
int16_t BallControl::HitTest(const CGPoint& where) {
    const CGRect r = GetGeometry().icon;
    const bool inside = where.x >= r.origin.x && where.y >= r.origin.y && where.x < r.origin.x + r.size.width &&
                        where.y < r.origin.y + r.size.height;
    return inside ? kControlButtonPart : kControlNoPart;
}

// The offset from the tracking centre is measured in scaled sphere radii; inside the rim the
// direction gains a z part. With scale 1 an offset of (0, 0) gives (0, 0, 1), and (114, 0) gives r
// 2, clamped to (1, 0, 0).
void BallControl::CopeWithTrackedPoint(CGPoint point) {
    const Geometry g = GetGeometry();
    float ux = (point.x - g.trackingCentre.x) * kOneOverRadius / g.scale;
    float uy = (point.y - g.trackingCentre.y) * kOneOverRadius / g.scale;
    const float r = std::sqrt(ux * ux + uy * uy);
    // A pointer beyond the rim lands on the rim.
    if (r > 1) {
        ux /= r;
        uy /= r;
    }
    // max keeps a tiny negative left by rounding at the rim out of the square root.
    const float z = std::sqrt(std::max(0.0f, 1 - ux * ux - uy * uy));
    const XYZType direction{ux, uy, z};
    SetData(kControlBallXYZTag, 0, sizeof direction, &direction);
    // SetData already redraws when the direction changed; this call redraws even when it did not.
    Invalidate();
}

OSStatus BallControl::Track(TCarbonEvent& event, int16_t* outPart) {
    CGPoint where{};
    event.GetParameter(kEventParamMouseLocation, &where);
    // The part starts as none, so a press outside the icon ends tracking at once with no hit.
    if (outPart) *outPart = kControlNoPart;
    if (HitTest(where) == kControlNoPart) return noErr;
    CopeWithTrackedPoint(CGPoint{std::trunc(where.x), std::trunc(where.y)});
    WindowRef window = GetOwner();
    for (;;) {
        Point global{};
        MouseTrackingResult result{};
        // Each pass takes the next pointer place in global coordinates, makes it relative to the
        // window's structure bounds, then converts it from the root view into this view before
        // applying it.
        TrackMouseLocation(nullptr, &global, &result);
        Rect frame{};
        GetWindowBounds(window, kWindowStructureRgn, &frame);
        CGPoint p{float(global.h - frame.left), float(global.v - frame.top)};
        HIViewConvertPoint(&p, HIViewGetRoot(window), GetObjectRef());
        CopeWithTrackedPoint(CGPoint{std::trunc(p.x), std::trunc(p.y)});
        // The release point itself is applied before the loop ends.
        if (result == kMouseTrackingMouseReleased) break;
    }
    // The release is a hit: the dialog takes the new direction at once.
    if (outPart) *outPart = kControlButtonPart;
    return noErr;
}

OSStatus HIBallControlRegisterType(HIObjectClassRef* out) {
    return TObject::RegisterSubclass(kBallControlClassID, kHIViewClassID, BallControl::Construct, out);
}

OSStatus HIBallControlGetXYZ(ControlRef control, XYZType* xyz) {
    return GetControlData(control, 0, kControlBallXYZTag, sizeof *xyz, xyz, nullptr);
}

// The setters mark the control for display even when SetControlData fails.
OSStatus HIBallControlSetXYZ(ControlRef control, XYZType xyz) {
    const OSStatus s = SetControlData(control, 0, kControlBallXYZTag, sizeof xyz, &xyz);
    HIViewSetNeedsDisplay(control, true);
    return s;
}

OSStatus HIBallControlGetDegrees(ControlRef control, float* degrees) {
    return GetControlData(control, 0, kControlBallDegreesTag, sizeof *degrees, degrees, nullptr);
}

OSStatus HIBallControlSetDegrees(ControlRef control, float degrees) {
    const OSStatus s = SetControlData(control, 0, kControlBallDegreesTag, sizeof degrees, &degrees);
    HIViewSetNeedsDisplay(control, true);
    return s;
}

// ---------------------------------------------------------------------------
// Drawing.

namespace {

constexpr float kNeedleBlue[3] = {0.0627451f, 0.3372549f, 0.6705883f};
constexpr float kInactiveGrey = 0.2882353f;
// The icons' face reaches 60 icon units from their centre.
constexpr float kFaceRingRadius = 61;

}  // namespace

void BallControl::DrawFocusRing(CGContextRef context, const Geometry& g) {
    // Drawn only while the button part has the focus, as a square reaching kFaceRingRadius scaled
    // units from the centre each way.
    if (focusPart != kControlButtonPart) return;
    const float half = kFaceRingRadius * g.scale;
    DrawThemeFocusRectInContext(context, CGRect{{g.centre.x - half, g.centre.y - half}, {2 * half, 2 * half}});
}

void BallControl::Draw(RgnHandle, CGContextRef context) {
    // The variant is reread from the view's creator property on every draw; only 0 and 1 draw
    // anything, so any other value leaves the view empty.
    GetControlProperty(GetObjectRef(), kControlPropertyCreator, FourCC("Vari"), sizeof variant, nullptr, &variant);
    if (variant == 0) DrawCore(context, "bigball", FourCC("BBal"), 0);
    if (variant == 1) DrawCore(context, "angle", FourCC("Angl"), 1);
}

void BallControl::DrawCore(CGContextRef context, const char* iconName, OSType iconType, int32_t look) {
    if (!context) return;
    CGContextSaveGState(context);
    const bool active = IsActive();
    const float alpha = active ? 1.0f : 0.5f;
    const Geometry g = GetGeometry();
    const float s = g.scale;
    const int32_t transform = active ? kTransformNone : kTransformDisabled;
    PlotBundleIcon(context, iconName, iconType, g.icon, transform);
    const CGPoint c = g.centre;

    // Look 1 fills a star behind the needle: 16 points at even angle steps, alternating 0.95 and
    // 0.25 of the sphere radius, starting along +y from the centre.
    if (look == 1) {
        CGContextBeginPath(context);
        for (int i = 0; i < 16; ++i) {
            const float theta = float(i) * 0.3926990816875f;
            const float rho = kSphereRadius * s * (i % 2 == 0 ? 0.95f : 0.25f);
            const float x = c.x + rho * std::sin(theta), y = c.y + rho * std::cos(theta);
            if (i == 0)
                CGContextMoveToPoint(context, x, y);
            else
                CGContextAddLineToPoint(context, x, y);
        }
        CGContextClosePath(context);
        CGContextSetRGBFillColor(context, 0.8f, 0.8f, 0.8f, alpha);
        CGContextFillPath(context);
    }

    // The needle tip is the sphere radius along the direction's x and y; look 0 starts it 19 units
    // out and look 1 at the centre. With scale 1 and xyz (1, 0, 0), the tip is 57 to the right of
    // the centre.
    const float X = float(xyz.x) * s, Y = float(xyz.y) * s;
    const CGPoint p{c.x + kSphereRadius * X, c.y + kSphereRadius * Y};
    const CGPoint from = look == 1 ? c : CGPoint{c.x + 19 * X, c.y + 19 * Y};
    if (active)
        CGContextSetRGBStrokeColor(context, kNeedleBlue[0], kNeedleBlue[1], kNeedleBlue[2], alpha);
    else
        CGContextSetRGBStrokeColor(context, kInactiveGrey, kInactiveGrey, kInactiveGrey, alpha);
    CGContextSetLineWidth(context, s * 1.5058823529411764f);
    CGContextBeginPath(context);
    CGContextMoveToPoint(context, from.x, from.y);
    CGContextAddLineToPoint(context, p.x, p.y);
    CGContextStrokePath(context);

    if (look == 0) {
        // The knob's place is given upwards from the view's bottom; its
        // origin there is whole.
        const float k = s * 9.035294117647059f;
        const float height = Bounds().size.height;
        const float left = std::trunc(p.x - k / 2);
        const float bottomUp = std::trunc(c.y - kSphereRadius * Y + k - 2 * s - k / 2);
        // height - bottomUp - k turns the bottom-up place into the rect's top edge.
        PlotBundleIcon(context, "smallball", FourCC("sBal"), CGRect{{left, height - bottomUp - k}, {k, k}}, transform);
    }
    // The focus ring is drawn last, on top, and the saved graphics state is restored so the
    // caller's context comes back unchanged.
    DrawFocusRing(context, g);
    CGContextRestoreGState(context);
}
