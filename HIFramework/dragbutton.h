// The drag button: a push button with the bundle icon its 'BUTT' property
// holds. A click reports its command; a press that moves drags the filtered
// result out as a layered image file. A press on its 5-point rim can only
// click. Data: 'colr' (6 bytes, RGBColor, not drawn) and 'kind'.
#pragma once

#include "HIFramework/control_common.h"

constexpr const char* kDragButtonClassID = "com.gimbalux.dragbutton";

class DragButton : public ColorControl {
public:
    static OSStatus Construct(HIObjectRef object, TObject** out);

    ControlKind GetKind() override;
    void Draw(RgnHandle region, CGContextRef context) override;
    OSStatus Track(TCarbonEvent& event, int16_t* outPart) override;

protected:
    explicit DragButton(HIViewRef view);
};

OSStatus HIDragButtonRegisterType(HIObjectClassRef* out);
