// The framework's share of creating a product's parameter block.
#include <cstring>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/product.h"

bool EnsureParameterBlock(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    HandleProcs* procs = fr->handleProcs;
    const int32_t size = kProduct.parameterBlockBytes;

    // A block too small for this product (another product's, an older
    // build's) would be read and written past its end: replace it.
    if (fr->parameters && HostGetHandleSize(procs, fr->parameters) >= size) return false;

    Handle fresh = HostNewHandle(procs, size);
    if (!fresh) {
        g->result = memFullErr;
        return false;
    }
    if (fr->parameters) HostDisposeHandle(procs, fr->parameters);
    fr->parameters = fresh;

    uint8_t* bytes = reinterpret_cast<uint8_t*>(*fresh);
    std::memset(bytes, 0, size_t(size));

    Nullify_buffers(g);
    g->navServicesAvailable = 0;
    g->presetPreview = nullptr;

    Word(g, kWordGlueMode) = 1;
    Word(g, kWordProxyScale) = 1;
    Word(g, kWordInvocationMode) = kModeHostFiltering;
    Word(g, kWordRefreshByte) = 1;
    Word(g, kWordSpare76) = -1;
    Word(g, kWordSpare77) = -1;
    // Fresh words and the export size belong to a new block, whichever
    // selector created it.
    Word(g, kProduct.wordFresh) = 0;
    Word(g, kProduct.wordFresh + 1) = 0;
    Word(g, kProduct.wordFresh + 2) = 1;
    Word(g, kProduct.wordExportWidth) = 100;
    Word(g, kProduct.wordExportWidth + 1) = 100;

    Globals* self = g;
    std::memcpy(bytes + kByteGlobalsPointer, &self, sizeof(self));

    SetPresetName(g, kProduct.defaultPresetName);
    return true;
}

FerretBlocks BeginFerret(TParameters* snapshot, Globals* g, bool restore) {
    if (!snapshot || !g) return {nullptr, nullptr};
    TParameters* live = Params(g);
    TParameters* from = restore ? snapshot : live;
    TParameters* to = restore ? live : snapshot;
    // The preset name and the file name it was shown as, together.
    const int32_t name = kProduct.tailByteOffset;
    std::memcpy(reinterpret_cast<uint8_t*>(to) + name, reinterpret_cast<const uint8_t*>(from) + name,
                kTailShownNameOffset + kTailTextBytes);
    return {from, to};
}

void SetFreshParameterHead(Globals* g) {
    const int16_t one = 1;
    std::memcpy(&ParamByte(g, kByteHead16), &one, sizeof one);
    ParamByte(g, kByteFlag78) = 1;
    ParamByte(g, kByteFlag79) = 1;
}
