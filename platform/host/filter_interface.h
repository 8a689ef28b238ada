// The filter plug-in interface as host and plug-in share it here: the records,
// callbacks and suites a host hands a filter plug-in. Both sides are built
// from this one header, so layouts only have to agree with themselves; the
// two leading fields of FilterRecord make a mismatched pair fail loudly.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/mac/mac_types.h"

extern "C" {

// Selectors and the results the host understands.
enum : int16_t {
    filterSelectorAbout = 0,
    filterSelectorParameters = 1,
    filterSelectorPrepare = 2,
    filterSelectorStart = 3,
    filterSelectorContinue = 4,
    filterSelectorFinish = 5,
};

enum : int16_t {
    noErr = 0,
    paramErr = -50,
    memFullErr = -108,
    userCanceledErr = -128,
    errPlugInHostInsufficient = -30900,
    filterBadParameters = -30100,
    errMissingParameter = -1715,
};

// Image modes.
enum : int16_t {
    plugInModeGrayScale = 1,
    plugInModeRGBColor = 3,
    plugInModeMultichannel = 7,
    plugInModeGray16 = 10,
    plugInModeRGB48 = 11,
    plugInModeRGB96 = 16,
    plugInModeGray32 = 17,
};

// Filter cases: flat image without or with a selection, layer with editable
// transparency without or with a selection.
enum : int16_t {
    filterCaseFlatImageNoSelection = 1,
    filterCaseFlatImageWithSelection = 2,
    filterCaseEditableTransparencyNoSelection = 4,
    filterCaseEditableTransparencyWithSelection = 5,
};

// Padding values for inputPadding, outputPadding and maskPadding.
enum : int16_t {
    plugInWantsEdgeReplication = -1,
    plugInDoesNotWantPadding = -2,
};

struct VRect {
    int32_t top, left, bottom, right;
};

// An 8-bit pixel map handed to displayPixels.
struct PSPixelMap {
    int32_t version;
    VRect bounds;
    int32_t imageMode;
    int32_t rowBytes;
    int32_t colBytes;
    int32_t planeBytes;
    void* baseAddr;
    void* mat;          // no masks: always null here
    void* masks;
    int32_t maskPhaseRow;
    int32_t maskPhaseCol;
};

// Host buffer suite. Buffers are opaque ids.
typedef struct OpaqueBufferID* BufferID;
typedef int16_t (*AllocateBufferProc)(int32_t size, BufferID* bufferID);
typedef void* (*LockBufferProc)(BufferID bufferID, Boolean moveHigh);
typedef void (*UnlockBufferProc)(BufferID bufferID);
typedef void (*FreeBufferProc)(BufferID bufferID);
typedef int32_t (*BufferSpaceProc)();

struct BufferProcs {
    int16_t bufferProcsVersion;  // 2
    int16_t numBufferProcs;      // 5
    AllocateBufferProc allocateProc;
    LockBufferProc lockProc;
    UnlockBufferProc unlockProc;
    FreeBufferProc freeProc;
    BufferSpaceProc spaceProc;
};

// Host handle suite; handles share the layout of platform/mac/memory.h.
typedef Handle (*NewPIHandleProc)(int32_t size);
typedef void (*DisposePIHandleProc)(Handle h);
typedef int32_t (*GetPIHandleSizeProc)(Handle h);
typedef int16_t (*SetPIHandleSizeProc)(Handle h, int32_t newSize);
typedef Ptr (*LockPIHandleProc)(Handle h, Boolean moveHigh);
typedef void (*UnlockPIHandleProc)(Handle h);
typedef void (*RecoverSpaceProc)(int32_t size);
typedef void (*DisposeRegularHandlePIHandleProc)(Handle h);

struct HandleProcs {
    int16_t handleProcsVersion;  // 1
    int16_t numHandleProcs;      // 8
    NewPIHandleProc newProc;
    DisposePIHandleProc disposeProc;
    GetPIHandleSizeProc getSizeProc;
    SetPIHandleSizeProc setSizeProc;
    LockPIHandleProc lockProc;
    UnlockPIHandleProc unlockProc;
    RecoverSpaceProc recoverSpaceProc;
    DisposeRegularHandlePIHandleProc disposeRegularHandleProc;
};

// Scripting descriptors: opaque readers and writers over a descriptor handle.
typedef Handle PIDescriptorHandle;
typedef struct OpaqueReadDescriptor* PIReadDescriptor;
typedef struct OpaqueWriteDescriptor* PIWriteDescriptor;
typedef PIWriteDescriptor PIOpaqueWriteDescriptor;
typedef OSType DescriptorKeyID;
typedef OSType DescType;
typedef OSType DescriptorKeyIDArray[];
typedef void (*SpareDescriptorProc)();

typedef PIReadDescriptor (*OpenReadDescriptorProc)(PIDescriptorHandle, const OSType* keyList);
typedef int16_t (*CloseReadDescriptorProc)(PIReadDescriptor);
typedef Boolean (*GetKeyProc)(PIReadDescriptor, DescriptorKeyID* key, DescType* type, int32_t* flags);
typedef int16_t (*GetIntegerProc)(PIReadDescriptor, int32_t* value);
typedef int16_t (*GetBooleanProc)(PIReadDescriptor, Boolean* value);
typedef int16_t (*GetEnumeratedProc)(PIReadDescriptor, OSType* value);

struct ReadDescriptorProcs {
    int16_t readDescriptorProcsVersion;  // 0
    int16_t numReadDescriptorProcs;      // 18
    OpenReadDescriptorProc openReadDescriptorProc;
    CloseReadDescriptorProc closeReadDescriptorProc;
    GetKeyProc getKeyProc;
    GetIntegerProc getIntegerProc;
    GetBooleanProc getBooleanProc;
    GetEnumeratedProc getEnumeratedProc;
    SpareDescriptorProc spareProcs[12];  // floats, text, aliases, classes, ...: present, not used
};

typedef PIWriteDescriptor (*OpenWriteDescriptorProc)();
typedef int16_t (*CloseWriteDescriptorProc)(PIWriteDescriptor, PIDescriptorHandle* newDescriptor);
typedef int16_t (*PutIntegerProc)(PIWriteDescriptor, DescriptorKeyID, int32_t);
typedef int16_t (*PutBooleanProc)(PIWriteDescriptor, DescriptorKeyID, Boolean);
typedef int16_t (*PutEnumeratedProc)(PIWriteDescriptor, DescriptorKeyID, DescType type, OSType value);

struct WriteDescriptorProcs {
    int16_t writeDescriptorProcsVersion;  // 0
    int16_t numWriteDescriptorProcs;      // 16
    OpenWriteDescriptorProc openWriteDescriptorProc;
    CloseWriteDescriptorProc closeWriteDescriptorProc;
    PutIntegerProc putIntegerProc;
    PutBooleanProc putBooleanProc;
    PutEnumeratedProc putEnumeratedProc;
    SpareDescriptorProc spareProcs[11];
};

// Play options: whether the host wants the dialog shown.
enum : int16_t {
    plugInDialogOptional = 0,
    plugInDialogRequired = 1,
    plugInDialogNone = 2,
    plugInDialogDisplay = plugInDialogRequired,
    plugInDialogDontDisplay = plugInDialogNone,
    plugInDialogSilent = 3,
};
// Record options.
enum : int16_t {
    plugInDialogRecordOptional = 0,
};

struct PIDescriptorParameters {
    int16_t descriptorParametersVersion;  // 0
    int16_t playInfo;
    int16_t recordInfo;
    PIDescriptorHandle descriptor;
    WriteDescriptorProcs* writeDescriptorProcs;
    ReadDescriptorProcs* readDescriptorProcs;
};

// Callbacks. They carry no user data: the host keeps its state itself.
typedef int16_t (*AdvanceStateProc)();
typedef int16_t (*DisplayPixelsProc)(const PSPixelMap* source, const VRect* srcRect, int32_t dstRow,
                                     int32_t dstCol, void* platformContext);
typedef Boolean (*TestAbortProc)();
typedef void (*ProgressProc)(int32_t done, int32_t total);

constexpr int32_t kFilterRecordInterfaceVersion = 1;

struct FilterRecord {
    int32_t recordSize;        // sizeof(FilterRecord) as the host was built
    int32_t interfaceVersion;  // kFilterRecordInterfaceVersion

    int32_t serialNumber;
    TestAbortProc abortProc;
    ProgressProc progressProc;
    Handle parameters;

    Point imageSize;
    int16_t planes;
    Rect filterRect;

    RGBColor background;
    RGBColor foreground;
    int32_t maxSpace;
    int32_t bufferSpace;

    Rect inRect;
    int16_t inLoPlane;
    int16_t inHiPlane;
    Rect outRect;
    int16_t outLoPlane;
    int16_t outHiPlane;
    void* inData;
    int32_t inRowBytes;
    void* outData;
    int32_t outRowBytes;

    Boolean isFloating;
    Boolean haveMask;
    Boolean autoMask;
    Rect maskRect;
    void* maskData;
    int32_t maskRowBytes;

    uint8_t backColor[4];
    uint8_t foreColor[4];
    OSType hostSig;
    void* platformData;  // handed back to displayPixels

    BufferProcs* bufferProcs;
    HandleProcs* handleProcs;
    PIDescriptorParameters* descriptorParameters;
    AdvanceStateProc advanceState;
    DisplayPixelsProc displayPixels;

    int16_t imageMode;
    int16_t depth;
    int16_t filterCase;
    int16_t samplingSupport;  // non-zero: integral inputRate sampling

    Fixed inputRate;
    Fixed maskRate;
    int16_t inputPadding;
    int16_t outputPadding;
    int16_t maskPadding;

    int32_t inColumnBytes;
    int32_t outColumnBytes;
    int32_t inPlaneBytes;
    int32_t outPlaneBytes;

    int16_t inLayerPlanes;
    int16_t inTransparencyMask;
    int16_t inLayerMasks;
    int16_t inInvertedLayerMasks;
    int16_t inNonLayerPlanes;
    int16_t outLayerPlanes;
    int16_t outTransparencyMask;
    int16_t outLayerMasks;
    int16_t outInvertedLayerMasks;
    int16_t outNonLayerPlanes;

    // The host's colour profile, offered for embedding in exported files.
    const uint8_t* iCCprofileData;
    int32_t iCCprofileSize;
    int32_t canUseICCProfiles;
};

// The entries a plug-in exports.
typedef void (*PluginEntryProc)(int16_t selector, FilterRecord* filterRecord, intptr_t* data, int16_t* result);

}  // extern "C"
