// The preset preview in memory: built from the host's output, moved in and
// out of canvas pyramids, drawn into a port.
#include "Filter/files/preset_previews.h"

#include <algorithm>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_conversions.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_resample.h"
#include "Filter/pyramids/pyr_tables.h"
#include "Filter/files/settings_files.h"
#include "platform/mac/quickdraw.h"

namespace {

// The product's preview side.
const int32_t kSide = PresetPreviewSide();
// Every copy loop stops at this many pixels, each of them three bytes (R, G, B) in presetPreview.
const int32_t kPixels = kSide * kSide;

// A 16-bit channel (0 … 32768) as a byte.
int32_t SixteenToEight(int32_t v) {
    // One is added and the sum is cut to 16 bits before the shift: 16383 gives 16384 >> 7 = 128,
    // and both 32767 and 32768 give 255.
    const uint16_t u = uint16_t(v + 1);
    return u >= 32768 ? 255 : int32_t(u >> 7);
}

void ReadPixel(const PyramidDescriptor* pyr, int32_t level, int32_t x, int32_t y, uint8_t rgb[3]) {
    int32_t c[4] = {0, 0, 0, 0};
    switch (pyr->format) {
        case kPyrGrey8:
        case kPyrGrey16:
            c[0] = c[1] = c[2] = get_pyramid_sample_pointGray(x, y, pyr, level);
            break;
        default:
            get_pyramid_sample_pointColorcall(x, y, pyr, level, &c[0], &c[1], &c[2], &c[3]);
            break;
    }
    const bool sixteen = pyr->format == kPyrGrey16 || pyr->format == kPyrRGBA16;
    // Alpha is dropped, grey formats are spread over all three channels, and 8-bit samples are
    // clamped to 0 … 255.
    for (int32_t k = 0; k < 3; ++k) rgb[k] = uint8_t(sixteen ? SixteenToEight(c[k]) : std::clamp(c[k], 0, 255));
}

void PaintPixel(int32_t x, int32_t y, const uint8_t* rgb) {
    // The Rect order is top, left, bottom, right, which makes a 1 × 1 rectangle at (x, y).
    const Rect r{int16_t(y), int16_t(x), int16_t(y + 1), int16_t(x + 1)};
    // A 16-bit colour component is the byte shifted left by 8; the surface keeps its high byte.
    const uint32_t argb = 0xFF000000u | (uint32_t(rgb[0]) << 16) | (uint32_t(rgb[1]) << 8) | uint32_t(rgb[2]);
    PaintRectColour(&r, argb);
}

}  // namespace

void Build_blank_preview(Globals* g) {
    if (!g->presetPreview) return;
    // Row 0 is white (255) and each later row is one step darker, so row 87 is 168.
    for (int32_t r = 0; r < kSide; ++r) std::fill_n(g->presetPreview + r * kSide * 3, kSide * 3, uint8_t(255 - r));
}

bool PyramidOfCentredOutputSquare(Globals* g, PyramidDescriptor* pyr) {
    if (!g->presetPreview || !Advanceable(g) || !g->storage) return false;
    initGaussianPyrTable(g);
    // The blank preview is built before the size and allocation checks, so every false answer
    // after this point still leaves the ramp.
    Build_blank_preview(g);
    const Rect& out = g->filterRecord->outRect;
    const Rect whole{0, 0, int16_t(int32_t(out.bottom) - out.top), int16_t(int32_t(out.right) - out.left)};
    // A 400 × 300 output gives a 300 square, which CenterAonB then places at left 50.
    const int32_t side = std::min(int32_t(whole.right), int32_t(whole.bottom));
    if (side <= 0) return false;
    Rect square{0, 0, int16_t(side), int16_t(side)};
    CenterAonB(&square, &whole);
    InitPyramidProcs(pyr, g);
    // When allocation fails there is nothing to dispose. When it succeeds, level 0 is filled first
    // and then the smaller levels are painted from it.
    if (!TryToAllocatePyramid_new(pyr, side, side, kPyrRGBA8Packed, 0)) return false;
    CopyPartOfOutrectIntoPyr(g, &square, pyr);
    paint_mipmap_of_pyramid(pyr);
    return true;
}

