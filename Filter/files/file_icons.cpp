// Custom file icons. The icon goes into the file's AppleDouble sidecar in a
// single replacement of the sidecar: the file is never renamed or rewritten,
// and a failed write (a full disk, a read-only folder) leaves the old
// sidecar, and so the old icon, in place.
#include "Filter/files/file_icons.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Filter/driver/bdelloid.h"
#include "Filter/files/filestuff.h"
#include "Filter/files/preset_previews.h"
#include "Filter/product.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "Filter/pyramids/pyr_painting.h"
#include "Filter/pyramids/pyr_resample.h"
#include "Filter/pyramids/pyr_tables.h"
#include "Filter/pyramids/pyramids.h"
#include "Filter/export/rendercore.h"
#include "Filter/files/settings_files.h"
#include "Filter/files/state_files.h"
#include "platform/files/appledouble.h"
#include "platform/files/resource_fork.h"
#include "platform/mac/memory.h"

namespace {

constexpr OSType kIconFamilyType = FourCC("icns");
constexpr const char* kCustomIconName = "custom icon";
constexpr int32_t kIconPixels = kIconSide * kIconSide;
// The it32 element is an 8-byte header plus 4 bytes for each of 128 × 128 pixels: 8 + 65536 =
// 65544. The mask is 8 + 16384 = 16392 bytes.
constexpr int32_t kIt32Bytes = 8 + 4 * kIconPixels;  // 65544
constexpr int32_t kMaskBytes = 8 + kIconPixels;      // 16392
// The family header (8), it32 (65544) and mask (16392) add up to exactly 81944, so the buffer
// EncodeIconFamily fills can never be overrun.
static_assert(8 + kIt32Bytes + kMaskBytes == kIconFamilyBytes);
// With PaintRectShadow's factor of 3.5, this makes each smooth-step ramp 10.5 pixels wide.
constexpr float kShadowSpread = 3.0f;
constexpr float kPictureBias = 0.5f;

// Hermite smoothing clamped to 0 … 1: t = 0.25 gives 0.15625 and t = 0.5 gives 0.5.
float SmoothStep(float t) {
    if (t <= 0.0f) return 0.0f;
    if (t >= 1.0f) return 1.0f;
    return t * t * (3.0f - 2.0f * t);
}

// Writes x most significant byte first, as the icon family format stores its types and lengths.
void Put32(uint8_t* p, uint32_t x) {
    p[0] = uint8_t(x >> 24);
    p[1] = uint8_t(x >> 16);
    p[2] = uint8_t(x >> 8);
    p[3] = uint8_t(x);
}

// The text after the last slash of the path, or the whole path when it has no slash.
const char* LastName(const FSRef* file) {
    const char* slash = std::strrchr(file->path, '/');
    return slash ? slash + 1 : file->path;
}

// The custom icon replaces any earlier one; the Finder flag says it is there.
OSErr StoreIconFamily(FSRef* file, const uint8_t* family) {
    struct stat st;
    // lstat does not follow a symbolic link, so a link is refused as not a regular file instead of
    // getting an icon through its target.
    if (lstat(file->path, &st) != 0) return OSErrFromErrno(errno);
    if (!S_ISREG(st.st_mode)) return notAFileErr;
    AppleDoubleInfo info;
    if (OSErr e = ReadAppleDouble(file->path, &info); e != noErr) return e;
    ResourceFile fork;
    // A fork that will not parse is refused before anything is changed, so the sidecar keeps its
    // old contents.
    if (!ParseResourceFork(info.resourceFork.data(), info.resourceFork.size(), &fork)) return kResourceForkDamaged;
    // Any earlier custom icon is removed before the new one is added, so the fork never holds two
    // resources with this type and ID.
    RemoveResource(&fork, kIconFamilyType, kCustomIconResourceID);
    ResourceEntry icon;
    icon.type = kIconFamilyType;
    icon.id = kCustomIconResourceID;
    icon.attributes = 0;
    icon.named = true;
    icon.name = kCustomIconName;
    icon.data.assign(family, family + kIconFamilyBytes);
    fork.resources.push_back(std::move(icon));
    // A sound fork that cannot be written back with the icon is full.
    if (!SerializeResourceFork(fork, &info.resourceFork)) return kResourceForkFull;
    // FInfo's flags are bytes 8 and 9 of the Finder information.
    const uint16_t flags = uint16_t((info.finderInfo[8] << 8) | info.finderInfo[9]) | kHasCustomIcon;
    info.finderInfo[8] = uint8_t(flags >> 8);
    info.finderInfo[9] = uint8_t(flags);
    // The new fork and the changed flag go out together in this one write, so the sidecar gets
    // either both or neither.
    return WriteAppleDouble(file->path, info);
}

void ReportIconNotAdded(const FSRef* file, OSErr e) {
    char message[4400], explanation[600];
    // The sidecar's name is shown as "._" followed by the file's last name, matching how
    // AppleDouble sidecars are named.
    const std::string sidecar = "._" + std::string(LastName(file));
    std::snprintf(message, sizeof message, "\"%s\" has no custom icon; the file itself is as it was.", LastName(file));
    // Each status below gets its own explanation; any status not matched falls through to the
    // generic message that quotes the error number.
    if (e == dskFulErr) {
        std::snprintf(explanation, sizeof explanation, "The disk is full.");
    } else if (IsPermissionError(e)) {
        std::snprintf(explanation, sizeof explanation,
                      "Its folder is read-only or not yours to change (error %d).", int(e));
    } else if (e == dupFNErr) {
        std::snprintf(explanation, sizeof explanation,
                      "A file \"%s\" that is not its icon file is in the way; it was left alone.", sidecar.c_str());
    } else if (e == ioErr || e == kResourceForkDamaged) {
        std::snprintf(explanation, sizeof explanation, "Its icon file \"%s\" is damaged; no icon was written into it.",
                      sidecar.c_str());
    } else if (e == kResourceForkFull) {
        std::snprintf(explanation, sizeof explanation,
                      "Its icon file \"%s\" holds as many resources as it can; it was left as it was.",
                      sidecar.c_str());
    } else if (e == fnfErr || e == dirNFErr) {
        std::snprintf(explanation, sizeof explanation, "The file is gone (error %d).", int(e));
    } else {
        std::snprintf(explanation, sizeof explanation, "The icon could not be written (error %d).", int(e));
    }
    ShowOSAlertoid(message, explanation);
}

}  // namespace

