// The drag button: a push button with the bundle icon its 'BUTT' property
// holds. A click reports its command; a press that moves drags the filtered
// result out as a layered image file. A press on its 5-point rim can only
// click. Data: 'colr' (6 bytes, RGBColor, not drawn) and 'kind'.
#pragma once

#include "HIFramework/TView.h"

constexpr const char* kDragButtonClassID = "com.gimbalux.dragbutton";

class DragButton : public TView {
public:
    static OSStatus Construct(HIObjectRef object, TObject** out);

    OSStatus Initialize(TCarbonEvent& event) override;
    OSStatus vekdestruct() override;
    ControlKind GetKind() override;
    uint32_t GetBehaviors() override;
    OSStatus ControlHit(int16_t part, uint32_t modifiers) override;
    void Draw(RgnHandle region, CGContextRef context) override;
    OSStatus GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) override;
    OSStatus GetRegion(int16_t part, RgnHandle region) override;
    int16_t HitTest(const CGPoint& where) override;
    OSStatus SetData(OSType tag, int16_t part, int32_t size, const void* data) override;
    OSStatus SetFocusPart(int16_t part, Boolean focusEverything, int16_t* outPart) override;
    OSStatus TextInput(TCarbonEvent& event) override;
    OSStatus Track(TCarbonEvent& event, int16_t* outPart) override;
    OSStatus GetSizeConstraints(CGSize* minimum, CGSize* maximum) override;
    Boolean DragEnter(DragRef drag) override;
    Boolean DragLeave(DragRef drag) override;
    OSStatus DragReceive(DragRef drag) override;

    int16_t FocusPart() const { return focusPart; }

protected:
    explicit DragButton(HIViewRef view);

    RGBColor color{0, 0, 0};
    uint8_t dragHilite = 0;
    int16_t focusPart = 0;
};

OSStatus HIDragButtonRegisterType(HIObjectClassRef* out);