void CopyPartOfOutrectIntoPyr(Globals* g, Rect* area, PyramidDescriptor* target) {
    const FilterRecord* fr = g->filterRecord;
    if (!fr || !fr->outData || !area || !PyramidHoldsPixels(target)) return;
    const int32_t planes = fr->planes;
    // The three flags choose how one sample is read. A mode that matches none of them leaves every
    // channel 0, so the pixel is black.
    const bool eight = (fr->imageMode == plugInModeGrayScale || fr->imageMode == plugInModeRGBColor) && fr->depth <= 8;
    const bool sixteen = (fr->imageMode == plugInModeGray16 || fr->imageMode == plugInModeRGB48) && fr->depth == 16;
    const bool floats = fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
    const int32_t rows = int32_t(area->bottom) - area->top, columns = int32_t(area->right) - area->left;
    for (int32_t i = 0; i < rows; ++i) {
        const uint8_t* row = static_cast<const uint8_t*>(fr->outData) + int64_t(area->top + i) * fr->outRowBytes;
        for (int32_t j = 0; j < columns; ++j) {
            const int64_t first = int64_t(area->left + j) * planes;
            int32_t c[3] = {0, 0, 0};
            for (int32_t k = 0; k < 3; ++k) {
                // With three or more planes, planes 0 … 2 are R, G, B. With one or two planes
                // (grey, or grey with alpha), plane 0 fills all three. s counts samples and is
                // scaled by 2 or 4 bytes for the wider formats.
                const int64_t s = first + (planes > 2 ? k : 0);
                if (eight && !sixteen) {
                    c[k] = row[s];
                } else if (sixteen) {
                    c[k] = SixteenToEight(PyrLoad<uint16_t>(row + 2 * s));
                } else if (floats) {
                    c[k] = make8from32f_for_little_previews(PyrLoad<float>(row + 4 * s));
                }
            }
            // Rows and columns are counted from the area's own top-left, and alpha is always 255.
            set_pyramid_sample_point4(j, i, target, 0, c[0], c[1], c[2], 255);
        }
    }
}

void Snuggle2(Rect* area, int32_t* level, Rect* target, int32_t most) {
    // The target's sides are held at 1 or more. For a 400 × 400 area and an 88 target, the halves
    // of 200 and 100 are both larger, so the level goes up twice and the area ends at 100.
    const int32_t tw = std::max(int32_t(target->right) - target->left, int32_t(1));
    const int32_t th = std::max(int32_t(target->bottom) - target->top, int32_t(1));
    Rect half = *area;
    scaleRect(&half, 1, 2);
    for (int32_t n = 0; n < most && n < 100; ++n) {
        if (!(tw < int32_t(half.right) - half.left && th < int32_t(half.bottom) - half.top)) break;
        ++*level;
        scaleRect(area, 1, 2);
        scaleRect(&half, 1, 2);
    }
}

void ShrinkPyrIntoPreview(Globals* g, int32_t level, Rect* area, PyramidDescriptor* source) {
    if (!g->presetPreview || !area || !PyramidHoldsPixels(source) || level < 0 || level > source->lastLevel) return;
    Rect bounds;
    GetBoundingRectOfPyrLevel(source, level, &bounds);
    ClipAAgainstB(area, &bounds);
    const bool whole = SameRects(area, &bounds);
    // The smaller levels are brought up to date from this level before any of them is read.
    update_mipmap_of_pyramid(source, &bounds, level, source->lastLevel);

    // given keeps the caller's level, because Snuggle2 changes both level and area.
    const int32_t given = level;
    Rect target{0, 0, int16_t(kSide), int16_t(kSide)};
    Snuggle2(area, &level, &target, 3);
    Rect pick = target;
    CenterAonB(&pick, area);

    // The whole-level path resamples the given level into a fresh 88 square and ignores Snuggle2's
    // level and pick. When allocation fails, the preview keeps what it held.
    if (whole) {
        PyramidDescriptor small;
        InitPyramidProcs_from_another_pyr(&small, source);
        if (!TryToAllocatePyramid_new(&small, kSide, kSide, kPyrRGBA8Packed, 0)) return;
        Rect sourceRect;
        GetBoundingRectOfPyrLevel(source, given, &sourceRect);
        ScalePyrNicely_TargetAlways4(source, &small, &sourceRect, &target, 0.5f, g);
        for (int32_t y = 0; y < kSide; ++y)
            for (int32_t x = 0; x < kSide; ++x) ReadPixel(&small, 0, x, y, g->presetPreview + (y * kSide + x) * 3);
        DisposePyramidData(&small);
        return;
    }
    // Snuggle2 can go past the last level, so the level is capped here.
    level = std::min(level, source->lastLevel);
    for (int32_t y = 0; y < kSide; ++y)
        for (int32_t x = 0; x < kSide; ++x)
            ReadPixel(source, level, pick.left + x, pick.top + y, g->presetPreview + (y * kSide + x) * 3);
}

