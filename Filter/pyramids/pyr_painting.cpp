/*
 * Moves whole images into and out of pyramid levels. Fill_a_Pyramid asks the host for one row at a
 * time and passes each delivered row to CopyInRectLineToPyramids32bit_or_64bit_using_ptr, which
 * writes it into level 0 in the pyramid's own format. Copy1ToAlpha4 and PaintLevelSolidColor
 * overwrite an existing level, with a per-tile fast path for packed RGBA8 words and a per-pixel
 * path through the sample accessors for the rest. MakePictFromPyr opens a picture and records the
 * one-pixel rectangles that CopyPyr4ToPaint draws.
 */
#include "Filter/pyramids/pyr_painting.h"

#include <algorithm>
#include <cstring>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "platform/mac/picture.h"

namespace {

bool IsRGBMode(int16_t mode) {
    return mode == plugInModeRGBColor || mode == plugInModeRGB48 || mode == plugInModeRGB96;
}
bool IsGreyMode(int16_t mode) {
    return mode == plugInModeGrayScale || mode == plugInModeGray16 || mode == plugInModeGray32;
}

}  // namespace

void CopyInRectLineToPyramids32bit_or_64bit_using_ptr(PyramidDescriptor* pyr, int32_t row, Globals* g) {
    if (!PyramidHoldsPixels(pyr) || !g || !g->filterRecord) return;
    const FilterRecord* fr = g->filterRecord;
    if (!fr->inData || !(IsRGBMode(fr->imageMode) || IsGreyMode(fr->imageMode))) return;
    const int32_t depth = fr->depth;
    // The depth picks the one format the row may go into: 1 or 8 bits give packed RGBA8, 16 gives
    // RGBA16 and 32 gives float. Any other depth gives -1, and the row is dropped unless the
    // format matches.
    const int32_t wanted = depth <= 8 ? kPyrRGBA8Packed : depth == 16 ? kPyrRGBA16 : depth == 32 ? kPyrRGBAFloat : -1;
    if (pyr->format != wanted) return;
    // The host's width need not match the pyramid's: never write past the level.
    if (row < 0 || row > pyr->levelMaxY[0]) return;
    // Only columns held by both the host's rectangle and level 0 are copied; a 600-wide inRect
    // into a 512-wide level writes 512 pixels.
    const int32_t width = std::min(int32_t(fr->inRect.right) - fr->inRect.left, pyr->levelWidth[0]);

    // The planes from inLoPlane to inHiPlane are interleaved per pixel, so samples is also the
    // stride of in. For grey, i1 and i2 stay 0, so plane 0 fills all three colour channels.
    const int32_t samples = int32_t(fr->inHiPlane) - fr->inLoPlane + 1;
    const bool rgb = IsRGBMode(fr->imageMode);
    if (samples < (rgb ? 3 : 1)) return;
    const bool layered = fr->filterCase == filterCaseEditableTransparencyNoSelection ||
                         fr->filterCase == filterCaseEditableTransparencyWithSelection;
    // Alpha is read only in the editable-transparency cases, and only when that plane lies inside
    // the delivered planes; otherwise each depth writes a fixed alpha below.
    const int32_t alphaIndex = (layered && fr->inLayerPlanes >= 0 && fr->inLayerPlanes < samples) ? fr->inLayerPlanes : -1;
    const int32_t i1 = rgb ? 1 : 0, i2 = rgb ? 2 : 0;

    if (depth <= 8) {
        const auto* in = static_cast<const uint8_t*>(fr->inData);
        for (int32_t x = 0; x < width; ++x, in += samples) {
            const int32_t a = alphaIndex >= 0 ? in[alphaIndex] : 255;
            PyrStore<uint32_t>(PyrPixelAddress(pyr, 0, x, row), PackRGBA8(in[0], in[i1], in[i2], a));
        }
    } else if (depth == 16) {
        const auto* in = static_cast<const uint16_t*>(fr->inData);
        for (int32_t x = 0; x < width; ++x, in += samples) {
            uint8_t* p = PyrPixelAddress(pyr, 0, x, row);
            PyrStore<uint16_t>(p, in[0]);
            PyrStore<uint16_t>(p + 2, in[i1]);
            PyrStore<uint16_t>(p + 4, in[i2]);
            PyrStore<uint16_t>(p + 6, alphaIndex >= 0 ? in[alphaIndex] : uint16_t(32768));
        }
    } else {
        const auto* in = static_cast<const float*>(fr->inData);
        for (int32_t x = 0; x < width; ++x, in += samples) {
            uint8_t* p = PyrPixelAddress(pyr, 0, x, row);
            PyrStore<float>(p, in[0]);
            PyrStore<float>(p + 4, in[i1]);
            PyrStore<float>(p + 8, in[i2]);
            PyrStore<float>(p + 12, alphaIndex >= 0 ? in[alphaIndex] : 1.0f);
        }
    }
}

