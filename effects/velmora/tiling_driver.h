// Velmora renders in square tiles: the final run in 256-pixel tiles, the
// dialog preview and the export in one tile as large as the area. Each tile
// is read from the host with a 41-pixel margin, copied into a tile pyramid
// whose margin is filled by edge replication, filtered and rendered.
#pragma once

#include <cstdint>

#include "Filter/records.h"

namespace velmora {

// Invocation mode 1: the single-tile driver; any other: the final driver.
void DriveVelmoraTilingMaybe(Globals* g);
void DriveVelmoraTiling(Globals* g);
// Also the export's driver. A tile whose pyramid or buffers cannot be had
// is refused before any host call: -99 in export, memFullErr in the preview.
void DriveVelmoraTilingForPreview(Globals* g);

void SetLargeClippedRects(Globals* g, const Rect* clip, Rect* inRect, Rect* outRect);
void Paint_ideal_canvas(Globals* g, PyramidDescriptor* tilePyramid, const Rect* grownTile);
void CopyInRectLineToPyramidsColor_using_offsets_for_Velmora(PyramidDescriptor* pyr, int32_t row,
                                                             uint8_t useRowOffset, Globals* g, int32_t column,
                                                             int32_t rowOffset);
void DoVelmoraFilterRect(Globals* g, PyramidDescriptor* tilePyramid);
void DoVelmoraMergeRect(Globals* g, PyramidDescriptor* tilePyramid);

// (engineAngle + 180) mod 360, in 0..359 for any engine angle.
int16_t TurnedAngle(int32_t engineAngle);
// The gain of a strength 0..100: 100 (x + x^2) with x = strength / 100 in single precision.
int16_t GainOfStrength(int32_t strength);

// Rectangle helpers.
bool VekSectRect(const Rect* a, const Rect* b, Rect* out);
void SizeRect(Rect* r, int32_t width, int32_t height);
void AlignTopLeftCornerOfA2B(Rect* a, const Rect* b);
void AssignTokenMaskRect(Rect* r, const Globals* g);
void PaintLevelSolidColor1(PyramidDescriptor* pyr, int32_t level, int32_t value);

}  // namespace velmora
