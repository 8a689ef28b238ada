// The parameter dialog: set-up and modal loop, command dispatch and preview
// refresh, item values and slider pairs, and the preview view.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "Filter/dialog/UIMac2.h"
#include "Filter/records.h"

// One item's entry of the product's control table.
struct ControlAssociations {
    int32_t kind;
    int32_t role;  // kind 0: 0 on the slider, 2 on the number box
    int32_t spare[4];
    int32_t extra;
    int32_t min, max;
    int16_t partner, main;
};

enum : int32_t {
    kKindSliderPair = 0,
    kKindStaticText = 1,
    kStrictKindNumberBox = 2,
    kKindCheckbox = 3,
    kKindButton = 7,
    kKindSwatch = 8,
    kKindPopup = 13,
    kKindAngle = 17,
    kKindAbout = 18,
    kKindMemoryDot = 25,
    kKindMemoryWell = 26,
};

// The items slider pairs are looked for in.
constexpr int16_t kPairItemLimit = 160;

// ---------------------------------------------------------------------------
// Control table and item values.

void NiceGetAssociations(int16_t item, ControlAssociations* a);
int32_t GetStrictItemType(int16_t item);
bool ItsASwatch(int16_t item);
// What refreshes the preview, and what is worth an undo snapshot, after the
// products' own lists of items that never do: loading a preset and a full
// memory dot (unless control-clicked) are kept on file, the memory well
// while a dot is hovered; the rest goes by the item's kind.
bool ProvokesRefreshByKind(int16_t item);
int32_t UndoWorthOfItem(int16_t item, const Globals* g);

void StashValue_core(WindowRef window, int16_t item, float value);
double UnStashValue_core(WindowRef window, int16_t item);
void SetControlValue_zudaz_skippingActionProc(WindowRef window, int16_t item, float value);

// A box's number: its text cleaned by deSpaceCString (keeping the point and
// an exponent for the float) and read by MacCStringToFloat / MacCStringToNum.
double get_floatbox_zudaz(WindowRef window, int16_t item);
int32_t get_intbox_zudaz(WindowRef window, int16_t item);
void set_floatbox_zudaz(WindowRef window, int16_t item, float value);
void set_intbox_zudaz(WindowRef window, int16_t item, int32_t value);
void set_statictext_zudaz(WindowRef window, int16_t item, const char* text);
void SetControlTitleZudazCString(ControlRef control, const char* text);
// The text a box shows for a value; reads back as the same float.
void FormatBoxNumber(float value, char* out, size_t capacity);

void ZudazSliderAction(ControlRef control, int16_t part);
void SetZudazSliderReadoutUPPs(ControlActionUPP action, WindowRef window);
void MaybeAdjustIt(int16_t item, int32_t* value);
OSStatus KeyboardControlEventHandler(EventHandlerCallRef call, EventRef event, void* reply);
// On a number box losing the keyboard focus: the box's pair is read back.
OSStatus NumberBoxFocusEventHandler(EventHandlerCallRef call, EventRef event, void* reply);
void MaybeCopeWithSlidersEditField(VekZReply* reply, uint32_t command);
void myTypingTimerAction_Zudaz(EventLoopTimerRef timer, void* window);

void Controls2Settings(WindowRef window, Globals* g);
void Settings2Controls(Globals* g, WindowRef window, int32_t flag);
void MaybeFixZoomers(WindowRef window, Globals* g);
void fixlite(int16_t item, WindowRef window, Globals* g);
// In a 32-bit document (written unblended) the glue-mode controls are
// turned off: the pop-up, its label and the step button.
void DisableGlueItemsInDeepDocuments(WindowRef window, Globals* g, int16_t popup, int16_t label, int16_t step);

// The item a command names: four characters, each a digit or a blank; -1
// for a command of another form.
int32_t ItemOfCommand(uint32_t command);

// ---------------------------------------------------------------------------
// Command dispatch and preview refresh.

void MacGrabParmsDoPreview(Globals* g, WindowRef window, int16_t* item, uint8_t* refresh);
OSStatus SendControlHasBeenClickedEvent(ControlRef control);
void SendPleaseRedoPreviewEvent(WindowRef window);
void MacAboutTallowick(Globals* g, WindowRef window, int16_t item);
void MagicSwatches(Globals* g, WindowRef window, int16_t item, uint8_t* refresh);
void RandomSeedIt(Globals* g, WindowRef window, int16_t item, uint8_t* refresh);
void Straighten(Globals* g, WindowRef window, int16_t item, uint8_t* refresh);

