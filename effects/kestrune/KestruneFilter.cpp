/*
 * Shades a relief from height fields. Each pixel gets a Lambert-style shade from the folded
 * heights of a 3×3 neighbourhood in a median pyramid. DoKestruneFilterRect first derives a
 * ShadeSetup for the current render row on the calling thread. It then splits the row's columns
 * into tasks, which DoMyTask routes to paint_kestrune_segment. The same dispatcher also runs the
 * median, height and bin pieces that fill the KestruneState's pyramids and bin plane. With
 * antialiasing on, a neighbourhood that holds a crease is shaded by slow_way, which averages four
 * shades taken from half-pixel samples.
 */
#include "effects/kestrune/KestruneFilter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Filter/output/Output_a_Pixel.h"
#include "Filter/driver/numeric.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/kestrune_words.h"
#include "effects/kestrune/medians.h"

using namespace kestrune;

// Approximates 1/sqrt(x). An integer step on the float's bits gives a starting guess, and two
// Newton steps, y·(1.5 − x/2·y²), refine it. x = 4 gives about 0.5. Callers pass a positive sum.
float InvSqrtQuakey(float x) {
    const float half = 0.5f * x;
    const int32_t bits = std::bit_cast<int32_t>(x);
    float y = std::bit_cast<float>(int32_t(0x5F375A86 - (bits >> 1)));
    y = y * (1.5f - half * y * y);
    y = y * (1.5f - half * y * y);
    return y;
}

// Clamps v to 0..255, scales it by fold, and maps the result onto a triangle wave of period 512
// that peaks at 256. For example, v 100 with fold 1 stays 100, and v 255 with fold 4 gives u 1020,
// t 1.984375, which folds back to 0.015625 and returns 4.
float FoldHeight(float v, float fold) {
    const float u = fold * std::clamp(v, 0.0f, 255.0f);
    float t = u * 0.001953125f;
    t = t - std::floor(t);
    t = 2.0f * t;
    if (t > 1.0f) t = 2.0f - t;
    return 256.0f * t;
}

namespace {

// Turns the degree words into the radians that std::sin, std::cos and std::atan2 take.
constexpr double kDegrees = 0.017453292516666667;

// The sum of three values in the given order.
float Sum3(float a, float b, float c) { return a + b + c; }

// Computes light·(gx, gy, depth) divided by the normal's length. A surface facing away from the
// light gives 0. Because lightZ is depth·flatShade, a zero gradient would give exactly flatShade,
// which callers return directly instead.
float Lambert(float gx, float gy, const ShadeSetup& s) {
    // The grouping fixes the order in which the floats are rounded, so regrouping can shift shades
    // in the last bit.
    const float d = s.lightX * gx + (s.lightY * gy + s.lightZ);
    if (d < 0.0f) return 0.0f;
    return d * InvSqrtQuakey(gx * gx + gy * gy + s.depth2);
}

// The folded heights of rows sy - 1 .. sy + 1 of one height field over the
// columns a segment reads (left .. left + width - 1), each computed once.
struct FoldedRows {
    // Rows are stored three deep with a stride of width, and column c sits at index c − left.
    int32_t left = 0, width = 0;
    std::vector<float> v;
    void Fill(const PyramidDescriptor* medians, int32_t level, int32_t sy, int32_t from, int32_t to, float fold) {
        left = from;
        width = to - from + 1;
        v.resize(size_t(3) * size_t(width));
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t i = 0; i < width; ++i) {
                const int32_t s = get_pyramid_sample_point2(from + i, sy - 1 + j, medians, level);
                // Samples are divided by 256 before folding, so a sample of 25600 folds as a
                // height of 100.
                v[size_t(j) * size_t(width) + size_t(i)] = FoldHeight(float(double(s) * 0.00390625), fold);
            }
    }
    // The 3 × 3 neighbourhood around column sx, rows dy = -1..1.
    void Around(int32_t sx, float h[3][3]) const {
        for (int32_t j = 0; j < 3; ++j)
            for (int32_t i = 0; i < 3; ++i) h[j][i] = v[size_t(j) * size_t(width) + size_t(sx - 1 + i - left)];
    }
};

