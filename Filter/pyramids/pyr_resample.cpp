/*
 * Fills a rectangle of level 0 of a packed RGBA8 target with filtered samples of a whole source
 * pyramid at a fractional blur level, then rebuilds the target's smaller levels. The level is
 * split into a whole level L and a fraction, and one SampleGrid per level used works out every
 * column's and row's taps once. Rows are then handed out in bands; each pixel blends the two
 * grids' samples by the fraction and turns each channel into a byte by a rule chosen from the
 * source format. Alpha is written as 255.
 */
#include "Filter/pyramids/pyr_resample.h"

#include <algorithm>
#include <vector>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_conversions.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_sampler_blurred_unit.h"
#include "Filter/driver/row_bands.h"

namespace {

// Target pixels below which a band is not worth a worker.
constexpr int32_t kBandPixels = 8192;

// Truncates, then clamps to a byte, so 254.9 gives 254 and values outside 0 … 255 land on the
// nearest end.
int32_t ByteFrom8(float c) { return std::clamp(TruncToInt32(c), 0, 255); }

// 0 … 32768 to a byte: (v + 1) / 128, 32767 and 32768 both giving 255.
int32_t ByteFrom16(float c) { return std::min((std::clamp(TruncToInt32(c), 0, 32768) + 1) / 128, 255); }

}  // namespace

void ScalePyrNicely_core(const PyramidDescriptor* source, PyramidDescriptor* target, const Rect* targetRect,
                         float level, const Globals* g) {
    // Any missing input leaves the target untouched, without even rebuilding its levels.
    if (!source || !target || !targetRect || !g || !g->storage) return;
    // Anything else would read or write past the tiles' pixels.
    if (!PyramidHoldsPixels(source) || !PyramidHoldsPixels(target) || target->format != kPyrRGBA8Packed) return;
    if (source->format != kPyrRGBA8Packed && source->format != kPyrRGBA16 && source->format != kPyrRGBAFloat) return;

    int32_t whole = 0;
    float fraction = 0.0f;
    // The negated test also catches NaN. For example, 2.75 with lastLevel 5 gives whole 2 and
    // fraction 0.75, while 7 gives whole 5 and fraction 0.
    if (!(level >= 0.0f)) {
        whole = 0;
    } else if (level > float(source->lastLevel)) {
        whole = source->lastLevel;
    } else {
        whole = TruncToInt32(level);
        fraction = level - float(whole);
    }

    // Float sources go through make8from32f; the 16-bit rule divides by 128 after adding 1.
    int32_t (*toByte)(float) = source->format == kPyrRGBA8Packed ? &ByteFrom8
                               : source->format == kPyrRGBA16    ? &ByteFrom16
                                                                 : &make8from32f;
    const int32_t W = int32_t(targetRect->right) - targetRect->left;
    const int32_t H = int32_t(targetRect->bottom) - targetRect->top;
    // An empty rectangle draws nothing, but the smaller levels are still rebuilt.
    if (W <= 0 || H <= 0) return paint_mipmap_of_pyramid(target);
    // The filtered sampler's levels and positions for the target's pixel
    // centres: columns and rows each worked out once.
    const int32_t L = std::min(whole, source->lastLevel - 1);
    // L is capped at lastLevel − 1, so L + 1 always names a level. A fraction of 0 or NaN samples
    // level L alone; whole = lastLevel = 5 with fraction 0 gives L = 4 and no blend.
    const bool blend = !(fraction == 0.0f || fraction != fraction);
    // Target column k maps to the source pixel position width(level) · u − 0.5, so that pixel
    // centres sit at whole numbers. A single loop up to max(W, H) fills both vectors.
    auto grid = [&](int32_t level) {
        std::vector<float> xs(static_cast<size_t>(W)), ys(static_cast<size_t>(H));
        for (int32_t k = 0; k < std::max(W, H); ++k) {
            float u, v;
            IntegerScanToUnitary2(k, k, &u, &v, float(W), float(H));
            if (k < W) xs[size_t(k)] = float(source->levelWidth[level]) * u - 0.5f;
            if (k < H) ys[size_t(k)] = float(source->levelHeight[level]) * v - 0.5f;
        }
        return SampleGrid(g, source, level, xs, ys);
    };
    const SampleGrid near = grid(L);
    // Without a blend, far is built at level L as well but is never read.
    const SampleGrid far = grid(blend ? L + 1 : L);
    // Each target pixel depends only on its position: rows go in bands.
    RunRowBands(H, std::max(1, kBandPixels / W), [&](int32_t first, int32_t end) {
        for (int32_t i = first; i < end; ++i) {
            for (int32_t j = 0; j < W; ++j) {
                float c[4];
                near.Sample(j, i, c);
                if (blend) {
                    float b[4];
                    far.Sample(j, i, b);
                    // Linear blend, c + (b − c) · fraction: with near 100, far 200 and fraction
                    // 0.25, the result is 125.
                    for (int k = 0; k < 4; ++k) c[k] = c[k] + (b[k] - c[k]) * fraction;
                }
                // Writes into level 0 at the rectangle's origin plus (j, i).
                set_pyramid_sample_point4(targetRect->left + j, targetRect->top + i, target, 0, toByte(c[0]),
                                          toByte(c[1]), toByte(c[2]), 255);
            }
        }
    });
    // Rebuilds levels 1 and up from the new level 0.
    paint_mipmap_of_pyramid(target);
}