void Fill_a_Pyramid(PyramidDescriptor* pyr, Globals* g) {
    if (!PyramidHoldsPixels(pyr) || !g || !g->filterRecord || pyr->channelsPerPixel != 4) return;
    const Rect saved = g->savedFilterRect;
    const int32_t H = int32_t(saved.bottom) - saved.top;
    // Level 0 must hold the whole saved rectangle, because rows 0 to H - 1 are written starting at
    // column 0.
    if (pyr->levelWidth[0] < int32_t(saved.right) - saved.left || pyr->levelHeight[0] < H) return;
    FilterRecord* fr = g->filterRecord;
    if (!HostAdvanceStateAvailable(fr->advanceState)) return;

    StateStructure state;
    // The rect state is saved before CalcTemporaryDimensions and the per-row requests change it,
    // and PopRectState restores it after the last row.
    PushRectState(&state, g);
    CalcTemporaryDimensions(g, &fr->filterRect, 1);
    for (int32_t r = 0; r < H; ++r) {
        g->nextRow = r;
        SetOneRowHighRects(g);
        g->result = HostAdvanceState(g);
        // On a host error the loop stops at once with the code left in result; rows copied before
        // it stay in level 0.
        if (g->result != noErr) {
            g->moreRows = false;
            return;
        }
        CopyInRectLineToPyramids32bit_or_64bit_using_ptr(pyr, r, g);
    }
    PopRectState(&state, g);
}

void Copy1ToAlpha4(const PyramidDescriptor* grey, PyramidDescriptor* rgba, int32_t level) {
    if (!PyramidHoldsPixels(grey) || !PyramidHoldsPixels(rgba) || level < 0) return;
    Rect clip, bounds;
    GetBoundingRectOfPyrLevel(grey, level, &clip);
    GetBoundingRectOfPyrLevel(rgba, level, &bounds);
    ClipAAgainstB(&clip, &bounds);
    if (rgba->format != kPyrRGBA8Packed || grey->format != kPyrGrey8) return;
    // Both pyramids are used at the smallest of the requested level and their two last levels;
    // level 5 with last levels 4 and 6 uses 4.
    const int32_t L = std::min({level, grey->lastLevel, rgba->lastLevel});
    // Pyramids of similar size are walked by grey's tile range and pixel counts, and tile n of
    // rgba is treated as the match for tile n of grey. Each grey byte replaces the low byte of the
    // packed word at the same index.
    if (PyramidsAreSimilarSizeAtLevel0(grey, rgba)) {
        for (int32_t n = grey->firstTile[L]; n <= grey->lastTile[L]; ++n) {
            const auto* src = static_cast<const uint8_t*>(grey->tiles[n].pixels);
            auto* dst = static_cast<uint8_t*>(rgba->tiles[n].pixels);
            const int32_t count = PixelsInTile(grey, n);
            for (int32_t i = 0; i < count; ++i) {
                uint8_t* p = dst + size_t(i) * 4;
                PyrStore<uint32_t>(p, (PyrLoad<uint32_t>(p) & ~255u) | src[i]);
            }
        }
        return;
    }
    // Otherwise each pixel of the overlap is read back so its three colours are kept, and the grey
    // sample is written as the fourth value.
    for (int32_t y = clip.top; y < clip.bottom; ++y)
        for (int32_t x = clip.left; x < clip.right; ++x) {
            int32_t c1, c2, c3, a;
            get_pyramid_sample_pointColorcall(x, y, rgba, L, &c1, &c2, &c3, &a);
            set_pyramid_sample_pointColor(x, y, rgba, L, c1, c2, c3, get_pyramid_sample_pointGray(x, y, grey, L));
        }
}

void PaintLevelSolidColor(PyramidDescriptor* pyr, int32_t level, int32_t c1, int32_t c2, int32_t c3, int32_t alpha) {
    if (!PyramidHoldsPixels(pyr) || level < 0 || level > pyr->lastLevel) return;
    if (pyr->format == kPyrRGBA8Packed) {
        // One packed word is built once and stored into every pixel of every tile of the level.
        // Other formats are set pixel by pixel.
        const uint32_t word = PackRGBA8(c1, c2, c3, alpha);
        for (int32_t n = pyr->firstTile[level]; n <= pyr->lastTile[level]; ++n) {
            auto* p = static_cast<uint8_t*>(pyr->tiles[n].pixels);
            const int32_t count = PixelsInTile(pyr, n);
            for (int32_t i = 0; i < count; ++i) PyrStore<uint32_t>(p + size_t(i) * 4, word);
        }
        return;
    }
    for (int32_t y = 0; y < pyr->levelHeight[level]; ++y)
        for (int32_t x = 0; x < pyr->levelWidth[level]; ++x)
            set_pyramid_sample_pointColor(x, y, pyr, level, c1, c2, c3, alpha);
}

void CopyPyr4ToPaint(const PyramidDescriptor* pyr, int32_t level) {
    if (!PyramidHoldsPixels(pyr) || pyr->format != kPyrRGBA8Packed) return;
    Rect bounds;
    GetBoundingRectOfPyrLevel(pyr, level, &bounds);
    // Runs from 0 to the right and bottom edges, column by column.
    for (int32_t x = 0; x < bounds.right; ++x)
        for (int32_t y = 0; y < bounds.bottom; ++y) {
            int32_t c1, c2, c3, a;
            get_pyramid_sample_point4call(x, y, pyr, level, &c1, &c2, &c3, &a);
            // Scaling by 256 moves an 8-bit value into the 16-bit colour range; 255 becomes 65280.
            const RGBColor color{uint16_t(c1 * 256), uint16_t(c2 * 256), uint16_t(c3 * 256)};
            RGBForeColor(&color);
            const Rect pixel{int16_t(y), int16_t(x), int16_t(y + 1), int16_t(x + 1)};
            PaintRect(&pixel);
        }
}

PicHandle MakePictFromPyr(const PyramidDescriptor* pyr, int32_t level) {
    Rect bounds;
    GetBoundingRectOfPyrLevel(pyr, level, &bounds);
    PicHandle picture = OpenPicture(&bounds);
    if (!picture) return nullptr;
    CopyPyr4ToPaint(pyr, level);
    ClosePicture();
    return picture;
}
