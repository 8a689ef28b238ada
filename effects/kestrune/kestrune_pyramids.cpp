/*
 * Builds and fills the tiled pyramids behind each run, and copies, samples and shrinks them.
 * AllocateColorPyramids sizes the source pyramid in the format HeldFormat picks. FillPyramids then
 * asks the host for each level-0 tile in turn, and CopyInRectToTile copies that chunk in, either
 * as the document's channels or as heights alone. EnsureMedianPyramid later sizes the 16-bit
 * median pyramids from the source's stored dimensions. The state is shared through KestruneState's
 * sourcePyramid, its medianPyramid array and the mediansLevelZeroOnly flag. The host-filtering
 * invocation mode limits allocation, clearing and level building to level 0.
 */
#include "effects/kestrune/kestrune_pyramids.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/numeric.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_resample.h"
#include "effects/kestrune/kestrune_state.h"
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

// Out-of-range x or y read the clamped edge pixel. A pyramid without pixels, or a bad level, reads
// 0.
int32_t get_pyramid_sample_point2(int32_t x, int32_t y, const PyramidDescriptor* pyr, int32_t level) {
    if (!PyramidHoldsPixels(pyr) || level < 0 || level > pyr->lastLevel) return 0;
    return PyrLoad<uint16_t>(PyrClampedAddress(pyr, level, x, y));
}

void set_pyramid_sample_point2(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, int32_t value) {
    // Unlike the read, the write is dropped for positions outside the level.
    if (!PyramidHoldsPixels(pyr) || level < 0 || level > pyr->lastLevel || !PyrInLevel(pyr, level, x, y)) return;
    PyrStore<uint16_t>(PyrPixelAddress(pyr, level, x, y), uint16_t(value));
}

// values[0] belongs to xFrom. The run covers xFrom up to but not including xTo on row y.
void SetMedianRun(PyramidDescriptor* pyr, int32_t level, int32_t y, int32_t xFrom, int32_t xTo,
                  const uint16_t* values) {
    if (!PyramidHoldsPixels(pyr) || level < 0 || level > pyr->lastLevel || y < 0 || y > pyr->levelMaxY[level]) return;
    // Pyramids that do not hold 2-byte pixels fall back to one write per pixel.
    if (pyr->bytesPerPixel != 2) {
        for (int32_t x = xFrom; x < xTo; ++x) set_pyramid_sample_point2(x, y, pyr, level, values[x - xFrom]);
        return;
    }
    // One copy per tile the run crosses.
    const int32_t from = std::max(xFrom, int32_t(0)), to = std::min(xTo, pyr->levelMaxX[level] + 1);
    for (int32_t x = from; x < to;) {
        // The next tile boundary: if the mask were 63, x = 70 would give 127 + 1 = 128. Each
        // memcpy therefore stays within one tile's row.
        const int32_t end = std::min(to, (x | kPyramidTileMask) + 1);
        std::memcpy(PyrPixelAddress(pyr, level, x, y), values + (x - xFrom), size_t(end - x) * 2);
        x = end;
    }
}

namespace {

int32_t SourceFormat(const FilterRecord* fr) {
    int32_t format = kPyrRGBA8Packed;
    // Only 16-bit Gray16 or RGB48 documents get 16-bit channels.
    if ((fr->imageMode == plugInModeGray16 || fr->imageMode == plugInModeRGB48) && fr->depth == 16) format = kPyrRGBA16;
    // Tested second, so 32-bit depth overrides the 16-bit case. Everything else stays packed
    // 8-bit.
    if (fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32) format = kPyrRGBAFloat;
    return format;
}

// The final run with one height source reads nothing of the source but its
// heights: it keeps them alone, written as the chunks come in.
bool KeepsHeightsOnly(Globals* g) {
    // HeightOf returns -1 for an unknown source type, so a zero probe tells whether the height
    // source is a real one.
    return Word(g, kWordInvocationMode) == kModeHostFiltering &&
           HeightOf(Word(g, kWordHeightSource), true, 0, 0, 0) >= 0;
}

// What the source pyramid holds in this run: the document's channels, or
// the heights alone (bytes for 8-bit documents, else 16-bit values).
int32_t HeldFormat(Globals* g) {
    const int32_t format = SourceFormat(g->filterRecord);
    if (!KeepsHeightsOnly(g)) return format;
    // 8-bit documents keep one byte of height per pixel. 16-bit and float documents keep 16-bit
    // values.
    return format == kPyrRGBA8Packed ? kPyrGrey8 : kPyrGrey16Unscaled;
}

int32_t OnSixteenBitScale(float v) {
    // Clamps to 0 … 1 and then scales, so 0.5 gives 16384 and 1.0 gives 32768.
    const float c = v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;  // NaN as 0
    return TruncToInt32(double(c) * 32768.0);
}

}  // namespace

