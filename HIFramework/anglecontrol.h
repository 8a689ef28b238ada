// The angle control: a dial with a needle; dragging sets a direction in the
// plane, that is an angle. Its data, creation parameter and command are the
// ball control's; z is always 0. Its icon square, face and tracking centre
// are the ball control's. With the keyboard focus, Right and Up
// turn it by a degree the way the angle grows, Left and Down back, Page Up
// and Page Down by 15 degrees; the angle stays within -180 … 180 as a drag
// leaves it, and each turn reports the control's command. A press on the
// dial gives it the focus, as a press on a slider does.
#pragma once

#include "HIFramework/ballcontrol.h"

constexpr const char* kAngleControlClassID = "com.gimbalux.anglecontrol";

class AngleControl : public BallControl {
public:
    static OSStatus Construct(HIObjectRef object, TObject** out);

    ControlKind GetKind() override;
    void Draw(RgnHandle region, CGContextRef context) override;
    void CopeWithTrackedPoint(CGPoint point) override;
    OSStatus TextInput(TCarbonEvent& event) override;
    OSStatus Track(TCarbonEvent& event, int16_t* outPart) override;

protected:
    explicit AngleControl(HIViewRef view);
};

OSStatus HIAngleControlRegisterType(HIObjectClassRef* out);
