// Kestrune's 128 × 128 preset previews: the two preview blocks read into a
// picture of any stored size and scaled into the preview, a preset's picture
// scaled into a thumbnail of any size, and the whole-file reader and writer
// the dialog's folder command and the memory dots use.
#include <algorithm>
#include <cstring>
#include <vector>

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
#include "effects/kestrune/kestrune_words.h"

using namespace kestrune;

namespace {

Rect WholeLevel(int32_t width, int32_t height) { return Rect{0, 0, int16_t(height), int16_t(width)}; }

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

void ScaleCanvasIntoPreview(Globals* g, PyramidDescriptor* canvas) {
    if (!g->presetPreview || !PyramidHoldsPixels(canvas)) return;
    if (canvas->levelWidth[0] == kKestrunePreviewSide && canvas->levelHeight[0] == kKestrunePreviewSide) {
        CopyCanvasIntoPreview(g, canvas);
        return;
    }
    if (!g->storage) {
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
        return;
    }
    initGaussianPyrTable(g);
    PyramidDescriptor pyr;
    if (!PyramidOfCanvas(g, canvas, &pyr)) return;
    Rect whole = WholeLevel(pyr.levelWidth[0], pyr.levelHeight[0]);
    ShrinkPyrIntoPreview(g, 0, &whole, &pyr);
    DisposePyramidData(&pyr);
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

int32_t LoadPresetPreviewIntoPyr(FSRef* file, PyramidDescriptor* pyramid, Globals* g, int32_t size) {
    if (!g || !file || !pyramid || size <= 0 || !g->presetPreview) return 0;
    Build_blank_preview(g);
    unsigned char found = 0;
    if (ReadSettingsFileSwitchably_ref(g, file, 0, kReadPictureOnly, &found) != noErr || !found) return 0;
    PyramidDescriptor whole;
    InitPyramidProcs(&whole, g);
    if (!g->storage ||
        !TryToAllocatePyramid_new(&whole, kKestrunePreviewSide, kKestrunePreviewSide, kPyrRGBA8Packed, 0))
        return 0;
    initGaussianPyrTable(g);
    CopyPreviewIntoCanvas(g, &whole, kKestrunePreviewSide, kKestrunePreviewSide);
    paint_mipmap_of_pyramid(&whole);
    InitPyramidProcs(pyramid, g);
    int32_t done = 0;
    if (TryToAllocatePyramid_new(pyramid, size, size, kPyrRGBA8Packed, 0)) {
        Rect from = WholeLevel(kKestrunePreviewSide, kKestrunePreviewSide), to = WholeLevel(size, size);
        ScalePyrNicely_TargetAlways4(&whole, pyramid, &from, &to, 0.5f, g);
        done = 1;
    }
    DisposePyramidData(&whole);
    return done;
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
    char name[256];
    if (MacRefToCString(file, name, sizeof name)) SetPresetName(g, name);
    return e;
}
