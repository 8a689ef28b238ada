/*
 * Carries the framework's small windows from the bundle to the screen. The plug-in bundle is
 * located, the nib named for the product is opened, a window is made from it, and the shared
 * command handler is installed with a reply that records the outcome. RunZudazWindowModally runs
 * such a window in its own modal loop and then disposes of it. The progress window stays modal
 * while the export keeps running on this thread: VerivProgressUpdate redraws it and
 * VerivProgressCancelPressed polls it for Cancel, until DestroyVerivProgress ends the modal state.
 * Items are found by a control ID made of the item signature and the item number.
 */
#include "Filter/dialog/UIMac2.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "Filter/driver/driver.h"
#include "Filter/product.h"
#include "platform/ui/input.h"

namespace {

// The product word in lower case names its nib: "dapplix".
std::string ProductNibName() {
    // A null product name becomes empty text instead of constructing a string from a null pointer.
    std::string name = kProduct.name ? kProduct.name : "";
    // Each byte goes through uint8_t so that tolower never receives a negative value.
    for (char& c : name) c = char(std::tolower(uint8_t(c)));
    return name;
}

// asProperty picks the button-content property with a deferred redraw; otherwise the bevel
// button's content data is set and drawn at once. DetachPICTHandleFromBevelButton passes a null
// picture down this same path.
void SetButtonPicture(PicHandle picture, int16_t item, WindowRef window, bool asProperty) {
    ControlRef control = GetZudazItem(window, item);
    if (!control) return;
    ControlButtonContentInfo content{};
    content.contentType = kControlContentPictHandle;
    content.u.picture = picture;
    if (asProperty) {
        SetControlProperty(control, kPropertyCreator, kPropertyButtonContent, sizeof content, &content);
        HIViewSetNeedsDisplay(control, true);
    } else {
        SetControlData(control, 6, kControlBevelButtonContentTag, sizeof content, &content);
        Draw1Control(control);
    }
}

}  // namespace

WindowRef CreateWindowFromProductNib(const char* windowName) {
    CFBundleRef bundle = CreateTWBundle();
    if (!bundle) return nullptr;
    WindowRef window = nullptr;
    IBNibRef nib = nullptr;
    // The nib reference is disposed whether or not the window was made, and the bundle is released
    // on every path once it exists.
    if (CreateNibReferenceWithCFBundle(bundle, ProductNibName().c_str(), &nib) == noErr) {
        // A failed creation could leave the out value set, so it is reset to null.
        if (CreateWindowFromNib(nib, windowName, &window) != noErr) window = nullptr;
        DisposeNibReference(nib);
    }
    CFRelease(bundle);
    return window;
}

CFBundleRef CreateTWBundle() {
    FSRef ref;
    GetFSRefOfTallowickPluginBundle(&ref);
    // GetFSRefOfTallowickPluginBundle empties the path first and fills it only on success, so an
    // empty path means no bundle.
    return ref.path[0] ? UICreateBundle(ref.path) : nullptr;
}

ControlRef GetZudazItem(WindowRef window, int16_t item) {
    ControlRef root = HIViewGetRoot(window);
    if (!root) return nullptr;
    ControlRef control = nullptr;
    // Any lookup error counts as a missing item.
    if (HIViewFindByID(root, ControlID{kItemSignature, item}, &control) != noErr) return nullptr;
    return control;
}

bool GetZudazItemRect(WindowRef window, int16_t item, Rect* bounds) {
    ControlRef control = GetZudazItem(window, item);
    if (!control || !bounds) return false;
    *bounds = UIControlWindowRect(control);
    return true;
}

// The pointers are stored at their real size.
void FetchGlobalsFromControl(ControlRef control, Globals** out) {
    if (!control || !out) return;
    *out = nullptr;
    // out is nulled first, so a missing property leaves null instead of an old pointer; the size
    // read is one pointer.
    GetControlProperty(control, kPropertyCreator, kPropertyGlobals, sizeof *out, nullptr, out);
}

void FetchZUserdataFromControl(ControlRef control, VekZReply** out) {
    if (!control || !out) return;
    *out = nullptr;
    GetControlProperty(control, kPropertyCreator, kPropertyReply, sizeof *out, nullptr, out);
}

