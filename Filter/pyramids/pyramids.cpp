// Pyramid descriptors: binding, allocation in 512 × 512 tiles, giving the
// memory back, and the small layout queries.
#include "Filter/pyramids/pyramids.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Filter/driver/driver.h"
#include "Filter/records.h"

namespace {

// Zero means no override; a positive value replaces the budget that PyramidMemoryBudget works out.
int64_t gBudgetOverride = 0;

// Frees each tile's pixels, then the tile table. The pointer is copied because RobustDisposePtr
// takes a void**. Setting tileCount to 0 makes a second call loop over nothing.
void ReleaseTiles(PyramidDescriptor* pyr) {
    for (int32_t i = 0; i < pyr->tileCount; ++i) {
        PyramidTile& t = pyr->tiles[i];
        RobustDisposePtr(&t.pixels, &t.buffer, pyr->bufferProcs);
    }
    void* table = pyr->tiles;
    RobustDisposePtr(&table, &pyr->tilesBuffer, pyr->bufferProcs);
    pyr->tiles = nullptr;
    pyr->tilesBuffer = nullptr;
    pyr->tileCount = 0;
}

bool FormatHasLayout(int32_t format) { return bytes_per_pixel_from_kind(format) > 0; }

}  // namespace

// Unknown formats give 0, which FormatHasLayout uses to reject them.
int32_t bytes_per_pixel_from_kind(int32_t format) {
    switch (format) {
        case kPyrGrey8: return 1;
        case kPyrGrey16:
        case kPyrGrey16Unscaled: return 2;
        case kPyrRGBA8Packed: return 4;
        case kPyrRGBA16: return 8;
        case kPyrGreyFloat: return 4;
        case kPyrRGB16Signed: return 6;
        case kPyrRGBAFloat: return 16;
        default: return 0;
    }
}

int32_t components_per_pixel_from_kind(int32_t format) {
    switch (format) {
        case kPyrGrey8:
        case kPyrGrey16:
        case kPyrGrey16Unscaled:
        case kPyrGreyFloat: return 1;
        case kPyrRGB16Signed: return 3;
        case kPyrRGBA8Packed:
        case kPyrRGBA16:
        case kPyrRGBAFloat: return 4;
        default: return 0;
    }
}

int32_t bytes_per_component_from_kind(int32_t format) {
    switch (format) {
        case kPyrGrey8:
        case kPyrRGBA8Packed: return 1;
        case kPyrGrey16:
        case kPyrGrey16Unscaled:
        case kPyrRGBA16:
        case kPyrRGB16Signed: return 2;
        case kPyrGreyFloat:
        case kPyrRGBAFloat: return 4;
        default: return 0;
    }
}

// 8-bit formats use 1/255 and RGBA16 and Grey16 use 1/32768. Every other format, including
// Grey16Unscaled and RGB16Signed, uses 1.
float to_unit_from_kind(int32_t format) {
    switch (format) {
        case kPyrGrey8:
        case kPyrRGBA8Packed: return 1.0f / 255.0f;
        case kPyrGrey16:
        case kPyrRGBA16: return 1.0f / 32768.0f;
        default: return 1.0f;
    }
}

// A byte size of 1 gives Grey8 and 2 gives Grey16Unscaled; any other size gives packed RGBA8.
int32_t pyrkind_from_bytesize(int32_t byteSize) {
    if (byteSize == 1) return kPyrGrey8;
    if (byteSize == 2) return kPyrGrey16Unscaled;
    return kPyrRGBA8Packed;
}

// Odd sides of 3 and up gain 1, so 5 becomes 6, while 1 and 2 stay as they are.
int32_t maybe_round_to_evenness(int32_t h) { return (h >= 3 && (h & 1)) ? h + 1 : h; }

namespace {

// ⌈s / 2⌉ in single precision (exact for every legal side), then even.
int32_t NextSide(int32_t s) {
    // 1000 gives 500, 999 gives 499.5 rounded up to 500, 250 gives 125 made even to 126, 3 gives
    // 2, 2 gives 1, and 1 stays 1.
    float half = float(s) * 0.5f;
    int32_t h = int32_t(half);
    if (float(h) != half) h += 1;
    return maybe_round_to_evenness(h);
}

}  // namespace

