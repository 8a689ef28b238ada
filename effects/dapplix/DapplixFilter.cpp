// Dapplix's pattern generator.
#include "effects/dapplix/DapplixFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/output/UtilityMapping.h"
#include "Filter/hooks.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_sampler_blurred_unit.h"
#include "effects/dapplix/dapplix_rows.h"

namespace dapplix {

namespace {

// (float)(word × constant), the product in double precision.
float Scaled(int32_t word, double constant) { return float(double(word) * constant); }

// m × |m|^h with 0 for m = 0, the power in double.
float Harden(float m, float h) {
    if (m == 0.0f) return 0.0f;
    return float(double(m) * std::pow(double(std::fabs(m)), double(h)));
}

}  // namespace

DapplixPattern ReadPattern(const TParameters& p, float width, float height) {
    DapplixPattern pat{};
    for (int32_t n = 0; n < kLayers; ++n) {
        const float weight = Scaled(p.w[kWordLayerWeight + n], 0.01);
        pat.layerOn[n] = weight > 0.0f;  // the sign test is on the unnegated weight
        pat.weight[n] = p.w[kWordLayerInvert + n] != 0 ? -weight : weight;
        pat.hardness[n] = Scaled(p.w[kWordLayerHardness + n], -0.01);
        pat.fx[n] = Scaled(p.w[kWordLayerFrequencyX + n], 0.1);
        pat.fy[n] = Scaled(p.w[kWordLayerFrequencyY + n], 0.1);
    }
    pat.overallHardness = Scaled(p.w[kWordOverallHardness], -0.01);
    if (pat.overallHardness > 0.99) pat.overallHardness = float(0.99);
    pat.scale = float(std::exp2(double(2.0f - Scaled(p.w[kWordPatternScale], 0.06))));
    pat.mirror = p.w[kWordMirrorQuadrants] != 0;
    pat.additive = p.w[kWordAdditiveMode] != 0;
    pat.squareCells = p.w[kWordSquareCells] != 0;
    pat.symmetry = p.w[kWordSymmetry];
    // The saved filter rectangle is never empty in a run; a zero side would
    // only make every position infinite, so it counts as 1.
    pat.width = std::max(width, 1.0f);
    pat.height = std::max(height, 1.0f);
    pat.aspect = pat.height / pat.width;
    return pat;
}

int32_t FullImagePosition(int32_t scale, int32_t column, int32_t pan) {
    const int64_t v = int64_t(scale) * column + pan;
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

float PatternPosition(const DapplixPattern& pat, int32_t x, int32_t y) {
    // 1-2: centred coordinates, the filter rectangle's edges at ±1.
    float u, v;
    IntegerScanToUnitary2(x, y, &u, &v, pat.width, pat.height);
    float X = float((double(u) - 0.5) * 2.0);
    float Y = float((double(v) - 0.5) * 2.0);
    // 3-4.
    if (pat.squareCells) Y = Y * pat.aspect;
    X = X * pat.scale;
    Y = Y * pat.scale;
    // 5: rotational symmetry by polar angle.
    if (pat.symmetry >= 2 && pat.symmetry <= 4) {
        float a, r;
        WeirdRectangularToPolar(X, Y, &a, &r);
        switch (pat.symmetry) {
            case 2:
                if (pat.additive) a = a * 2.0f;
                a = a * 1.5f;
                break;
            case 3:
                a = a * 2.0f;
                break;  // in both layer formulas
            default:
                if (pat.additive) a = a * 2.0f;
                a = a * 2.5f;
                break;
        }
        PolarToRectangular(&X, &Y, a, r);
    }
    // 6-7.
    if (pat.mirror) {
        X = std::fabs(X);
        Y = std::fabs(Y);
    }
    const float k = pat.additive ? float(1.5707963265) : float(3.141592653);
    X = X * k;
    Y = Y * k;
    // 8: the three layers.
    float value[kLayers] = {0.0f, 0.0f, 0.0f};
    for (int32_t n = 0; n < kLayers; ++n) {
        if (!pat.layerOn[n]) continue;
        const float a = X * pat.fx[n], b = Y * pat.fy[n], c = X * pat.fy[n], d = Y * pat.fx[n];
        const double sa = std::sin(double(a)), sb = std::sin(double(b));
        // Equal frequencies give equal arguments: the same sine, not another call.
        const double sc = c == a ? sa : std::sin(double(c));
        const double sd = d == b ? sb : std::sin(double(d));
        const float m = pat.additive ? float(0.25 * (sa + sb + sc + sd)) : float(0.5 * (sa * sb + sc * sd));
        const float q = pat.hardness[n] != 0.0f ? Harden(m, pat.hardness[n]) : m;
        value[n] = q * pat.weight[n];
    }
    // 9-11.
    float t = float(double(value[2] + (value[0] + value[1])) * 0.3333333333333333);
    if (pat.overallHardness != 0.0f && t != 0.0f) t = Harden(t, pat.overallHardness);
    return (t + 1.0f) * 0.5f;
}

float AntialiasLevel(float p, float prev, float history, int32_t lastLevel) {
    const float f = prev != -1.0f ? std::fabs(p - prev) * 255.0f : 0.0f;
    const float g = history != -1.0f ? std::fabs(p - history) * 255.0f : 0.0f;
    const float e = float(double(std::max(f, g)) * 0.707106781186548);
    const float d = e > 1.0f ? float(std::log(double(e)) * 1.442695040888964) : 0.0f;
    const float last = float(lastLevel);
    return d < last ? d : last;
}

void BuildDapplixMaps(const TParameters& p, TMaps* maps) {
    for (int32_t ch = 0; ch < 3; ++ch) {
        const int32_t* w = &p.w[kWordWaveChannels + 4 * ch];
        BuildSineMap(double(w[0]), double(Scaled(w[1], 0.03141592653)), double(Scaled(w[2], 0.01)),
                     double(Scaled(w[3], 0.01)), maps->map[ch]);
    }
}

}  // namespace dapplix

namespace {

struct DepthClass {
    int32_t multiplier;
    float unitScale;
    float fourth;
};

DepthClass DepthClassOf(const FilterRecord* fr) {
    const int16_t mode = fr->imageMode, depth = fr->depth;
    if ((mode == plugInModeGrayScale || mode == plugInModeRGBColor) && depth <= 8) return {1, 0.003921569f, 255.0f};
    if ((mode == plugInModeGray16 || mode == plugInModeRGB48) && depth == 16) return {128, 0x1p-15f, 32768.0f};
    return {128, 0x1p-15f, 1.0f};
}

// The workers of the run (a plug-in serves one run at a time) and the row
// the calling thread computes when there are none.
dapplix::RowsAhead& Ahead() {
    static dapplix::RowsAhead ahead;
    return ahead;
}

struct OwnRow {
    std::vector<float> p;
    std::vector<uint8_t> rgb;
};

OwnRow& Own() {
    static OwnRow own;
    return own;
}

// Whether the column history holds what the row computed ahead assumed:
// each column its left neighbour's position in the row above (-1 in the
// first column, and everywhere before the run's first row).
bool HistoryAsAssumed(const float* history, int32_t count, const float* rowAbove) {
    for (int32_t i = 0; i < count; ++i) {
        const float expected = i == 0 || !rowAbove ? -1.0f : rowAbove[i - 1];
        if (std::bit_cast<uint32_t>(history[i]) != std::bit_cast<uint32_t>(expected)) return false;
    }
    return true;
}

}  // namespace

void StopDapplixRowsAhead() { Ahead().Stop(); }

// The end of every run: the workers go before the palette does.
void Postroll(Globals* g) {
    StopDapplixRowsAhead();
    if (g->storage) DisposePyramidData(&g->storage->workPyramid);
}

void ProcessImage(Globals* g, TMaps* maps) {
    using namespace dapplix;
    FilterRecord* fr = g->filterRecord;
    const DepthClass depth = DepthClassOf(fr);
    if (!fr->inData || !fr->outData) {
        g->result = memFullErr;
        return;
    }
    const TParameters& params = *Params(g);
    const Rect& saved = g->savedFilterRect;

    PyramidDescriptor* palette = g->storage ? &g->storage->workPyramid : nullptr;
    const bool paletteReady = palette && PyramidHoldsPixels(palette);
    if (!maps->built) {
        // The palette is repainted: nothing may be reading it.
        Ahead().Stop();
        BuildDapplixMaps(params, maps);
        if (paletteReady) {
            for (int32_t i = 0; i < 256; ++i)
                set_pyramid_sample_point4(i, 0, palette, 0, maps->map[0][i], maps->map[1][i], maps->map[2][i], 255);
            paint_mipmap_of_pyramid(palette);
        }
        maps->built = 1;
    }

    const int32_t width = int32_t(fr->outRect.right) - fr->outRect.left;
    if (width < 1) return;

    RowInputs in{};
    in.pattern = ReadPattern(params, float(int32_t(saved.right) - saved.left), float(int32_t(saved.bottom) - saved.top));
    std::memcpy(in.map, maps->map, sizeof in.map);
    in.palette = paletteReady ? palette : nullptr;
    in.scale = Word(g, kWordProxyScale);
    in.panX = Word(g, kWordPanX);
    in.panY = Word(g, kWordPanY);
    in.width = width;
    in.height = g->renderHeight;
    // columnHistory: the float row buffer, as far as it reaches.
    float* history = g->rowBuffer;
    in.historySize = history ? std::max(g->rowBufferBytes / 4, int32_t(0)) : 0;
    in.antialias = Word(g, kWordAntialias) != 0;
    const int32_t row = g->renderRow;
    const int32_t historyUsed = in.antialias ? std::min(width, in.historySize) : 0;

    const float* p = nullptr;
    const uint8_t* rgb = nullptr;
    const float* rowAbove = nullptr;
    if (!Ahead().Fetch(in, row, &p, &rgb, &rowAbove) || !HistoryAsAssumed(history, historyUsed, rowAbove)) {
        OwnRow& own = Own();
        own.p.resize(size_t(width));
        own.rgb.resize(size_t(width) * 3);
        ComputeRow(in, row, history, in.historySize, own.p.data(), own.rgb.data());
        p = own.p.data();
        rgb = own.rgb.data();
    }
    // The history the next row reads: each column its left neighbour here.
    for (int32_t i = historyUsed - 1; i >= 0; --i) history[i] = i == 0 ? -1.0f : p[i - 1];

    // Out a run of pixels at a time.
    constexpr int32_t kRun = 256;
    float colours[kRun * 4];
    for (int32_t first = 0; first < width; first += kRun) {
        const int32_t n = std::min(kRun, width - first);
        for (int32_t k = 0; k < n; ++k) {
            const uint8_t* c = rgb + 3 * size_t(first + k);
            float* colour = colours + 4 * k;
            for (int32_t ch = 0; ch < 3; ++ch) colour[ch] = float(c[ch] * depth.multiplier) * depth.unitScale;
            colour[3] = depth.fourth;
        }
        Output_a_Row(first, n, row, colours, g);
    }
}

void DoDapplixFilterRect(Globals* g) {
    if (!g->storage) {
        g->result = memFullErr;
        return;
    }
    ProcessImage(g, &g->storage->maps);
}
