// Item values: how each dialog item holds its number by its kind in the
// product's control table, slider-and-box pairs, number box text, the live
// slider readout, typing in a box and the typing timer.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Filter/driver/numeric.h"
#include "Filter/files/CandPstrings.h"
#include "Filter/files/filestuff.h"
#include "Filter/product.h"
#include "Filter/dialog/zudaz.h"
#include "HIFramework/ballcontrol.h"

namespace {

// Longest box text read or written; the buffers hold one more byte for the terminator.
constexpr int32_t kBoxTextLimit = 255;

int16_t ControlValue16(double v) {
    // The value goes through TruncToInt32, then is clamped to the 16-bit control range, so 40000
    // becomes 32767.
    return int16_t(std::clamp(TruncToInt32(v), int32_t(INT16_MIN), int32_t(INT16_MAX)));
}

std::string BoxText(ControlRef box) {
    char text[kBoxTextLimit + 1] = {};
    int32_t size = 0;
    // A failed read gives empty text; the reported size is clamped to 0–255 before the string is
    // made.
    if (GetControlData(box, 0, kControlEditTextTextTag, kBoxTextLimit, text, &size) != noErr) return "";
    return std::string(text, size_t(std::clamp(size, int32_t(0), kBoxTextLimit)));
}

// The text a box shows for the number it stands for: "42" for "042",
// "+42" or "4.2e1"; fifteen digits keep what the box read.
std::string CanonicalBoxText(double v) {
    char text[64];
    // Zero is written as 0.0, so a negative zero shows as "0" and not "-0".
    std::snprintf(text, sizeof text, "%.15g", v == 0 ? 0.0 : v);
    return text;
}

void SetBoxText(WindowRef window, int16_t item, const char* text) {
    ControlRef box = GetZudazItem(window, item);
    if (!box) return;
    // Text over 255 characters is cut to 255.
    const int32_t n = int32_t(std::min(std::strlen(text), size_t(kBoxTextLimit)));
    SetControlData(box, 0, kControlEditTextTextTag, n, text);
    // Its value counts changes, so that observers see the new text.
    SetControlValue(box, int16_t(GetControlValue(box) + 1));
}

}  // namespace

// ---------------------------------------------------------------------------
// Control table.

void NiceGetAssociations(int16_t item, ControlAssociations* a) {
    if (!a) return;
    // role stays 0 for every kind except a slider pair's partner.
    a->role = 0;
    GetAssociations(item, &a->partner, &a->main, &a->kind, &a->spare[0], &a->spare[1], &a->spare[2], &a->spare[3],
                    &a->extra, &a->min, &a->max);
    if (a->kind == kKindSliderPair) {
        // An item that is both main and partner ends with role 2, because the later test wins.
        if (item == a->main) a->role = 0;
        if (item == a->partner) a->role = 2;
    }
}

int32_t GetStrictItemType(int16_t item) {
    ControlAssociations a{};
    NiceGetAssociations(item, &a);
    // The box half of a slider pair reports the number-box kind; the slider half keeps the pair
    // kind.
    if (a.kind == kKindSliderPair && item == a.partner && item != a.main) return kStrictKindNumberBox;
    return a.kind;
}

bool ItsASwatch(int16_t item) {
    ControlAssociations a{};
    NiceGetAssociations(item, &a);
    return a.kind == kKindSwatch;
}

namespace {

// Shared by ProvokesRefreshByKind and UndoWorthOfItem, so both agree on which kinds refresh.
bool KindRefreshes(int32_t kind) { return (kind >= 3 && kind <= 14) || kind == 17 || kind == 20 || kind == 21 || kind == 23; }

}  // namespace

bool ProvokesRefreshByKind(int16_t item) {
    if (item == 5) return true;
    const int32_t strict = GetStrictItemType(item);
    if (strict == kKindSliderPair) return true;
    // Typing in a pair's box does not refresh here; MaybeCopeWithSlidersEditField moves the slider
    // and pushes the typing timer instead.
    if (strict == kStrictKindNumberBox) return false;
    return KindRefreshes(strict);
}

