// What the dialog's custom controls share: fixed-size control data, the
// focus rules and the space bar, the command a change reports, part regions,
// and the icon a control holds as its 'BUTT' property.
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

// The focus rules of the custom controls; focusPart is 10 or 0.
OSStatus CustomControlSetFocusPart(TView* view, int16_t* focusPart, int16_t part, Boolean focusEverything,
                                   int16_t* outPart);
// The space bar clicks part 10; other keys are not handled.
OSStatus CustomControlTextInput(TView* view, TCarbonEvent& event);
// The part regions: 10, -1 and -2 the bounds, 26 the bounds inset by the
// rim; whole numbers; other parts errInvalidPartCode.
OSStatus CustomControlGetRegion(TView* view, int16_t part, RgnHandle region, int32_t rim);
// The largest size of every custom control.
OSStatus CustomControlSizeConstraints(CGSize* minimum, CGSize* maximum);

// The icon the control holds as its 'BUTT' property; null without one.
IconRef ButtonContentIcon(ControlRef control);
// Releases that icon (when the control goes).
void ReleaseButtonContentIcon(ControlRef control);
// Plots the bundle's icon of that name into r (centred, label black); no
// icon draws nothing. This toolkit's contexts run downwards like the view
// and plot icons upright: callers need no flip around it.
void PlotBundleIcon(CGContextRef context, const char* name, OSType type, const CGRect& r, int32_t transform);

// The tracking of a button that can be dragged: a press on the rim (the
// bounds less rim points on every side), or one released where it was, is
// left to the platform's tracking (a click); a press that moves first
// unhilites the button, then starts the drag. The platform's answer.
OSStatus TrackClickOrDrag(TView* view, TCarbonEvent& event, int16_t* outPart,
                          void (*startDrag)(TView* view, EventRef event));

// The 'colr' data (6 bytes) of the drag button and the swatch: other tags
// go to the view's own; setting marks the view for redrawing.
OSStatus GetColorData(TView* view, const RGBColor& color, OSType tag, int16_t part, int32_t bufferSize,
                      int32_t* outSize, void* buffer);
OSStatus SetColorData(TView* view, RGBColor* color, OSType tag, int32_t size, const void* data);
// Part 10 anywhere in the bounds.
int16_t HitTestBounds(TView* view, const CGPoint& where);
