// Registered view classes and the life cycle of their instances.
#include <cstring>

#include "platform/ui/internal.h"

namespace {

// A function-local static that owns every registered class. Handles given out stay valid until
// HIObjectUnregisterClass erases their entry.
std::vector<std::unique_ptr<OpaqueHIObjectClassRef>>& Classes() {
    static std::vector<std::unique_ptr<OpaqueHIObjectClassRef>> classes;
    return classes;
}

bool EndsWith(const std::string& s, const char* tail) {
    const size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

}  // namespace

// Adds a class keyed by classID; the handler, the copied event types and constructData are kept
// for its instances. Ids are compared exactly, so the same id registered twice fails while ids
// sharing a suffix coexist.
OSStatus HIObjectRegisterSubclass(const char* classID, const char* baseClassID, uint32_t, EventHandlerUPP handler,
                                  uint32_t count, const EventTypeSpec* types, void* constructData,
                                  HIObjectClassRef* out) {
    // A zero count may come with null types; any other count needs them.
    if (!classID || !*classID || !baseClassID || (count && !types)) return paramErr;
    // Only views are made here, and every class derives from the base view.
    if (std::strcmp(baseClassID, kHIViewClassID) != 0) return hiObjectCannotSubclassErr;
    for (const auto& c : Classes())
        if (c->id == classID) return hiObjectClassExistsErr;
    auto c = std::make_unique<OpaqueHIObjectClassRef>();
    c->id = classID;
    c->handler = handler;
    c->types.assign(types, types + count);
    c->constructData = constructData;
    if (out) *out = c.get();
    Classes().push_back(std::move(c));
    return noErr;
}

OSStatus HIObjectUnregisterClass(HIObjectClassRef c) {
    auto& list = Classes();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == c) {
            // A class cannot go while instances made by HIObjectCreate still count against it; an
            // unknown handle gives paramErr.
            if (c->instances > 0) return hiObjectClassHasInstancesErr;
            list.erase(it);
            return noErr;
        }
    }
    return paramErr;
}

// A classID starting with '.' matches any id ending with it, so ".Meter" finds "a.b.Meter".
// Classes are searched in registration order, and an exact id is tried against each class as well.
HIObjectClassRef FindRegisteredClass(const char* classID) {
    if (!classID || !*classID) return nullptr;
    for (const auto& c : Classes())
        if (c->id == classID || (classID[0] == '.' && EndsWith(c->id, classID))) return c.get();
    return nullptr;
}

void ObjectDisposed(HIObjectClassRef c) {
    if (c) --c->instances;
}

// Construction comes before initialization. The construct handler may put its own instance pointer
// in the event, and that pointer is kept. An unhandled event counts as success in both steps. The
// initialize event copies the caller's parameters, so the caller still releases initEvent.
OSStatus HIObjectCreate(const char* classID, EventRef initEvent, HIObjectRef* out) {
    if (!out) return paramErr;
    *out = nullptr;
    HIObjectClassRef cls = FindRegisteredClass(classID);
    if (!cls) return paramErr;
    auto* v = new OpaqueControlRef;
    v->type = kCustomViewControl;
    v->objectClass = cls;
    ++cls->instances;

    EventRef construct = nullptr;
    CreateEvent(kEventClassHIObject, kEventHIObjectConstruct, 0, &construct);
    SetParam(construct, kEventParamHIObjectInstance, typeHIObjectRef, v);
    OSStatus s = DispatchEvent(construct, v);
    if (s == eventNotHandledErr) s = noErr;
    if (s == noErr) {
        void* instance = nullptr;
        if (GetEventParameter(construct, kEventParamHIObjectInstance, typeVoidPtr, nullptr, sizeof instance,
                              nullptr, &instance) == noErr)
            v->instance = instance;
    }
    ReleaseEvent(construct);
    // A construct failure is undone by hand, restoring the instance count, because the view was
    // never fully made.
    if (s != noErr) {
        ObjectDisposed(cls);
        delete v;
        return s;
    }

    EventRef init = nullptr;
    CreateEvent(kEventClassHIObject, kEventHIObjectInitialize, 0, &init);
    if (initEvent) init->params = initEvent->params;
    s = DispatchEvent(init, v);
    ReleaseEvent(init);
    if (s == eventNotHandledErr) s = noErr;
    if (s != noErr) {
        DisposeControl(v);
        return s;
    }
    *out = v;
    return noErr;
}

// Returns the instance only when classID resolves to the object's own class, or when classID is
// null; other registered classes never match.
void* HIObjectDynamicCast(HIObjectRef object, const char* classID) {
    if (!object || !object->objectClass) return nullptr;
    if (classID && FindRegisteredClass(classID) != object->objectClass) return nullptr;
    return object->instance;
}