float ShadeOf(const float h[3][3], int32_t sx, int32_t sy, int32_t channel, const PyramidDescriptor* medians,
              const ShadeSetup& s) {
    // gx is the left column minus the right column, and gy is the bottom row minus the top row,
    // each the sum of three cells, then scaled per level.
    const float gx = (Sum3(h[0][0], h[1][0], h[2][0]) - Sum3(h[0][2], h[1][2], h[2][2])) * s.gradientScale;
    const float gy = (Sum3(h[2][0], h[2][1], h[2][2]) - Sum3(h[0][0], h[0][1], h[0][2])) * s.gradientScale;
    if (s.antialias) {
        const float c = h[1][1], up = h[0][1], down = h[2][1], left = h[1][0], right = h[1][2];
        // A crease is a centre that stands more than 1 above or below both of its neighbours on
        // either axis. For example, up 10, centre 12.5 and down 11 give 12.5 − 11 = 1.5, which
        // counts.
        const bool crease = c - std::max(up, down) > 1.0f || std::min(up, down) - c > 1.0f ||
                            c - std::max(left, right) > 1.0f || std::min(left, right) - c > 1.0f;
        if (crease)
            return slow_way(sx, sy, channel, medians, s.level, s.fold, s.gradientScale, s.lightX, s.lightY,
                            s.flatShade, s.lightZ, s.depth2);
    }
    if (gx == 0.0f && gy == 0.0f) return s.flatShade;
    return Lambert(gx, gy, s);
}

// Computed in 64 bits so that v·scale + pan cannot overflow. The right shift rounds negative
// values down, so v 10, scale 2, pan 5 and level 1 give 12, while −3 at level 1 gives −2.
int32_t ProxyToLevel(int32_t v, int32_t scale, int32_t pan, int32_t level) {
    const int64_t full = int64_t(v) * scale + pan;
    return int32_t(std::clamp<int64_t>(full >> level, INT32_MIN, INT32_MAX));
}

}  // namespace

void get_halfway_pixel(int32_t x, int32_t y, const PyramidDescriptor* medians, int32_t level, float* values,
                       int32_t channel) {
    // Only values[channel] is written: the mean of the 2×2 samples at x..x+1, y..y+1, divided by
    // 256.
    auto at = [&](int32_t px, int32_t py) { return float(get_pyramid_sample_point2(px, py, medians, level)) * 0.00390625f; };
    values[channel] = (at(x, y) + at(x + 1, y) + at(x, y + 1) + at(x + 1, y + 1)) * 0.25f;
}

// For each of the four positions X in x..x+1 and Y in y..y+1, builds a 3×3 of halfway samples
// centred on (X − 1, Y − 1), shades it as ShadeOf would, and averages the four shades.
float slow_way(int32_t x, int32_t y, int32_t channel, const PyramidDescriptor* medians, int32_t level, float fold,
               float gradientScale, float lightX, float lightY, float flatShade, float lightZ, float depth2) {
    // Lambert reads only lightX, lightY, lightZ and depth2, so only those fields are set.
    ShadeSetup s{};
    s.lightX = lightX;
    s.lightY = lightY;
    s.lightZ = lightZ;
    s.depth2 = depth2;
    float sum = 0.0f;
    for (int32_t X = x; X <= x + 1; ++X)
        for (int32_t Y = y; Y <= y + 1; ++Y) {
            float h[3][3];
            for (int32_t j = 0; j < 3; ++j)
                for (int32_t i = 0; i < 3; ++i) {
                    float values[3];
                    get_halfway_pixel(X - 2 + i, Y - 2 + j, medians, level, values, channel);
                    h[j][i] = FoldHeight(values[channel], fold);
                }
            const float gx = (Sum3(h[0][0], h[1][0], h[2][0]) - Sum3(h[0][2], h[1][2], h[2][2])) * gradientScale;
            const float gy = (Sum3(h[2][0], h[2][1], h[2][2]) - Sum3(h[0][0], h[0][1], h[0][2])) * gradientScale;
            sum = sum + (gx != 0.0f || gy != 0.0f ? Lambert(gx, gy, s) : flatShade);
        }
    return sum * 0.25f;
}

