// Events, their parameters, handler chains and dispatch.
#include <cstdio>
#include <cstring>
#include <algorithm>

#include "platform/ui/internal.h"

// The handlers collected for one dispatch, and the index of the next one to run.
// CallNextEventHandler continues from that index.
struct OpaqueEventHandlerCallRef {
    std::vector<std::pair<EventHandlerUPP, void*>> chain;
    size_t next = 0;
};

namespace {

// One static instance serves as the application target.
struct ApplicationTarget : OpaqueEventTargetRef {};

ApplicationTarget& Application() {
    static ApplicationTarget app;
    return app;
}

// The index advances before each handler runs. A handler that calls CallNextEventHandler therefore
// resumes after itself, and this loop will not rerun those handlers. The first result other than
// eventNotHandledErr ends the chain.
OSStatus RunChain(EventHandlerCallRef call, EventRef e) {
    while (call->next < call->chain.size()) {
        const auto handler = call->chain[call->next++];
        const OSStatus s = UICallGuarded([&] { return handler.first(call, e, handler.second); });
        if (s != eventNotHandledErr) return s;
    }
    return eventNotHandledErr;
}

}  // namespace

void UIReportHandlerFailure(const char* what) {
    // A null description is reported as running out of memory.
    std::fprintf(stderr, "the dialog could not finish an action: %s\n", what ? what : "not enough memory");
}

bool OpaqueEventHandlerRef::Wants(OSType c, uint32_t k) const {
    for (const EventTypeSpec& t : types)
        if (t.eventClass == c && t.eventKind == k) return true;
    return false;
}

OSStatus CreateEvent(OSType eventClass, uint32_t kind, double when, EventRef* out) {
    if (!out) return paramErr;
    auto* e = new OpaqueEventRef;
    e->eventClass = eventClass;
    e->kind = kind;
    // A time of 0 or less means now.
    e->time = when > 0 ? when : GetCurrentEventTime();
    *out = e;
    return noErr;
}

EventRef RetainEvent(EventRef e) {
    if (e) ++e->refCount;
    return e;
}

void ReleaseEvent(EventRef e) {
    // The event is deleted when its last reference is released.
    if (e && --e->refCount == 0) delete e;
}

OSType GetEventClass(EventRef e) { return e ? e->eventClass : 0; }
uint32_t GetEventKind(EventRef e) { return e ? e->kind : 0; }
double GetEventTime(EventRef e) { return e ? e->time : 0; }

OSStatus SetEventParameter(EventRef e, OSType name, OSType type, uint32_t size, const void* data) {
    // Zero bytes with null data is allowed; a parameter with the same name is replaced.
    if (!e || (size && !data)) return paramErr;
    auto& p = e->params[name];
    p.type = type;
    p.bytes.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    return noErr;
}

OSStatus GetEventParameter(EventRef e, OSType name, OSType desiredType, OSType* actualType, uint32_t bufferSize,
                           uint32_t* actualSize, void* data) {
    if (!e) return paramErr;
    auto it = e->params.find(name);
    if (it == e->params.end()) return eventParameterNotFoundErr;
    const auto& p = it->second;
    // Works on a copy, so converting a type never changes the stored parameter.
    std::vector<uint8_t> bytes = p.bytes;
    OSType type = p.type;
    // Only the two point types convert into each other, truncating coordinates (for example, 3.7
    // becomes 3). Any other type mismatch is reported as not found.
    if (desiredType != typeWildCard && desiredType != type) {
        if (desiredType == typeQDPoint && type == typeHIPoint && bytes.size() == sizeof(CGPoint)) {
            CGPoint cp;
            std::memcpy(&cp, bytes.data(), sizeof cp);
            const Point qp{int16_t(cp.y), int16_t(cp.x)};
            bytes.assign(reinterpret_cast<const uint8_t*>(&qp), reinterpret_cast<const uint8_t*>(&qp) + sizeof qp);
        } else if (desiredType == typeHIPoint && type == typeQDPoint && bytes.size() == sizeof(Point)) {
            Point qp;
            std::memcpy(&qp, bytes.data(), sizeof qp);
            const CGPoint cp{float(qp.h), float(qp.v)};
            bytes.assign(reinterpret_cast<const uint8_t*>(&cp), reinterpret_cast<const uint8_t*>(&cp) + sizeof cp);
        } else {
            return eventParameterNotFoundErr;
        }
        type = desiredType;
    }
    if (actualType) *actualType = type;
    // Reports the full size even when the buffer is smaller, so a caller can ask with size 0 first
    // and then read.
    if (actualSize) *actualSize = uint32_t(bytes.size());
    if (data) std::memcpy(data, bytes.data(), std::min<size_t>(bufferSize, bytes.size()));
    return noErr;
}

