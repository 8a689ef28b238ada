// The command handler of every window of the framework, in an object of its
// own: a product may replace it. OK, Cancel and the alert button end a
// window's loop in any mode; in the main dialog (mode 0) the refresh command
// and item commands run the product's item hooks in their fixed order, then
// read the controls back and re-render the preview.
#include "Filter/driver/driver.h"
#include "Filter/dialog/zudaz.h"

OSStatus OKCancelWindowEventHandler(EventHandlerCallRef, EventRef event, void* userData) {
    auto* reply = static_cast<VekZReply*>(userData);
    HICommandExtended command{};
    if (!reply || GetEventParameter(event, kEventParamDirectObject, typeHICommand, nullptr, sizeof command, nullptr,
                                    &command) != noErr)
        return eventNotHandledErr;
    int32_t outcome = 0;
    switch (command.commandID) {
        case kCommandOK: outcome = 1; break;
        case kCommandCancel: outcome = 2; break;
        case kCommandWebButton: outcome = 6; break;
        default: break;
    }
    if (outcome != 0) {
        reply->itemHit = outcome;
        QuitAppModalLoopForWindow(reply->window);
        return eventNotHandledErr;
    }
    if (reply->handlerMode != kReplyModeDialog) return eventNotHandledErr;

    Globals* g = reply->globals;
    WindowRef window = reply->window;
    uint8_t refresh = 0;
    if (command.commandID == kCommandRefresh) {
        refresh = 1;
        int16_t item = 0;
        MacGrabParmsDoPreview(g, window, &item, &refresh);
        StandbyCursorForZudazGUI_core(window, false, 0);
        return noErr;
    }

    const int32_t decoded = ItemOfCommand(command.commandID);
    int16_t item = decoded > 0 && decoded <= INT16_MAX ? int16_t(decoded) : 0;
    if (item != 0) {
        reply->itemHit = item;
        uint32_t modifiers = 0;
        GetEventParameter(event, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
        if (g) {
            g->optionKeyAtCommand = (modifiers & optionKey) ? 1 : 0;
            g->controlKeyAtCommand = (modifiers & controlKey) ? 1 : 0;
        }
        Handle3Zoomers(g, window, item, &refresh);
        SaveAndLoad_core(g, window, item, &refresh);
        RandomizeIt(g, window, item, &refresh);
        RandomSeedIt(g, window, item, &refresh);
        MagicSwatches(g, window, item, &refresh);
        ProductRandomizer(g, window, item, &refresh);
        MacAboutTallowick(g, window, item);
        Factory(g, window, item, &refresh);
        Straighten(g, window, item, &refresh);
        MaybeFixZoomers(window, g);
        if (MagicProvocation(item, g)) refresh = 1;
    }
    if (ProvokesSync(item)) SynchronizeAndClampParms(window, g, item);
    SetHilites(0, window, g);
    if (item != 0) UndoMe(g, window, item, &refresh);
    if (refresh) {
        MacGrabParmsDoPreview(g, window, &item, &refresh);
        refresh = 0;
        StandbyCursorForZudazGUI_core(window, false, 0);
    }
    return eventNotHandledErr;
}
