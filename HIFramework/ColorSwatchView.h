// The colour swatch: shows one colour. A click opens the colour picker; a
// press that moves drags the colour away ('colr', 6 bytes: red, green, blue,
// 16 bits each, the machine's order); a dropped colour is taken. Each change
// by the user reports the swatch's command. Data: 'colr' (6 bytes), 'kind';
// creation parameter 'sClr' ('cRGB'), black without it.
#pragma once

#include "HIFramework/control_common.h"

constexpr const char* kColorSwatchClassID = "com.gimbalux.colorswatch";
constexpr FlavorType kDragFlavorTypeColor = FourCC("colr");

class ColorSwatch : public ColorControl {
public:
    static OSStatus Construct(HIObjectRef object, TObject** out);

    ControlKind GetKind() override;
    OSStatus ControlHit(int16_t part, uint32_t modifiers) override;
    void Draw(RgnHandle region, CGContextRef context) override;
    OSStatus Track(TCarbonEvent& event, int16_t* outPart) override;
    Boolean DragEnter(DragRef drag) override;
    Boolean DragLeave(DragRef drag) override;
    OSStatus DragReceive(DragRef drag) override;

    // Whether the drag carries a 6-byte colour (the first found, item by
    // item), and that colour. The last drag looked at is remembered.
    static Boolean GetColorFromDrag(DragRef drag, RGBColor* color);
    // Drags the swatch's colour away from the press of the event.
    void PerformColorDrag(EventRef event);

    const RGBColor& Color() const { return color; }
    bool DragHilite() const { return dragHilite != 0; }

protected:
    explicit ColorSwatch(HIViewRef view);
};

OSStatus HIColorSwatchRegisterType(HIObjectClassRef* out);