void InstallOKCancelWindowEventHandler(WindowRef window, VekZReply* reply, int32_t mode) {
    // The handler UPP and the event list are made once and shared by every window; only
    // command-process events reach the handler.
    static const EventHandlerUPP handler = NewEventHandlerUPP(OKCancelWindowEventHandler);
    static const EventTypeSpec kinds[] = {{kEventClassCommand, kEventCommandProcess}};
    // The reply is reset before installing, so an earlier window's itemHit never carries over; the
    // handler reads the window and the mode from it.
    if (reply) {
        reply->window = window;
        reply->itemHit = 0;
        reply->handlerMode = mode;
    }
    InstallEventHandler(GetWindowEventTarget(window), handler, 1, kinds, reply, nullptr);
}

void RunZudazWindowModally(const char* name, VekZReply* reply, int32_t mode, void (*prepare)(WindowRef)) {
    if (!name || !reply) return;
    WindowRef window = CreateWindowFromProductNib(name);
    if (!window) return;
    // prepare runs before the handler is installed and before the window shows.
    if (prepare) prepare(window);
    InstallOKCancelWindowEventHandler(window, reply, mode);
    // Over the window it was opened from (the dialog, or an alert's owner).
    UIPlaceWindowOver(window, UIWindowInFront());
    ShowWindow(window);
    SelectWindow(window);
    SetArrowCursor();
    // Input that runs out answers as Cancel would: nobody pressed OK.
    if (RunAppModalLoopForWindow(window) != noErr) reply->itemHit = 2;
    // The window is disposed on every path after the loop; the outcome stays in the reply.
    DisposeWindow(window);
}

void ShowZudazAlertoid(const char* name, VekZReply* reply) { RunZudazWindowModally(name, reply, kReplyModeAlert); }

void VerivProgressUpdate(Globals* g, int32_t step, int32_t steps, int32_t layers) {
    if (!g || !g->progressWindow) return;
    // Nothing to show against an empty total.
    const int64_t whole = int64_t(steps) * layers;
    if (whole == 0) return;
    // Thousandths of the whole export: step 5 of 10 in layer index 1 of 4 layers gives (5 + 10) ×
    // 1000 / 40 = 375.
    const int64_t value = (int64_t(step) + int64_t(steps) * g->exportLayerIndex) * 1000 / whole;
    // No loop runs during an export: the bar is drawn as it moves.
    if (ControlRef bar = GetZudazItem(g->progressWindow, 1)) {
        const int16_t before = GetControlValue(bar);
        SetControlValue(bar, int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX)));
        // The bar is redrawn only when the value it keeps actually changed.
        if (GetControlValue(bar) != before) Draw1Control(bar);
    }
}

void VerivProgressShowCancelling(Globals* g) {
    if (!g) return;
    // Full progress is reported even when no progress window exists.
    CCUpdateProgressMulti(g, 100, 100, 1);
    if (!g->progressWindow) return;
    if (ControlRef text = GetZudazItem(g->progressWindow, 2)) {
        static const char kCancelling[] = "Cancelling...";
        // The length leaves out the terminating NUL.
        SetControlData(text, 0, kControlStaticTextTextTag, int32_t(sizeof kCancelling - 1), kCancelling);
    }
}

bool VerivProgressCancelPressed(Globals* g) {
    if (!g || !g->progressWindow) return false;
    // Input that arrived is dispatched first, so a Cancel press reaches the handler and sets
    // itemHit to 2 before it is read.
    UIDispatchArrivedInput(g->progressWindow);
    return g->progressReply.itemHit == 2;
}

void DestroyVerivProgress(Globals* g) {
    if (!g || !g->progressWindow) return;
    // The modal state ends before the window goes; the pointer is then nulled, so a second call
    // does nothing.
    EndAppModalStateForWindow(g->progressWindow);
    DisposeWindow(g->progressWindow);
    g->progressWindow = nullptr;
}

void SetArrowCursor() { SetThemeCursor(kThemeArrowCursor); }
// Has an empty body.
void pleasewait() {}

void AttachPICTHandleToBevelButton(PicHandle picture, int16_t item, WindowRef window, bool asProperty) {
    // A null picture is refused here; clearing a button goes through
    // DetachPICTHandleFromBevelButton.
    if (!window || !picture) return;
    SetButtonPicture(picture, item, window, asProperty);
}

void DetachPICTHandleFromBevelButton(int16_t item, WindowRef window, bool asProperty) {
    if (!window) return;
    SetButtonPicture(nullptr, item, window, asProperty);
}