// Grades an item 2, 1 or 0, with the tests in this order: the load item, item 777, the memory
// dots, item 119 with a dot hovered, item 5, then the item's kind.
int32_t UndoWorthOfItem(int16_t item, const Globals* g) {
    if (item == kProduct.itemLoad) return 2;
    if (item == 777) return 1;
    const Storage* s = g ? g->storage : nullptr;
    if (item >= 121 && item < 121 + kMemoryDotCount) {
        const int32_t state = s ? s->dotState[item - 121] : 0;
        // A dot in state 1 or 2 is worth 2 unless the control key was held at the command, which
        // makes it 0.
        return (state == 1 || state == 2) && !g->controlKeyAtCommand ? 2 : 0;
    }
    if (item == 119 && s && s->hoveredDot != -1) return 2;
    if (item == 5) return 1;
    const int32_t strict = GetStrictItemType(item);
    if (strict == kKindSliderPair) return 1;
    if (strict == kStrictKindNumberBox) return 0;
    return KindRefreshes(strict) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Moving one value.

void StashValue_core(WindowRef window, int16_t item, float value) {
    if (!window) return;
    ControlAssociations a{};
    NiceGetAssociations(item, &a);
    // Angle items go straight to the ball control in degrees.
    if (a.kind == kKindAngle) {
        if (ControlRef c = GetZudazItem(window, item)) HIBallControlSetDegrees(c, value);
        return;
    }
    // A pair with a partner other than -1 or 1 moves its slider without the readout action and
    // writes the box text at float precision.
    if (a.kind == kKindSliderPair && a.partner != -1 && a.partner != 1) {
        SetControlValue_zudaz_skippingActionProc(window, a.main, value);
        set_floatbox_zudaz(window, a.partner, value);
        return;
    }
    // Other items get the truncated 16-bit value on the main item, when there is one, and on the
    // item itself.
    const int16_t n = ControlValue16(double(value));
    if (ControlRef main = a.main >= 0 ? GetZudazItem(window, a.main) : nullptr) SetControlValue(main, n);
    if (ControlRef self = GetZudazItem(window, item)) SetControlValue(self, n);
}

double UnStashValue_core(WindowRef window, int16_t item) {
    ControlAssociations a{};
    NiceGetAssociations(item, &a);
    if (a.kind == kKindAngle) {
        ControlRef c = window ? GetZudazItem(window, item) : nullptr;
        float degrees = 0;
        if (c) HIBallControlGetDegrees(c, &degrees);
        // The control keeps radians in single precision: 50 degrees reads
        // back as 49.99997, which a product's word would truncate to 49 at
        // every read-back. A thousandth of a degree is far above that error.
        return std::round(double(degrees) * 1000.0) / 1000.0;
    }
    // The box is the pair's source of truth: a box reading 150 with max 100 returns 100 and
    // rewrites the box to "100".
    if (a.kind == kKindSliderPair && a.partner != -1 && a.partner != 1) {
        const double v = get_floatbox_zudaz(window, a.partner);
        double result = v;
        if (v < a.min)
            result = a.min;
        else if (v > a.max)
            result = a.max;
        // The box then shows the number it stands for: clamped, or cleared
        // of what was not part of it (letters, an empty box, leading zeros).
        if (ControlRef box = GetZudazItem(window, a.partner)) {
            const std::string shown = CanonicalBoxText(result);
            // The box is rewritten only when its text differs, so its change counter moves only on
            // a real change.
            if (BoxText(box) != shown) SetBoxText(window, a.partner, shown.c_str());
        }
        return result;
    }
    // Without a window the result is -10, apart from a missing control's 0.
    if (!window) return -10.0;
    ControlRef c = GetZudazItem(window, item);
    return c ? double(GetControlValue(c)) : 0.0;
}

void SetControlValue_zudaz_skippingActionProc(WindowRef window, int16_t item, float value) {
    ControlRef c = window ? GetZudazItem(window, item) : nullptr;
    if (!c) return;
    // The action proc is removed while the value is set, so a programmatic move does not run the
    // slider readout that would rewrite the box; it is restored afterwards.
    const ControlActionUPP action = GetControlAction(c);
    SetControlAction(c, nullptr);
    SetControlValue(c, ControlValue16(double(value)));
    SetControlAction(c, action);
}

// ---------------------------------------------------------------------------
// Box text.

void FormatBoxNumber(float value, char* out, size_t capacity) {
    // Nine significant digits carry any float; whole numbers below 1e9 keep
    // their plain look.
    std::snprintf(out, capacity, "%.9g", double(value));
}

double get_floatbox_zudaz(WindowRef window, int16_t item) {
    ControlRef box = window ? GetZudazItem(window, item) : nullptr;
    if (!box) return 0.0;
    char text[kBoxTextLimit + 1];
    // Copied into a writable buffer for the in-place space removal, which keeps the decimal point.
    std::snprintf(text, sizeof text, "%s", BoxText(box).c_str());
    deSpaceCString_keeping_decimal(text);
    // An unparsable or empty box reads as whatever MacCStringToFloat returns; only infinities are
    // replaced.
    const double v = MacCStringToFloat(text);
    // "1e999" reads as infinity, which no control can take.
    return std::isfinite(v) ? v : 0.0;
}

int32_t get_intbox_zudaz(WindowRef window, int16_t item) {
    ControlRef box = window ? GetZudazItem(window, item) : nullptr;
    if (!box) return 0;
    char text[kBoxTextLimit + 1];
    std::snprintf(text, sizeof text, "%s", BoxText(box).c_str());
    // Spaces are removed without keeping the decimal point, unlike the float reader.
    deSpaceCString(text);
    return MacCStringToNum(text);
}

void set_floatbox_zudaz(WindowRef window, int16_t item, float value) {
    if (!window) return;
    char text[64];
    FormatBoxNumber(value, text, sizeof text);
    SetBoxText(window, item, text);
}

void set_intbox_zudaz(WindowRef window, int16_t item, int32_t value) {
    if (!window) return;
    char text[32];
    // Whole numbers are written in plain decimal, with a minus sign when negative.
    std::snprintf(text, sizeof text, "%d", int(value));
    SetBoxText(window, item, text);
}

void set_statictext_zudaz(WindowRef window, int16_t item, const char* text) {
    ControlRef c = window && text ? GetZudazItem(window, item) : nullptr;
    if (!c) return;
    // The length comes from strlen, so the text is passed without its terminator.
    SetControlData(c, 0, kControlStaticTextTextTag, int32_t(std::strlen(text)), text);
}

void SetControlTitleZudazCString(ControlRef control, const char* text) {
    if (!control || !text) return;
    SetControlTitleWithCString(control, text);
}

// ---------------------------------------------------------------------------
// Slider pairs and typing.

void MaybeAdjustIt(int16_t, int32_t*) {}

void ZudazSliderAction(ControlRef control, int16_t) {
    if (!control) return;
    int32_t value = GetControl32BitValue(control);
    ControlID id{};
    if (GetControlID(control, &id) != noErr) return;
    // The control ID's number is the item number; while the slider is dragged, its 32-bit value
    // goes to the partner box as an integer.
    const int16_t item = int16_t(id.id);
    // MaybeAdjustIt has an empty body, so the value passes through unchanged.
    MaybeAdjustIt(item, &value);
    ControlAssociations a{};
    NiceGetAssociations(item, &a);
    if (GetStrictItemType(item) == kKindSliderPair && a.partner > 0)
        set_intbox_zudaz(GetControlOwner(control), a.partner, value);
}

void SetZudazSliderReadoutUPPs(ControlActionUPP action, WindowRef window) {
    // Every item below kPairItemLimit that is a pair slider with a partner above zero gets the
    // readout action.
    for (int16_t item = 0; item < kPairItemLimit; ++item) {
        if (GetStrictItemType(item) != kKindSliderPair) continue;
        ControlAssociations a{};
        NiceGetAssociations(item, &a);
        if (a.partner <= 0) continue;
        if (ControlRef c = GetZudazItem(window, item)) SetControlAction(c, action);
    }
}

// Reads a four-character command as a decimal item number, skipping spaces: "  12" gives 12, "1 2
// " gives 12, "ok  " gives -1 because 'o' is not a digit, and four spaces give 0.
int32_t ItemOfCommand(uint32_t command) {
    int32_t item = 0;
    bool any = false;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((command >> shift) & 0xFF);
        if (c == ' ') continue;
        if (c < '0' || c > '9') return -1;
        item = item * 10 + (c - '0');
        any = true;
    }
    return any ? item : 0;
}

