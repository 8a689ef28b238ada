// Velmora's run state, held through Globals::productState: the two pairs
// of host buffers, the line canvas, the tile origin and the sample plane
// and magnitudes of the tile being filtered. Made on first use in a run,
// gone at dump_Storage.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Filter/records.h"

namespace velmora {

// Two buffers of equal size: the host's when it offers its buffer suite,
// else plain memory (the host ids then stay null).
struct TBuffers {
    uint8_t allocated;
    int64_t size;    // bytes of each; 0 when none
    double sigma;    // of the last fill
    int16_t channel; // of the last fill
    BufferID first, second;
    void* plainFirst;
    void* plainSecond;
};

// What the tile pyramid holds after a dialog preview's copy-in: the host's
// input bytes and their layout, so that a refresh handed the same input
// neither copies it again nor, with the same width and channel, works its
// derivatives out again.
struct KeptTileInput {
    uint8_t valid;    // the pyramid holds the copy of `bytes`
    uint8_t margin;   // its margin was filled from them too
    uint8_t derived;  // the derivative arrays hold its derivatives (sigma and channel in `derivatives`)
    int32_t layout[20];
    uint8_t* bytes;
    size_t byteCount, byteCapacity;
};

struct LinePoints;

struct VelmoraState {
    TBuffers strips;       // the two smoothed strips
    TBuffers derivatives;  // the x- and y-derivative arrays
    PyramidDescriptor lineCanvas;
    PyramidDescriptor tilePyramid;
    int32_t tileRowOffset, tileColumnOffset;
    double* samples;  // the sample plane of the tile being filtered
    size_t sampleCount;
    double* magnitudes;  // thin/soft's gradient magnitudes of the tile
    size_t magnitudeCount;
    KeptTileInput kept;  // dialog previews only
    // Final run, tiles side by side on several threads: the canvas columns
    // from tileColumnOffset on that this tile alone raises, and where the
    // points reaching past them wait. Null: every column is the tile's own.
    LinePoints* stripPoints;
};

// The state, made (zeroed) when there is none; null when it cannot be had.
VelmoraState* StateOf(Globals* g);
// The state when there is one, else null.
inline VelmoraState* ExistingState(const Globals* g) { return static_cast<VelmoraState*>(g->productState); }
// Gives back everything the state holds, then the state itself.
void ReleaseState(Globals* g);

// 0, or the host's error (memFullErr for a size no buffer can hold).
// Buffers of the same size are kept; another size is given back first.
int16_t AllocateBuffers(Globals* g, int64_t size, TBuffers* record);
void FreeBuffers(Globals* g, TBuffers* record);
// The addresses of both buffers while they are in use (host buffers are
// locked); null when they cannot be had. UnlockBuffers after each use.
void LockBuffers(Globals* g, TBuffers* record, double** first, double** second);
void UnlockBuffers(Globals* g, TBuffers* record);

// The line canvas, the filter rectangle's size (one of that size is kept);
// true when it could be had. Its pixels are not zeroed here.
bool AllocateColorPyramids(int32_t width, int32_t height, Globals* g);

}  // namespace velmora