// Halves the sides until both are 1 or kPyramidMaxLevels levels are filled, and returns the last
// level's index. For example, 4 × 2 goes to 2 × 1, then 1 × 1, and returns 2. Both arrays need
// kPyramidMaxLevels entries.
int32_t GetAllLevelDimensions(int32_t width, int32_t height, int32_t* widths, int32_t* heights) {
    widths[0] = width;
    heights[0] = height;
    int32_t level = 0;
    while (level + 1 < kPyramidMaxLevels) {
        ++level;
        widths[level] = NextSide(widths[level - 1]);
        heights[level] = NextSide(heights[level - 1]);
        if (widths[level] == 1 && heights[level] == 1) break;
    }
    return level;
}

// Rounds up, so a width of 1000 needs 2 tiles.
int32_t TilesAcross(int32_t levelWidth) { return (levelWidth + kPyramidTileSize - 1) >> kPyramidTileShift; }
int32_t TilesUpAndDown(int32_t levelHeight) { return (levelHeight + kPyramidTileSize - 1) >> kPyramidTileShift; }

// Every tile but the last is full size, and the last takes the rest: 1000 across 2 tiles gives 512
// and 488.
int32_t ExtentOfNthTile(int32_t n, int32_t tiles, int32_t side) {
    return n < tiles - 1 ? kPyramidTileSize : side - kPyramidTileSize * (tiles - 1);
}

int32_t CountTilesForPyramid(int32_t width, int32_t height) {
    int32_t w[kPyramidMaxLevels], h[kPyramidMaxLevels];
    int32_t last = GetAllLevelDimensions(width, height, w, h);
    int32_t count = 0;
    for (int32_t L = 0; L <= last; ++L) count += TilesAcross(w[L]) * TilesUpAndDown(h[L]);
    return count;
}

// Pixel bytes of every level, summed in int64; the tile table is not counted.
int64_t PyramidByteCount(int32_t width, int32_t height, int32_t bytesPerPixel) {
    int32_t w[kPyramidMaxLevels], h[kPyramidMaxLevels];
    int32_t last = GetAllLevelDimensions(width, height, w, h);
    int64_t bytes = 0;
    for (int32_t L = 0; L <= last; ++L) bytes += int64_t(w[L]) * h[L] * bytesPerPixel;
    return bytes;
}

// When no override is set, the budget is physical memory, capped by the address-space limit. When
// physical memory cannot be read, only that limit applies.
int64_t PyramidMemoryBudget() {
    if (gBudgetOverride > 0) return gBudgetOverride;
    int64_t physical = int64_t(sysconf(_SC_PHYS_PAGES)) * int64_t(sysconf(_SC_PAGESIZE));
    if (physical <= 0) physical = INT64_MAX;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        physical = std::min<int64_t>(physical, int64_t(limit.rlim_cur));
    return physical;
}

void SetPyramidMemoryBudgetOverride(int64_t bytes) { gBudgetOverride = bytes > 0 ? bytes : 0; }

// Zeroes the whole descriptor, so any tiles it pointed to are forgotten, not freed. Buffer procs
// come from the filter record when there is one.
void InitPyramidProcs(PyramidDescriptor* pyr, Globals* g) {
    if (!pyr) return;
    std::memset(static_cast<void*>(pyr), 0, sizeof(*pyr));
    pyr->bufferProcs = (g && g->filterRecord) ? g->filterRecord->bufferProcs : nullptr;
    pyr->globals = g;
    pyr->toUnit = 1.0f;
    pyr->maxValue = 1.0f;
}

// Like InitPyramidProcs, but copies the buffer procs and globals from source.
void InitPyramidProcs_from_another_pyr(PyramidDescriptor* target, const PyramidDescriptor* source) {
    if (!target) return;
    std::memset(static_cast<void*>(target), 0, sizeof(*target));
    if (source) {
        target->bufferProcs = source->bufferProcs;
        target->globals = source->globals;
    }
    target->toUnit = 1.0f;
    target->maxValue = 1.0f;
}

