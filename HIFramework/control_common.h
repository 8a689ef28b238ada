// What the dialog's custom controls share: fixed-size control data, the
// command a change reports, the icon a control holds as its 'BUTT' property,
// and their base classes (focus, the space bar, part regions, drags).
#pragma once

#include <cstring>

#include "HIFramework/TView.h"

// The features of every custom control: the view's, plus focus and drops.
constexpr uint32_t kCustomControlFeatures = 0x21044;
constexpr int16_t kControlContentRimPart = 26;
// The creator and tag of the button content a control holds as a property.
constexpr OSType kControlPropertyCreator = FourCC("Tlwk");
constexpr OSType kControlButtonContentProperty = FourCC("BUTT");

// Reading control data of a fixed size: a buffer of another size answers
// errDataSizeMismatch with the right size; no buffer asks for the size.
template <typename T>
OSStatus GetFixedSizeData(const T& value, int32_t bufferSize, int32_t* outSize, void* buffer) {
    const int32_t size = int32_t(sizeof(T));
    if (outSize) *outSize = size;
    if (!buffer) return noErr;
    if (bufferSize != size) return errDataSizeMismatch;
    std::memcpy(buffer, &value, sizeof value);
    return noErr;
}

// Writing it: no data changes nothing; another size is refused.
template <typename T>
OSStatus SetFixedSizeData(T* value, int32_t size, const void* data, bool* changed) {
    *changed = false;
    if (!data) return noErr;
    if (size != int32_t(sizeof(T))) return errDataSizeMismatch;
    std::memcpy(value, data, sizeof *value);
    *changed = true;
    return noErr;
}

// Sends the control's command to its window, as a hit on it would
// (the dialog turns it into the item's hit). Gives up silently.
OSStatus SendColorChangedCommandEvent(ControlRef control);

// The icon the control holds as its 'BUTT' property; null without one.
IconRef ButtonContentIcon(ControlRef control);
// Releases that icon (when the control goes).
void ReleaseButtonContentIcon(ControlRef control);
// Plots the bundle's icon of that name into r (centred, label black); no
// icon draws nothing. This toolkit's contexts run downwards like the view
// and plot icons upright: callers need no flip around it.
void PlotBundleIcon(CGContextRef context, const char* name, OSType type, const CGRect& r, int32_t transform);

// What the dialog's custom controls share. Drag tracking on, redrawn when
// activated, hilited or enabled; the drag and focus interfaces. Focus:
// focusPart is 10 or 0; the space bar clicks part 10, other keys are not
// handled. Part regions: 10, -1 and -2 the bounds, 26 the bounds inset by
// the rim, whole numbers; other parts errInvalidPartCode. Part 10 anywhere
// in the bounds; a hit reports the control's command; at most 20 x 20
// points; no drop is taken. A 'BUTT' icon goes with the control.
class CustomControl : public TView {
public:
    OSStatus Initialize(TCarbonEvent& event) override;
    OSStatus vekdestruct() override;
    uint32_t GetBehaviors() override;
    OSStatus ControlHit(int16_t part, uint32_t modifiers) override;
    OSStatus GetRegion(int16_t part, RgnHandle region) override;
    int16_t HitTest(const CGPoint& where) override;
    OSStatus SetFocusPart(int16_t part, Boolean focusEverything, int16_t* outPart) override;
    OSStatus TextInput(TCarbonEvent& event) override;
    OSStatus GetSizeConstraints(CGSize* minimum, CGSize* maximum) override;
    Boolean DragEnter(DragRef drag) override;
    Boolean DragLeave(DragRef drag) override;
    OSStatus DragReceive(DragRef drag) override;

    int16_t FocusPart() const { return focusPart; }

protected:
    CustomControl(HIViewRef view, int32_t rim);

    // The tracking of a button that can be dragged: a press on the rim (the
    // bounds less rim points on every side), or one released where it was,
    // is left to the platform's tracking (a click); a press that moves first
    // unhilites the button, then calls startDrag, which answers whether the
    // drag ended as a click. The platform's answer.
    OSStatus TrackClickOrDrag(TCarbonEvent& event, int16_t* outPart, bool (*startDrag)(TView* view, EventRef event));

    const int32_t rim;
    uint8_t dragHilite = 0;
    int16_t focusPart = 0;
};

// A custom control holding a colour: 'colr' data (6 bytes; other tags go to
// the view's own; setting it redraws) and the creation parameter 'sClr'
// ('cRGB'), black without it. A rim of 5 points.
class ColorControl : public CustomControl {
public:
    OSStatus Initialize(TCarbonEvent& event) override;
    OSStatus GetData(OSType tag, int16_t part, int32_t bufferSize, int32_t* outSize, void* buffer) override;
    OSStatus SetData(OSType tag, int16_t part, int32_t size, const void* data) override;

protected:
    explicit ColorControl(HIViewRef view);

    RGBColor color{0, 0, 0};
};
