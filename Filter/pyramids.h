// Tiled multi-resolution images. The descriptor is shared by every part of
// the framework that holds pixels; the engine itself lives beside it.
#pragma once

#include <cstdint>

#include "platform/host/filter_interface.h"

struct Globals;

constexpr int32_t kPyramidMaxLevels = 20;
constexpr int32_t kPyramidTileSize = 512;

struct PyramidTile {
    BufferID buffer;  // null when the pixels came from plain memory
    void* pixels;     // height rows of width pixels, no padding
    int32_t width;
    int32_t height;
};

struct PyramidDescriptor {
    int32_t levelWidth[kPyramidMaxLevels];
    int32_t levelHeight[kPyramidMaxLevels];
    int32_t levelMaxX[kPyramidMaxLevels];
    int32_t levelMaxY[kPyramidMaxLevels];
    int32_t lastLevel;
    int32_t bytesPerPixel;
    int32_t channelsPerPixel;
    int32_t bytesPerChannel;
    int32_t format;
    int32_t tileCount;
    PyramidTile* tiles;
    BufferID tilesBuffer;
    int32_t firstTile[kPyramidMaxLevels];
    int32_t lastTile[kPyramidMaxLevels];
    int32_t tilesPerRow[kPyramidMaxLevels];
    BufferProcs* bufferProcs;
    Globals* globals;
    uint8_t edgeMode;
    float toUnit;
};

// Binds an empty descriptor to the host's buffer suite and the plug-in's
// globals; it holds no memory afterwards.
void InitPyramidProcs(PyramidDescriptor* pyr, Globals* g);
// Gives back every tile and the tile table; the descriptor is empty afterwards.
void DisposePyramidData(PyramidDescriptor* pyr);