namespace {

// A pyramid whose tiles (or only level 0's) are zeroed by the workers: the
// first touch of that much fresh memory is most of the cost of having it.
bool AllocateZeroedOnPool(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format, Globals* g,
                          bool levelZeroOnly = false) {
    // The memory comes back uncleared, so every tile that will be read must be zeroed here.
    if (!TryToAllocatePyramidUncleared(pyr, width, height, format)) return false;
    // Level-0-only clears tiles 0 through lastTile[0]. Otherwise it clears every tile of every
    // level.
    const int32_t count = levelZeroOnly ? pyr->lastTile[0] + 1 : pyr->tileCount;
    TaskPool* pool = PoolOf(g);
    if (pool && pool->tasks) {
        // The tile range is split into clear jobs, and the call waits for all of them before the
        // pyramid is used.
        Bust_row_into_tasks(0, count - 1, kJobClearTiles, g, nullptr, 0, pyr);
        launch_and_finish_all_tasks(g);
        return true;
    }
    // Without a task pool, the same tiles are zeroed on this thread.
    for (int32_t i = 0; i < count; ++i) {
        const PyramidTile& t = pyr->tiles[i];
        std::memset(t.pixels, 0, size_t(t.width) * size_t(t.height) * size_t(pyr->bytesPerPixel));
    }
    return true;
}

}  // namespace

bool AllocateColorPyramids(int32_t width, int32_t height, Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st) return false;
    // Medians depend on the source's size, so every one is dropped and marked invalid whenever the
    // source is reallocated.
    for (PyramidDescriptor& m : st->medianPyramid) {
        DisposePyramidData(&m);
        m.mediansValid = 0;
    }
    st->mediansLevelZeroOnly = false;
    // The final run reads level 0 alone: the smaller levels are neither
    // cleared nor built, so their memory is never touched.
    const bool final = Word(g, kWordInvocationMode) == kModeHostFiltering;
    // In the final run only level 0 is cleared. In any other run the whole pyramid is cleared.
    return AllocateZeroedOnPool(&st->sourcePyramid, width, height, HeldFormat(g), g, final);
}

bool EnsureMedianPyramid(PyramidDescriptor* medians, Globals* g) {
    KestruneState* st = StateOf(g);
    if (!st || !medians) return false;
    // The final run fills and reads level 0 alone and leaves the smaller
    // levels untouched; any other run has its fields whole and cleared.
    const bool final = Word(g, kWordInvocationMode) == kModeHostFiltering;
    // Medians left half-built by a final run cannot serve a run that reads smaller levels, so all
    // of them are discarded first.
    if (!final && st->mediansLevelZeroOnly) {
        for (PyramidDescriptor& m : st->medianPyramid) {
            DisposePyramidData(&m);
            m.mediansValid = 0;
        }
        st->mediansLevelZeroOnly = false;
    }
    // A median pyramid that already holds pixels is reused as it is.
    if (PyramidHoldsPixels(medians)) return true;
    // The source's size stays in its descriptor after its tiles are given back.
    const int32_t w = st->sourcePyramid.levelWidth[0], h = st->sourcePyramid.levelHeight[0];
    if (!AllocateZeroedOnPool(medians, w, h, kPyrGrey16Unscaled, g, final)) return false;
    // Once any median has been made level-0-only, the flag stays set until a non-final run clears
    // it.
    st->mediansLevelZeroOnly = st->mediansLevelZeroOnly || final;
    return true;
}