void CopyPreviewIntoCanvas(Globals* g, PyramidDescriptor* canvas, int32_t width, int32_t height) {
    if (!g->presetPreview || !PyramidHoldsPixels(canvas)) return;
    int32_t i = 0;
    for (int32_t y = 0; y < height; ++y) {
        // The index runs on across rows, so the preview's rows line up with the canvas only when
        // width equals the preview side. With a width of 44, one preview row fills two canvas
        // rows.
        for (int32_t x = 0; x < width; ++x, ++i) {
            if (i >= kPixels) return;
            const uint8_t* p = g->presetPreview + 3 * i;
            set_pyramid_sample_point4(x, y, canvas, 0, p[0], p[1], p[2], 255);
        }
    }
}

void CopyCanvasIntoPreview(Globals* g, PyramidDescriptor* canvas) {
    if (!g->presetPreview || !PyramidHoldsPixels(canvas)) return;
    // The height of level 0 is used for both sides. The channel values are cut to bytes without
    // clamping.
    const int32_t n = canvas->levelHeight[0];
    int32_t i = 0;
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x, ++i) {
            if (i >= kPixels) return;
            int32_t c[4];
            get_pyramid_sample_pointColorcall(x, y, canvas, 0, &c[0], &c[1], &c[2], &c[3]);
            for (int32_t k = 0; k < 3; ++k) g->presetPreview[3 * i + k] = uint8_t(c[k]);
        }
    }
}

void DrawPreview(Globals* g, WindowRef, Rect* frame) {
    if (!frame) return;
    // The frame is always erased first. Only presetPreviewHeight sets the side that is painted;
    // the width is checked only for being zero.
    PaintRectColour(frame, 0xFFFFFFFFu);
    if (!g->presetPreview || g->presetPreviewWidth == 0 || g->presetPreviewHeight == 0) return;
    Rect r{0, 0, int16_t(g->presetPreviewHeight), int16_t(g->presetPreviewWidth)};
    CenterAonB(&r, frame);
    const int32_t n = g->presetPreviewHeight;
    int32_t i = 0;
    for (int32_t y = 0; y < n; ++y) {
        for (int32_t x = 0; x < n; ++x, ++i) {
            if (i >= kPixels) return;
            PaintPixel(r.left + x, r.top + y, g->presetPreview + 3 * i);
        }
    }
}

bool FetchAndDrawPreview(Globals* g, FSRef* file, WindowRef dialog, Rect* frame) {
    if (!dialog || !frame) return false;
    // The blank preview is built and the frame erased before the file is checked. The read's
    // status is ignored, and only found == 1 draws a picture; any other value leaves an erased
    // frame, yet the answer is still true.
    Build_blank_preview(g);
    PaintRectColour(frame, 0xFFFFFFFFu);
    if (!file) return false;
    unsigned char found = 0;
    ReadSettingsFileSwitchably_ref(g, file, 0, kReadPictureOnly, &found);
    if (found == 1) {
        DrawPreview(g, dialog, frame);
    } else {
        PaintRectColour(frame, 0xFFFFFFFFu);
    }
    return true;
}
