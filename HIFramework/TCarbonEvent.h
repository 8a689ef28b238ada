// A platform event held for the length of a handler call, with typed
// parameter accessors.
#pragma once

#include "platform/ui/toolkit.h"

// Holds one retain on the event for its lifetime; copying is deleted because a copy would release
// the same reference a second time.
class TCarbonEvent {
public:
    explicit TCarbonEvent(EventRef event);
    virtual ~TCarbonEvent();
    TCarbonEvent(const TCarbonEvent&) = delete;
    TCarbonEvent& operator=(const TCarbonEvent&) = delete;

    // The held reference, not retained again: usable only while this wrapper lives.
    EventRef GetEventRef() const { return fEvent; }
    OSType GetClass() const { return GetEventClass(fEvent); }
    uint32_t GetKind() const { return GetEventKind(fEvent); }

    // The type and size are taken as given.
    OSStatus SetParameter(OSType name, OSType type, uint32_t size, const void* data);
    OSStatus GetParameter(OSType name, OSType type, uint32_t size, void* data);

    // The bool and unsigned char forms both store one byte of typeBoolean.
    OSStatus SetParameter(OSType name, bool value);
    OSStatus SetParameter(OSType name, unsigned char value);
    OSStatus SetParameter(OSType name, const Rect& value);
    OSStatus SetParameter(OSType name, const CGSize& value);
    OSStatus SetParameter(OSType name, uint32_t value);

    // Reads one byte of typeBoolean, matching the two one-byte setters.
    OSStatus GetParameter(OSType name, unsigned char* value);
    OSStatus GetParameter(OSType name, Point* value);
    OSStatus GetParameter(OSType name, CGPoint* value);
    OSStatus GetParameter(OSType name, CGRect* value);
    OSStatus GetParameter(OSType name, RgnHandle* value);
    OSStatus GetParameter(OSType name, DragRef* value);
    OSStatus GetParameter(OSType name, uint32_t* value);
    OSStatus GetParameter(OSType name, HICommandExtended* value);

private:
    EventRef fEvent;
};
