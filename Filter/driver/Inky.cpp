// Progressive drawing of a preview render, and handing pixels of any depth
// to the host's displayPixels.
#include <algorithm>
#include <cstring>

#include "Filter/dialog/UIMac2.h"
#include "Filter/driver/driver.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/driver/preview.h"
#include "Filter/pyramids/pyr_conversions.h"
#include "Filter/driver/services.h"

namespace {

// Computed in 32 bits so a difference of two 16-bit coordinates never wraps.
int32_t Width(const Rect& r) { return int32_t(r.right) - r.left; }
int32_t Height(const Rect& r) { return int32_t(r.bottom) - r.top; }

}  // namespace

// Progressive drawing happens only in dialog-preview mode. For these two hosts only rows 99, 199,
// 299 and so on draw; other hosts draw every row.
void MaybeUpdateProgressivePreview(Globals* g, int32_t row) {
    if (!uses_previews(g)) return;
    if (Word(g, kWordInvocationMode) != kModeDialogPreview) return;
    const OSType sig = g->filterRecord->hostSig;
    const bool everyHundredth = sig == FourCC("8BIM") || sig == FourCC("8ELE");
    if (everyHundredth && row % 100 != 99) return;
    Xarvox(g, row, kPreviewItem);
}

// Finds the item's rectangle, makes the target port current and leaves restoring the saved port to
// Xarvox_core. If the lookup fails while a window exists, or for any item but the preview, nothing
// is drawn and the port is not changed.
void Xarvox(Globals* g, int32_t row, int16_t item) {
    if (!g) return;
    Rect bounds{};
    if (!GetZudazItemRect(g->dialogWindow, item, &bounds)) {
        // Without a dialog window the preview item is the rectangle the
        // preview was set up for.
        if (g->dialogWindow || item != kPreviewItem) return;
        bounds = g->previewItemBounds;
    }
    GrafPtr saved = nullptr;
    GetPort(&saved);
    // The rows go into the dialog window's port; without a window into
    // whatever port is current.
    GrafPtr port = g->dialogWindow ? GetWindowPort(g->dialogWindow) : saved;
    SetPort(port);
    Xarvox_core(g, row, g->dialogWindow, bounds, port, saved);
}

// Maps the filter's output as a pixel map, centres the image in the item rectangle, and draws only
// the rows from progressivePreviewRow up to row, so repeated calls build the preview downward.
void Xarvox_core(Globals* g, int32_t row, WindowRef window, Rect v, GrafPtr port, GrafPtr savedPort) {
    const FilterRecord* fr = g->filterRecord;
    Storage* s = g->storage;
    const Rect o = fr->outRect;

    PSPixelMap map{};
    map.version = 1;
    map.bounds = VRect{o.top, o.left, o.bottom, o.right};
    map.imageMode = fr->imageMode;
    map.rowBytes = fr->outRowBytes;
    // One interleaved byte per plane from outLoPlane to outHiPlane, e.g. planes 0 to 2 give 3.
    map.colBytes = fr->outHiPlane - fr->outLoPlane + 1;
    map.planeBytes = 1;
    map.baseAddr = fr->outData;

    // An item taller than the image gets the image centred vertically. For example, a 200-row item
    // over a 150-row image starts 25 rows down. The white bands are painted only on the call for
    // row 0.
    if (Height(v) > Height(o)) {
        const int16_t top = int16_t(v.top + (Height(v) - Height(o)) / 2);
        if (row == 0) {
            Rect above{v.top, v.left, top, v.right};
            Rect below{int16_t(top + Height(o)), v.left, v.bottom, v.right};
            if (Height(above) > 0) PaintWhiteRect(&above);
            if (Height(below) > 0) PaintWhiteRect(&below);
        }
        v.top = top;
        v.bottom = int16_t(top + Height(o));
    }
    if (Width(v) > Width(o)) {
        const int16_t left = int16_t(v.left + (Width(v) - Width(o)) / 2);
        if (row == 0) {
            Rect leftBand{v.top, v.left, v.bottom, left};
            Rect rightBand{v.top, int16_t(left + Width(o)), v.bottom, v.right};
            if (Width(leftBand) > 0) PaintWhiteRect(&leftBand);
            if (Width(rightBand) > 0) PaintWhiteRect(&rightBand);
        }
        v.left = left;
        v.right = int16_t(left + Width(o));
    }
    // At zero, this is the first call of a pass: the whole area is flushed so the white bands
    // show.
    if (s->progressivePreviewRow == 0) FlushRect(port, &v);

    // An image larger than the item is shown through a centred window. For example, a 300-row
    // image in a 200-row item starts its source at o.top + 50.
    const int32_t srcTop = o.top + (Height(o) > Height(v) ? (Height(o) - Height(v)) / 2 : 0);
    const int32_t srcLeft = o.left + (Width(o) > Width(v) ? (Width(o) - Width(v)) / 2 : 0);
    VRect source;
    source.top = std::max(srcTop + s->progressivePreviewRow, int32_t(o.top));
    // Source rows run from the last row drawn up to row, clipped to the image.
    source.bottom = std::min(srcTop + row, int32_t(o.bottom));
    source.left = srcLeft;
    source.right = srcLeft + Width(v);
    const int32_t destRow = v.top + s->progressivePreviewRow;
    const int32_t destColumn = v.left;
    // Records how far this pass has drawn, measured from srcTop, so the next call starts where
    // this one ended.
    s->progressivePreviewRow = source.bottom - srcTop;

    // The host draws into the window's port when it is given one, as a
    // host draws into the current port.
    MultiDepthDisplayPixels(g, &map, &source, destRow, destColumn, window ? static_cast<void*>(port) : fr->platformData);

    // An empty or inverted span draws nothing, and only the newly drawn rows are flushed.
    const int32_t drawn = std::max(source.bottom - source.top, int32_t(0));
    Rect done{int16_t(destRow), v.left, int16_t(destRow + drawn), v.right};
    FlushRect(port, &done);
    SetPort(savedPort);
}

