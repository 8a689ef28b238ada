#include "effects/velmora/velmora_state.h"

#include <cstdlib>
#include <cstring>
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
        auto* s = static_cast<VelmoraState*>(std::calloc(1, sizeof(VelmoraState)));
        if (!s) return nullptr;
        InitPyramidProcs(&s->lineCanvas, g);
        InitPyramidProcs(&s->tilePyramid, g);
        g->productState = s;
    }
    auto* s = static_cast<VelmoraState*>(g->productState);
    Rebind(&s->lineCanvas, g);
    Rebind(&s->tilePyramid, g);
    return s;
}

void ReleaseState(Globals* g) {
    VelmoraState* s = ExistingState(g);
    if (!s) return;
    Rebind(&s->lineCanvas, g);
    Rebind(&s->tilePyramid, g);
    DisposePyramidData(&s->lineCanvas);
    DisposePyramidData(&s->tilePyramid);
    FreeBuffers(g, &s->strips);
    FreeBuffers(g, &s->derivatives);
    std::free(s->samples);
    std::free(s);
    g->productState = nullptr;
}

int16_t AllocateBuffers(Globals* g, int64_t size, TBuffers* record) {
    if (record->allocated && record->size != size && record->size != 0) FreeBuffers(g, record);
    if (record->allocated) return noErr;
    BufferProcs* procs = g->filterRecord->bufferProcs;
    if (size <= 0 || size > std::numeric_limits<int32_t>::max() || !HostBufferProcsAvailable(procs))
        return memFullErr;
    BufferID first = nullptr, second = nullptr;
    if (const int16_t e = HostAllocateBuffer(procs, int32_t(size), &first); e != noErr || !first)
        return e != noErr ? e : int16_t(memFullErr);
    if (const int16_t e = HostAllocateBuffer(procs, int32_t(size), &second); e != noErr || !second) {
        HostFreeBuffer(procs, first);
        return e != noErr ? e : int16_t(memFullErr);
    }
    *record = TBuffers{1, size, 0.0, 0, first, second};
    return noErr;
}

void FreeBuffers(Globals* g, TBuffers* record) {
    if (record->allocated) {
        BufferProcs* procs = g->filterRecord->bufferProcs;
        HostFreeBuffer(procs, record->first);
        HostFreeBuffer(procs, record->second);
    }
    *record = TBuffers{};
}

bool AllocateColorPyramids(int32_t width, int32_t height, Globals* g) {
    VelmoraState* s = StateOf(g);
    return s && TryToAllocatePyramid_2006(&s->lineCanvas, width, height, kPyrGrey8, 0, 0) != 0;
}

}  // namespace velmora