void CopyInRectToTile(PyramidDescriptor* pyr, Globals* g, int32_t tile) {
    const FilterRecord* fr = g->filterRecord;
    // The tile is copied only if the pyramid still has the format this run holds. A tile index out
    // of range is ignored.
    if (!PyramidHoldsPixels(pyr) || pyr->format != HeldFormat(g) || tile < 0 || tile >= pyr->tileCount) return;
    const PyramidTile& t = pyr->tiles[tile];
    if (!t.pixels || !fr->inData) return;
    // Counts the planes from inLoPlane through inHiPlane inclusive.
    const int32_t samples = int32_t(fr->inHiPlane) - fr->inLoPlane + 1;
    const bool rgb = fr->imageMode == plugInModeRGBColor || fr->imageMode == plugInModeRGB48 ||
                     fr->imageMode == plugInModeRGB96;
    if (samples < (rgb ? 3 : 1)) return;
    // Grey documents read plane 0 for all three colour inputs.
    const int32_t i1 = rgb ? 1 : 0, i2 = rgb ? 2 : 0;
    const bool layered = fr->filterCase == filterCaseEditableTransparencyNoSelection ||
                         fr->filterCase == filterCaseEditableTransparencyWithSelection;
    // Alpha is taken only in the editable-transparency cases, and only when its plane lies inside
    // the delivered planes. Otherwise the default opaque value is used.
    const int32_t alpha = layered && fr->inLayerPlanes >= 0 && fr->inLayerPlanes < samples ? fr->inLayerPlanes : -1;
    // The host's chunk may be narrower than the tile at the image's edge.
    const int32_t cols = std::min(t.width, int32_t(fr->inRect.right) - fr->inRect.left);
    // Rows beyond the chunk keep the zeros written at allocation.
    const int32_t rows = std::min(t.height, int32_t(fr->inRect.bottom) - fr->inRect.top);
    const int32_t documentFormat = SourceFormat(fr);
    const int32_t type = Word(g, kWordHeightSource);
    for (int32_t r = 0; r < rows; ++r) {
        // Input rows advance by the host's row bytes. Tile rows are packed at width × bytes per
        // pixel.
        const uint8_t* in = static_cast<const uint8_t*>(fr->inData) + int64_t(r) * fr->inRowBytes;
        uint8_t* out = static_cast<uint8_t*>(t.pixels) + size_t(r) * size_t(t.width) * size_t(pyr->bytesPerPixel);
        if (pyr->format == kPyrGrey8 || pyr->format == kPyrGrey16Unscaled) {
            // The heights as the height pass would write them into the
            // fourth channel and the median would read them back.
            for (int32_t x = 0; x < cols; ++x, out += pyr->bytesPerPixel) {
                // The document's own format picks how the input is read. The pyramid's format only
                // picks one or two bytes of output.
                if (documentFormat == kPyrRGBA8Packed) {
                    const uint8_t* p = in + size_t(x) * size_t(samples);
                    *out = uint8_t(HeightOf(type, true, p[0], p[i1], p[i2]) & 255);
                } else if (documentFormat == kPyrRGBA16) {
                    const uint16_t* p = reinterpret_cast<const uint16_t*>(in) + size_t(x) * size_t(samples);
                    PyrStore<uint16_t>(out, uint16_t(HeightOf(type, false, p[0], p[i1], p[i2])));
                } else {
                    // 0 .. 32768 from channels on the 16-bit scale.
                    const float* p = reinterpret_cast<const float*>(in) + size_t(x) * size_t(samples);
                    // Float channels are first brought to the 0 … 32768 scale that HeightOf's
                    // 16-bit branch expects.
                    PyrStore<uint16_t>(out, uint16_t(HeightOf(type, false, OnSixteenBitScale(p[0]),
                                                              OnSixteenBitScale(p[i1]), OnSixteenBitScale(p[i2]))));
                }
            }
            continue;
        }
        for (int32_t x = 0; x < cols; ++x, out += pyr->bytesPerPixel) {
            if (pyr->format == kPyrRGBA8Packed) {
                const uint8_t* p = in + size_t(x) * size_t(samples);
                // Missing alpha is written as fully opaque: 255 here, 32768 in 16-bit and 1.0 in
                // float.
                PyrStore<uint32_t>(out, PackRGBA8(p[0], p[i1], p[i2], alpha >= 0 ? p[alpha] : 255));
            } else if (pyr->format == kPyrRGBA16) {
                const uint16_t* p = reinterpret_cast<const uint16_t*>(in) + size_t(x) * size_t(samples);
                const uint16_t v[4] = {p[0], p[i1], p[i2], alpha >= 0 ? p[alpha] : uint16_t(32768)};
                for (int32_t k = 0; k < 4; ++k) PyrStore<uint16_t>(out + 2 * k, v[k]);
            } else {
                const float* p = reinterpret_cast<const float*>(in) + size_t(x) * size_t(samples);
                const float v[4] = {p[0], p[i1], p[i2], alpha >= 0 ? p[alpha] : 1.0f};
                for (int32_t k = 0; k < 4; ++k) PyrStore<float>(out + 4 * k, v[k]);
            }
        }
    }
}

