/*
 * Installs each object's handler on its target on first need, with no event kinds, and shares one
 * callback among all objects. Each event is wrapped for the call, and the destructor removes the
 * handler if it was installed.
 */
#include "HIFramework/TEventHandler.h"

EventHandlerUPP TEventHandler::sHandlerProc = nullptr;

TEventHandler::~TEventHandler() {
    if (fHandler) RemoveEventHandler(fHandler);
}

EventHandlerRef TEventHandler::GetEventHandler() {
    if (fHandler) return fHandler;
    if (!sHandlerProc) sHandlerProc = NewEventHandlerUPP(TEventHandler::EventHandler);
    InstallEventHandler(GetEventTarget(), sHandlerProc, 0, nullptr, this, &fHandler);
    return fHandler;
}

OSStatus TEventHandler::EventHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    TCarbonEvent wrapped(event);
    return static_cast<TEventHandler*>(userData)->HandleEvent(call, wrapped);
}
