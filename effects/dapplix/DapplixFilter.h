// Dapplix's pattern generator: a pattern that depends only on a
// pixel's position in the filter rectangle, coloured through three sine
// colour maps or, with antialiasing, through a blurred palette pyramid, and
// blended with the source by Output_a_Pixel.
//
// The pixel arithmetic is a pure kernel (DapplixPattern, PatternPosition)
// apart from the host plumbing (ProcessImage), so tests and benchmarks can
// run it alone. Precision is fixed: single-float variables, sines,
// powers and logarithms in double precision on single-float arguments;
// inline constants are doubles, constants held in a variable (k) are floats.
#pragma once

#include <cstdint>
#include <limits>

#include "Filter/driver/numeric.h"
#include "Filter/records.h"

// A float that overflows its range becomes an infinity (IEC 559), which the
// kernel relies on for words from outside: no undefined behaviour there.
static_assert(std::numeric_limits<float>::is_iec559);

namespace dapplix {

// The product's words of TParameters.
enum : int32_t {
    kWordAntialias = 48,
    kWordLayerWeight = 95,    // 95, 96, 97
    kWordLayerHardness = 98,  // 98, 99, 100
    kWordLayerFrequencyX = 101,
    kWordLayerFrequencyY = 104,
    kWordLayerInvert = 107,
    kWordMirrorQuadrants = 110,
    kWordOverallHardness = 111,
    kWordAdditiveMode = 112,
    kWordWaveChannels = 113,  // red 113..116, green 117..120, blue 121..124: frequency, phase, offset, amplitude
    kWordMapFrequency = 127,
    kWordPatternScale = 128,
    kWordSquareCells = 129,
    kWordSymmetry = 130,
};

constexpr int32_t kLayers = 3;

// The words a row reads, converted once per row.
struct DapplixPattern {
    float weight[kLayers];           // word × 0.01, negated when the layer is inverted
    bool layerOn[kLayers];           // the unnegated weight is above 0
    float hardness[kLayers];         // word × -0.01
    float fx[kLayers], fy[kLayers];  // word × 0.1
    float overallHardness;           // word × -0.01, at most 0.99
    float scale;                     // 2^(2 - 0.06 word)
    bool mirror;
    bool additive;
    bool squareCells;
    int32_t symmetry;     // 2, 3, 4 fold; anything else does not
    float width, height;  // the filter rectangle saved at Prepare
    float aspect;         // height / width
};

// Reads the words of one row; width and height of the saved filter rectangle.
DapplixPattern ReadPattern(const TParameters& p, float width, float height);

// The palette position p of pixel (x, y) of the full image: 0.5 where every layer is 0; outside 0 … 1 for weights
// beyond the dialog's range, and not a number for some words from outside.
float PatternPosition(const DapplixPattern& pat, int32_t x, int32_t y);

// The map entry of a palette position: the low eight bits of trunc(p × 255),
// so positions outside 0 … 1 wrap around the maps.
inline int32_t PaletteIndex(float p) { return TruncToInt32(p * 255.0f) & 255; }

// One row's pixel positions: x = scale × column + panX, saturated to 32 bits
// (words from outside may be anything).
int32_t FullImagePosition(int32_t scale, int32_t column, int32_t pan);

// The antialias blur level of a pixel whose palette position is p, with its
// left neighbour's position prev and its upper-left neighbour's history
// (-1 where there is none): 0 … lastLevel.
float AntialiasLevel(float p, float prev, float history, int32_t lastLevel);

// Builds the three maps from words 113 … 124.
void BuildDapplixMaps(const TParameters& p, TMaps* maps);

}  // namespace dapplix

// The row renderer the hook calls.
void DoDapplixFilterRect(Globals* g);
void ProcessImage(Globals* g, TMaps* maps);
// Ends the workers computing rows ahead, once every block in flight is in:
// before the palette they read changes or goes, and at the end of a run.
void StopDapplixRowsAhead();
