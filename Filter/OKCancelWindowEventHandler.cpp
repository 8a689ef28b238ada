// The command handler of every window of the framework, in an object of its
// own: a product may replace it.
#include "Filter/UIMac2.h"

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
    // Refresh and item commands act only in the main dialog, whose dispatch
    // to the product's item hooks is not part of these windows.
    return eventNotHandledErr;
}
