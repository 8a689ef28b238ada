// Pyramid descriptors: binding and giving back their memory.
#include <cstring>

#include "Filter/driver.h"
#include "Filter/pyramids.h"
#include "Filter/records.h"

void InitPyramidProcs(PyramidDescriptor* pyr, Globals* g) {
    // Zeroing leaves tiles null and tileCount 0, so DisposePyramidData on a fresh descriptor only
    // resets the count.
    std::memset(static_cast<void*>(pyr), 0, sizeof(*pyr));
    pyr->bufferProcs = g->filterRecord->bufferProcs;
    pyr->globals = g;
    // A factor of 1 lets get_unitary_color return stored integer values unscaled until a caller
    // sets another.
    pyr->toUnit = 1.0f;
}

void DisposePyramidData(PyramidDescriptor* pyr) {
    if (!pyr->tiles) {
        pyr->tileCount = 0;
        return;
    }
    // Each tile's pixels go first, while the table they are read from still exists.
    for (int32_t i = 0; i < pyr->tileCount; ++i) {
        PyramidTile& t = pyr->tiles[i];
        RobustDisposePtr(&t.pixels, &t.buffer, pyr->bufferProcs);
    }
    // RobustDisposePtr takes a void**, so the table pointer goes through a local.
    void* table = pyr->tiles;
    RobustDisposePtr(&table, &pyr->tilesBuffer, pyr->bufferProcs);
    pyr->tiles = nullptr;
    pyr->tileCount = 0;
}
