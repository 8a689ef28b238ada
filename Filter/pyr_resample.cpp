/*
 * Fills a rectangle of a packed RGBA8 pyramid by sampling a source pyramid (packed 8-bit, 16-bit
 * or float RGBA) through the blurred Gaussian-pyramid sampler at a fractional level, then repaints
 * the target's mipmap. Each target pixel is mapped to unit coordinates across the rectangle,
 * sampled at level whole plus fraction, turned into bytes by a converter chosen once per source
 * format, and written with alpha 255. Null arguments, pyramids without pixels and any other pair
 * of formats leave the target untouched.
 */
#include "Filter/pyr_resample.h"

#include <algorithm>

#include "Filter/bdelloid.h"
#include "Filter/numeric.h"
#include "Filter/pyr_accessors.h"
#include "Filter/pyr_conversions.h"
#include "Filter/pyr_levels.h"
#include "Filter/pyr_sampler_blurred_unit.h"

namespace {

// Packed 8-bit sources already sample in 0 … 255, so truncating and clamping is the whole
// conversion.
int32_t ByteFrom8(float c) { return std::clamp(TruncToInt32(c), 0, 255); }

// 0 … 32768 to a byte: (v + 1) / 128, 32767 and 32768 both giving 255.
int32_t ByteFrom16(float c) { return std::min((std::clamp(TruncToInt32(c), 0, 32768) + 1) / 128, 255); }

}  // namespace

void ScalePyrNicely_core(const PyramidDescriptor* source, PyramidDescriptor* target, const Rect* targetRect,
                         float level, const Globals* g) {
    // g->storage is checked along with the pointers because the sampler is handed g.
    if (!source || !target || !targetRect || !g || !g->storage) return;
    // Anything else would read or write past the tiles' pixels.
    if (!PyramidHoldsPixels(source) || !PyramidHoldsPixels(target) || target->format != kPyrRGBA8Packed) return;
    if (source->format != kPyrRGBA8Packed && source->format != kPyrRGBA16 && source->format != kPyrRGBAFloat) return;

    int32_t whole = 0;
    float fraction = 0.0f;
    // The negated test also catches NaN, which samples level 0 with no fraction; a level past
    // lastLevel pins to the last level, also with no fraction. Example: 2.75 gives whole 2 and
    // fraction 0.75.
    if (!(level >= 0.0f)) {
        whole = 0;
    } else if (level > float(source->lastLevel)) {
        whole = source->lastLevel;
    } else {
        whole = TruncToInt32(level);
        fraction = level - float(whole);
    }

    // Float sources use make8from32f, so 1.0 maps to 255.
    int32_t (*toByte)(float) = source->format == kPyrRGBA8Packed ? &ByteFrom8
                               : source->format == kPyrRGBA16    ? &ByteFrom16
                                                                 : &make8from32f;
    // An empty or inverted rectangle makes W or H zero or negative, and the loops then write
    // nothing.
    const int32_t W = int32_t(targetRect->right) - targetRect->left;
    const int32_t H = int32_t(targetRect->bottom) - targetRect->top;
    for (int32_t i = 0; i < H; ++i) {
        for (int32_t j = 0; j < W; ++j) {
            float u, v;
            IntegerScanToUnitary2(j, i, &u, &v, float(W), float(H));
            float c[4];
            blurred_unit_gauss_pyramid_sampleColorcall(g, source, whole, fraction, u, v, &c[0], &c[1], &c[2], &c[3]);
            // Positions outside level 0 of the target are dropped by the writer rather than
            // wrapped.
            set_pyramid_sample_point4(targetRect->left + j, targetRect->top + i, target, 0, toByte(c[0]),
                                      toByte(c[1]), toByte(c[2]), 255);
        }
    }
    // Called once after the whole rectangle is written.
    paint_mipmap_of_pyramid(target);
}