// Builds every smaller level, each level's strips on the pool of the
// pyramid's Globals; a level is finished before the next one starts.
void paint_mipmap_of_pyramid(PyramidDescriptor* pyr) {
    // When the pyramid has no Globals or no task pool, each level is built on this thread.
    if (!pyr || !pyr->tiles) return;
    Globals* g = pyr->globals;
    const bool pooled = g && PoolOf(g) && PoolOf(g)->tasks;
    // Levels are built in order, each from the finished level above it. Level L + 1 is never built
    // from a half-painted level L.
    for (int32_t L = 0; L < pyr->lastLevel; ++L) {
        // The rectangle covers all of level L + 1 as top, left, bottom, right.
        Rect r{0, 0, int16_t(pyr->levelHeight[L + 1]), int16_t(pyr->levelWidth[L + 1])};
        if (!pooled) {
            UpdateNextSmallerLevel_core(pyr, L, &r);
            continue;
        }
        vort argument{pyr, L};
        Bust_rectangle_into_tasks(&r, kJobBuildLevel, g, &argument, pyr);
        launch_and_finish_all_tasks(g);
    }
    pyr->levelState = kPyrLevelsPainted;
}

// The saved rects and proxy scale are restored at the end. SetInputChunkRects and
// CalcTemporaryDimensions overwrite them.
void FillPyramids(Globals* g) {
    KestruneState* st = StateOf(g);
    FilterRecord* fr = g->filterRecord;
    if (!st || !PyramidHoldsPixels(&st->sourcePyramid)) return;
    PyramidDescriptor* pyr = &st->sourcePyramid;
    const Rect savedIn = fr->inRect, savedOut = fr->outRect, savedMask = fr->maskRect;
    const int32_t savedScale = Word(g, kWordProxyScale);
    CalcTemporaryDimensions(g, &fr->filterRect, 1);

    bool filled = true;
    // One host request per level-0 tile. Each tile's origin and size become the requested chunk.
    for (int32_t i = pyr->firstTile[0]; i <= pyr->lastTile[0]; ++i) {
        const PyramidTile& t = pyr->tiles[i];
        const Rect chunk{int16_t(t.originY), int16_t(t.originX), int16_t(t.originY + t.height),
                         int16_t(t.originX + t.width)};
        SetInputChunkRects(g, &chunk);
        const int16_t e = HostAdvanceState(g);
        // On a host error, the result is kept and no more rows are asked for. Levels, progress and
        // the filled byte are skipped.
        if (e != noErr) {
            g->result = e;
            g->moreRows = 0;
            filled = false;
            break;
        }
        CopyInRectToTile(pyr, g, i);
    }
    if (filled) {
        // The final run never reads the smaller levels, so they are not built.
        if (Word(g, kWordInvocationMode) != kModeHostFiltering) paint_mipmap_of_pyramid(pyr);
        CCUpdateProgress_core(g, 1, 100);
        ParamByte(g, kBytePyramidsFilled) = 1;
    }
    fr->inRect = savedIn;
    fr->outRect = savedOut;
    fr->maskRect = savedMask;
    Word(g, kWordProxyScale) = savedScale;
    // The proxy setup is redone only after a full fill. After an error, only the rects and scale
    // are put back.
    if (filled) SetUpFilterRecordForProxy(g, savedScale);
}

