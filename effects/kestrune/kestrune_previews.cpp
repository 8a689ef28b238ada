// Kestrune's 128 × 128 preset previews: the two preview blocks read into a
// picture of any stored size and scaled into the preview, a preset's picture
// scaled into a thumbnail of any size, and the whole-file reader and writer
// the dialog's folder command and the memory dots use.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Filter/dialog/preset_name.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/files/filecore.h"
#include "Filter/files/filestuff.h"
#include "Filter/files/preset_previews.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_resample.h"
#include "Filter/pyramids/pyr_tables.h"
#include "Filter/files/settings_files.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_pyramids.h"
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

namespace {

// Level 0 of a canvas into a new pyramid with its smaller levels built; false without memory.
bool PyramidOfCanvas(Globals* g, PyramidDescriptor* canvas, PyramidDescriptor* pyr) {
    const int32_t w = canvas->levelWidth[0], h = canvas->levelHeight[0];
    InitPyramidProcs(pyr, g);
    if (!TryToAllocatePyramid_new(pyr, w, h, kPyrRGBA8Packed, 0)) return false;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t c[4];
            get_pyramid_sample_pointColorcall(x, y, canvas, 0, &c[0], &c[1], &c[2], &c[3]);
            set_pyramid_sample_point4(x, y, pyr, 0, c[0], c[1], c[2], 255);
        }
    paint_mipmap_of_pyramid(pyr);
    return true;
}

}  // namespace

// The preview as a 128 × 128 pyramid with its levels; false without memory.
static bool PreviewPyramid(Globals* g, PyramidDescriptor* pyr) {
    InitPyramidProcs(pyr, g);
    if (!g->presetPreview ||
        !TryToAllocatePyramid_new(pyr, kKestrunePreviewSide, kKestrunePreviewSide, kPyrRGBA8Packed, 0))
        return false;
    CopyPreviewIntoCanvas(g, pyr, kKestrunePreviewSide, kKestrunePreviewSide);
    paint_mipmap_of_pyramid(pyr);
    return true;
}

void CopyPyramidIntoPreview(Globals* g, PyramidDescriptor* pyramid) {
    if (!g->presetPreview || !PyramidHoldsPixels(pyramid)) return;
    PyramidDescriptor preview;
    InitPyramidProcs(&preview, g);
    if (!TryToAllocatePyramid_new(&preview, kKestrunePreviewSide, kKestrunePreviewSide, kPyrRGBA8Packed, 0)) return;
    CopyOrScalePyrToPyr(pyramid, &preview);
    CopyCanvasIntoPreview(g, &preview);
    DisposePyramidData(&preview);
}

void CopyPreviewIntoPyramid(Globals* g, PyramidDescriptor* pyramid) {
    if (!g->presetPreview || !PyramidHoldsPixels(pyramid)) return;
    PyramidDescriptor preview;
    if (PreviewPyramid(g, &preview)) CopyOrScalePyrToPyr(&preview, pyramid);
    DisposePyramidData(&preview);
}

// The largest centred square of the result, scaled into the preview (copied
// when it is the preview's size).
void Build_preview(Globals* g) {
    PyramidDescriptor pyr;
    if (!PyramidOfCentredOutputSquare(g, &pyr)) return;
    CopyPyramidIntoPreview(g, &pyr);
    DisposePyramidData(&pyr);
}

void ScaleCanvasIntoPreview(Globals* g, PyramidDescriptor* canvas) {
    if (!g->presetPreview || !PyramidHoldsPixels(canvas)) return;
    const bool sameSize =
        canvas->levelWidth[0] == kKestrunePreviewSide && canvas->levelHeight[0] == kKestrunePreviewSide;
    if (!g->storage && !sameSize) {
        // No sampling tables outside a run: the nearest pixel.
        const int32_t w = canvas->levelWidth[0], h = canvas->levelHeight[0];
        for (int32_t y = 0; y < kKestrunePreviewSide; ++y)
            for (int32_t x = 0; x < kKestrunePreviewSide; ++x) {
                int32_t c[4];
                get_pyramid_sample_pointColorcall(x * w / kKestrunePreviewSide, y * h / kKestrunePreviewSide, canvas,
                                                  0, &c[0], &c[1], &c[2], &c[3]);
                uint8_t* p = g->presetPreview + 3 * (y * kKestrunePreviewSide + x);
                for (int32_t k = 0; k < 3; ++k) p[k] = uint8_t(std::clamp(c[k], 0, 255));
            }
    } else {
        if (!sameSize) initGaussianPyrTable(g);
        PyramidDescriptor pyr;
        if (!PyramidOfCanvas(g, canvas, &pyr)) return;
        CopyPyramidIntoPreview(g, &pyr);
        DisposePyramidData(&pyr);
    }
    // The preview now holds a square of its own side, whatever the block's
    // picture measured: the pane draws it by these.
    g->presetPreviewWidth = g->presetPreviewHeight = kKestrunePreviewSide;
}