void PaintRectShadow(PyramidDescriptor* matte, float spread, Rect* rect) {
    if (!PyramidHoldsPixels(matte) || !rect || matte->format != kPyrGrey8) return;
    // o is the width of each smooth-step ramp. The ramp is centred on the rectangle's edge, so
    // outside the rectangle the shadow fades to 0 over o / 2 pixels. With spread 3, o = 10.5, and
    // the shadow reaches 0 at 5.25 pixels beyond the left edge.
    const float o = spread * 3.5f;
    const int32_t L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
    for (int32_t y = 0; y <= matte->levelMaxY[0]; ++y) {
        for (int32_t x = 0; x <= matte->levelMaxX[0]; ++x) {
            uint8_t value = 255;
            // Pixels inside the rectangle stay fully opaque. A pixel outside takes the product of
            // four ramps, one for each edge.
            if (x < L || x >= R || y < T || y >= B) {
                // Example with o = 10.5 at x = L − 1: a = −1 / 10.5 + 0.5 ≈ 0.405, and its smooth
                // step is about 0.359. With the other factors near 1, the value comes to about 91.
                const float a = float(x - L) / o + 0.5f;
                const float b = float(R - 1 - x) / o + 0.5f;
                // The − 2 here and the + 1 below move the top edge's ramp down two pixels and the
                // bottom edge's ramp down one, so the shadow falls lower than the picture.
                const float c = float(y - T - 2) / o + 0.5f;
                const float d = float(B + 1 - y) / o + 0.5f;
                const float v = 255.0f * SmoothStep(a) * SmoothStep(b) * SmoothStep(c) * SmoothStep(d);
                value = uint8_t(std::trunc(v));
            }
            *PyrPixelAddress(matte, 0, x, y) = value;
        }
    }
}

