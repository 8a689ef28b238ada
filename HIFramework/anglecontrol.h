// The angle control: a dial with a needle; dragging sets a direction in the
// plane, that is an angle. Its data, creation parameter and command are the
// ball control's; z is always 0.
#pragma once

#include "HIFramework/ballcontrol.h"

constexpr const char* kAngleControlClassID = "com.gimbalux.anglecontrol";

class AngleControl : public BallControl {
public:
    static OSStatus Construct(HIObjectRef object, TObject** out);

    ControlKind GetKind() override;
    void Draw(RgnHandle region, CGContextRef context) override;
    void CopeWithTrackedPoint(CGPoint point) override;

protected:
    explicit AngleControl(HIViewRef view);
};

OSStatus HIAngleControlRegisterType(HIObjectClassRef* out);