void DeriveShadeSetup(Globals* g, ShadeSetup* s) {
    const FilterRecord* fr = g->filterRecord;
    const KestruneState* st = StateOf(g);
    const int16_t mode = fr->imageMode;
    const bool eight = (mode == plugInModeGrayScale || mode == plugInModeRGBColor) && fr->depth <= 8;
    // 8-bit grey or RGB output keeps shade/255. Other modes scale by 128 and then by 1/32768, so a
    // shade of 255.9 becomes 32755 and then about 0.9996.
    s->multiplier = eight ? 1 : 128;
    s->outputScale = eight ? 1.0f / 255.0f : 3.0517578125e-5f;
    s->fourth = 1.0f;

    // The derived words, from stored words of any value.
    Word(g, kWordHeightSourceCopy) = Word(g, kWordHeightSource);
    // Angle 90 gives azimuth 0. The 64-bit % keeps the sign, so an angle of −300 gives −30.
    Word(g, kWordLightAzimuth) = int32_t((int64_t(Word(g, kWordLightAngle)) + 270) % 360);
    Word(g, kWordElevationDegrees) = int32_t(int64_t(Word(g, kWordLightElevation)) * 90 / 100);
    const float x = float(double(Word(g, kWordReliefDepth)) * 0.01);
    // x = relief/100, and the factor is 100(x + x²), clamped to 1..200. Relief 50 gives 75, and
    // relief 0 is raised to 1.
    Word(g, kWordDepthFactor) = std::clamp(TruncToInt32(double(x + x * x) * 100.0), int32_t(1), int32_t(200));

    const double az = double(Word(g, kWordLightAzimuth)) * kDegrees;
    const double el = double(Word(g, kWordElevationDegrees)) * kDegrees;
    // This is the azimuth negated and wrapped into −π..π, so lightY takes the opposite sign of
    // sin(az).
    const double az2 = std::atan2(-std::sin(az), std::cos(az));
    const double flat = 255.9 * std::sin(el);
    const double depth = (1.0 / double(Word(g, kWordDepthFactor))) * 1530.0;
    s->lightX = float(255.9 * std::cos(az2) * std::cos(el));
    s->lightY = float(255.9 * std::cos(el) * std::sin(az2));
    s->flatShade = float(flat);
    s->lightZ = float(depth * flat);
    s->depth2 = float(depth * depth);
    // Word 0 gives a fold of 1, and word 20 gives 2.
    s->fold = float(double(Word(g, kWordFold)) * 0.05 + 1.0);
    s->level = st ? st->workLevel : 0;
    // Level 2 gives 0.25, which matches the coarser spacing of samples at that level.
    s->gradientScale = float(std::exp2(-double(s->level)));
    s->colourSource = Word(g, kWordHeightSource) == kSourceColour;
    s->antialias = Word(g, kWordAntialias) != 0;
    // At least 1, so ProxyToLevel never multiplies by zero or by a negative scale.
    s->proxyScale = std::max(Word(g, kWordProxyScale), int32_t(1));
    s->panX = Word(g, kWordPanX);
    s->panY = Word(g, kWordPanY);
}

void paint_kestrune_segment(PerTaskStuffType* task, vort*, Globals* g) {
    const KestruneState* st = StateOf(g);
    const FilterRecord* fr = g->filterRecord;
    // The error goes into the task's result, which DoKestruneFilterRect collects after the join.
    if (!st || !fr->inData || !fr->outData) {
        task->result = memFullErr;
        return;
    }
    if (task->first > task->last) return;
    const ShadeSetup& s = st->shade;
    const int32_t row = task->row;
    const int32_t sy = ProxyToLevel(row, s.proxyScale, s.panY, s.level);
    // Output channel k is shaded from median pyramid k + 1.
    const int32_t fields = s.colourSource ? 3 : 1;
    // Columns grow with x, so the segment reads sx(first) - 1 .. sx(last) + 1.
    FoldedRows folded[3];
    // ProxyToLevel never decreases as x grows, so one column beyond the first and last mapped
    // columns covers every neighbourhood in the segment.
    const int32_t from = ProxyToLevel(task->first, s.proxyScale, s.panX, s.level) - 1;
    const int32_t to = ProxyToLevel(task->last, s.proxyScale, s.panX, s.level) + 1;
    for (int32_t k = 0; k < fields; ++k) folded[k].Fill(&st->medianPyramid[k], s.level, sy, from, to, s.fold);
    for (int32_t x = task->first; x <= task->last; ++x) {
        const int32_t sx = ProxyToLevel(x, s.proxyScale, s.panX, s.level);
        int32_t value[3];
        for (int32_t k = 0; k < fields; ++k) {
            const PyramidDescriptor* medians = &st->medianPyramid[k];
            float h[3][3];
            folded[k].Around(sx, h);
            value[k] = TruncToInt32(double(float(s.multiplier) * ShadeOf(h, sx, sy, k, medians, s)));
        }
        // A single height field shades all three channels alike.
        if (fields == 1) value[1] = value[2] = value[0];
        float colour[4] = {float(value[0]) * s.outputScale, float(value[1]) * s.outputScale,
                           float(value[2]) * s.outputScale, s.fourth};
        Output_a_Pixel(x, row, colour, g);
    }
}

