// Custom file icons: a picture fitted into a 128 x 128 icon over a soft
// drop shadow, stored as the file's custom icon ('icns' -16455 in the
// resource fork of its AppleDouble sidecar, with the Finder's custom-icon
// flag). Presets saved from the dialog, memory dots dragged out and
// exported images carry one.
#pragma once

#include <cstdint>
#include <vector>

#include "Filter/records.h"

constexpr int32_t kIconSide = 128;
constexpr int32_t kIconPictureSide = 116;
constexpr int32_t kIconFamilyBytes = 81944;
constexpr int16_t kCustomIconResourceID = -16455;
// A resource fork that is not a resource file: left alone, no icon.
constexpr OSErr kResourceForkDamaged = -199;  // mapReadErr
// A sound resource file whose map has no room for one more resource.
constexpr OSErr kResourceForkFull = -194;  // addResFailed

// A one-byte matte: 255 inside the rectangle, a smooth-step shadow outside
// that reaches `spread` x 3.5 pixels, set two pixels lower at the top and
// one lower at the bottom (level 0 only).
void PaintRectShadow(PyramidDescriptor* matte, float spread, Rect* rect);

// Draws level 0 of the picture (any size, formats 3, 4 or 9) fitted into
// 116 x 116 and centred on the 128 x 128 format-3 icon over transparent
// black, with the shadow as its alpha. Builds the picture's smaller levels.
void PaintLovelyPreview(PyramidDescriptor* picture, PyramidDescriptor* icon);

// The 81944-byte family of an icon image: 'it32' uncompressed (0xFF, R, G,
// B per pixel) and 't8mk' (its alpha).
void EncodeIconFamily(const PyramidDescriptor* icon, uint8_t* family);

// Makes the icon of the picture and stores it as the file's custom icon:
// one 'icns' -16455 "custom icon" replacing any earlier one, and the
// custom-icon flag, in one write of the sidecar. The file itself is not
// touched. 0 also when no memory could be had for the icon (nothing is
// added then); otherwise the sidecar's status: fnfErr for a missing file,
// dupFNErr when a "._name" of someone else's is in the way, ioErr or
// kResourceForkDamaged for a damaged sidecar (left as it was),
// kResourceForkFull for one whose map holds no more resources, the write's
// failure (dskFulErr, permErr ...) with the old sidecar kept.
OSErr MaybeAddOSXIconCore(PyramidDescriptor* picture, FSRef* file);

// The icon, then a fresh modification date on the file so that file
// browsers look again. The file keeps its name throughout. A failure is
// told to the user (the file itself is as it was) and answered.
OSErr MaybeAddOSXIcon(PyramidDescriptor* picture, FSRef* file);

// Gives a settings file the icon of the picture stored in it; a file
// without a picture gets none. Leaves the file's picture in the preset
// preview buffer (the blank ramp when it has none).
OSErr ApplyOSXIconToPresetFile(FSRef* file, Globals* g);

// A preset saved by the user: the settings written into the file, then its
// icon. The write's status; an icon that could not be added is told to the
// user but does not fail the save.
OSErr WritePresetFileWithIcon(Globals* g, FSRef* file);

// A memory dot dragged out into a folder: a new file named after the
// product's fresh preset name (renumbered when taken) holding a copy of
// the dot's file, with its icon. A copy that fails takes the new file away
// again. 0 with the file in `made`, or the failure.
OSErr CopyMemoryDotToFolder(Globals* g, int32_t dot, FSRef* folder, FSRef* made);
