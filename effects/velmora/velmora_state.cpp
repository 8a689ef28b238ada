/*
 * Keeps the run state in g->productState: StateOf makes it zeroed on first call and re-aims both
 * pyramids at the current record on every call, and ReleaseState gives back everything it holds.
 * Each TBuffers pair comes from the host's buffer suite or from malloc, and the record's fields
 * tell the two apart. LockBuffers and UnlockBuffers bracket each use of a pair.
 * AllocateColorPyramids reuses a grey 8-bit canvas of the same size.
 */
#include "effects/velmora/velmora_state.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "Filter/driver/host_callbacks.h"

namespace velmora {

namespace {

// Pyramids keep the buffer suite and Globals they were bound to; the host
// may hand a record at another address to every call.
void Rebind(PyramidDescriptor* pyr, Globals* g) {
    pyr->bufferProcs = g->filterRecord->bufferProcs;
    pyr->globals = g;
}

}  // namespace

VelmoraState* StateOf(Globals* g) {
    if (!g->productState) {
        // calloc leaves both TBuffers unallocated and every pointer null, so ReleaseState can free
        // unconditionally even after a partial run.
        auto* s = static_cast<VelmoraState*>(std::calloc(1, sizeof(VelmoraState)));
        if (!s) return nullptr;
        InitPyramidProcs(&s->lineCanvas, g);
        InitPyramidProcs(&s->tilePyramid, g);
        g->productState = s;
    }
    auto* s = static_cast<VelmoraState*>(g->productState);
    // Done on every call, not only at creation, because the record's address can change between
    // calls.
    Rebind(&s->lineCanvas, g);
    Rebind(&s->tilePyramid, g);
    return s;
}

void ReleaseState(Globals* g) {
    VelmoraState* s = ExistingState(g);
    if (!s) return;
    // Rebound first so the disposals below use this call's buffer suite.
    Rebind(&s->lineCanvas, g);
    Rebind(&s->tilePyramid, g);
    DisposePyramidData(&s->lineCanvas);
    DisposePyramidData(&s->tilePyramid);
    FreeBuffers(g, &s->strips);
    FreeBuffers(g, &s->derivatives);
    std::free(s->samples);
    std::free(s->magnitudes);
    std::free(s->kept.bytes);
    std::free(s);
    g->productState = nullptr;
}

int16_t AllocateBuffers(Globals* g, int64_t size, TBuffers* record) {
    // A pair of 1000 bytes asked for 2000 is freed and made again; asked for 1000 again, it is
    // kept and noErr returns.
    if (record->allocated && record->size != size && record->size != 0) FreeBuffers(g, record);
    if (record->allocated) return noErr;
    BufferProcs* procs = g->filterRecord->bufferProcs;
    // The host's allocator takes an int32_t size, so anything above its maximum fails here before
    // the cast.
    if (size <= 0 || size > std::numeric_limits<int32_t>::max()) return memFullErr;
    if (!HostBufferProcsAvailable(procs)) {
        // A host without the buffer suite: plain memory.
        void* first = std::malloc(size_t(size));
        void* second = first ? std::malloc(size_t(size)) : nullptr;
        // When the first malloc fails, second is null and free(nullptr) does nothing.
        if (!second) {
            std::free(first);
            return memFullErr;
        }
        *record = TBuffers{1, size, 0.0, 0, nullptr, nullptr, first, second};
        return noErr;
    }
    BufferID first = nullptr, second = nullptr;
    if (const int16_t e = HostAllocateBuffer(procs, int32_t(size), &first); e != noErr || !first)
        return e != noErr ? e : int16_t(memFullErr);
    // The first buffer is given back, so a failure never leaves a half-filled record.
    if (const int16_t e = HostAllocateBuffer(procs, int32_t(size), &second); e != noErr || !second) {
        HostFreeBuffer(procs, first);
        return e != noErr ? e : int16_t(memFullErr);
    }
    *record = TBuffers{1, size, 0.0, 0, first, second, nullptr, nullptr};
    return noErr;
}

void FreeBuffers(Globals* g, TBuffers* record) {
    if (record->allocated) {
        BufferProcs* procs = g->filterRecord->bufferProcs;
        if (record->first) HostFreeBuffer(procs, record->first);
        if (record->second) HostFreeBuffer(procs, record->second);
        std::free(record->plainFirst);
        std::free(record->plainSecond);
    }
    *record = TBuffers{};
}

void LockBuffers(Globals* g, TBuffers* record, double** first, double** second) {
    // A non-null plainFirst marks the malloc path; no lock is needed there.
    if (record->plainFirst) {
        *first = static_cast<double*>(record->plainFirst);
        *second = static_cast<double*>(record->plainSecond);
        return;
    }
    BufferProcs* procs = g->filterRecord->bufferProcs;
    *first = record->first ? static_cast<double*>(HostLockBuffer(procs, record->first, true)) : nullptr;
    *second = record->second ? static_cast<double*>(HostLockBuffer(procs, record->second, true)) : nullptr;
}

void UnlockBuffers(Globals* g, TBuffers* record) {
    BufferProcs* procs = g->filterRecord->bufferProcs;
    // Only host ids are unlocked; with plain memory both are null and nothing happens.
    for (BufferID id : {record->first, record->second})
        if (id) HostUnlockBuffer(procs, id);
}

bool AllocateColorPyramids(int32_t width, int32_t height, Globals* g) {
    VelmoraState* s = StateOf(g);
    if (!s) return false;
    // Every run zeroes what it reads first: a canvas of the same size is kept
    // from one preview refresh to the next instead of being made again.
    const PyramidDescriptor& c = s->lineCanvas;
    // Kept only while it holds pixels, is grey 8-bit and its level 0 matches width and height
    // exactly.
    if (PyramidHoldsPixels(&c) && c.format == kPyrGrey8 && c.levelWidth[0] == width && c.levelHeight[0] == height)
        return true;
    return TryToAllocatePyramid_2006(&s->lineCanvas, width, height, kPyrGrey8, 0, 0) != 0;
}

}  // namespace velmora
