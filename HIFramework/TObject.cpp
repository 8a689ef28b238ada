/*
 * Provides the base of the framework's platform objects. Its accessibility element records carry
 * an object and an identifier, with a reference count that starts at 1. RegisterSubclass hands
 * ObjectEventHandler to the platform together with a class's construct proc; that handler creates
 * the C++ object on construct, calls Initialize once the base class has initialized, and deletes
 * the object on destruct. HandleEvent takes the accessibility and command events whose kinds
 * ActivateInterface added, reads their parameters and calls the matching virtual method, whose
 * defaults here decline.
 */
#include "HIFramework/TObject.h"

AXUIElementRef AXUIElementCreateWithHIObjectAndIdentifier(HIObjectRef object, uint64_t identifier) {
    // The single starting reference belongs to the caller; AXUIElementRelease frees the record
    // when the count falls to 0, and both calls ignore null.
    return new OpaqueAXUIElement{object, identifier, 1};
}

void AXUIElementRetain(AXUIElementRef element) {
    if (element) ++element->refCount;
}

void AXUIElementRelease(AXUIElementRef element) {
    if (element && --element->refCount == 0) delete element;
}

TObject::TObject(HIObjectRef object) : fObjectRef(object) {}
TObject::~TObject() = default;

EventTargetRef TObject::GetEventTarget() { return GetControlEventTarget(fObjectRef); }

OSStatus TObject::Initialize(TCarbonEvent&) { return noErr; }

// Each call adds kinds to the object's one handler, installing it on first need; 'acce' adds ten
// accessibility kinds, 'cmds' the two command kinds, and any other code answers paramErr.
OSStatus TObject::ActivateInterface(uint32_t code) {
    if (code == FourCC("acce")) {
        static const EventTypeSpec kinds[] = {
            {kEventClassAccessibility, 1},  {kEventClassAccessibility, 2},  {kEventClassAccessibility, 21},
            {kEventClassAccessibility, 25}, {kEventClassAccessibility, 22}, {kEventClassAccessibility, 23},
            {kEventClassAccessibility, 24}, {kEventClassAccessibility, 41}, {kEventClassAccessibility, 44},
            {kEventClassAccessibility, 42}};
        // The count passed must stay equal to the array's length.
        return AddEventTypesToHandler(GetEventHandler(), 10, kinds);
    }
    if (code == FourCC("cmds")) {
        static const EventTypeSpec kinds[] = {{kEventClassCommand, 2}, {kEventClassCommand, 1}};
        return AddEventTypesToHandler(GetEventHandler(), 2, kinds);
    }
    return paramErr;
}

// The defaults below answer eventNotHandledErr, leaving the event to the next handler; a subclass
// overrides the ones it serves.
OSStatus TObject::CopyAccessibleChildAtPoint(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t, CGPoint,
                                             AXUIElementRef*) {
    return eventNotHandledErr;
}
OSStatus TObject::CopyAccessibleFocusedChild(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                             AXUIElementRef*) {
    return eventNotHandledErr;
}
OSStatus TObject::GetAccessibleAttributeNames(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                              CFMutableArrayRef) {
    return eventNotHandledErr;
}
OSStatus TObject::GetAccessibleParameterizedAttributeNames(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef,
                                                           uint64_t, CFMutableArrayRef) {
    return eventNotHandledErr;
}
OSStatus TObject::GetAccessibleNamedAttribute(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                              CFStringRef) {
    return eventNotHandledErr;
}
OSStatus TObject::SetAccessibleNamedAttribute(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                              CFStringRef) {
    return eventNotHandledErr;
}
OSStatus TObject::IsAccessibleNamedAttributeSettable(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                                     CFStringRef, Boolean*) {
    return eventNotHandledErr;
}
OSStatus TObject::GetAccessibleActionNames(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                           CFMutableArrayRef) {
    return eventNotHandledErr;
}
OSStatus TObject::CopyAccessibleNamedActionDescription(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                                       CFStringRef, std::string*) {
    return eventNotHandledErr;
}
OSStatus TObject::PerformAccessibleNamedAction(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                               CFStringRef) {
    return eventNotHandledErr;
}
void TObject::PrintDebugInfoSelf() {}
// Called from the destruct event when both an instance and the object are known.
OSStatus TObject::vekdestruct() { return noErr; }
OSStatus TObject::UpdateCommandStatus(EventHandlerCallRef, const HICommandExtended&) { return eventNotHandledErr; }
OSStatus TObject::ProcessCommand(EventHandlerCallRef, const HICommandExtended&) { return eventNotHandledErr; }