// ---------------------------------------------------------------------------
// Set-up, modal loop and tear-down.

void PromptUserForInput(Globals* g);
void PerformMacGUIZudazSetup(WindowRef window, Globals* g, void* classRefs, VekZReply* reply, CFBundleRef bundle);
void InstallProxyCursorWindowEventHandler(WindowRef window, VekZReply* reply);
void InstallProxyResizeWindowEventHandler(WindowRef window, VekZReply* reply);
OSStatus RegisterTheExampleCustomView(HIObjectClassRef* out);
OSStatus RegisterThePyramidViewCustomView(HIObjectClassRef* out);
void NullifyEveryUPP(Globals* g);

// Snapshots of the product's settings, for Cancel.
void Ferreting(TParameters* snapshot, Globals* g);
void UnFerreting(TParameters* snapshot, Globals* g);

// ---------------------------------------------------------------------------
// The preview view.

// A view class's construct event: a zero-filled instance of T (whose first
// field is its HIViewRef view) recording its view, handed back as the view's
// instance data.
template <typename T>
OSStatus ConstructViewInstance(EventRef event) {
    auto* made = static_cast<T*>(std::calloc(1, sizeof(T)));
    if (!made) return memFullErr;
    GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr, sizeof made->view, nullptr,
                      &made->view);
    SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof made, &made);
    return noErr;
}

// A view class's hit-test event: `part` where the pointer is inside the
// view's bounds, no part elsewhere.
OSStatus AnswerHitTestInBounds(HIViewRef view, EventRef event, int16_t part);

struct SpotViewData {
    HIViewRef view;
    Globals* globals;
    float lastPoint[2];
    uint8_t dragged;
};

OSStatus CustomSpotViewHandler(EventHandlerCallRef call, EventRef event, void* data);
OSStatus CustomPyramidViewHandler(EventHandlerCallRef call, EventRef event, void* data);
void ShowOutputBufferWithinZudazHiView(HIViewRef view, int32_t which, Globals* g);
void HandleClickInZudazProxy(WindowRef window, int16_t item, Globals* g, CGPoint point, bool second);
void FindProxyDisplayCorner(WindowRef window, int16_t item, int32_t* h, int32_t* v);
void NoReallyHandleProxyClick(int32_t h, int32_t v, CGPoint point, bool second, Globals* g);
OSStatus ProxyCursorWindowEventHandler(EventHandlerCallRef call, EventRef event, void* reply);
OSStatus ProxyResizeWindowEventHandler(EventHandlerCallRef call, EventRef event, void* reply);
void CopeWithProxiesSizeChange(WindowRef window);
void ResetProxyAndRepaintUnfiltered(Globals* g, HIViewRef view);
bool CursorInZudazItem(WindowRef window, int16_t item);
void StandbyCursorForZudazGUI_core(WindowRef window, bool pressed, uint8_t unused);
void StandbyCursorForZudazGUI(WindowRef window, bool pressed);

// ---------------------------------------------------------------------------
// Product hooks the dialog calls (defaults in Filter/defaults/).

void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max);
void DoTheStash(WindowRef window, Globals* g, unsigned char flag, unsigned char fromControls);
void MakeEverythingUsable(Globals* g);
void SetGlueHilite(WindowRef window, Globals* g);
void ZandrelDoInfo(Globals* g);
void DoGUIExperiments(WindowRef window, CFBundleRef bundle);
bool ProvokesRefresh(int16_t item, unsigned char flag, Globals* g);
bool MagicProvocation(int32_t item, Globals* g);
int32_t UndoWorthy(int16_t item, Globals* g);
bool ProvokesSync(int16_t item);
void SynchronizeAndClampParms(WindowRef window, Globals* g, int16_t item);
void SetHilites(int16_t item, WindowRef window, Globals* g);
void FixZoomers(WindowRef window, Globals* g);
// Item hooks, in the order the dispatcher calls them.
void Handle3Zoomers(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void SaveAndLoad_core(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void RandomizeIt(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
// The product's own dice (DapplixRandomizer, RolvaneRandomizer ...).
void ProductRandomizer(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void Factory(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
void UndoMe(Globals* g, WindowRef window, int16_t item, unsigned char* refresh);
