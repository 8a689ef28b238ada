// The parameter dialog: opening the product's window "xparams", setting it
// up, the application-modal loop, tearing it all down, and Cancel's restore
// of the settings the dialog opened with.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/driver.h"
#include "Filter/dialog/memory_dots.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/export/rendercore.h"
#include "Filter/driver/services.h"
#include "Filter/dialog/zudaz.h"
#include "Filter/dialog/drag_and_drop.h"
#include "HIFramework/ColorSwatchView.h"
#include "HIFramework/anglecontrol.h"
#include "HIFramework/dragbutton.h"

namespace {

// The suffixes of the view classes the dialog registers.
constexpr const char* kProxyClass = "com.gimbalux.proxy";
constexpr const char* kPyramidViewClass = "com.gimbalux.pyramidview";
constexpr int16_t kDotGroupItem = 120;

struct ViewClasses {
    HIObjectClassRef proxy = nullptr;
    HIObjectClassRef swatch = nullptr;
    HIObjectClassRef dragButton = nullptr;
    HIObjectClassRef ball = nullptr;
    HIObjectClassRef angle = nullptr;
    HIObjectClassRef pyramid = nullptr;
    HIObjectClassRef memorywell = nullptr;
};

void RegisterViewClasses(ViewClasses* classes) {
    RegisterTheExampleCustomView(&classes->proxy);
    RegisterTheMemorywellCustomView(&classes->memorywell);
    HIColorSwatchRegisterType(&classes->swatch);
    HIDragButtonRegisterType(&classes->dragButton);
    HIBallControlRegisterType(&classes->ball);
    HIAngleControlRegisterType(&classes->angle);
    RegisterThePyramidViewCustomView(&classes->pyramid);
}

void UnregisterViewClasses(ViewClasses* classes) {
    for (HIObjectClassRef c : {classes->proxy, classes->memorywell, classes->swatch, classes->dragButton, classes->ball,
                               classes->angle, classes->pyramid})
        if (c) HIObjectUnregisterClass(c);
    *classes = ViewClasses{};
}

// The dialog could not be shown although the user asked for it: say so and
// stop, rather than filter the whole image with settings nobody saw.
void RefuseMissingDialog(Globals* g) {
    ShowOSAlertoid("The filter's dialog could not be opened.",
                   "Its window is missing from the plug-in's bundle. Reinstall the plug-in.");
    g->result = kResultStopQuietly;
}

OSStatus RegisterViewClass(const char* id, EventHandlerUPP handler, HIObjectClassRef* out) {
    static const EventTypeSpec kinds[] = {
        {kEventClassHIObject, kEventHIObjectConstruct},  {kEventClassHIObject, kEventHIObjectInitialize},
        {kEventClassHIObject, kEventHIObjectDestruct},   {kEventClassControl, kEventControlHitTest},
        {kEventClassControl, kEventControlClick},        {kEventClassControl, kEventControlTrack},
        {kEventClassControl, kEventControlDraw},
    };
    if (out) *out = nullptr;
    return HIObjectRegisterSubclass(id, kHIViewClassID, 0, handler, uint32_t(std::size(kinds)), kinds, nullptr, out);
}

}  // namespace

OSStatus RegisterTheExampleCustomView(HIObjectClassRef* out) {
    return RegisterViewClass(kProxyClass, CustomSpotViewHandler, out);
}

OSStatus RegisterThePyramidViewCustomView(HIObjectClassRef* out) {
    return RegisterViewClass(kPyramidViewClass, CustomPyramidViewHandler, out);
}

void NullifyEveryUPP(Globals* g) {
    if (g && g->storage) std::memset(g->storage->callbackSlots, 0, sizeof g->storage->callbackSlots);
}

void InstallProxyCursorWindowEventHandler(WindowRef window, VekZReply* reply) {
    static const EventTypeSpec kinds[] = {{kEventClassMouse, kEventMouseMoved}};
    if (reply) {
        reply->window = window;
        reply->itemHit = 0;
    }
    InstallEventHandler(GetWindowEventTarget(window), ProxyCursorWindowEventHandler, 1, kinds, reply, nullptr);
}

void InstallProxyResizeWindowEventHandler(WindowRef window, VekZReply* reply) {
    static const EventTypeSpec kinds[] = {{kEventClassWindow, kEventWindowBoundsChanged},
                                          {kEventClassWindow, kEventWindowResizeCompleted}};
    if (reply) {
        reply->window = window;
        reply->itemHit = 0;
    }
    InstallEventHandler(GetWindowEventTarget(window), ProxyResizeWindowEventHandler, 2, kinds, reply, nullptr);
}

