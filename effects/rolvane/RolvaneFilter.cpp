// Rolvane's row routine: each pixel's channels are looked up in their tone
// maps and the mapped colours go out through Output_a_Row, which blends them
// with the source by the glue mode.
#include "effects/rolvane/RolvaneFilter.h"

#include <bit>

#include "Filter/Output_a_Pixel.h"
#include "Filter/UtilityMapping.h"
#include "Filter/numeric.h"
#include "Filter/pyr_accessors.h"

namespace {

enum class DepthClass { k8, k16, k32, kNone };

// Samples are read as floats only from a 32-bit buffer; a mode the output
// cannot write (Lab, CMYK, ...) is neither read nor written.
DepthClass ClassOf(const FilterRecord* fr) {
    const int16_t mode = fr->imageMode;
    if ((mode == plugInModeGrayScale || mode == plugInModeRGBColor) && fr->depth <= 8) return DepthClass::k8;
    if ((mode == plugInModeGray16 || mode == plugInModeRGB48) && fr->depth == 16) return DepthClass::k16;
    if (fr->depth == 32) return DepthClass::k32;
    return DepthClass::kNone;
}

constexpr float kUnit8 = 0.003921569f;       // just above 1/255: every byte comes back whole
constexpr float kUnit16 = 3.0517578125e-5f;  // 2^-15
constexpr float kFourth[] = {255.0f, 32768.0f, 1.0f};  // opaque, per class

// A 32-bit sample goes onto the 16-bit scale: clamped to 0..1 (NaN as 0),
// then truncated.
int32_t FloatToPosition(float v) {
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
    return TruncToInt32(c * 32768.0f);
}

}  // namespace

void BuildToneMaps(const Globals* g, TMaps* maps) {
    for (int32_t c = 0; c < 3; ++c) {
        const double frequency = double(Word(g, WaveWord(c, kWaveFrequency)));
        const double phase = double(Word(g, WaveWord(c, kWavePhase))) * 0.03141592653;
        const double offset = double(Word(g, WaveWord(c, kWaveOffset))) * 0.01;
        const double amplitude = double(Word(g, WaveWord(c, kWaveAmplitude))) * 0.01;
        BuildSineMap(frequency, phase, offset, amplitude, maps->map[c]);
    }
    maps->built = 1;
}

void ProcessImage(Globals* g, TMaps* maps) {
    FilterRecord* fr = g->filterRecord;
    const DepthClass cls = ClassOf(fr);
    if (!fr->inData || !fr->outData) {
        g->result = memFullErr;
        return;
    }
    const int32_t row = g->renderRow;
    const int32_t mode = Word(g, kWordInvocationMode);

    // The dialog preview hands over the whole proxy at once; the host's
    // filtering buffer holds just the current row.
    const uint8_t* cursor = static_cast<const uint8_t*>(fr->inData);
    if (mode == kModeDialogPreview) cursor += int64_t(row) * fr->inRowBytes;

    if (!maps->built) BuildToneMaps(g, maps);

    const int32_t width = int32_t(fr->outRect.right) - fr->outRect.left;
    if (width < 1 || cls == DepthClass::kNone) return;

    const int32_t stride = fr->inHiPlane - fr->inLoPlane + 1;
    const bool colourSource = fr->planes > 2;
    // An export renders into a pyramid and reads each source pixel from
    // there, before its place is overwritten.
    const PyramidDescriptor* canvas = g->storage ? g->storage->exportTarget : nullptr;
    const float fourth = kFourth[int(cls)];

    // Mapped colours go out a run of pixels at a time.
    constexpr int32_t kRun = 256;
    float colours[kRun * 4];
    for (int32_t x = 0; x < width; ++x) {
        int32_t s[3] = {0, 0, 0};
        if (mode == kModeExportRendering) {
            int32_t alpha = 0;
            if (canvas) get_pyramid_sample_pointColorcall(x, row, canvas, 0, &s[0], &s[1], &s[2], &alpha);
            if (cls == DepthClass::k32) {
                for (int32_t& v : s) v = FloatToPosition(std::bit_cast<float>(v));
            }
        } else if (cls == DepthClass::k8) {
            const uint8_t* p = cursor + int64_t(x) * stride;
            for (int32_t k = 0; k < 3; ++k) s[k] = p[colourSource ? k : 0];
        } else if (cls == DepthClass::k16) {
            const uint16_t* p = reinterpret_cast<const uint16_t*>(cursor) + int64_t(x) * stride;
            for (int32_t k = 0; k < 3; ++k) s[k] = p[colourSource ? k : 0];
        } else {
            const float* p = reinterpret_cast<const float*>(cursor) + int64_t(x) * stride;
            for (int32_t k = 0; k < 3; ++k) s[k] = FloatToPosition(p[colourSource ? k : 0]);
        }

        float* colour = colours + 4 * (x % kRun);
        if (cls == DepthClass::k8) {
            for (int32_t k = 0; k < 3; ++k) colour[k] = float(maps->map[k][s[k] & 0xFF]) * kUnit8;
        } else {
            for (int32_t k = 0; k < 3; ++k) colour[k] = float(Magicterp(maps->map[k], s[k], 0, 0)) * kUnit16;
        }
        colour[3] = fourth;
        if (x % kRun == kRun - 1 || x == width - 1) Output_a_Row(x - x % kRun, x % kRun + 1, row, colours, g);
    }
}
