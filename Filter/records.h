// The records the framework's parts share: Globals (kept between host calls),
// the parameter block TParameters (kept by the host), the work block Storage
// (one run) and StateStructure (a save area for host rectangles).
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Filter/pyramids/pyramids.h"
#include "platform/files/file_types.h"
#include "platform/host/filter_interface.h"
#include "platform/mac/mac_types.h"


// The reply record shared by the window handlers of one dialog.
struct VekZReply {
    int32_t itemHit;  // item hit, or the dialog's outcome
    WindowRef window;
    struct Globals* globals;
    void* dragSendProc;
    int32_t dragSendMode;
    EventLoopTimerRef typingTimer;
    int32_t handlerMode;
};

// A product's colour maps.
struct TMaps {
    uint8_t built;
    uint8_t map[3][256];
};

// The preset preview of the products that keep the framework's size
// (kProduct.presetPreviewSide is the one in use).
constexpr int32_t kPresetPreviewSide = 88;
constexpr int32_t kPresetPreviewBytes = kPresetPreviewSide * kPresetPreviewSide * 3;  // 23232
constexpr int32_t kDialogItemCount = 200;  // every product has room for 200 items
constexpr int32_t kMemoryDotCount = 25;

struct Globals {
    int16_t result;
    Rect previewItemRect;
    FilterRecord* filterRecord;
    Rect proxyArea;
    int32_t defaultProxyScale;
    uint8_t navServicesAvailable;
    struct Storage* storage;
    WindowRef progressWindow;
    VekZReply progressReply;
    int32_t firstRow, lastRow, firstColumn, lastColumn;
    int32_t progressTotal, progressDone;
    int32_t exportLayerCount, exportLayerIndex;
    int32_t effectState;
    int32_t nextRow;
    int32_t maskFirstRow, maskLastRow;
    int32_t inputFirstRow, inputLastRow;
    uint8_t moreRows;
    uint8_t repeatRow;
    uint8_t rowsSetUp;
    Rect savedFilterRect;
    int32_t fitProxyScale;
    int32_t rowBufferBytes;
    int32_t renderWidth, renderHeight;
    int32_t presetPreviewWidth, presetPreviewHeight;
    int32_t renderRow;
    int32_t rowBufferLength;
    uint8_t freshParameters;
    BufferID rowBufferHostId, presetPreviewHostId, storageHostId;
    float* rowBuffer;
    uint8_t* presetPreview;
    FSRef lastOpenedFile;
    int32_t undoSlot;
    WindowRef dialogWindow;
    int32_t dialogOutcome;
    uint8_t optionKeyAtCommand, controlKeyAtCommand;
    // The preview item's bounds as given to the preview set-up; the drawing
    // uses them when there is no dialog window to ask.
    Rect previewItemBounds;
    // A product's own run state (work level, caches, task records), owned by
    // its hooks; null for products that keep none.
    void* productState;
};

// Copied in and out of the host's handle on every call.
static_assert(std::is_trivially_copyable_v<Globals>);

// Result codes beyond the host interface's own.
enum : int16_t {
    kResultStopQuietly = 1,     // the plug-in has shown its own alert, or had no work memory
    kResultNoWorkMemory = 3,    // set while Start takes its memory; Start turns it into 1
};

// ---------------------------------------------------------------------------
// TParameters: words addressed by number, with a few byte flags in the head.

constexpr int32_t kParameterBlockMaxBytes = 2048;

struct TParameters {
    int32_t w[kParameterBlockMaxBytes / 4];
};

// The framework's words (the same in every product).
enum : int32_t {
    kWordShowDialog = 0,
    kWordSettingsVersionScratch = 31,
    kWordGlueMode = 50,
    kWordProxyScale = 71,
    kWordInvocationMode = 72,
    kWordRefreshByte = 73,
    kWordPanX = 74,
    kWordPanY = 75,
    kWordSpare76 = 76,
    kWordSpare77 = 77,
    kWordSpare78 = 78,
};

// Byte flags in the head of the block.
enum : int32_t {
    kByteHead16 = 6,           // a 16-bit value
    kByteGlobalsPointer = 8,   // the Globals pointer (8 bytes here: words 2 and 3)
    kByteZoomNeedsFix = 65,
    kByteSnapshotValid = 66,
    kByteSnapshotOnFile = 67,
    kByteFlag78 = 78,
    kByteFlag79 = 79,
    kByteHostShowsPreviews = 81,
    kByteFlag82 = 82,
    kByteFlag83 = 83,
};

enum : int32_t {
    kModeHostFiltering = 0,
    kModeDialogPreview = 1,
    kModeExportRendering = 2,
};

inline TParameters* Params(const Globals* g) {
    return reinterpret_cast<TParameters*>(*g->filterRecord->parameters);
}
inline int32_t& Word(const Globals* g, int32_t n) { return Params(g)->w[n]; }
inline uint8_t& ParamByte(const Globals* g, int32_t byte) {
    return reinterpret_cast<uint8_t*>(Params(g))[byte];
}
inline float WordAsFloat(const Globals* g, int32_t n) { return std::bit_cast<float>(Word(g, n)); }
inline void SetWordFloat(const Globals* g, int32_t n, float f) { Word(g, n) = std::bit_cast<int32_t>(f); }

// ---------------------------------------------------------------------------

struct Storage {
    int32_t abortCounter;
    int32_t progressCounter;
    int32_t lastProgressRow;
    int32_t callbackSlots[10];
    int32_t itemUsable[kDialogItemCount];
    PyramidDescriptor exportPyramid;
    PyramidDescriptor* exportTarget;
    PyramidDescriptor previewCanvas;
    PicHandle thumbnailPicture;
    int32_t triangleWave[256];
    float odds[256];
    TMaps maps;
    PyramidDescriptor workPyramid;
    TParameters undoSnapshots[2];
    int32_t gaussianPyrTable2048[5][128];
    int32_t gaussianPyrTable32768[5][128];
    float gaussianPyrTableFloat[5][128];
    int32_t progressivePreviewRow;
    int16_t dotIds[kMemoryDotCount];
    int16_t dotState[kMemoryDotCount];
    int32_t shownDot, hoveredDot;
    int32_t dotPersistent[kMemoryDotCount];
    EventLoopTimerRef hoverTimer, typingTimer;
    // Set while the progress window shows "cancelling".
    uint8_t progressCancelling;
};

static_assert(std::is_trivially_copyable_v<Storage>);

struct StateStructure {
    Rect inRect, outRect, maskRect;
    int32_t proxyScale;
    int16_t filterTop;
    int32_t nextRow;
    int32_t panX, panY, invocationMode;
};