OSStatus KeyboardControlEventHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    auto* reply = static_cast<VekZReply*>(userData);
    if (!reply) return eventNotHandledErr;
    ControlRef focus = nullptr;
    uint32_t command = 0;
    if (GetKeyboardFocus(reply->window, &focus) != noErr || !focus || GetControlCommandID(focus, &command) != noErr)
        return eventNotHandledErr;
    // The box takes the key first; then its slider follows the text.
    CallNextEventHandler(call, event);
    MaybeCopeWithSlidersEditField(reply, command);
    return eventNotHandledErr;
}

OSStatus NumberBoxFocusEventHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* reply = static_cast<VekZReply*>(userData);
    int16_t part = kControlNoPart;
    ControlRef box = nullptr;
    ControlID id{};
    GetEventParameter(event, kEventParamControlPart, typeControlPartCode, nullptr, sizeof part, nullptr, &part);
    GetEventParameter(event, kEventParamDirectObject, typeControlRef, nullptr, sizeof box, nullptr, &box);
    // Leaving the box reads it back, so that it shows the number it stands
    // for at once; the typing timer still refreshes the preview.
    if (reply && part == kControlNoPart && box && GetControlID(box, &id) == noErr && id.id > 0 &&
        id.id <= INT16_MAX)
        UnStashValue_core(reply->window, int16_t(id.id));
    return eventNotHandledErr;
}

