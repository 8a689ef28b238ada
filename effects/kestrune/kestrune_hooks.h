// Kestrune's own functions around its settings, previews and dialog, beside
// the framework hooks it links (Filter/hooks.h, Filter/zudaz.h).
#pragma once

#include <cstdint>

#include "Filter/hooks.h"
#include "Filter/records.h"
#include "Filter/files/settings_files.h"

namespace kestrune {

// The side of the preset preview: settings files, icons and the presets
// web page carry 128 × 128 pictures.
constexpr int32_t kKestrunePreviewSide = 128;

}  // namespace kestrune

// The control table; every call first stores the defaults (partner, main,
// kind and the spares -1, extra and min 0, max 100).
void GetAssociations(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* spare1, int32_t* spare2,
                     int32_t* spare3, int32_t* spare4, int32_t* extra, int32_t* min, int32_t* max);
void DoTheStash(WindowRef window, Globals* g, unsigned char flag, unsigned char fromControls);

// Scripting enumerations: 'GLty' GL01 … GL62, 'JCty' JC01 … JC06 (the
// height sources), 'IQty' IQr1 … IQr3.
Boolean vek_EnumToValue(OSType type, OSType value, int32_t* number);
void vek_ValueToEnum(int32_t number, OSType type, OSType* value);

// The relief depth of a file of version 188 or older on today's scale:
// √(old / 100 + 1/4) − 1/2, the inverse of the depth factor x + x²; 0 for
// words without a root.
int32_t ConvertOldReliefDepth(int32_t depth);

// The preset preview from a canvas of any size: copied when it is 128 ×
// 128, else scaled smoothly. Nothing without the preview or the canvas.
void ScaleCanvasIntoPreview(Globals* g, PyramidDescriptor* canvas);
// A settings file's picture into a new size × size canvas (the caller
// disposes it): 1 when it did, else 0. The words are not touched.
int32_t LoadPresetPreviewIntoPyr(FSRef* file, PyramidDescriptor* pyramid, Globals* g, int32_t size);
// The current settings and preview over the whole of an existing file,
// kept in place only when everything was written: the open's or the
// close's status.
OSErr WriteSettingsFile(Globals* g, FSRef* file);
// The factory words, then the file's settings and picture; the file
// becomes the last opened one and its name the preset name. The read's
// status.
OSErr OpenTheDarnPreset(Globals* g, FSRef* file);

// The dice and the glue-mode step.
void RandomizeSettings(Globals* g, WindowRef window);
void GetRandomName(Globals* g);
// Draws r := ((QDRandom() >> 4) & mask) + add until r <= limit.
int32_t DrawBounded(int32_t mask, int32_t add, int32_t limit);

// Writes level 0 of the pyramid as a JPEG of quality 80 at the fork's mark,
// with the host's profile when offered, the fixed IPTC datasets (no
// keywords of the settings) and the EXIF record; with close, cuts the file
// there and closes it. The kind is not used.
int16_t TagAndWritePyr(PyramidDescriptor* pyramid, int16_t fork, int32_t kind, uint8_t close);
// The preset preview into a pyramid, and a pyramid into the preset
// preview: copied between equal sizes, else scaled smoothly (the target's
// levels rebuilt). Nothing without the preview or the pyramid's pixels.
void CopyPreviewIntoPyramid(Globals* g, PyramidDescriptor* pyramid);
void CopyPyramidIntoPreview(Globals* g, PyramidDescriptor* pyramid);

// The current settings and preview into the first non-persistent memory
// dot, its thumbnail shown; the dialog keeps its opening settings so.
void StashFirstMemdot(WindowRef window, Globals* g);

// Option-click on the web-page button: rewrites the settings and preview
// of every Kestrune preset in a folder the user chooses, then says how many
// it had to leave as they were (read-only, another user's, links, damaged).
void fix_all_previews(Globals* g, WindowRef window);
