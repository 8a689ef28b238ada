// Thin wrappers over the host's callbacks and suites. While the transition-
// vector flag is set (calls through the second entry of a deliverable that
// asks for it) each wrapper enters its callback through a call stub.
#pragma once

#include <cstdint>

#include "Filter/records.h"

bool HostAdvanceStateAvailable(AdvanceStateProc proc);
bool HostDisplayPixelsAvailable(DisplayPixelsProc proc);
int16_t HostAdvanceState(Globals* g);
bool HostTestAbort(Globals* g);
void HostUpdateProgress(Globals* g, int32_t done, int32_t total);

// Buffer suite: offered when version 2 with at least five routines, all present.
bool HostBufferProcsAvailable(const BufferProcs* procs);
int16_t HostAllocateBuffer(BufferProcs* procs, int32_t size, BufferID* id);
void* HostLockBuffer(BufferProcs* procs, BufferID id, Boolean moveHigh);
void HostUnlockBuffer(BufferProcs* procs, BufferID id);
void HostFreeBuffer(BufferProcs* procs, BufferID id);

// Handle suite: offered when version 1 with at least eight routines; otherwise
// the platform's handles are used.
bool HostHandleProcsAvailable(const HandleProcs* procs);
Handle HostNewHandle(HandleProcs* procs, int32_t size);
void HostDisposeHandle(HandleProcs* procs, Handle h);
int32_t HostGetHandleSize(HandleProcs* procs, Handle h);

// Descriptor suite.
bool HostDescriptorAvailable(const PIDescriptorParameters* params);
bool HostPlayDialog(const Globals* g);
PIReadDescriptor ZHostOpenReader(Globals* g, const OSType* keyList);
Boolean HostGetKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID* key, DescType* type, int32_t* flags);
int16_t HostGetInt(Globals* g, PIReadDescriptor reader, int32_t* value);
int16_t HostGetBool(Globals* g, PIReadDescriptor reader, Boolean* value);
int16_t HostGetEnum(Globals* g, PIReadDescriptor reader, OSType* value);
int16_t HostCloseReader(Globals* g, PIReadDescriptor* reader);
PIWriteDescriptor HostOpenWriter(Globals* g);
int16_t HostPutInt(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, int32_t value);
int16_t HostPutBool(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, Boolean value);
int16_t HostPutEnum(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, DescType type, OSType value);
int16_t HostCloseWriter(Globals* g, PIWriteDescriptor* writer);

bool ScriptingParamsAreComing(Globals* g);

// The frame of every product's ReadScriptParams. On hosts 'PSP8' and 'PSP9'
// answers 0 at once, and without the descriptor suite 1, leaving showDialog
// alone. Otherwise, when a reader opens on the key list: the factory
// settings first (keys a script leaves out take them), readKey for every
// key delivered (it reads the value with HostGetInt/Bool/Enum; a value of
// the wrong type must leave the word as it is), the reader closed and its
// error kept in result unless it is 0 or -1715. Then showDialog := the
// host's play-dialog answer, which is also the answer.
typedef void (*ScriptKeyReader)(Globals* g, PIReadDescriptor reader, DescriptorKeyID key);
Boolean ReadScriptParamsWith(Globals* g, const OSType* keyList, ScriptKeyReader readKey);
// The same with a reader that takes a context and the type the host gives
// the key's value ('long', 'bool', or an enumerated value's enumeration).
typedef void (*ScriptKeyReaderWith)(Globals* g, PIReadDescriptor reader, DescriptorKeyID key, DescType type,
                                    void* context);
Boolean ReadScriptParamsWith(Globals* g, const OSType* keyList, ScriptKeyReaderWith readKey, void* context);
int16_t WriteScriptParams(Globals* g);

// The transition-vector adapter. On PowerPC an older host, reaching the
// bundle through a shell plug-in, hands its callbacks as transition vectors
// (code address, table of contents), and each call goes through a 24-byte
// stub made for it. This processor cannot run PowerPC code and its hosts
// pass plain code addresses: the stub is still made before and released
// after every call while the flag is set, and the callback is called directly.
void TurnOnWeirdCFMCallbacks();
bool Should_Use_Weird_CFM_Callbacks();
// A new stub for the vector (null when its memory cannot be had).
void* MachOFunctionPointerForCFMFunctionPointer(void* transitionVector);
void DisposeCFMStub(void* stub);
// The six big-endian instruction words of a stub for a vector at address.
void EncodeCFMStub(uint32_t vectorAddress, uint8_t stub[24]);
// Stubs made and not yet released.
int32_t LiveCFMStubs();
