// The preset preview: a square RGB picture of what the settings make (the
// product's presetPreviewSide, 88 unless it says otherwise), shared by
// settings files, memory-dot thumbnails, file icons and the presets web
// page. Every operation does nothing without the buffer, and none reads or
// writes more than its pixels.
#pragma once

#include <cstdint>

#include "Filter/records.h"

// The ramp shown when there is nothing else: row r is grey 255 − r.
void Build_blank_preview(Globals* g);
// The largest centred square of the host's current output, shrunk to 88 ×
// 88; nothing at all on a host without advanceState. A product may replace
// it (default in Filter/defaults/).
void Build_preview(Globals* g);
// The area of the host's output buffer (coordinates from the top-left of
// outRect) into level 0 of a format-3 pyramid from its (0, 0), 8-bit.
void CopyPartOfOutrectIntoPyr(Globals* g, Rect* area, PyramidDescriptor* target);
// What every Build_preview starts from: the blank preview, then the largest
// centred square of the host's output in a new packed RGBA8 pyramid with its
// smaller levels. False (nothing to dispose) with no advanceState, no work
// storage, an empty output or no memory.
bool PyramidOfCentredOutputSquare(Globals* g, PyramidDescriptor* pyr);
// Fills the preview from the area (clipped in place) of that level of the
// source: resampled when the area is the whole level, else point-sampled at
// the level Snuggle2 picks.
void ShrinkPyrIntoPreview(Globals* g, int32_t level, Rect* area, PyramidDescriptor* source);
// Halves the area and goes one level deeper while the halved area is still
// larger than the target both ways, at most `most` times (and 100).
void Snuggle2(Rect* area, int32_t* level, Rect* target, int32_t most);
// The preview's bytes as one run into level 0 (R, G, B, alpha 255), for
// y < height and x < width; pixels past the buffer's end stay untouched.
void CopyPreviewIntoCanvas(Globals* g, PyramidDescriptor* canvas, int32_t width, int32_t height);
// Level 0's top-left n × n square (n its height) into the preview as one
// run of R, G, B bytes; nothing for a null canvas or one without tiles.
void CopyCanvasIntoPreview(Globals* g, PyramidDescriptor* canvas);
// Erases the frame in the current port; then, when a picture was read,
// paints the presetPreviewHeight square centred on it pixel by pixel.
void DrawPreview(Globals* g, WindowRef dialog, Rect* frame);
// The open dialog's preview pane: the picture of the file, or an empty
// frame. False without a dialog or frame, or without a file.
bool FetchAndDrawPreview(Globals* g, FSRef* file, WindowRef dialog, Rect* frame);