// The format is not compared here. CopyPyrAToB checks it separately.
bool PyramidsAreSimilar(const PyramidDescriptor* a, const PyramidDescriptor* b) {
    return a && b && a->levelWidth[0] == b->levelWidth[0] && a->levelHeight[0] == b->levelHeight[0] &&
           a->bytesPerPixel == b->bytesPerPixel && a->lastLevel == b->lastLevel;
}

// Layouts must match exactly. All tile sizes are checked before any byte moves, so a mismatch
// leaves b untouched.
bool CopyPyrAToB(const PyramidDescriptor* a, PyramidDescriptor* b) {
    if (!PyramidHoldsPixels(a) || !PyramidHoldsPixels(b)) return false;
    if (!PyramidsAreSimilar(a, b) || a->format != b->format || a->totalBytes != b->totalBytes ||
        a->tileCount != b->tileCount)
        return false;
    // From level 0's first tile through the last level's last tile, capped at the final tile
    // index.
    const int32_t first = a->firstTile[0], last = std::min(a->lastTile[a->lastLevel], a->tileCount - 1);
    for (int32_t i = first; i <= last; ++i)
        if (a->tiles[i].width != b->tiles[i].width || a->tiles[i].height != b->tiles[i].height) return false;
    for (int32_t i = first; i <= last; ++i)
        std::memcpy(b->tiles[i].pixels, a->tiles[i].pixels,
                    size_t(a->tiles[i].width) * size_t(a->tiles[i].height) * size_t(a->bytesPerPixel));
    // b takes a's level state, since its smaller levels are now a's.
    b->levelState = a->levelState;
    return true;
}

// Float pyramids store the unit values as given. 8- and 16-bit pyramids store value × maxValue, so
// 0.5 at a maximum of 255 gives 127.
void set_unitary_color(int32_t x, int32_t y, PyramidDescriptor* pyr, int32_t level, const float* rgba) {
    if (!PyramidHoldsPixels(pyr) || level < 0 || level > pyr->lastLevel) return;
    switch (pyr->format) {
        case kPyrRGBAFloat:
            set_pyramid_sample_point128bit_floats(x, y, pyr, level, rgba[0], rgba[1], rgba[2], rgba[3]);
            break;
        case kPyrRGBA8Packed:
        case kPyrRGBA16: {
            // In single precision: every stored value comes back as itself.
            const float m = pyr->maxValue;
            set_pyramid_sample_pointColor(x, y, pyr, level, TruncToInt32(rgba[0] * m), TruncToInt32(rgba[1] * m),
                                          TruncToInt32(rgba[2] * m), TruncToInt32(rgba[3] * m));
            break;
        }
        // Grey and other formats are left unwritten.
        default: break;
    }
}

// Copies only the overlapping top-left area, one pixel at a time through unit colours. Both
// pyramids need the same format.
void CopyLevelToLevelSlowly(const PyramidDescriptor* source, PyramidDescriptor* target, int32_t sourceLevel,
                            int32_t targetLevel) {
    if (!PyramidHoldsPixels(source) || !PyramidHoldsPixels(target) || source->format != target->format) return;
    if (sourceLevel < 0 || sourceLevel > source->lastLevel || targetLevel < 0 || targetLevel > target->lastLevel)
        return;
    const int32_t w = std::min(source->levelWidth[sourceLevel], target->levelWidth[targetLevel]);
    const int32_t h = std::min(source->levelHeight[sourceLevel], target->levelHeight[targetLevel]);
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            float unit[4];
            get_unitary_color(x, y, source, sourceLevel, unit);
            set_unitary_color(x, y, target, targetLevel, unit);
        }
}

