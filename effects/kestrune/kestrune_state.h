// Kestrune's run state, kept in Globals::productState from the grab of the
// work memory to its release: the worker pool, the work pyramids and the
// median cache.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Filter/records.h"
#include "effects/kestrune/multitask.h"

namespace kestrune {

// A rectangle in 32-bit edges: top, left, bottom, right.
struct WorkRect {
    int32_t top = 0, left = 0, bottom = 0, right = 0;
    int32_t width() const { return right - left; }
    int32_t height() const { return bottom - top; }
    bool operator==(const WorkRect&) const = default;
};

// Everything a painted segment reads, derived once per row on the calling
// thread before the pieces are posted.
struct ShadeSetup {
    int32_t multiplier;  // 1 for 8-bit documents, 128 otherwise
    float outputScale;   // 1/255 or 2^-15
    float fourth;
    float lightX, lightY, flatShade, lightZ, depth2;
    float fold, gradientScale;
    bool colourSource;
    bool antialias;
    int32_t proxyScale, panX, panY, level;
};

// The median bins of one height field over the rows and columns a median
// pass reads: fine bin per sample (the sample itself for 8-bit heights,
// sample >> 7 for 16-bit ones, 32768 in bin 255), border pixels repeated.
struct BinPlane {
    // Uncleared: the workers write every byte before any is read, so the
    // first touch of its pages is theirs.
    std::unique_ptr<uint8_t[]> bins;
    int32_t left = 0, top = 0, width = 0, height = 0;
    const uint8_t* row(int32_t y) const { return bins.get() + size_t(y - top) * size_t(width); }
};

struct KestruneState {
    TaskPool pool{};
    BufferID tasksHostId = nullptr;

    PyramidDescriptor sourcePyramid{};
    PyramidDescriptor medianPyramid[3]{};  // medianPyramid1 .. medianPyramid3

    int32_t workLevel = 0;
    WorkRect workRect;    // the rectangle of workLevel the run shows
    WorkRect medianRect;  // where medians are computed: workRect grown and clipped
    WorkRect heightRect;  // where heights are written: medianRect grown by the radius
    int32_t medianRows = 0;
    int32_t medianRadius = 0;
    int32_t cachedSource = -1, cachedRadius = -1, cachedLevel = -1;
    WorkRect cachedRect{-1, -1, -1, -1};

    BinPlane plane;
    PyramidDescriptor* medianTarget = nullptr;  // the field the current median pass fills
    int32_t heightType = 0;                     // the height source the current pass writes
    // A median pyramid was had in a final run: only its level 0 was cleared.
    bool mediansLevelZeroOnly = false;
    vort twirlies{};
    ShadeSetup shade{};
};

KestruneState* StateOf(const Globals* g);

// Allocates and frees the run state and its task records (from the host's
// buffer suite); false when either cannot be had.
bool GrabKestruneState(Globals* g);
void DisposeKestruneState(Globals* g);

}  // namespace kestrune