void MaybeCopeWithSlidersEditField(VekZReply* reply, uint32_t command) {
    const int32_t decoded = ItemOfCommand(command);
    // Commands that are not item numbers (negative, zero or too large) are ignored.
    if (!reply || decoded <= 0 || decoded > INT16_MAX) return;
    const int16_t item = int16_t(decoded);
    ControlAssociations a{}, m{};
    NiceGetAssociations(item, &a);
    // Only the box half (role 2) moves its slider; the range comes from the main item's
    // associations.
    if (a.kind != kKindSliderPair || a.role != 2 || a.partner == -1) return;
    NiceGetAssociations(a.main, &m);
    // Clamped without rewriting the box: typing 250 where the slider stops at 100 moves the slider
    // to 100 but leaves the text as typed until the box is read back.
    double v = get_floatbox_zudaz(reply->window, item);
    if (v < m.min) v = m.min;
    if (v > m.max) v = m.max;
    SetControlValue_zudaz_skippingActionProc(reply->window, a.main, float(v));
    // Each keystroke pushes the timer one second ahead, so the preview is redone a second after
    // typing stops.
    if (reply->typingTimer) SetEventLoopTimerNextFireTime(reply->typingTimer, 1.0 * kEventDurationSecond);
}

void myTypingTimerAction_Zudaz(EventLoopTimerRef timer, void* window) {
    if (!window) return;
    // Parked after firing; the next keystroke in a box rearms it.
    SetEventLoopTimerNextFireTime(timer, kEventDurationForever);
    SendPleaseRedoPreviewEvent(static_cast<WindowRef>(window));
}

// ---------------------------------------------------------------------------
// Around the product's stash.

void Controls2Settings(WindowRef window, Globals* g) { DoTheStash(window, g, 0, 1); }
// The last argument picks the direction: 1 for controls into settings, 0 for settings into
// controls.
void Settings2Controls(Globals* g, WindowRef window, int32_t) { DoTheStash(window, g, 0, 0); }

void MaybeFixZoomers(WindowRef window, Globals* g) {
    if (g && ParamByte(g, kByteZoomNeedsFix) == 1) FixZoomers(window, g);
}

void fixlite(int16_t item, WindowRef window, Globals* g) {
    ControlRef c = window ? GetZudazItem(window, item) : nullptr;
    // The item is bounds-checked before it indexes itemUsable; without storage nothing changes.
    if (!c || !g || !g->storage || item < 0 || item >= kDialogItemCount) return;
    if (g->storage->itemUsable[item])
        ActivateControl(c);
    else
        DeactivateControl(c);
}

void DisableGlueItemsInDeepDocuments(WindowRef window, Globals* g, int16_t popup, int16_t label, int16_t step) {
    const FilterRecord* fr = g->filterRecord;
    // Deep documents are 96-bit RGB, 32-bit gray or any document of depth 32.
    const bool deep = fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
    if (!deep) return;
    for (int16_t item : {popup, label, step}) {
        // The item is marked unusable in storage first, so fixlite then deactivates it.
        if (g->storage) g->storage->itemUsable[item] = 0;
        fixlite(item, window, g);
    }
}