namespace {

// The size read is sizeof(T), so T must match the platform type asked for.
template <typename T>
OSStatus Read(TCarbonEvent& e, OSType name, OSType type, T* out) {
    return e.GetParameter(name, type, sizeof(T), out);
}

}  // namespace

OSStatus TObject::HandleEvent(EventHandlerCallRef call, TCarbonEvent& event) {
    const OSType cls = event.GetClass();
    const uint32_t kind = event.GetKind();
    if (cls == kEventClassAccessibility) {
        AXUIElementRef element = nullptr;
        // The element is not released here; a null element gives identifier 0.
        OSStatus s = Read(event, FourCC("aobj"), typeCFTypeRef, &element);
        if (s != noErr) return s;
        const uint64_t id = element ? element->identifier : 0;
        switch (kind) {
            // Kind 1 asks for the child at the mouse location, kind 2 for the focused child.
            case 1:
            case 2: {
                AXUIElementRef child = nullptr;
                if (kind == 1) {
                    CGPoint where{};
                    s = event.GetParameter(kEventParamMouseLocation, &where);
                    if (s != noErr) return s;
                    s = CopyAccessibleChildAtPoint(call, event, element, id, where, &child);
                } else {
                    s = CopyAccessibleFocusedChild(call, event, element, id, &child);
                }
                if (s != noErr) return s;
                // No child counts as success, with nothing set on the event.
                if (!child) return noErr;
                // The handler releases its reference to the child once it is set on the event, so
                // both methods must hand back a reference the caller owns.
                s = event.SetParameter(FourCC("achl"), typeCFTypeRef, sizeof child, &child);
                AXUIElementRelease(child);
                return s;
            }
            // Kinds 21, 25 and 41 fill a mutable array the event supplies: attribute names,
            // parameterized attribute names and action names; the action names come under 'acns',
            // the others under 'atns'.
            case 21:
            case 25:
            case 41: {
                CFMutableArrayRef names = nullptr;
                s = Read(event, kind == 41 ? FourCC("acns") : FourCC("atns"), typeCFMutableArrayRef, &names);
                if (s != noErr) return s;
                if (kind == 21) return GetAccessibleAttributeNames(call, event, element, id, names);
                if (kind == 25) return GetAccessibleParameterizedAttributeNames(call, event, element, id, names);
                return GetAccessibleActionNames(call, event, element, id, names);
            }
            // Kinds 22, 23 and 24 get, set and test a named attribute, with the name read from
            // 'atnm'.
            case 22:
            case 23:
            case 24: {
                CFStringRef name = nullptr;
                s = Read(event, FourCC("atnm"), typeCFStringRef, &name);
                if (s != noErr) return s;
                if (kind == 22) return GetAccessibleNamedAttribute(call, event, element, id, name);
                if (kind == 23) return SetAccessibleNamedAttribute(call, event, element, id, name);
                Boolean settable = false;
                s = IsAccessibleNamedAttributeSettable(call, event, element, id, name, &settable);
                // The flag is written whatever the test answered, so a failed test reports false
                // unless the method set it first.
                event.SetParameter(FourCC("atst"), settable);
                return s;
            }
            // Kind 42 performs a named action; kind 44 asks for that action's description and
            // writes the text into the event's description string.
            case 42:
            case 44: {
                CFStringRef name = nullptr;
                s = Read(event, FourCC("acnm"), typeCFStringRef, &name);
                if (s != noErr) return s;
                if (kind == 42) return PerformAccessibleNamedAction(call, event, element, id, name);
                CFMutableStringRef description = nullptr;
                s = Read(event, FourCC("acds"), typeCFMutableStringRef, &description);
                if (s != noErr) return s;
                std::string copied;
                s = CopyAccessibleNamedActionDescription(call, event, element, id, name, &copied);
                // When the description parameter is present but null, the text is dropped.
                if (s == noErr && description) *description = copied;
                return s;
            }
            // Other accessibility kinds are answered noErr without any work.
            default: return noErr;
        }
    }
    if (cls == kEventClassCommand) {
        HICommandExtended command{};
        // The read's result is not checked; a missing command stays zeroed.
        event.GetParameter(kEventParamDirectObject, &command);
        if (kind == kEventCommandProcess) return ProcessCommand(call, command);
        if (kind == kEventCommandUpdateStatus) return UpdateCommandStatus(call, command);
        return eventNotHandledErr;
    }
    return eventNotHandledErr;
}