EventTargetRef GetApplicationEventTarget() { return &Application(); }

OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, uint32_t count, const EventTypeSpec* types,
                             void* userData, EventHandlerRef* out) {
    if (!target || !proc || (count && !types)) return paramErr;
    auto h = std::make_unique<OpaqueEventHandlerRef>();
    h->target = target;
    h->proc = proc;
    h->userData = userData;
    h->types.assign(types, types + count);
    EventHandlerRef ref = h.get();
    // The new handler goes to the front, so the one installed last runs first.
    target->handlers.push_front(std::move(h));
    if (out) *out = ref;
    return noErr;
}

OSStatus AddEventTypesToHandler(EventHandlerRef h, uint32_t count, const EventTypeSpec* types) {
    if (!h || (count && !types)) return paramErr;
    for (uint32_t i = 0; i < count; ++i)
        if (!h->Wants(types[i].eventClass, types[i].eventKind)) h->types.push_back(types[i]);
    return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef h) {
    if (!h || !h->target) return paramErr;
    auto& list = h->target->handlers;
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->get() == h) {
            list.erase(it);
            return noErr;
        }
    }
    // A handler that is no longer on its target's list gives paramErr.
    return paramErr;
}

int32_t CountEventHandlers(EventTargetRef target) { return target ? int32_t(target->handlers.size()) : 0; }

OSStatus DispatchEvent(EventRef e, EventTargetRef target) {
    OpaqueEventHandlerCallRef call;
    // Only command events travel on through NextTarget; every other class stays at its own target.
    // Each target adds its matching handlers and then its built-ins.
    const bool propagates = e->eventClass == kEventClassCommand;
    for (EventTargetRef t = target; t; t = propagates ? t->NextTarget() : nullptr) {
        for (const auto& h : t->handlers)
            if (h->Wants(e->eventClass, e->kind)) call.chain.emplace_back(h->proc, h->userData);
        t->AppendBuiltIns(call.chain, e->eventClass, e->kind);
    }
    // The extra reference keeps the event alive while handlers run, even if one of them releases
    // it.
    RetainEvent(e);
    const OSStatus s = RunChain(&call, e);
    ReleaseEvent(e);
    return s;
}

OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event) {
    if (!call || !event) return paramErr;
    return RunChain(call, event);
}

OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target) {
    if (!event || !target) return paramErr;
    return DispatchEvent(event, target);
}

EventRef NewControlEvent(uint32_t kind) {
    EventRef e = nullptr;
    // Time 0 stamps the event with the current time.
    CreateEvent(kEventClassControl, kind, 0, &e);
    return e;
}

// A region keeps only a bounding rectangle.
RgnHandle NewRgn() { return new OpaqueRgnHandle; }
void DisposeRgn(RgnHandle r) { delete r; }
void RectRgn(RgnHandle r, const Rect* bounds) {
    if (r && bounds) r->bounds = *bounds;
}
Rect* GetRegionBounds(RgnHandle r, Rect* bounds) {
    if (r && bounds) *bounds = r->bounds;
    return bounds;
}