// Recomputes every level's sides and largest indices from the rectangle's size; tiles are left
// alone.
void InitFastPyramidOffsets(const Rect* levelZero, PyramidDescriptor* pyr, int32_t bytesPerPixel) {
    int32_t width = int32_t(levelZero->right) - levelZero->left;
    int32_t height = int32_t(levelZero->bottom) - levelZero->top;
    pyr->lastLevel = GetAllLevelDimensions(width, height, pyr->levelWidth, pyr->levelHeight);
    for (int32_t L = 0; L <= pyr->lastLevel; ++L) {
        pyr->levelMaxX[L] = pyr->levelWidth[L] - 1;
        pyr->levelMaxY[L] = pyr->levelHeight[L] - 1;
    }
    pyr->bytesPerPixel = bytesPerPixel;
}

namespace {

// Lays tiles out level by level and row-major within a level; firstTile, tilesPerRow and lastTile
// index them. Returns 0 after releasing everything when any allocation fails. A tile holds at most
// tileSize² · 16 bytes, so int32 holds its size.
uint8_t AllocateTiles(PyramidDescriptor* pyr, int32_t format, int32_t width, int32_t height, bool zeroed) {
    const int32_t bpp = bytes_per_pixel_from_kind(format);
    int32_t w[kPyramidMaxLevels], h[kPyramidMaxLevels];
    const int32_t last = GetAllLevelDimensions(width, height, w, h);
    const int32_t count = CountTilesForPyramid(width, height);

    BufferID tableId = nullptr;
    auto* table = static_cast<PyramidTile*>(
        RobustNewPtr(int32_t(sizeof(PyramidTile)) * count, &tableId, pyr->bufferProcs));
    if (!table) return 0;
    pyr->tiles = table;
    pyr->tilesBuffer = tableId;
    pyr->tileCount = count;
    // Marks every tile empty first, so a release after a failure midway meets null pixels for
    // tiles not yet allocated.
    for (int32_t i = 0; i < count; ++i) pyr->tiles[i] = PyramidTile{nullptr, nullptr, -1, -1, 0, 0};
    pyr->lastLevel = last;

    int32_t n = 0;
    for (int32_t L = 0; L <= last; ++L) {
        const int32_t across = TilesAcross(w[L]);
        const int32_t down = TilesUpAndDown(h[L]);
        pyr->firstTile[L] = n;
        pyr->tilesPerRow[L] = across;
        for (int32_t r = 0; r < down; ++r) {
            for (int32_t c = 0; c < across; ++c, ++n) {
                PyramidTile& t = pyr->tiles[n];
                t.width = ExtentOfNthTile(c, across, w[L]);
                t.height = ExtentOfNthTile(r, down, h[L]);
                t.originX = c * kPyramidTileSize;
                t.originY = r * kPyramidTileSize;
                const int32_t bytes = t.width * t.height * bpp;
                t.pixels = RobustNewPtr(bytes, &t.buffer, pyr->bufferProcs);
                if (!t.pixels) {
                    ReleaseTiles(pyr);
                    return 0;
                }
                // Host buffers arrive as they are; every reader may rely on zeros.
                if (zeroed) std::memset(t.pixels, 0, size_t(bytes));
                pyr->lastTile[L] = n;
            }
        }
    }
    return 1;
}

uint8_t AllocatePyramid(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format, int32_t edgeMode,
                        uint8_t bordered, bool zeroed) {
    // Rejects empty or oversized sides, formats with no layout, and any bordered request. Existing
    // tiles are freed before the budget check, so a refusal still leaves the pyramid empty.
    if (!pyr || width < 1 || height < 1) return 0;
    if (width > kPyramidMaxSide || height > kPyramidMaxSide) return 0;
    if (!FormatHasLayout(format) || bordered) return 0;

    if (pyr->tileCount > 0 && pyr->tiles) ReleaseTiles(pyr);
    pyr->tiles = nullptr;
    pyr->tilesBuffer = nullptr;
    pyr->tileCount = 0;

    const int32_t bpp = bytes_per_pixel_from_kind(format);
    const int64_t bytes = PyramidByteCount(width, height, bpp);
    if (bytes > PyramidMemoryBudget()) return 0;

    // Built from height and width so that InitFastPyramidOffsets recovers the same sides from
    // right − left and bottom − top.
    Rect levelZero{0, 0, int16_t(height), int16_t(width)};
    if (!AllocateTiles(pyr, format, width, height, zeroed)) return 0;
    pyr->format = format;
    pyr->channelsPerPixel = components_per_pixel_from_kind(format);
    pyr->bytesPerChannel = bytes_per_component_from_kind(format);
    InitFastPyramidOffsets(&levelZero, pyr, bpp);
    // Only the low byte of the edge mode is kept.
    pyr->edgeMode = uint8_t(edgeMode & 0xff);
    pyr->toUnit = to_unit_from_kind(format);
    // 1 / toUnit gives 32768 for 16-bit formats and 1 for the others. 8-bit formats are then set
    // to exactly 255.
    pyr->maxValue = 1.0f / pyr->toUnit;
    if (format == kPyrGrey8 || format == kPyrRGBA8Packed) pyr->maxValue = 255.0f;
    pyr->totalBytes = bytes;
    pyr->levelState = kPyrLevelsAllocated;
    pyr->mediansValid = 0;
    return 1;
}

}  // namespace