void PerformMacGUIZudazSetup(WindowRef window, Globals* g, void*, VekZReply* reply, CFBundleRef bundle) {
    reply->window = window;
    g->dialogWindow = window;
    MakeEverythingUsable(g);
    NullifyEveryUPP(g);
    // The live slider action is a plain function here: nothing to keep.
    SetZudazSliderReadoutUPPs(ZudazSliderAction, window);
    ShowPresetName(g, window);
    Settings2Controls(g, window, 0);
    PreviewMechanicsSetup(window, g);
    SetAutomaticControlDragTrackingEnabledForWindow(window, true);
    Globals* pointer = g;
    if (ControlRef preview = GetZudazItem(window, kPreviewItem))
        SetControlProperty(preview, kPropertyCreator, kPropertyGlobals, sizeof pointer, &pointer);
    for (int16_t item : {int16_t(119), int16_t(117)}) {
        if (ControlRef c = GetZudazItem(window, item)) {
            SetControlProperty(c, kPropertyCreator, kPropertyGlobals, sizeof pointer, &pointer);
            SetControlProperty(c, kPropertyCreator, kPropertyReply, sizeof reply, &reply);
        }
    }
    SetArrowCursor();
    MaybeFixZoomers(window, g);
    StandbyCursorForZudazGUI_core(window, false, 0);
    // Every system this runs on lets the user resize the dialog: its
    // resizable attribute stays as the nib gives it.
    static const EventTypeSpec keys[] = {{kEventClassTextInput, kEventTextInputUnicodeForKeyEvent}};
    static const EventTypeSpec focus[] = {{kEventClassControl, kEventControlSetFocusPart}};
    for (int16_t item = 0; item < kPairItemLimit; ++item) {
        if (GetStrictItemType(item) != kStrictKindNumberBox) continue;
        if (ControlRef box = GetZudazItem(window, item)) {
            InstallEventHandler(GetControlEventTarget(box), KeyboardControlEventHandler, 1, keys, reply, nullptr);
            InstallEventHandler(GetControlEventTarget(box), NumberBoxFocusEventHandler, 1, focus, reply, nullptr);
        }
    }
    EventLoopTimerRef timer = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, kEventDurationForever, myTypingTimerAction_Zudaz,
                          window, &timer);
    if (g->storage) g->storage->typingTimer = timer;
    reply->typingTimer = timer;
    MaybeCreateMemdotTimer(window, g);
    TouchPersistentMemdots(window, g);
    fix_memdot_placement(window, g);
    DoGUIExperiments(window, bundle);
    SetGlueHilite(window, g);
    SetHilites(0, window, g);
}

void PromptUserForInput(Globals* g) {
    if (!g) return;
    ViewClasses classes;
    RegisterViewClasses(&classes);
    VekZReply reply{};
    reply.globals = g;
    Word(g, kWordInvocationMode) = kModeDialogPreview;
    auto snapshot = std::make_unique<TParameters>();
    Ferreting(snapshot.get(), g);

    CFBundleRef bundle = CreateTWBundle();
    if (!bundle) {
        UnregisterViewClasses(&classes);
        RefuseMissingDialog(g);
        return;
    }
    WindowRef window = CreateWindowFromProductNib("xparams");
    if (!window) {
        CFRelease(bundle);
        UnregisterViewClasses(&classes);
        RefuseMissingDialog(g);
        return;
    }
    HideWindow(window);
    InstallOKCancelWindowEventHandler(window, &reply, kReplyModeDialog);
    InstallProxyCursorWindowEventHandler(window, &reply);
    InstallProxyResizeWindowEventHandler(window, &reply);
    InstallMyWindowDragTrackingHandler(window, &reply);
    InstallMyWindowDragReceiveHandler(window, &reply);

    PerformMacGUIZudazSetup(window, g, nullptr, &reply, bundle);

    ShowWindow(window);
    SelectWindow(window);
    int16_t item = kPreviewItem;
    uint8_t refresh = 0;
    MacGrabParmsDoPreview(g, window, &item, &refresh);
    // The opening settings are kept once the preview shows them, so their
    // dot gets their picture.
    StoreOpeningSettingsInMemdot(g, window);
    if (ControlRef group = GetZudazItem(window, kDotGroupItem)) ShowControl(group);
    SetArrowCursor();

    // A script that runs out, or stops on a bad line, leaves the dialog as
    // Cancel would: nobody pressed OK.
    if (RunAppModalLoopForWindow(window) != noErr) reply.itemHit = 2;
    const int32_t outcome = reply.itemHit;
    // What the boxes show is what OK takes, also when the typing timer has
    // not yet fired.
    if (outcome != 2) Controls2Settings(window, g);

    RemoveMyWindowDragHandlers(window);
    if (g->storage && g->storage->hoverTimer) {
        RemoveEventLoopTimer(g->storage->hoverTimer);
        g->storage->hoverTimer = nullptr;
    }
    if (reply.typingTimer) RemoveEventLoopTimer(reply.typingTimer);
    if (g->storage) g->storage->typingTimer = nullptr;
    reply.typingTimer = nullptr;
    DisposeWindow(window);
    // The thumbnail goes with the window, so the window's last look still
    // shows what the user saw.
    DetachAndDumpPICT_Memdot_Thumbnail(nullptr, g);
    CFRelease(bundle);
    UnregisterViewClasses(&classes);
    NullifyEveryUPP(g);
    g->dialogWindow = nullptr;

    g->dialogOutcome = outcome;
    if (outcome == 2) {
        UnFerreting(snapshot.get(), g);
        g->result = userCanceledErr;
    }
}