void CopyOrScalePyrToPyr(PyramidDescriptor* source, PyramidDescriptor* target) {
    if (!source || !target) return;
    // When level 0 has the same size, it is copied and the smaller levels are rebuilt. Other sizes
    // go through the scaler.
    if (source->levelWidth[0] == target->levelWidth[0] && source->levelHeight[0] == target->levelHeight[0]) {
        if (source->tiles && target->tiles) CopyLevelToLevelSlowly(source, target, 0, 0);
        paint_mipmap_of_pyramid(target);
        return;
    }
    if (!PyramidHoldsPixels(source) || !PyramidHoldsPixels(target)) return;
    Rect from, to;
    GetBoundingRectOfPyrLevel(source, 0, &from);
    GetBoundingRectOfPyrLevel(target, 0, &to);
    ScalePyrNicely_TargetAlways4(source, target, &from, &to, 0.5f, source->globals);
}

// Mirrors each coordinate at both edges: -0.2 becomes 0.2 and 1.3 becomes 0.7.
void OverhanghizeCoordinates(float* u, float* v) {
    for (float* c : {u, v}) {
        if (*c < 0.0f) *c = -*c;
        if (*c > 1.0f) *c = 2.0f - *c;
        *c = std::clamp(*c, 0.0f, 1.0f);  // beyond a whole level away; NaN stays
    }
}

// Bilinear sampling between the four nearest pixels. The -0.5 puts pixel centres at whole numbers:
// u = 0.5 on a width of 8 gives x = 3.5, so pixels 3 and 4 are mixed half and half.
void get_unit_ramped_wrapped_pyramid_sample_point(float u, float v, const PyramidDescriptor* pyr, int32_t level,
                                                  float* out) {
    out[0] = out[1] = out[2] = out[3] = 0.0f;
    if (!PyramidHoldsPixels(pyr) || level < 0 || level > pyr->lastLevel) return;
    OverhanghizeCoordinates(&u, &v);
    const float x = u * float(pyr->levelWidth[level]) - 0.5f, y = v * float(pyr->levelHeight[level]) - 0.5f;
    const float fx0 = std::floor(x), fy0 = std::floor(y);
    const float fx = x - fx0, fy = y - fy0;
    const int32_t x0 = TruncToInt32(fx0), y0 = TruncToInt32(fy0);
    // Stored units: the unit colour times the maximum; floats as they are.
    const float scale = pyr->format == kPyrRGBAFloat ? 1.0f : pyr->maxValue;
    float corner[4][4];
    const int32_t xs[2] = {x0, x0 + 1}, ys[2] = {y0, y0 + 1};
    for (int32_t j = 0; j < 2; ++j)
        for (int32_t i = 0; i < 2; ++i) get_unitary_color(xs[i], ys[j], pyr, level, corner[2 * j + i]);
    for (int32_t k = 0; k < 4; ++k) {
        const float top = corner[0][k] + (corner[1][k] - corner[0][k]) * fx;
        const float bottom = corner[2][k] + (corner[3][k] - corner[2][k]) * fx;
        out[k] = top + (bottom - top) * fy;
        // Colour goes back to stored units, while alpha stays in 0 … 1.
        if (k < 3) out[k] *= scale;
    }
}