void PaintLovelyPreview(PyramidDescriptor* picture, PyramidDescriptor* icon) {
    if (!PyramidHoldsPixels(picture) || !PyramidHoldsPixels(icon)) return;
    int32_t w = picture->levelWidth[0], h = picture->levelHeight[0];
    // w and h become the picture's size fitted into the 116-pixel square, which leaves room for
    // the shadow inside the 128-pixel icon.
    MakeSnug(&w, &h, kIconPictureSide);
    paint_mipmap_of_pyramid(picture);

    // A Rect is ordered top, left, bottom, right, so place is h tall and w wide before it is
    // centred on the icon's bounds.
    Rect bounds, place{0, 0, int16_t(h), int16_t(w)}, whole;
    GetBoundingRectOfPyrLevel(icon, 0, &bounds);
    CenterAonB(&place, &bounds);
    GetBoundingRectOfPyrLevel(picture, 0, &whole);
    // The whole icon is cleared to transparent black first, so whatever the scaled picture does
    // not cover stays empty.
    PaintLevelSolidColor(icon, 0, 0, 0, 0, 0);
    // The resampler's tables: a product whose own render never samples a
    // pyramid has not built them.
    if (picture->globals && picture->globals->storage) initGaussianPyrTable(picture->globals);
    ScalePyrNicely_TargetAlways4(picture, icon, &whole, &place, kPictureBias, picture->globals);

    // Without room for the matte the icon keeps the resampler's alpha.
    PyramidDescriptor matte{};
    InitPyramidProcs_from_another_pyr(&matte, icon);
    if (!TryToAllocateCanvas_new(&matte, kIconSide, kIconSide, kPyrGrey8, 0)) return;
    // The matte is built from the same placed rectangle the picture was scaled into, so the shadow
    // hugs the picture exactly.
    PaintRectShadow(&matte, kShadowSpread, &place);
    // The matte replaces the icon's alpha channel: opaque over the picture, fading out in the
    // shadow.
    Copy1ToAlpha4(&matte, icon, 0);
    DisposePyramidData(&matte);
}

void EncodeIconFamily(const PyramidDescriptor* icon, uint8_t* family) {
    Put32(family, kIconFamilyType);
    Put32(family + 4, kIconFamilyBytes);
    uint8_t* it32 = family + 8;
    Put32(it32, FourCC("it32"));
    Put32(it32 + 4, kIt32Bytes);
    uint8_t* mask = it32 + kIt32Bytes;
    Put32(mask, FourCC("t8mk"));
    Put32(mask + 4, kMaskBytes);
    // Pixels are taken row by row, and i counts them, so the colour and mask entries line up one
    // to one.
    for (int32_t y = 0, i = 0; y < kIconSide; ++y) {
        for (int32_t x = 0; x < kIconSide; ++x, ++i) {
            int32_t r, g, b, a;
            get_pyramid_sample_point4call(x, y, icon, 0, &r, &g, &b, &a);
            // Every colour pixel is stored as 0xFF followed by R, G and B. The alpha goes only
            // into the t8mk mask.
            Put32(it32 + 8 + 4 * i, 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b));
            mask[8 + i] = uint8_t(a);
        }
    }
}