// The construct proc travels as the handler's data, so it arrives as userData with the construct
// event.
OSStatus TObject::RegisterSubclass(const char* classID, const char* baseClassID, ConstructProc construct,
                                   HIObjectClassRef* out) {
    static const EventTypeSpec kinds[] = {{kEventClassHIObject, kEventHIObjectConstruct},
                                          {kEventClassHIObject, kEventHIObjectInitialize},
                                          {kEventClassHIObject, kEventHIObjectDestruct},
                                          {kEventClassHIObject, kEventHIObjectPrintDebugInfo}};
    return HIObjectRegisterSubclass(classID, baseClassID, 0, NewEventHandlerUPP(TObject::ObjectEventHandler), 4,
                                    kinds, reinterpret_cast<void*>(construct), out);
}

OSStatus TObject::ObjectEventHandler(EventHandlerCallRef call, EventRef event, void* userData) {
    // Events of any other class are declined.
    if (GetEventClass(event) != kEventClassHIObject) return eventNotHandledErr;
    HIObjectRef instance = nullptr;
    const OSStatus read = GetEventParameter(event, kEventParamHIObjectInstance, typeHIObjectRef, nullptr,
                                            sizeof instance, nullptr, &instance);
    // A failed read leaves instance null, which the destruct and debug cases test.
    if (read != noErr) instance = nullptr;
    switch (GetEventKind(event)) {
        case kEventHIObjectConstruct: {
            if (read != noErr) return read;
            TObject* object = nullptr;
            const OSStatus s = reinterpret_cast<ConstructProc>(userData)(instance, &object);
            if (s != noErr) return s;
            // The object pointer set as the instance data is what the platform passes as userData
            // to this object's later events, which is why the cases below cast it.
            return SetEventParameter(event, kEventParamHIObjectInstance, typeVoidPtr, sizeof object, &object);
        }
        case kEventHIObjectInitialize: {
            // The base class initializes first, and Initialize runs only if that succeeded.
            const OSStatus s = CallNextEventHandler(call, event);
            if (s != noErr) return s;
            TCarbonEvent wrapped(event);
            return static_cast<TObject*>(userData)->Initialize(wrapped);
        }
        case kEventHIObjectDestruct: {
            auto* object = static_cast<TObject*>(userData);
            if (instance && object) {
                object->vekdestruct();
                // When the event names another instance, the object is kept and the event
                // declined.
                if (instance != object->GetObjectRef()) return eventNotHandledErr;
            }
            // Otherwise the object is deleted and the event is still passed on.
            delete object;
            return eventNotHandledErr;
        }
        case kEventHIObjectPrintDebugInfo: {
            auto* object = static_cast<TObject*>(userData);
            // Prints only when no instance was read, or when the instance is this object's.
            if (object && (!instance || instance == object->GetObjectRef())) object->PrintDebugInfoSelf();
            return eventNotHandledErr;
        }
        default: return eventNotHandledErr;
    }
}