OSErr Read_a_JPEG_preview(Globals* g, int16_t fork, unsigned char* found, int32_t, const PreviewBlockSizes&) {
    // Any stored picture up to the blocks' largest, 88 × 88 ones of the other
    // products among them, is scaled to the preview.
    PyramidDescriptor canvas;
    bool decoded = false;
    const OSErr e = ReadJPEGPreviewBlockIntoCanvas(g, fork, kPreviewBlockMaxSide, &canvas, &decoded);
    if (decoded) {
        ScaleCanvasIntoPreview(g, &canvas);
        if (found) *found = 1;
        DisposePyramidData(&canvas);
    }
    return e;
}

OSErr Read_an_uncompressed_preview(Globals* g, int16_t fork, unsigned char* found, int32_t,
                                   const PreviewBlockSizes& sizes) {
    if (found) *found = 0;
    // The block's bytes are always consumed whole, whatever size it states,
    // so the words behind it are read from their places.
    std::vector<uint8_t> bytes;
    const OSErr e = ReadLegacyPreviewBlock(g, fork, sizes, &bytes);
    const int32_t w = g->presetPreviewWidth, h = g->presetPreviewHeight;
    if (e != noErr || bytes.empty() || w <= 0 || h <= 0) return e;
    PyramidDescriptor canvas;
    InitPyramidProcs(&canvas, g);
    if (!TryToAllocateCanvas_new(&canvas, w, h, kPyrRGBA8Packed, 0)) return e;
    // Rows of RGB pixels as far as the block's bytes reach; the rest black.
    const size_t pixels = std::min(size_t(w) * size_t(h), bytes.size() / 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        const uint8_t* p = i < pixels ? &bytes[3 * i] : nullptr;
        set_pyramid_sample_point4(int32_t(i % size_t(w)), int32_t(i / size_t(w)), &canvas, 0, p ? p[0] : 0,
                                  p ? p[1] : 0, p ? p[2] : 0, 255);
    }
    ScaleCanvasIntoPreview(g, &canvas);
    DisposePyramidData(&canvas);
    if (found) *found = 1;
    return e;
}

// The preview into a canvas of the block's size (copied at 128 × 128),
// written as the framework writes it.
OSErr Write_a_JPEG_preview(Globals* g, int16_t fork, unsigned char withHeader, int32_t width, int32_t height,
                           int32_t quality, TIPTCThing* iptc, TEXIFThing* exif) {
    PyramidDescriptor canvas;
    InitPyramidProcs(&canvas, g);
    // Scaling needs the sampling tables of a run.
    const bool scaled = width != kKestrunePreviewSide || height != kKestrunePreviewSide;
    if (!g->presetPreview || (scaled && !g->storage) ||
        !TryToAllocatePyramid_new(&canvas, width, height, kPyrRGBA8Packed, 0)) {
        if (withHeader) wrSInt32(0, fork);
        return noErr;
    }
    if (scaled) initGaussianPyrTable(g);
    CopyPreviewIntoPyramid(g, &canvas);
    const OSErr e = WritePreviewCanvasAsJPEG(g, fork, withHeader, quality, &canvas, iptc, exif);
    DisposePyramidData(&canvas);
    return e;
}

int32_t LoadPresetPreviewIntoPyr(FSRef* file, PyramidDescriptor* pyramid, Globals* g, int32_t size) {
    if (!g || !file || !pyramid || size <= 0 || !g->presetPreview) return 0;
    Build_blank_preview(g);
    unsigned char found = 0;
    if (ReadSettingsFileSwitchably_ref(g, file, 0, kReadPictureOnly, &found) != noErr || !found) return 0;
    InitPyramidProcs(pyramid, g);
    if (!g->storage || !TryToAllocatePyramid_new(pyramid, size, size, kPyrRGBA8Packed, 0)) return 0;
    initGaussianPyrTable(g);
    CopyPreviewIntoPyramid(g, pyramid);
    return 1;
}

OSErr WriteSettingsFile(Globals* g, FSRef* file) {
    int16_t fork = 0;
    if (OSErr e = OpenAFileRef(file, &fork, 1, kFileKindSettings); e != noErr) return e;
    ParametersOut(g, fork, 1, nullptr);
    // Nothing of a longer old content survives behind the new settings.
    TruncateFile(fork);
    return VekCloseFile(fork);
}

OSErr OpenTheDarnPreset(Globals* g, FSRef* file) {
    GrabDefaultSettings(g);
    unsigned char found = 0;
    const OSErr e = ReadSettingsFileSwitchably_ref(g, file, 0, kReadSettingsAndPicture, &found);
    g->lastOpenedFile = *file;
    TakeFileNameAsPresetName(g, file, 256);
    return e;
}