// Allocates zeroed tiles only; format, level sizes and units are not set, and tiles already held
// are not freed.
uint8_t DoTotalTileAllocation(PyramidDescriptor* pyr, int32_t format, int32_t width, int32_t height) {
    return AllocateTiles(pyr, format, width, height, true);
}

uint8_t TryToAllocatePyramid_2006(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format,
                                  int32_t edgeMode, uint8_t bordered) {
    return AllocatePyramid(pyr, width, height, format, edgeMode, bordered, true);
}

// Edge mode 0; tiles keep whatever bytes the buffer arrives with.
uint8_t TryToAllocatePyramidUncleared(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format) {
    return AllocatePyramid(pyr, width, height, format, 0, 0, false);
}

uint8_t TryToAllocatePyramid_new(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format,
                                 int32_t edgeMode) {
    return TryToAllocatePyramid_2006(pyr, width, height, format, edgeMode, 0);
}

uint8_t TryToAllocateCanvas_new(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t format,
                                int32_t edgeMode) {
    return TryToAllocatePyramid_2006(pyr, width, height, format, edgeMode, 0);
}

uint8_t TryToAllocatePyramid_old(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t byteSize,
                                 int32_t edgeMode) {
    // The size in bytes is mapped to a format by pyrkind_from_bytesize.
    return TryToAllocatePyramid_2006(pyr, width, height, pyrkind_from_bytesize(byteSize), edgeMode, 0);
}

uint8_t TryToAllocateCanvas_old(PyramidDescriptor* pyr, int32_t width, int32_t height, int32_t byteSize,
                                int32_t edgeMode) {
    return TryToAllocatePyramid_2006(pyr, width, height, pyrkind_from_bytesize(byteSize), edgeMode, 0);
}

// Does nothing when there are no tiles. The level sizes and format are kept.
void DisposePyramidData(PyramidDescriptor* pyr) {
    if (!pyr || pyr->tileCount <= 0 || !pyr->tiles) return;
    ReleaseTiles(pyr);
}

int32_t PixelsInTile(const PyramidDescriptor* pyr, int32_t n) {
    // A missing pyramid or an index past the tile count gives 0.
    if (!pyr || !pyr->tiles || n >= pyr->tileCount) return 0;
    return pyr->tiles[n].width * pyr->tiles[n].height;
}

void GetBoundingRectOfPyrLevel(const PyramidDescriptor* pyr, int32_t level, Rect* r) {
    if (!r) return;
    *r = Rect{0, 0, 0, 0};
    // An out-of-range level leaves the rectangle empty, at 0, 0, 0, 0.
    if (!pyr || level < 0 || level > pyr->lastLevel) return;
    r->right = int16_t(pyr->levelWidth[level]);
    r->bottom = int16_t(pyr->levelHeight[level]);
}

// Compares level 0 sizes only, not format or edge mode.
bool PyramidsAreSimilarSizeAtLevel0(const PyramidDescriptor* a, const PyramidDescriptor* b) {
    return a && b && a->levelWidth[0] == b->levelWidth[0] && a->levelHeight[0] == b->levelHeight[0];
}