// Each pixel of level + 1 inside the strip is rebuilt from level by a weighted 6 × 6 set of
// samples. The strip is clipped to level + 1.
void UpdateNextSmallerLevel_high_quality_core(PyramidDescriptor* pyr, int32_t level, Rect* strip) {
    if (!PyramidHoldsPixels(pyr) || !strip || level < 0 || level >= pyr->lastLevel) return;
    if (pyr->format != kPyrRGBA8Packed && pyr->format != kPyrRGBA16 && pyr->format != kPyrRGBAFloat) return;
    const int32_t L1 = level + 1;
    const int32_t w1 = pyr->levelWidth[L1], h1 = pyr->levelHeight[L1];
    const int32_t top = std::max<int32_t>(strip->top, 0), left = std::max<int32_t>(strip->left, 0);
    const int32_t bottom = std::min<int32_t>(strip->bottom, h1), right = std::min<int32_t>(strip->right, w1);
    // Weight 256 / 4^k at squared distance 2k + 1/2 (in half pixels of the
    // smaller level) from the centre: 256, 64, 16, 4, 1, and 0 in the corners.
    int32_t weight[6][6];
    for (int32_t j = 0; j < 6; ++j)
        for (int32_t i = 0; i < 6; ++i) {
            const int32_t dx = 2 * i - 5, dy = 2 * j - 5;  // twice the offsets ±0.5, ±1.5, ±2.5
            // For example, offsets ±0.5 on both axes give (1 + 1 - 2) / 8 = 0 and weight 256.
            // Corners give (25 + 25 - 2) / 8 = 6 and weight 0.
            const int32_t k = (dx * dx + dy * dy - 2) / 8;
            weight[j][i] = k < 5 ? 256 >> (2 * k) : 0;
        }
    // Samples are half a pixel of the smaller level apart, so their offsets span ±0.25, ±0.75 and
    // ±1.25 pixels around the centre.
    const float step = 0.5f;
    for (int32_t Y = top; Y < bottom; ++Y)
        for (int32_t X = left; X < right; ++X) {
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (int32_t j = 0; j < 6; ++j) {
                const float v = (float(Y) + 0.5f + (float(j) - 2.5f) * step) / float(h1);
                for (int32_t i = 0; i < 6; ++i) {
                    if (weight[j][i] == 0) continue;
                    const float u = (float(X) + 0.5f + (float(i) - 2.5f) * step) / float(w1);
                    float sample[4];
                    get_unit_ramped_wrapped_pyramid_sample_point(u, v, pyr, level, sample);
                    for (int32_t k = 0; k < 4; ++k) sum[k] += float(weight[j][i]) * sample[k];
                }
            }
            float c[4];
            // The weights total 4·256 + 8·64 + 4·16 + 8·4 + 8·1 = 1640. This factor is 1 / 1640,
            // so the result is a weighted mean.
            for (int32_t k = 0; k < 3; ++k) c[k] = std::clamp(sum[k] * 0.0006097561f, 0.0f, 65535.0f);
            // Alpha comes back in unit range from the sampler and is clamped there.
            c[3] = std::clamp(sum[3] * 0.0006097561f, 0.0f, 1.0f);
            if (pyr->format == kPyrRGBAFloat) {
                set_pyramid_sample_point128bit_floats(X, Y, pyr, L1, c[0], c[1], c[2], c[3]);
            } else {
                // Rounded: a level of one colour keeps it.
                auto stored = [](float f) { return TruncToInt32(double(f) + 0.5); };
                // Alpha is scaled back to stored units only here.
                set_pyramid_sample_pointColor(X, Y, pyr, L1, stored(c[0]), stored(c[1]), stored(c[2]),
                                              stored(c[3] * pyr->maxValue));
            }
        }
}

PyramidDescriptor* GetPyr_with_output_dimensions(Globals* g) {
    // An export rendering writes into the export target. Any other run uses the source pyramid's
    // size.
    if (Word(g, kWordInvocationMode) == kModeExportRendering && g->storage) return g->storage->exportTarget;
    KestruneState* st = StateOf(g);
    return st ? &st->sourcePyramid : nullptr;
}

// Reads the float's unbiased exponent: 8.0 gives 3 and 0.75 gives -1. Zero gives -127.
int32_t integerLog2(float x) { return int32_t((std::bit_cast<uint32_t>(x) >> 23) & 255u) - 127; }

int32_t HeightOf(int32_t type, bool eightBit, int32_t c1, int32_t c2, int32_t c3) {
    switch (type) {
        // The weights sum to 255, so 8-bit white (255, 255, 255) gives 65025 >> 8 = 254.
        case kSourceLuminance: return (77 * c1 + 150 * c2 + 28 * c3) >> 8;
        case kSourceRed: return c1;
        case kSourceGreen: return c2;
        case kSourceBlue: return c3;
        case kSourceCentredProduct:
            // Centred on 128: all three at 255 give 127³ / 16384 = 125, plus 128, which is 253.
            if (eightBit) return ((c1 - 128) * (c2 - 128) * (c3 - 128) / 16384 + 128) & 255;
            // The 16-bit form divides after each product, which keeps the intermediates within 32
            // bits.
            return ((c1 - 16384) * (c2 - 16384) / 16384) * (c3 - 16384) / 16384 + 16384;
        // -1 marks an unknown type, and callers probe it with zero inputs.
        default: return -1;
    }
}

