// Pixel output: every effect pixel, as unit floats, becomes the document's
// channel values, is blended with the source in the chosen glue mode and is
// written where the invocation needs it.
#include "Filter/output/Output_a_Pixel.h"

#include <algorithm>
#include <type_traits>

#include "Filter/output/glue_cases.h"
#include "Filter/driver/numeric.h"
#include "Filter/driver/preview.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_conversions.h"

namespace {

enum class DepthClass { k8, k16, kFloat, kNone };

// Grey or RGB at 8 bits or less is 8-bit, the two 16-bit modes at 16 are 16-bit, and any mode at
// 32 is float.
DepthClass ClassOf(const FilterRecord* fr) {
    const int16_t mode = fr->imageMode, depth = fr->depth;
    if ((mode == plugInModeGrayScale || mode == plugInModeRGBColor) && depth <= 8) return DepthClass::k8;
    if ((mode == plugInModeGray16 || mode == plugInModeRGB48) && depth == 16) return DepthClass::k16;
    // Floats only where the host's samples are four bytes wide.
    if (depth == 32) return DepthClass::kFloat;
    return DepthClass::kNone;
}

// Over-range channels give part of their excess to the others.
void Spill(int32_t c[3], int32_t m) {
    // Example with m 255 and (300, 100, 50): only red is over, e 45, t = 45 × 60 >> 8 = 10, so
    // green and blue each gain 5.
    const bool over[3] = {c[0] > m, c[1] > m, c[2] > m};
    const int32_t count = int32_t(over[0]) + int32_t(over[1]) + int32_t(over[2]);
    // With none or all over there is no channel to receive the excess.
    if (count == 0 || count == 3) return;
    int32_t e = 0;
    for (int32_t k = 0; k < 3; ++k)
        if (over[k]) e += c[k] - m;
    const int32_t t = (e * 60) >> 8;
    if (count == 1) {
        const int32_t hot = over[0] ? 0 : over[1] ? 1 : 2;
        // p is the lower-indexed channel that is not over, q the other.
        int32_t& p = c[hot == 0 ? 1 : 0];
        int32_t& q = c[hot == 2 ? 1 : 2];
        p += t >> 1;
        q += t >> 1;
        // One pass each way: an excess that p passes on to q is not handed back.
        if (p > m) q += p - m;
        if (q > m) p += q - m;
    } else {
        // With two over, the one channel under gets all of t: (300, 280, 50) gives e 70, t 16,
        // blue 66.
        c[over[0] ? (over[1] ? 2 : 1) : 0] += t;
    }
}

bool IsRGB(int16_t mode) {
    return mode == plugInModeRGBColor || mode == plugInModeRGB48 || mode == plugInModeRGB96;
}

bool HasEditableTransparency(const FilterRecord* fr) {
    // Alpha is written only in the editable-transparency cases with an alpha plane inside the
    // planes.
    return (fr->filterCase == filterCaseEditableTransparencyNoSelection ||
            fr->filterCase == filterCaseEditableTransparencyWithSelection) &&
           fr->outLayerPlanes >= 0 && fr->outLayerPlanes < fr->planes;
}

// Colour channels written per pixel: never more than the planes given.
int32_t ChannelsWritten(const FilterRecord* fr) {
    // A grey document with two planes writes 1 channel; RGB with four writes 3.
    return std::min<int32_t>(IsRGB(fr->imageMode) ? 3 : 1, fr->planes);
}

// The floating-point write: unblended, from unit values. hostRow is the row
// of the host's output buffer that holds row y (0 when it holds one row).
void WriteFloatPixel(int32_t x, int32_t y, int32_t hostRow, float r, float gch, float b, float alpha, Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    const int32_t mode = Word(g, kWordInvocationMode);
    const int32_t nOut = fr->planes;
    PyramidDescriptor* target = g->storage ? g->storage->exportTarget : nullptr;
    const float a = alpha < 0.0f ? 0.0f : alpha > 1.0f ? 1.0f : alpha;
    // The weights add to 255, so a grey of 1 in every channel stays 1.
    if (fr->planes <= 2) r = (77.0f * r + 150.0f * gch + 28.0f * b) * (1.0f / 255.0f);
    const int32_t channels = ChannelsWritten(fr);
    const float v[3] = {r, gch, b};
    if (mode == kModeHostFiltering) {
        if (!fr->outData) return;
        // outRowBytes / 4 is the row length in floats, and each pixel spans nOut floats.
        float* d = static_cast<float*>(fr->outData) + int64_t(hostRow) * (fr->outRowBytes / 4) + nOut * x;
        for (int32_t k = 0; k < channels; ++k) d[k] = v[k];
        if (HasEditableTransparency(fr)) d[fr->outLayerPlanes] = a;
    } else if (mode == kModeDialogPreview) {
        if (!fr->outData) return;
        float* d = static_cast<float*>(fr->outData) + int64_t(y) * (fr->outRowBytes / 4) + nOut * x;
        // The mask byte 0..255 becomes a weight 0..1.
        float w = float(fetchMaskTruly_Always8(x, y, g)) / 255.0f;
        if (HasEditableTransparency(fr)) {
            w = w * a;
            d[fr->outLayerPlanes] = w;
        }
        // (x ^ y) & 8 makes 8-pixel squares alternating 0.8 and 1.0 grey behind the masked part.
        const float k = ((x ^ y) & 8) ? 0.8f : 1.0f;
        // Weight 1 shows the colour, weight 0 the checker.
        for (int32_t ch = 0; ch < channels; ++ch) d[ch] = v[ch] * w + (1.0f - w) * k;
    } else if (mode == kModeExportRendering && target) {
        // A grey document's layer holds what the final pass writes, in every colour channel.
        const float v1 = channels == 1 ? v[0] : v[1], v2 = channels == 1 ? v[0] : v[2];
        // Other target formats are not written.
        if (target->format == kPyrRGBAFloat) {
            set_pyramid_sample_point128bit_floats(x, y, target, 0, v[0], v1, v2, a);
        } else if (target->format == kPyrRGBA8Packed) {
            set_pyramid_sample_point4(x, y, target, 0, make8from32f_for_little_previews(v[0]),
                                      make8from32f_for_little_previews(v1), make8from32f_for_little_previews(v2),
                                      make8from32f_for_little_previews(a));
        }
    }
}

// The write of a blended integer colour on the 8-bit (0..255) or 16-bit
// (0..32768) scale, by invocation mode.
void WriteIntegerPixel(bool eightBit, int32_t x, int32_t y, int32_t hostRow, const int32_t c[3], int32_t a,
                       Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    const int32_t mode = Word(g, kWordInvocationMode);
    const int32_t nOut = fr->planes;
    PyramidDescriptor* target = g->storage ? g->storage->exportTarget : nullptr;
    const int32_t channels = ChannelsWritten(fr);
    if (mode == kModeHostFiltering) {
        if (!fr->outData) return;
        if (eightBit) {
            uint8_t* d = static_cast<uint8_t*>(fr->outData) + int64_t(hostRow) * fr->outRowBytes + nOut * x;
            for (int32_t k = 0; k < channels; ++k) d[k] = uint8_t(c[k]);
            if (HasEditableTransparency(fr)) d[fr->outLayerPlanes] = uint8_t(a);
        } else {
            uint16_t* d =
                static_cast<uint16_t*>(fr->outData) + int64_t(hostRow) * (fr->outRowBytes / 2) + nOut * x;
            for (int32_t k = 0; k < channels; ++k) d[k] = uint16_t(c[k]);
            if (HasEditableTransparency(fr)) d[fr->outLayerPlanes] = uint16_t(a);
        }
    } else if (mode == kModeDialogPreview) {
        if (!fr->outData) return;
        const int32_t mask = fetchMaskTruly_Always8(x, y, g);
        const bool dark = ((x ^ y) & 8) != 0;
        if (eightBit) {
            uint8_t* d = static_cast<uint8_t*>(fr->outData) + int64_t(y) * fr->outRowBytes + nOut * x;
            // Masks over 127 gain 1, so 255 becomes 256 and the colour is written exactly.
            int32_t w = mask + (mask > 127 ? 1 : 0);
            if (HasEditableTransparency(fr)) {
                // The preview pixel is opaque, since the checker is blended into its colour.
                d[fr->outLayerPlanes] = 255;
                // alpha 255 with w 256 gives (256 × 255) >> 8 = 255.
                w = (w * a) >> 8;
            }
            // 204 is 0.8 of 255, the same checker as the float preview.
            const int32_t k = dark ? 204 : 255;
            for (int32_t ch = 0; ch < channels; ++ch) d[ch] = uint8_t((k * (256 - w) + w * c[ch]) >> 8);
        } else {
            uint16_t* d = static_cast<uint16_t*>(fr->outData) + int64_t(y) * (fr->outRowBytes / 2) + nOut * x;
            int32_t w = mask;
            if (HasEditableTransparency(fr)) {
                d[fr->outLayerPlanes] = 32768;
                w = (w * a) >> 15;
            }
            // 26112 is 0.8 of 32640, the same 0.8 to 1 checker on the 16-bit scale.
            const int32_t k = dark ? 26112 : 32640;
            for (int32_t ch = 0; ch < channels; ++ch) d[ch] = uint16_t((k * (255 - w) + w * c[ch]) >> 8);
        }
    } else if (mode == kModeExportRendering && target) {
        // A grey document's layer holds what the final pass writes, in every colour channel.
        const int32_t c1 = channels == 1 ? c[0] : c[1], c2 = channels == 1 ? c[0] : c[2];
        if (eightBit && target->format == kPyrRGBA8Packed) {
            set_pyramid_sample_point4(x, y, target, 0, c[0], c1, c2, a);
        } else if (!eightBit && target->format == kPyrRGBA16) {
            set_pyramid_sample_point64bit(x, y, target, 0, c[0], c1, c2, a);
        } else if (!eightBit && target->format == kPyrRGBA8Packed) {
            // Example: 127 gives 1, 32639 gives 255, and 32767 and up give 255.
            auto to8 = [](int32_t v) { return v + 1 >= 32768 ? 255 : (v + 1) >> 7; };
            set_pyramid_sample_point4(x, y, target, 0, to8(c[0]), to8(c1), to8(c2), to8(a));
        }
    }
}

// The source under pixel x of row y, on the document's integer scale.
void SourceUnder(int32_t x, int32_t y, DepthClass cls, int32_t mode, int32_t nIn, const PyramidDescriptor* target,
                 const FilterRecord* fr, int32_t s[3]) {
    // Zeros stand in when there is no export target or input buffer.
    s[0] = s[1] = s[2] = 0;
    if (mode == kModeExportRendering) {
        if (target) {
            int32_t a = 0;
            get_pyramid_sample_pointColorcall(x, y, target, 0, &s[0], &s[1], &s[2], &a);
        }
    } else if (fr->inData) {
        // The preview buffer holds the whole image, so row y is found in it; otherwise the host's
        // buffer holds just the row, at offset 0.
        const int64_t rowOffset = mode == kModeDialogPreview ? int64_t(y) * fr->inRowBytes : 0;
        const uint8_t* row = static_cast<const uint8_t*>(fr->inData) + rowOffset;
        if (cls == DepthClass::k8) {
            const uint8_t* p = row + nIn * x;
            // With two planes or fewer the one grey channel is copied into all three.
            for (int32_t k = 0; k < 3; ++k) s[k] = fr->planes > 2 ? p[k] : p[0];
        } else {
            const auto* p = reinterpret_cast<const uint16_t*>(row) + nIn * x;
            for (int32_t k = 0; k < 3; ++k) s[k] = fr->planes > 2 ? p[k] : p[0];
        }
    }
}

// Column first + i, clamped into the output row.
int32_t ClampedColumn(int32_t first, int32_t i, int32_t lastX) {
    // The sum is taken in 64 bits so a large first + i cannot overflow before the clamp.
    return int32_t(std::clamp<int64_t>(int64_t(first) + i, 0, lastX));
}

// The integer write of a run of pixels: straight into the host's row when
// filtering, else pixel by pixel where the invocation needs it.
void WriteIntegerRow(bool eightBit, const int32_t* xs, int32_t y, int32_t hostRow, const int32_t (*c)[3],
                     const int32_t* a, int32_t n, Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    if (Word(g, kWordInvocationMode) != kModeHostFiltering) {
        for (int32_t i = 0; i < n; ++i) WriteIntegerPixel(eightBit, xs[i], y, hostRow, c[i], a[i], g);
        return;
    }
    if (!fr->outData) return;
    const int32_t nOut = fr->planes;
    const int32_t channels = ChannelsWritten(fr);
    // -1 marks that no alpha plane is written.
    const int32_t alphaPlane = HasEditableTransparency(fr) ? fr->outLayerPlanes : -1;
    // The generic lambda writes uint8_t or uint16_t by the pointer type it is given.
    auto put = [&](auto* row) {
        using T = std::remove_pointer_t<decltype(row)>;
        for (int32_t i = 0; i < n; ++i) {
            T* d = row + int64_t(nOut) * xs[i];
            for (int32_t k = 0; k < channels; ++k) d[k] = T(c[i][k]);
            if (alphaPlane >= 0) d[alphaPlane] = T(a[i]);
        }
    };
    uint8_t* base = static_cast<uint8_t*>(fr->outData) + int64_t(hostRow) * fr->outRowBytes;
    if (eightBit)
        put(base);
    else
        put(reinterpret_cast<uint16_t*>(base));
}

// Pixels handled together: the row's colours, sources and blends stay in cache.
constexpr int32_t kChunk = 256;

}  // namespace