// Converts only the rows being shown: converting the whole map on every
// call would make a progressive preview quadratic in its height.
void MultiDepthDisplayPixels(Globals* g, const PSPixelMap* map, const VRect* source, int32_t destRow,
                             int32_t destColumn, void* platformData) {
    const FilterRecord* fr = g->filterRecord;
    PSPixelMap copy = *map;
    // Reversed horizontal bounds are swapped. An empty source returns before any conversion or
    // drawing.
    if (copy.bounds.right < copy.bounds.left) std::swap(copy.bounds.left, copy.bounds.right);
    if (source->bottom <= source->top || source->right <= source->left) return;

    // deep16 needs a 16-bit mode at depth 16. deep32 is any float mode, or any depth 32.
    const bool deep16 = (fr->imageMode == plugInModeGray16 || fr->imageMode == plugInModeRGB48) && fr->depth == 16;
    const bool deep32 = fr->imageMode == plugInModeRGB96 || fr->imageMode == plugInModeGray32 || fr->depth == 32;
    void* converted = nullptr;
    BufferID id = nullptr;
    if (deep16 || deep32) {
        const int32_t bytesPerSample = deep16 ? 2 : 4;
        // One output byte per sample. For example, a 16-bit row of 600 bytes becomes 300 bytes.
        const int32_t rowBytes = map->rowBytes / bytesPerSample;
        const int32_t first = std::max(source->top, copy.bounds.top);
        const int32_t last = std::min(source->bottom, copy.bounds.bottom);
        if (last <= first || rowBytes <= 0) return;
        // Only rows first through last − 1 are allocated and converted. The buffer may come from
        // the host's buffer procs, which is why its id is kept for the dispose.
        converted = RobustNewPtr(rowBytes * (last - first), &id, fr->bufferProcs);
        if (converted) {
            auto* out = static_cast<uint8_t*>(converted);
            for (int32_t r = first; r < last; ++r) {
                const uint8_t* in = static_cast<const uint8_t*>(map->baseAddr) +
                                    int64_t(r - copy.bounds.top) * map->rowBytes;
                uint8_t* dst = out + int64_t(r - first) * rowBytes;
                if (deep16) {
                    for (int32_t k = 0; k < rowBytes; ++k) {
                        uint16_t v;
                        std::memcpy(&v, in + 2 * k, 2);
                        // 16-bit samples are shifted right by 7 and capped. For example, 32768
                        // becomes 256 and is capped to 255, and 16384 becomes 128.
                        dst[k] = uint8_t(std::min(v >> 7, 255));
                    }
                } else {
                    for (int32_t k = 0; k < rowBytes; ++k) {
                        float v;
                        std::memcpy(&v, in + 4 * k, 4);
                        dst[k] = uint8_t(make8from32f(v));
                    }
                }
            }
        }
        // The host receives the converted rows as 8-bit RGB or 8-bit gray.
        copy.imageMode = (fr->imageMode == plugInModeRGB48 || fr->imageMode == plugInModeRGB96)
                             ? plugInModeRGBColor
                             : plugInModeGrayScale;
        copy.rowBytes = rowBytes;
        copy.bounds.top = first;
        copy.bounds.bottom = last;
        // If the allocation failed, baseAddr is null and the display step below is skipped.
        copy.baseAddr = converted;
    }
    if (HostDisplayPixelsAvailable(fr->displayPixels) && copy.baseAddr) {
        HostDisplayPixels(fr->displayPixels, &copy, source, destRow, destColumn, platformData);
    }
    if (deep16 || deep32) RobustDisposePtr(&converted, &id, fr->bufferProcs);
}

void FlushRect(GrafPtr port, const Rect* r) { QDFlushPortRect(port, r); }
