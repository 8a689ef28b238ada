// An object of the program bound to one platform object, with the platform
// object's life cycle ('hiob' events) and its command and accessibility
// events routed to virtual operations.
#pragma once

#include <string>
#include <vector>

#include "HIFramework/TEventHandler.h"

// Accessible elements and the strings and arrays of names they exchange.
struct OpaqueAXUIElement {
    // The platform object the element belongs to; with identifier it forms the pair that
    // AXUIElementCreateWithHIObjectAndIdentifier takes.
    HIObjectRef object;
    uint64_t identifier;
    int32_t refCount;
};
typedef OpaqueAXUIElement* AXUIElementRef;
// Attribute and action names travel as plain C strings, and the accessibility outputs as a
// standard string or a vector of strings, so the overrides below work with standard-library types.
typedef const char* CFStringRef;
typedef std::string* CFMutableStringRef;
typedef std::vector<std::string>* CFMutableArrayRef;

AXUIElementRef AXUIElementCreateWithHIObjectAndIdentifier(HIObjectRef object, uint64_t identifier);
void AXUIElementRetain(AXUIElementRef element);
void AXUIElementRelease(AXUIElementRef element);

// Type codes for event parameters that carry the accessibility references declared above, each
// given as a four-character code.
constexpr OSType typeCFTypeRef = FourCC("cfty");
constexpr OSType typeCFStringRef = FourCC("cfst");
constexpr OSType typeCFMutableStringRef = FourCC("cfms");
constexpr OSType typeCFMutableArrayRef = FourCC("cfma");

class TObject : public TEventHandler {
public:
    // Makes the program object for a newly created platform object and returns it through out;
    // BallControl::Construct and AngleControl::Construct allocate their object with new and return
    // noErr.
    typedef OSStatus (*ConstructProc)(HIObjectRef object, TObject** out);

    ~TObject() override;

    // TView::HandleEvent falls back to this for every event class it does not decode, and for
    // command events other than process and update-status.
    OSStatus HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) override;
    EventTargetRef GetEventTarget() override;
    // TView's override always returns noErr; BallControl's runs its base's first and returns any
    // error before its own set-up.
    virtual OSStatus Initialize(TCarbonEvent& event);
    // Takes a four-character interface code; TView adds event kinds for the codes it knows and
    // passes any other code here.
    virtual OSStatus ActivateInterface(uint32_t code);
    // Each accessibility operation gets the raw call and event together with an element and its
    // identifier; where there is an output, it comes back through the last pointer argument.
    virtual OSStatus CopyAccessibleChildAtPoint(EventHandlerCallRef call, TCarbonEvent& event,
                                                AXUIElementRef element, uint64_t identifier, CGPoint where,
                                                AXUIElementRef* child);
    virtual OSStatus CopyAccessibleFocusedChild(EventHandlerCallRef call, TCarbonEvent& event,
                                                AXUIElementRef element, uint64_t identifier, AXUIElementRef* child);
    virtual OSStatus GetAccessibleAttributeNames(EventHandlerCallRef call, TCarbonEvent& event,
                                                 AXUIElementRef element, uint64_t identifier,
                                                 CFMutableArrayRef names);
    virtual OSStatus GetAccessibleParameterizedAttributeNames(EventHandlerCallRef call, TCarbonEvent& event,
                                                              AXUIElementRef element, uint64_t identifier,
                                                              CFMutableArrayRef names);
    virtual OSStatus GetAccessibleNamedAttribute(EventHandlerCallRef call, TCarbonEvent& event,
                                                 AXUIElementRef element, uint64_t identifier, CFStringRef name);
    virtual OSStatus SetAccessibleNamedAttribute(EventHandlerCallRef call, TCarbonEvent& event,
                                                 AXUIElementRef element, uint64_t identifier, CFStringRef name);
    virtual OSStatus IsAccessibleNamedAttributeSettable(EventHandlerCallRef call, TCarbonEvent& event,
                                                        AXUIElementRef element, uint64_t identifier,
                                                        CFStringRef name, Boolean* settable);
    virtual OSStatus GetAccessibleActionNames(EventHandlerCallRef call, TCarbonEvent& event,
                                              AXUIElementRef element, uint64_t identifier, CFMutableArrayRef names);
    virtual OSStatus CopyAccessibleNamedActionDescription(EventHandlerCallRef call, TCarbonEvent& event,
                                                          AXUIElementRef element, uint64_t identifier,
                                                          CFStringRef name, std::string* description);
    virtual OSStatus PerformAccessibleNamedAction(EventHandlerCallRef call, TCarbonEvent& event,
                                                  AXUIElementRef element, uint64_t identifier, CFStringRef name);
    virtual void PrintDebugInfoSelf();
    // Releases what the object holds before it is deleted.
    virtual OSStatus vekdestruct();
    // TView hides these two-argument forms behind one-argument overloads and brings them back into
    // scope with using-declarations.
    virtual OSStatus UpdateCommandStatus(EventHandlerCallRef call, const HICommandExtended& command);
    virtual OSStatus ProcessCommand(EventHandlerCallRef call, const HICommandExtended& command);

    HIObjectRef GetObjectRef() const { return fObjectRef; }

    // Registers a class of views whose objects construct makes.
    static OSStatus RegisterSubclass(const char* classID, const char* baseClassID, ConstructProc construct,
                                     HIObjectClassRef* out);
    // The class handler: construct, initialise, destruct, print.
    static OSStatus ObjectEventHandler(EventHandlerCallRef call, EventRef event, void* userData);

protected:
    // Protected, so instances come only from a subclass's static Construct.
    explicit TObject(HIObjectRef object);

private:
    // The platform object this instance is bound to; set once at construction and read through
    // GetObjectRef by every view call that needs the platform handle.
    HIObjectRef fObjectRef;
};