void DoKestruneFilterRect(Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st) return;
    // Everything the pieces read is settled here, on the calling thread.
    DeriveShadeSetup(g, &st->shade);
    const int32_t width = int32_t(g->filterRecord->outRect.right) - g->filterRecord->outRect.left;
    // The tasks cover columns 0..width − 1 of renderRow.
    Bust_row_into_tasks(0, width - 1, kJobPaintRow, g, &st->twirlies, g->renderRow, GetPyr_with_output_dimensions(g));
    launch_and_finish_all_tasks(g);
    // An error already in g->result is kept, and the first error from the tasks only fills an
    // empty slot.
    if (const int16_t e = CollectTaskResults(g); e != noErr && g->result == noErr) g->result = e;
}

namespace {

// Median rows first..last of the current pass, each from the bin plane (or,
// at radius 0, from the source's heights).
void MedianPiece(PerTaskStuffType* task, Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st || !st->medianTarget || task->first > task->last) return;
    const int32_t r = st->medianRadius, left = st->medianRect.left, right = st->medianRect.right;
    // An empty or inverted column range makes the piece do nothing.
    if (right <= left) return;
    if (r <= 0) {
        for (int32_t y = task->first; y <= task->last; ++y)
            medianRowNew_Multidepth(&st->sourcePyramid, st->medianTarget, st->workLevel, y, 0, left, right);
        return;
    }
    const std::vector<int32_t> w = MedianHalfWidths(r);
    const int32_t rows = task->last - task->first + 1, width = right - left;
    std::vector<uint16_t> out(size_t(rows) * size_t(width));
    const BinPlane& p = st->plane;
    // The bin rows are read from first − r onward, and the results are gathered in out before
    // being stored row by row.
    MedianRowsFromBins(p.row(task->first - r), p.width, p.left, w.data(), r, rows, left, right, out.data());
    for (int32_t k = 0; k < rows; ++k)
        SetMedianRun(st->medianTarget, st->workLevel, task->first + k, left, right,
                     out.data() + size_t(k) * size_t(width));
}

// Rows first..last of the height rectangle: the pass's height source.
void HeightsPiece(PerTaskStuffType* task, Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st || task->first > task->last) return;
    // Rect's bottom is exclusive, hence last + 1.
    const Rect band{int16_t(task->first), int16_t(st->heightRect.left), int16_t(task->last + 1),
                    int16_t(st->heightRect.right)};
    SqueezeStuffIntoChannel0(&st->sourcePyramid, &band, st->workLevel, st->heightType);
}

// Rows first..last of the bin plane.
void BinsPiece(PerTaskStuffType* task, Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st || !PyramidHoldsPixels(&st->sourcePyramid)) return;
    BinPlane& p = st->plane;
    // Task rows outside the plane's top .. top + height − 1 are skipped. Each row's bins start at
    // (y − top)·width.
    for (int32_t y = std::max(task->first, p.top); y <= std::min(task->last, p.top + p.height - 1); ++y)
        GatherHeightBins(&st->sourcePyramid, st->workLevel, y, p.left, p.width,
                         p.bins.get() + size_t(y - p.top) * size_t(p.width));
}

}  // namespace

// A null task is ignored, and a job matching none of the four constants does nothing.
void DoMyTask(PerTaskStuffType* task, int32_t job) {
    if (!task) return;
    if (job == kJobPaintRow) paint_kestrune_segment(task, task->argument, task->globals);
    if (job == kJobMedianRows) MedianPiece(task, task->globals);
    if (job == kJobHeights) HeightsPiece(task, task->globals);
    if (job == kJobGatherBins) BinsPiece(task, task->globals);
}