// A single pixel takes the row path with a count of 1; the extras are not used.
void Output_a_Pixel(int32_t x, int32_t y, float* colour, Globals* g) { Output_a_Pixel_core(x, y, colour, g, nullptr); }

void Output_a_Pixel_core(int32_t x, int32_t y, float* colour, Globals* g, PixelOutputExtras*) {
    Output_a_Row(x, 1, y, colour, g);
}

void Output_a_Row(int32_t first, int32_t count, int32_t y, float* colours, Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    const DepthClass cls = ClassOf(fr);
    const int32_t mode = Word(g, kWordInvocationMode);
    // Empty runs and unsupported depths return before the caller's colours are scaled.
    if (cls == DepthClass::kNone || count < 1) return;  // scale 1: nothing blended, nothing written
    // m is 0 for float documents, which return before it is used.
    const int32_t m = cls == DepthClass::k8 ? 255 : cls == DepthClass::k16 ? 32768 : 0;
    const float scale = cls == DepthClass::k8 ? 255.0f : cls == DepthClass::k16 ? 32768.0f : 1.0f;
    // The last column of the output rectangle, at least 0.
    const int32_t lastX = std::max(int32_t(fr->outRect.right) - fr->outRect.left - 1, int32_t(0));
    // Planes per input pixel, the stride SourceUnder uses.
    const int32_t nIn = fr->inHiPlane - fr->inLoPlane + 1;
    const PyramidDescriptor* target = g->storage ? g->storage->exportTarget : nullptr;
    const int32_t glueMode = Word(g, kWordGlueMode);
    const int32_t* triangleWave = g->storage ? g->storage->triangleWave : nullptr;
    const bool grey = fr->planes <= 2;

    // The caller's buffer is scaled in place, four floats per pixel, so it holds channel values
    // afterwards.
    for (int32_t i = 0; i < count * 4; ++i) colours[i] *= scale;
    if (cls == DepthClass::kFloat) {
        for (int32_t i = 0; i < count; ++i) {
            const float* colour = colours + 4 * i;
            WriteFloatPixel(ClampedColumn(first, i, lastX), y, 0, colour[0], colour[1], colour[2], colour[3], g);
        }
        return;
    }

    // Stack arrays sized by the chunk; longer runs take several passes of at most 256.
    int32_t c[kChunk][3], s[kChunk][3], a[kChunk], xs[kChunk];
    for (int32_t done = 0; done < count; done += kChunk) {
        const int32_t n = std::min(kChunk, count - done);
        for (int32_t i = 0; i < n; ++i) {
            const float* colour = colours + 4 * (done + i);
            const int32_t x = ClampedColumn(first, done + i, lastX);
            xs[i] = x;
            SourceUnder(x, y, cls, mode, nIn, target, fr, s[i]);
            int32_t* ci = c[i];
            ci[0] = TruncToInt32(colour[0]);
            ci[1] = TruncToInt32(colour[1]);
            ci[2] = TruncToInt32(colour[2]);
            // Alpha gains 0.7% then clamps: 254 becomes 255, and 255 × 1.007 = 256.8 clamps to
            // 255.
            a[i] = std::clamp(TruncToInt32(double(colour[3]) * 1.007), int32_t(0), m);
            // Negatives go to 0 before the spill, so they neither give nor take excess.
            for (int32_t k = 0; k < 3; ++k) ci[k] = std::max(ci[k], int32_t(0));
            Spill(ci, m);
            // Luma after the spill, weights adding to 255 with a shift of 8, so a white of 255
            // becomes 254.
            if (grey) ci[0] = (77 * ci[0] + 150 * ci[1] + 28 * ci[2]) >> 8;
            // The clamp follows the spill and luma, so over-range values spill first.
            for (int32_t k = 0; k < 3; ++k) ci[k] = std::min(ci[k], m);
        }
        // The whole chunk is glued before any of it is written.
        Glue_a_Row(glueMode, m, c, s, n, triangleWave);
        WriteIntegerRow(cls == DepthClass::k8, xs, y, 0, c, a, n, g);
    }
}

void Output_an_Integer_Pixel(int32_t x, int32_t y, int32_t c[3], int32_t a, const int32_t s[3], Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    const DepthClass cls = ClassOf(fr);
    if (cls == DepthClass::kNone) return;
    if (cls == DepthClass::kFloat) {
        // Floating-point documents are worked on the 16-bit scale and
        // written as unit values, unblended.
        constexpr float kUnit = 1.0f / 32768.0f;
        // The row passed to the host write is y, unlike 0 in Output_a_Row.
        WriteFloatPixel(x, y, y, float(c[0]) * kUnit, float(c[1]) * kUnit, float(c[2]) * kUnit, float(a) * kUnit, g);
        return;
    }
    // The grey luma is written into the caller's c; there is no spill or clamp here.
    if (fr->planes <= 2) c[0] = (77 * c[0] + 150 * c[1] + 28 * c[2]) >> 8;
    const int32_t m = cls == DepthClass::k8 ? 255 : 32768;
    Glue_a_Pixel(Word(g, kWordGlueMode), m, c, s, g->storage ? g->storage->triangleWave : nullptr);
    // hostRow is y, so in host filtering the host's buffer is read as the whole image.
    WriteIntegerPixel(cls == DepthClass::k8, x, y, y, c, a, g);
}
