// The unfiltered source preview: the proxy input laid over a light
// checkerboard through the selection and the layer's transparency; and the
// selection lookup every render uses.
#include "Filter/driver/driver.h"
#include "Filter/driver/preview.h"

namespace {

// Bit 3 of column xor row gives 8×8 squares. For example, (8,0) is dark, while (0,0) and (8,8) are
// light.
bool IsDark(int32_t column, int32_t row) { return ((column ^ row) & 8) != 0; }

}  // namespace

// Answers 0 outside the processed area. With no mask, every pixel inside answers 255. Mask rows
// are indexed from maskFirstRow and columns from zero.
int32_t fetchMaskTruly_Always8(int32_t column, int32_t row, const Globals* g) {
    if (column < 0 || column > g->lastColumn || row < g->firstRow || row > g->lastRow) return 0;
    const FilterRecord* fr = g->filterRecord;
    if (!fr->haveMask || !fr->maskData) return 255;
    if (row < g->maskFirstRow || row > g->maskLastRow) return 0;
    return static_cast<const uint8_t*>(fr->maskData)[column + (row - g->maskFirstRow) * fr->maskRowBytes];
}

void DuplicateSource(Globals* g) {
    // The mask window is set to the processed rows before the walk. Each row index, counted from
    // the top of inRect, is handed on through renderRow.
    g->maskFirstRow = g->firstRow;
    g->maskLastRow = g->lastRow;
    const Rect in = g->filterRecord->inRect;
    if (in.bottom <= in.top) return;
    for (int32_t row = 0; row < in.bottom - in.top; ++row) {
        g->renderRow = row;
        DuplicateSource1Line(g);
    }
}

void DuplicateSource1Line(Globals* g) {
    const FilterRecord* fr = g->filterRecord;
    // Works only for a dialog preview with both buffers present; any other case leaves the output
    // as it is.
    if (Word(g, kWordInvocationMode) != kModeDialogPreview || !fr->inData || !fr->outData) return;

    const int32_t row = g->renderRow;
    const int32_t width = int32_t(fr->outRect.right) - fr->outRect.left;
    const int32_t inStep = fr->inHiPlane - fr->inLoPlane + 1;
    const int32_t outStep = fr->planes;
    const bool transparency = (fr->filterCase == filterCaseEditableTransparencyNoSelection ||
                               fr->filterCase == filterCaseEditableTransparencyWithSelection) &&
                              fr->outTransparencyMask != 0;
    const bool rgb = fr->imageMode == plugInModeRGBColor || fr->imageMode == plugInModeRGB48 ||
                     fr->imageMode == plugInModeRGB96;
    const int32_t channels = rgb ? 3 : 1;
    const int32_t ia = fr->inLayerPlanes, oa = fr->outLayerPlanes;

    const bool is8 = (fr->imageMode == plugInModeGrayScale || fr->imageMode == plugInModeRGBColor) && fr->depth <= 8;
    const bool is16 = (fr->imageMode == plugInModeGray16 || fr->imageMode == plugInModeRGB48) && fr->depth == 16;
    const bool is32 = fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;

    if (is8) {
        const uint8_t* in = static_cast<const uint8_t*>(fr->inData) + int64_t(row) * fr->inRowBytes;
        uint8_t* out = static_cast<uint8_t*>(fr->outData) + int64_t(row) * fr->outRowBytes;
        for (int32_t i = 0; i < width; ++i) {
            const uint8_t* s = in + i * inStep;
            uint8_t* d = out + i * outStep;
            const int32_t c = IsDark(i, row) ? 204 : 255;
            const int32_t m = fetchMaskTruly_Always8(i, row, g);
            // Maps 0–255 onto 0–256 so full selection shows only the source and none shows only
            // the checker. For example, m = 128 gives w = 129, and d = (127·c + 129·src) >> 8.
            int32_t w = m + (m > 127 ? 1 : 0);  // full selection weighs 256
            if (transparency) {
                // The layer's alpha scales the selection weight, and the output alpha is made
                // opaque.
                w = (w * s[ia]) >> 8;
                d[oa] = 255;
            }
            for (int32_t k = 0; k < channels; ++k) {
                // A gray input of fewer than three planes repeats its one sample in every output
                // channel.
                const int32_t src = inStep < 3 ? s[0] : s[k];
                d[k] = uint8_t(((256 - w) * c + w * src) >> 8);
            }
        }
    } else if (is16) {
        const auto* in = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(fr->inData) +
                                                           int64_t(row) * fr->inRowBytes);
        auto* out = reinterpret_cast<uint16_t*>(static_cast<uint8_t*>(fr->outData) + int64_t(row) * fr->outRowBytes);
        for (int32_t i = 0; i < width; ++i) {
            const uint16_t* s = in + i * inStep;
            uint16_t* d = out + i * outStep;
            // On the 0–32768 scale these are 204 × 128 and 255 × 128, matching the 8-bit checker.
            const int32_t c = IsDark(i, row) ? 26112 : 32640;
            int32_t w = fetchMaskTruly_Always8(i, row, g);
            if (transparency) {
                // An alpha of 32768 leaves the weight unchanged after the shift by 15. Here the
                // weight stays on the 0–255 scale, unlike the 8-bit branch.
                w = (int32_t(s[ia]) * w) >> 15;
                d[oa] = 32768;
            }
            for (int32_t k = 0; k < channels; ++k) {
                const int32_t src = inStep < 3 ? s[0] : s[k];
                d[k] = uint16_t(((255 - w) * c + w * src) >> 8);
            }
        }
    } else if (is32) {
        const auto* in = reinterpret_cast<const float*>(static_cast<const uint8_t*>(fr->inData) +
                                                        int64_t(row) * fr->inRowBytes);
        auto* out = reinterpret_cast<float*>(static_cast<uint8_t*>(fr->outData) + int64_t(row) * fr->outRowBytes);
        for (int32_t i = 0; i < width; ++i) {
            const float* s = in + i * inStep;
            float* d = out + i * outStep;
            const float c = IsDark(i, row) ? 0.8f : 1.0f;
            // Scales the 0–255 selection to a 0–1 weight.
            float w = float(fetchMaskTruly_Always8(i, row, g) * 0.003921568627451);
            if (transparency) {
                w = w * s[ia];
                // Unlike the integer branches, the output alpha takes the combined weight rather
                // than full opacity.
                d[oa] = w;
            }
            for (int32_t k = 0; k < channels; ++k) {
                const float src = inStep < 3 ? s[0] : s[k];
                d[k] = src * w + (1.0f - w) * c;
            }
        }
    }
}