OSErr MaybeAddOSXIconCore(PyramidDescriptor* picture, FSRef* file) {
    if (!picture || !file) return kFileParamErr;
    PyramidDescriptor icon{};
    InitPyramidProcs_from_another_pyr(&icon, picture);
    // No memory for the icon is not treated as an error: noErr comes back and the file gets no
    // icon.
    if (!TryToAllocateCanvas_new(&icon, kIconSide, kIconSide, kPyrRGBA8Packed, 0)) return noErr;
    PaintLovelyPreview(picture, &icon);
    Handle family = NewHandle(kIconFamilyBytes);
    if (!family) {
        DisposePyramidData(&icon);
        return noErr;
    }
    EncodeIconFamily(&icon, reinterpret_cast<uint8_t*>(*family));
    // The icon canvas is released before the sidecar write, so only the encoded family is held
    // while the file is written.
    DisposePyramidData(&icon);
    const OSErr e = StoreIconFamily(file, reinterpret_cast<const uint8_t*>(*family));
    DisposeHandle(family);
    return e;
}

OSErr MaybeAddOSXIcon(PyramidDescriptor* picture, FSRef* file) {
    if (!picture || !file) return kFileParamErr;
    OSErr e = MaybeAddOSXIconCore(picture, file);
    // The new date makes file browsers read the icon again.
    if (e == noErr) e = MacSetModDateToNow(file);
    if (e != noErr) ReportIconNotAdded(file, e);
    return e;
}

OSErr ApplyOSXIconToPresetFile(FSRef* file, Globals* g) {
    if (!file || !g) return kFileParamErr;
    // The blank preview is built first, so the preview buffer holds the blank ramp when the file
    // turns out to have no picture.
    Build_blank_preview(g);
    unsigned char found = 0;
    ReadSettingsFileSwitchably_ref(g, file, 0, kReadPictureOnly, &found);
    // A file whose settings hold no picture returns noErr without touching its sidecar.
    if (!found) return noErr;
    const int32_t side = PresetPreviewSide();
    PyramidDescriptor canvas{};
    InitPyramidProcs(&canvas, g);
    // If the canvas cannot be allocated, noErr comes back and no icon is added.
    if (!TryToAllocateCanvas_new(&canvas, side, side, kPyrRGBA8Packed, 0)) return noErr;
    CopyPreviewIntoCanvas(g, &canvas, side, side);
    const OSErr e = MaybeAddOSXIcon(&canvas, file);
    DisposePyramidData(&canvas);
    return e;
}

OSErr WritePresetFileWithIcon(Globals* g, FSRef* file) {
    const OSErr e = WriteSettingsFile_ref(g, file);
    // The icon's status is ignored: a failed icon is already reported to the user inside
    // MaybeAddOSXIcon, and the save still counts as done.
    if (e == noErr) ApplyOSXIconToPresetFile(file, g);
    return e;
}

OSErr CopyMemoryDotToFolder(Globals* g, int32_t dot, FSRef* folder, FSRef* made) {
    if (!g || !folder || !made) return kFileParamErr;
    FSRef source;
    if (OSErr e = GetMemoryDotsFileRef(&source, dot, 0); e != noErr) return e;
    if (OSErr e = CreateNewFileRef_noncolliding(folder, kProduct.defaultPresetName, made, nullptr); e != noErr)
        return e;
    // A sidecar already at the new file's name is not this run's: the copy
    // takes the settings alone and never writes or removes it; the icon then
    // goes into it only where it is sound (a damaged one is said so).
    struct stat st;
    const bool sidecarThere = lstat(SidecarPath(made->path).c_str(), &st) == 0;
    // When a sidecar is already there, only the data fork is copied, so that sidecar is neither
    // overwritten nor removed.
    const OSErr e = sidecarThere ? MacCopyDataForkFromTo(&source, made) : MacCopyFromTo(&source, made);
    if (e != noErr) {
        // The sidecar is removed only when the new file itself was deleted and no sidecar existed
        // before the copy began.
        if (unlink(made->path) == 0 && !sidecarThere) RemoveAppleDouble(made->path);
        return e;
    }
    // The icon is best effort here: its failure is reported to the user, but the new file stays
    // and the call still returns noErr.
    ApplyOSXIconToPresetFile(made, g);
    return noErr;
}
