// The preview codec over canvas pyramids (level 0).
#pragma once

#include <cstdint>

#include "Filter/files/filecore.h"
#include "Filter/export/metadata.h"
#include "Filter/pyramids/pyramids.h"

// 1 for a null canvas or one without tiles, else the codec's status. The
// picture is the rectangle's size raised to at least 16 on a side, read from
// (0, 0); reads beyond the canvas repeat its edge.
OSErr CompressJPEG(PyramidDescriptor* canvas, Rect* r, char* buffer, int32_t capacity, int16_t quality,
                   unsigned char unused, uint32_t* length, int32_t iccLength, void* iccData, TIPTCThing* iptc,
                   TEXIFThing* exif);
// Decodes a stream into level 0 from (0, 0): RGB into a packed canvas with
// alpha 255, grey into a one-byte canvas. 1 for a null or empty canvas; on a
// failure the canvas is left as it was.
OSErr DecompressJPEG(PyramidDescriptor* canvas, Rect* r, const char* data, int32_t length);
// Compresses level 0 and writes it at the fork's mark; with withHeader as a
// settings-file preview block (the empty block when nothing can be written).
// 1 or 2 for a null canvas or one without tiles.
OSErr WritePyrToJFIF(PyramidDescriptor* canvas, int16_t fork, unsigned char withHeader, int32_t quality,
                     int32_t iccLength, void* iccData, TIPTCThing* iptc, TEXIFThing* exif);
