// The ball control: a shaded sphere with a knob; dragging over it sets a
// unit direction on the front half of the sphere. Its data:
//   'cXYZ' 24 bytes  the direction (XYZType)
//   'cDeg'  4 bytes  the angle in degrees (float), x = sin, y = cos
//   'cRad'  4 bytes  the same in radians
//   'kind'  8 bytes  read only
// Creation parameter 'sXYZ' ('XYZt', 24 bytes): the starting direction.
// Property 'Vari' (creator 'Tlwk', 4 bytes): 0 the ball look, 1 a dial.
// A change by the user reports the control's command to its window.
#pragma once

#include "HIFramework/control_common.h"

struct XYZType {
    double x, y, z;
};

constexpr OSType kControlBallXYZTag = FourCC("cXYZ");
constexpr OSType kControlBallDegreesTag = FourCC("cDeg");
constexpr OSType kControlBallRadiansTag = FourCC("cRad");
constexpr const char* kBallControlClassID = "com.gimbalux.ballcontrol";

class BallControl : public CustomControl {
public:
    static OSStatus Construct(HIObjectRef object, TObject** out);

    OSStatus Initialize(TCarbonEvent& event) override;
    ControlKind GetKind() override;
    void Draw(RgnHandle region, CGContextRef context) override;
    OSStatus GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) override;
    int16_t HitTest(const CGPoint& where) override;
    OSStatus SetData(OSType tag, int16_t part, int32_t size, const void* data) override;
    OSStatus Track(TCarbonEvent& event, int16_t* outPart) override;

    // The pointer at a point of the view sets the direction.
    virtual void CopeWithTrackedPoint(CGPoint point);

    const XYZType& Direction() const { return xyz; }

    // Geometry of the view's bounds: the icon square and its scale (icon
    // units to points), and the centre the sphere is drawn around.
    struct Geometry {
        CGRect icon;
        float scale;
        CGPoint centre;  // of the icon square
        CGPoint trackingCentre;  // of the whole bounds
    };
    Geometry GetGeometry();

protected:
    explicit BallControl(HIViewRef view);
    // Draws an icon look: icon, star (dial), needle and knob (ball).
    void DrawCore(CGContextRef context, const char* iconName, OSType iconType, int32_t look);
    // The keyboard focus: a ring around the icon's face.
    void DrawFocusRing(CGContextRef context, const Geometry& g);

    XYZType xyz{0, -1, 0};
    float radians = 0;
    int32_t variant = 0;
};

OSStatus HIBallControlRegisterType(HIObjectClassRef* out);
OSStatus HIBallControlGetXYZ(ControlRef control, XYZType* xyz);
OSStatus HIBallControlSetXYZ(ControlRef control, XYZType xyz);
OSStatus HIBallControlGetDegrees(ControlRef control, float* degrees);
OSStatus HIBallControlSetDegrees(ControlRef control, float degrees);

// The centre a ball is drawn and tracked around, in a rectangle.
CGPoint GetBallCenter(const CGRect& r);