void SqueezeStuffIntoChannel0(PyramidDescriptor* pyr, const Rect* rect, int32_t level, int32_t type) {
    if (!PyramidHoldsPixels(pyr) || !rect || level < 0 || level > pyr->lastLevel) return;
    // An unknown height type returns before any pixel is changed.
    if (HeightOf(type, true, 0, 0, 0) < 0) return;
    // Only positions inside the level can be written.
    const int32_t top = std::max<int32_t>(rect->top, 0), left = std::max<int32_t>(rect->left, 0);
    const int32_t bottom = std::min<int32_t>(rect->bottom, pyr->levelHeight[level]);
    const int32_t right = std::min<int32_t>(rect->right, pyr->levelWidth[level]);
    for (int32_t y = top; y < bottom; ++y)
        for (int32_t x = left; x < right; ++x) {
            uint8_t* p = PyrPixelAddress(pyr, level, x, y);
            switch (pyr->format) {
                case kPyrRGBA8Packed: {
                    const uint32_t w = PyrLoad<uint32_t>(p);
                    const int32_t h = HeightOf(type, true, int32_t(w >> 24), int32_t((w >> 16) & 255u),
                                               int32_t((w >> 8) & 255u));
                    // The height replaces the lowest byte. The colours are read from the three
                    // upper bytes.
                    PyrStore<uint32_t>(p, (w & 0xFFFFFF00u) | uint32_t(h & 255));
                    break;
                }
                case kPyrRGBA16: {
                    const int32_t h = HeightOf(type, false, PyrLoad<uint16_t>(p), PyrLoad<uint16_t>(p + 2),
                                               PyrLoad<uint16_t>(p + 4));
                    // 16-bit pyramids get the height in their fourth value, and float pyramids in
                    // their fourth float.
                    PyrStore<uint16_t>(p + 6, uint16_t(h));
                    break;
                }
                case kPyrRGBAFloat: {
                    const int32_t h = HeightOf(type, false, OnSixteenBitScale(PyrLoad<float>(p)),
                                               OnSixteenBitScale(PyrLoad<float>(p + 4)),
                                               OnSixteenBitScale(PyrLoad<float>(p + 8)));
                    PyrStore<float>(p + 12, float(h));
                    break;
                }
                // Other formats stop at the first pixel without writing anything.
                default: return;
            }
        }
}

void SetInputChunkRects(Globals* g, const Rect* chunk) {
    FilterRecord* fr = g->filterRecord;
    const int16_t top = fr->filterRect.top, left = fr->filterRect.left;
    // The chunk is given relative to the filter rectangle and shifted by its top-left corner.
    fr->inRect = Rect{int16_t(chunk->top + top), int16_t(chunk->left + left), int16_t(chunk->bottom + top),
                      int16_t(chunk->right + left)};
    // An empty mask rect and a one-pixel out rect, so the host is asked for input only.
    fr->maskRect = Rect{top, left, top, left};
    fr->outRect = Rect{top, left, int16_t(top + 1), int16_t(left + 1)};
    fr->inLoPlane = fr->outLoPlane = 0;
    fr->inHiPlane = fr->outHiPlane = int16_t(fr->planes - 1);
    fr->inputRate = fr->maskRate = kFixedOne;
    fr->inputPadding = fr->outputPadding = fr->maskPadding = plugInWantsEdgeReplication;
}

// Inverted rectangles count as empty too.
bool PIEmptyRect(const Rect* r) { return !(r->left < r->right && r->top < r->bottom); }

void CCUpdateProgress_core(Globals* g, int32_t done, int32_t total) {
    // Progress is reported only in the final host-filtering run, and only with storage present.
    if (Word(g, kWordInvocationMode) != kModeHostFiltering || !g->storage) return;
    CCUpdateProgressMulti(g, done, total, 1);
}
