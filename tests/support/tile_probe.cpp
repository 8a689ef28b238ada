/*
 * A scripted plug-in for the host's delivery tests. Start asks for the script's first tile. Each
 * Continue copies that tile's inData into seen, fills its outData with TileProbeValue, and then
 * moves on in one of two ways: it asks for the next tile, or it drives every remaining tile
 * through the host's advanceState in one call. The script, what was seen and the index asked for
 * last are file-scope state shared by every call. A test therefore calls TileProbeSet before the
 * host starts the plug-in and reads TileProbeSeen after the run. Asking past the script's last
 * tile empties the rects.
 */
#include "support/tile_probe.h"

#include <cstring>

namespace {

ProbeScript script;
ProbeSeen seen;
// Equals script.tiles.size() once every tile has been asked for; Continue uses it to tell which
// tile the host has just delivered.
size_t next = 0;  // the tile asked for last

void Ask(FilterRecord* fr, size_t k) {
    next = k;
    // Past the script only the three rects are emptied; the planes and padding keep the last
    // tile's values.
    if (k >= script.tiles.size()) {
        fr->inRect = fr->outRect = fr->maskRect = Rect{0, 0, 0, 0};
        return;
    }
    const ProbeTile& t = script.tiles[k];
    fr->inRect = t.inRect;
    fr->outRect = t.outRect;
    fr->inLoPlane = t.inLo;
    fr->inHiPlane = t.inHi;
    fr->outLoPlane = t.outLo;
    fr->outHiPlane = t.outHi;
    fr->inputPadding = t.inputPadding;
    fr->outputPadding = plugInWantsEdgeReplication;
    fr->inputRate = fr->maskRate = 1 << 16;
    fr->maskRect = Rect{0, 0, 0, 0};
}

void Process(FilterRecord* fr, size_t k) {
    const ProbeTile& t = script.tiles[k];
    // Bytes per sample: depth 8 gives 1, 16 gives 2, 32 gives 4.
    const int32_t bps = fr->depth / 8;
    const int32_t w = t.inRect.right - t.inRect.left, h = t.inRect.bottom - t.inRect.top;
    // A packed row: for example 10 pixels, planes 0 to 2 at 16 bits give 10 × 3 × 2 = 60 bytes,
    // copied out of each row of inRowBytes stride so the host's row padding is dropped.
    const size_t inRow = size_t(w) * size_t(t.inHi - t.inLo + 1) * size_t(bps);
    std::vector<uint8_t> in(inRow * size_t(h));
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(in.data() + size_t(y) * inRow, static_cast<const uint8_t*>(fr->inData) + size_t(y) * fr->inRowBytes,
                    inRow);
    seen.in.push_back(std::move(in));
    seen.rowBytes.emplace_back(fr->inRowBytes, fr->outRowBytes);

    const int32_t ow = t.outRect.right - t.outRect.left, oh = t.outRect.bottom - t.outRect.top;
    const int32_t n = t.outHi - t.outLo + 1;
    for (int32_t y = 0; y < oh; ++y) {
        uint8_t* row = static_cast<uint8_t*>(fr->outData) + size_t(y) * size_t(fr->outRowBytes);
        for (int32_t x = 0; x < ow; ++x)
            for (int32_t p = 0; p < n; ++p) {
                const uint8_t v = TileProbeValue(t.outRect.left + x, t.outRect.top + y, t.outLo + p, int32_t(k));
                uint8_t* s = row + (size_t(x) * n + p) * size_t(bps);
                if (bps == 1) {
                    *s = v;
                } else if (bps == 2) {
                    // Plane is counted from plane 0, not from outLo: v = 200 in plane 1 of a tile
                    // with outLo 0 gives 200 × 128 + 1 = 25601.
                    const uint16_t u = uint16_t(v * 128 + t.outLo + p);
                    std::memcpy(s, &u, 2);
                } else {
                    // v = 128 gives 0.5.
                    const float f = float(v) / 256.0f;
                    std::memcpy(s, &f, 4);
                }
            }
        // Fills from the end of the rect's samples up to outRowBytes; this needs outRowBytes to be
        // at least ow × n × bps.
        if (script.scribblePadding) {
            const size_t used = size_t(ow) * size_t(n) * size_t(bps);
            std::memset(row + used, 0xEE, size_t(fr->outRowBytes) - used);
        }
    }
}

}  // namespace

// Also clears seen and next, so each run starts with an empty record whatever an earlier run left.
void TileProbeSet(const ProbeScript& s) {
    script = s;
    seen = ProbeSeen{};
    next = 0;
}

const ProbeSeen& TileProbeSeen() { return seen; }

extern "C" __attribute__((visibility("default"))) void PluginMain(int16_t selector, FilterRecord* fr, intptr_t*,
                                                                  int16_t* result) {
    *result = noErr;
    switch (selector) {
        case filterSelectorStart: Ask(fr, 0); break;
        case filterSelectorContinue:
            // A Continue after the last tile only repeats the empty ask.
            if (next >= script.tiles.size()) {
                Ask(fr, next);
                break;
            }
            Process(fr, next);
            // One tile per Continue: the host calls again for the next one.
            if (!script.advance) {
                Ask(fr, next + 1);
                break;
            }
            for (size_t k = next + 1; k < script.tiles.size(); ++k) {
                Ask(fr, k);
                // Each advanceState delivers the tile just asked for; on an error the error is
                // kept in seen, handed back as the result, and no later tile is processed.
                if (const int16_t err = fr->advanceState(); err != noErr) {
                    seen.result = err;
                    *result = err;
                    return;
                }
                Process(fr, k);
            }
            Ask(fr, script.tiles.size());
            break;
        default: break;
    }
}
