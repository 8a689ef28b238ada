/*
 * Wraps a platform event for the length of one handler call: the constructor retains it and the
 * destructor releases it, so the event stays valid while the wrapper lives. Each typed overload
 * fixes the type code and the size, then goes through the two general accessors.
 */
#include "HIFramework/TCarbonEvent.h"

TCarbonEvent::TCarbonEvent(EventRef event) : fEvent(RetainEvent(event)) {}
TCarbonEvent::~TCarbonEvent() { ReleaseEvent(fEvent); }

OSStatus TCarbonEvent::SetParameter(OSType name, OSType type, uint32_t size, const void* data) {
    return SetEventParameter(fEvent, name, type, size, data);
}

OSStatus TCarbonEvent::GetParameter(OSType name, OSType type, uint32_t size, void* data) {
    // Neither the actual type nor the actual size is asked for; only the caller's buffer size is
    // given.
    return GetEventParameter(fEvent, name, type, nullptr, size, nullptr, data);
}

OSStatus TCarbonEvent::SetParameter(OSType name, bool value) {
    // A bool travels as one byte, 1 or 0.
    const unsigned char b = value ? 1 : 0;
    return SetParameter(name, typeBoolean, 1, &b);
}
// Stored as given, so a value other than 0 or 1 reaches the event unchanged.
OSStatus TCarbonEvent::SetParameter(OSType name, unsigned char value) {
    return SetParameter(name, typeBoolean, 1, &value);
}
OSStatus TCarbonEvent::SetParameter(OSType name, const Rect& value) {
    return SetParameter(name, typeQDRectangle, sizeof value, &value);
}
OSStatus TCarbonEvent::SetParameter(OSType name, const CGSize& value) {
    return SetParameter(name, typeHISize, sizeof value, &value);
}
OSStatus TCarbonEvent::SetParameter(OSType name, uint32_t value) {
    return SetParameter(name, typeUInt32, sizeof value, &value);
}

OSStatus TCarbonEvent::GetParameter(OSType name, unsigned char* value) {
    return GetParameter(name, typeBoolean, 1, value);
}
OSStatus TCarbonEvent::GetParameter(OSType name, Point* value) {
    return GetParameter(name, typeQDPoint, sizeof *value, value);
}
OSStatus TCarbonEvent::GetParameter(OSType name, CGPoint* value) {
    return GetParameter(name, typeHIPoint, sizeof *value, value);
}
OSStatus TCarbonEvent::GetParameter(OSType name, CGRect* value) {
    return GetParameter(name, typeHIRect, sizeof *value, value);
}
// References keep their real size here.
OSStatus TCarbonEvent::GetParameter(OSType name, RgnHandle* value) {
    return GetParameter(name, typeQDRgnHandle, sizeof *value, value);
}
OSStatus TCarbonEvent::GetParameter(OSType name, DragRef* value) {
    return GetParameter(name, typeDragRef, sizeof *value, value);
}
OSStatus TCarbonEvent::GetParameter(OSType name, uint32_t* value) {
    return GetParameter(name, typeUInt32, sizeof *value, value);
}
OSStatus TCarbonEvent::GetParameter(OSType name, HICommandExtended* value) {
    return GetParameter(name, typeHICommand, sizeof *value, value);
}
