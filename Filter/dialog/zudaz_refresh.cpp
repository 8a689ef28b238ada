// Reading the dialog back and re-rendering the preview, the two senders
// that inject commands into the dialog's handler, and the framework's small
// item hooks.
#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "Filter/dialog/zudaz.h"

// The controls are read into g before the undo and refresh checks, because those checks take g and
// run after it.
void MacGrabParmsDoPreview(Globals* g, WindowRef window, int16_t* item, uint8_t* refresh) {
    if (!g || !item || !refresh) return;
    Controls2Settings(window, g);
    const int32_t worth = UndoWorthy(*item, g);
    // An item worth 1 or 2 takes a snapshot, and only 2 passes 1 to it. Any other value records no
    // undo step.
    if (worth == 1 || worth == 2) UndoSnapshot(g, worth == 2 ? 1 : 0);
    if (ProvokesRefresh(*item, uint8_t(Word(g, kWordRefreshByte) & 0xFF), g)) *refresh = 1;
    // A refresh that was already pending, or one that ProvokesRefresh just raised, becomes a click
    // on the preview item. The flag is then cleared, so the caller always gets it back as zero.
    if (*refresh) *item = kPreviewItem;
    *refresh = 0;
    if (uses_previews(g) && *item == kPreviewItem) {
        DoPreviewFiltration(g);
        // The host's advanceState runs only when the render left result at noErr, and its status
        // then becomes the result.
        if (Advanceable(g) && g->result == noErr) g->result = HostAdvanceState(g);
        if (ControlRef view = GetZudazItem(window, kPreviewItem)) HIViewSetNeedsDisplay(view, true);
    }
}

OSStatus SendControlHasBeenClickedEvent(ControlRef control) {
    // A null control answers 935 and creates no event.
    if (!control) return 935;
    uint32_t commandID = 0;
    OSStatus status = GetControlCommandID(control, &commandID);
    if (status != noErr) return status;
    EventRef event = nullptr;
    status = CreateEvent(kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), &event);
    if (status != noErr) return status;
    // The command is marked as coming from the control, so the window's handler receives the same
    // command ID and control that a real click would give.
    const HICommandExtended command{kHICommandFromControl, commandID, control};
    status = SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    // The event goes to the window that owns the control. Once the event is created, it is
    // released on every path.
    if (status == noErr) status = SendEventToEventTarget(event, GetWindowEventTarget(GetControlOwner(control)));
    ReleaseEvent(event);
    return status;
}

void SendPleaseRedoPreviewEvent(WindowRef window) {
    if (!window) return;
    EventRef event = nullptr;
    if (CreateEvent(kEventClassCommand, kEventCommandProcess, GetCurrentEventTime(), &event) != noErr) return;
    // No attributes and no control: the handler knows the request only by kCommandRefresh. A
    // failure to set the parameter or to send is ignored.
    const HICommandExtended command{0, kCommandRefresh, nullptr};
    SetEventParameter(event, kEventParamDirectObject, typeHICommand, sizeof command, &command);
    SendEventToEventTarget(event, GetWindowEventTarget(window));
    ReleaseEvent(event);
}

void MacAboutTallowick(Globals* g, WindowRef, int16_t item) {
    if (item == kProduct.itemAbout)
        DoAbout();
    else if (item == kProduct.itemInfo)
        ZandrelDoInfo(g);
}

void MagicSwatches(Globals*, WindowRef, int16_t item, uint8_t* refresh) {
    // Only swatch items ask for a refresh. Any other item leaves *refresh as it was.
    if (refresh && ItsASwatch(item)) *refresh = 1;
}

// Both hooks accept the framework's call and do nothing.
void RandomSeedIt(Globals*, WindowRef, int16_t, uint8_t*) {}
void Straighten(Globals*, WindowRef, int16_t, uint8_t*) {}
