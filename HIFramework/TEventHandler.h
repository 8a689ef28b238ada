// Owns one per-object event handler, installed on first need.
#pragma once

#include "HIFramework/TCarbonEvent.h"

class TEventHandler {
public:
    virtual ~TEventHandler();
    virtual OSStatus HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) = 0;
    virtual EventTargetRef GetEventTarget() = 0;

    // Installs the handler, with no event kinds yet, on the first call.
    EventHandlerRef GetEventHandler();

protected:
    TEventHandler() = default;
    static OSStatus EventHandler(EventHandlerCallRef call, EventRef event, void* userData);

private:
    EventHandlerRef fHandler = nullptr;
    // One callback for every object; made once and kept.
    static EventHandlerUPP sHandlerProc;
};
