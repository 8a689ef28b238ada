// Tiled multi-resolution images. The descriptor is shared by every part of
// the framework that holds pixels; the engine itself lives beside it
// (pyr_accessors, pyr_levels, pyr_painting, pyr_tables,
// pyr_sampler_blurred_unit, pyr_resample; pure kernels in pyr_kernels).
#pragma once

#include <cstdint>
#include <type_traits>

#include "platform/host/filter_interface.h"
#include "platform/mac/mac_types.h"

struct Globals;

constexpr int32_t kPyramidMaxLevels = 20;
constexpr int32_t kPyramidTileShift = 9;
constexpr int32_t kPyramidTileSize = 1 << kPyramidTileShift;  // 512
constexpr int32_t kPyramidTileMask = kPyramidTileSize - 1;
// Level 0 comes from 16-bit host rectangles; larger sides are refused.
constexpr int32_t kPyramidMaxSide = 32767;

// Pixel formats.
enum : int32_t {
    kPyrGrey8 = 0,
    kPyrGrey16 = 1,          // 0 … 32768
    kPyrGrey16Unscaled = 2,
    kPyrRGBA8Packed = 3,     // one native word: c1 << 24 | c2 << 16 | c3 << 8 | alpha
    kPyrRGBA16 = 4,          // 0 … 32768
    kPyrGreyFloat = 5,
    kPyrRGB16Signed = 7,
    kPyrRGBAFloat = 9,
};

// Level state.
enum : int32_t {
    kPyrLevelsAllocated = 0,
    kPyrLevelsPainted = 2,
};

struct PyramidTile {
    BufferID buffer;  // null when the pixels came from plain memory
    void* pixels;     // height rows of width pixels, no padding
    int32_t width;    // also the row stride, in pixels
    int32_t height;
    int32_t originX;  // the tile's top-left pixel in its level
    int32_t originY;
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
    uint8_t edgeMode;  // 0 clamps, 2 wraps columns, anything else wraps both
    float toUnit;      // stored channel value to the unit range
    float maxValue;    // 1 / toUnit: 255, 32768 or 1
    int64_t totalBytes;  // pixel bytes of all tiles
    int32_t levelState;  // kPyrLevelsAllocated or kPyrLevelsPainted
    uint8_t mediansValid;  // cleared by allocation, never read by the engine; a product's own flag
};

// Descriptors live inside Storage and Globals, which are copied bytewise.
static_assert(std::is_trivially_copyable_v<PyramidDescriptor>);

// Binds an empty descriptor to the host's buffer suite and the plug-in's
// globals; it holds no memory afterwards.
void InitPyramidProcs(PyramidDescriptor* pyr, Globals* g);
void InitPyramidProcs_from_another_pyr(PyramidDescriptor* target, const PyramidDescriptor* source);

// (Re)allocates all levels, all or nothing; tiles are zero-filled. Answers 1,
// or 0 when refused: null descriptor, a side below 1 or above 32767, a format
// without a layout, or a bordered request leave the descriptor as it was;
// a pyramid larger than the memory there is, or a block that cannot be had,
// leaves it empty with every block of the attempt given back.
uint8_t TryToAllocatePyramid_2006(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format,
                                  int32_t edgeMode, uint8_t bordered = 0);
// The same with the tiles as the buffer suite gives them: for a caller that
// clears every tile itself (on its own threads) before anything reads it.
uint8_t TryToAllocatePyramidUncleared(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format);
uint8_t TryToAllocatePyramid_new(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format,
                                 int32_t edgeMode);
uint8_t TryToAllocateCanvas_new(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format,
                                int32_t edgeMode);
uint8_t TryToAllocatePyramid_old(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t byteSize,
                                 int32_t edgeMode);
uint8_t TryToAllocateCanvas_old(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t byteSize,
                                int32_t edgeMode);
uint8_t DoTotalTileAllocation(PyramidDescriptor* pyr, int32_t format, int32_t width, int32_t height);
void InitFastPyramidOffsets(const Rect* levelZero, PyramidDescriptor* pyr, int32_t bytesPerPixel);

// Gives back every tile and the tile table; the descriptor is empty afterwards
// and stays bound.
void DisposePyramidData(PyramidDescriptor* pyr);

// Format table; 0 for the codes without a layout.
int32_t bytes_per_pixel_from_kind(int32_t format);
int32_t components_per_pixel_from_kind(int32_t format);
int32_t bytes_per_component_from_kind(int32_t format);
float to_unit_from_kind(int32_t format);
int32_t pyrkind_from_bytesize(int32_t byteSize);

// Level sizes of a level-0 size: fills widths and heights, answers the last
// level. Sides must be 1 … 32767.
int32_t GetAllLevelDimensions(int32_t width, int32_t height, int32_t* widths, int32_t* heights);
int32_t maybe_round_to_evenness(int32_t h);
int32_t TilesAcross(int32_t levelWidth);
int32_t TilesUpAndDown(int32_t levelHeight);
int32_t ExtentOfNthTile(int32_t n, int32_t tiles, int32_t side);
int32_t CountTilesForPyramid(int32_t width, int32_t height);
// Bytes of every tile of a width × height pyramid, in 64 bits.
int64_t PyramidByteCount(int32_t width, int32_t height, int32_t bytesPerPixel);

int32_t PixelsInTile(const PyramidDescriptor* pyr, int32_t n);
void GetBoundingRectOfPyrLevel(const PyramidDescriptor* pyr, int32_t level, Rect* r);
bool PyramidsAreSimilarSizeAtLevel0(const PyramidDescriptor* a, const PyramidDescriptor* b);
inline bool PyramidHoldsPixels(const PyramidDescriptor* pyr) {
    return pyr && pyr->tiles && pyr->tileCount > 0;
}

// The memory a pyramid may take at most: the machine's physical memory,
// lowered by the process's address-space limit. Tests lower it further with
// a non-zero override; 0 restores the default.
int64_t PyramidMemoryBudget();
void SetPyramidMemoryBudgetOverride(int64_t bytes);
