// A plug-in for the host's delivery tests (built as its own library; a test
// links it and loads the same file as a plug-in, so both see one script).
// It asks for the tiles the script lists, keeps the bytes each inData held,
// and writes TileProbeValue into every sample of each outRect.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "platform/host/filter_interface.h"

struct ProbeTile {
    Rect inRect{}, outRect{};
    int16_t inLo = 0, inHi = 0, outLo = 0, outHi = 0;
    int16_t inputPadding = plugInWantsEdgeReplication;
};

struct ProbeScript {
    std::vector<ProbeTile> tiles;
    bool advance = true;           // tiles after the first through advanceState, else one per Continue
    bool scribblePadding = false;  // write 0xEE into every out row's bytes past its rect
};

// What the plug-in saw: each tile's inData, rows packed (inRowBytes dropped).
struct ProbeSeen {
    std::vector<std::vector<uint8_t>> in;
    std::vector<std::pair<int32_t, int32_t>> rowBytes;  // each tile's inRowBytes and outRowBytes
    int16_t result = 0;  // the last error advanceState answered
};

void TileProbeSet(const ProbeScript& script);
const ProbeSeen& TileProbeSeen();

// The 8-bit value the probe writes at image column x, row y, plane p of
// tile k; 16-bit samples get v * 128 + p, floats v / 256.
inline uint8_t TileProbeValue(int32_t x, int32_t y, int32_t p, int32_t k) {
    return uint8_t((x * 7 + y * 13 + p * 29 + k * 61 + 1) & 0xFF);
}
