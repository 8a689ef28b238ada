// Wrappers over the host's callbacks and suites. Callers test a suite's
// presence first. Every callback is reached through CallHost, which takes
// the transition-vector route while the flag is set.
#include "Filter/driver/host_callbacks.h"

#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/preview.h"
#include "platform/mac/memory.h"

namespace {

// Six four-byte instruction words, as EncodeCFMStub writes them.
constexpr int32_t kStubBytes = 24;
// Stubs made minus stubs disposed; LiveCFMStubs reports it, so a nonzero value after all calls
// return means a stub outlived its call.
int32_t gLiveStubs = 0;

// The route of one callback call: while the flag is set, a stub made for
// the callback lives exactly as long as the call. A callback that needs a
// stub which cannot be made is not called.
class HostCall {
public:
    // The stub is made only while the flag is set. A call is possible when the flag is clear, or
    // when the stub was made; a failed allocation leaves stub_ null and possible_ false.
    template <typename Proc>
    explicit HostCall(Proc proc)
        : stub_(Should_Use_Weird_CFM_Callbacks() ? MachOFunctionPointerForCFMFunctionPointer(
                                                       reinterpret_cast<void*>(proc))
                                                 : nullptr),
          possible_(!Should_Use_Weird_CFM_Callbacks() || stub_) {}
    // A null stub_ is passed on too, and DisposeCFMStub ignores it without touching the count.
    ~HostCall() { DisposeCFMStub(stub_); }
    // Copying is deleted so each stub is disposed exactly once.
    HostCall(const HostCall&) = delete;
    HostCall& operator=(const HostCall&) = delete;
    bool possible() const { return possible_; }

private:
    void* stub_;
    bool possible_;
};

// Answers the callback's result, or `failure` when it could not be called.
template <typename R, typename Proc, typename... Args>
R CallHost(R failure, Proc proc, Args... args) {
    HostCall call(proc);
    // When the stub could not be made, proc is never called and the caller's failure value comes
    // back unchanged. For example, HostAllocateBuffer then answers memFullErr.
    return call.possible() ? R(proc(args...)) : failure;
}

template <typename Proc, typename... Args>
void CallHostVoid(Proc proc, Args... args) {
    HostCall call(proc);
    if (call.possible()) proc(args...);
}

// Both follow descriptorParameters without a null test, so callers must have passed
// HostDescriptorAvailable first.
const ReadDescriptorProcs* Reader(const Globals* g) { return g->filterRecord->descriptorParameters->readDescriptorProcs; }
const WriteDescriptorProcs* Writer(const Globals* g) {
    return g->filterRecord->descriptorParameters->writeDescriptorProcs;
}

}  // namespace

// The flag is process-wide: once set, every later host call goes through a stub.
void TurnOnWeirdCFMCallbacks() { Use_Mac_CFM_Glue_For_Host_Callbacks = 1; }
bool Should_Use_Weird_CFM_Callbacks() { return Use_Mac_CFM_Glue_For_Host_Callbacks != 0; }

void EncodeCFMStub(uint32_t vectorAddress, uint8_t stub[24]) {
    // lis r12,hi; ori r12,r12,lo; lwz r0,0(r12); lwz r2,4(r12); mtctr r0; bctr
    const uint32_t words[6] = {0x3D800000u | (vectorAddress >> 16), 0x618C0000u | (vectorAddress & 0xFFFFu),
                               0x800C0000u, 0x804C0004u, 0x7C0903A6u, 0x4E800420u};
    // Each word is stored most significant byte first. For example, the last word becomes the
    // bytes 4E 80 04 20.
    for (int32_t i = 0; i < 6; ++i) {
        for (int32_t b = 0; b < 4; ++b) stub[4 * i + b] = uint8_t(words[i] >> (24 - 8 * b));
    }
}

// Returns null when NewPtr fails, which makes the HostCall impossible. The count rises only for a
// stub that was actually allocated.
void* MachOFunctionPointerForCFMFunctionPointer(void* transitionVector) {
    Ptr stub = NewPtr(kStubBytes);
    if (!stub) return nullptr;
    // A PowerPC address is 32 bits; the stub is never run here, so making
    // it executable is left out.
    EncodeCFMStub(uint32_t(reinterpret_cast<uintptr_t>(transitionVector)), reinterpret_cast<uint8_t*>(stub));
    ++gLiveStubs;
    return stub;
}

void DisposeCFMStub(void* stub) {
    // A null stub is ignored, so the count falls only for a real stub.
    if (!stub) return;
    DisposePtr(static_cast<Ptr>(stub));
    --gLiveStubs;
}

int32_t LiveCFMStubs() { return gLiveStubs; }

bool HostAdvanceStateAvailable(AdvanceStateProc proc) { return proc != nullptr; }
bool HostDisplayPixelsAvailable(DisplayPixelsProc proc) { return proc != nullptr; }

int16_t HostDisplayPixels(DisplayPixelsProc proc, const PSPixelMap* map, const VRect* source, int32_t destRow,
                          int32_t destColumn, void* platformData) {
    return CallHost(int16_t(memFullErr), proc, map, source, destRow, destColumn, platformData);
}

int16_t HostAdvanceState(Globals* g) { return CallHost(int16_t(memFullErr), g->filterRecord->advanceState); }

bool HostTestAbort(Globals* g) {
    TestAbortProc proc = g->filterRecord->abortProc;
    // With no abort proc the answer is never abort, and a proc that could not be called also reads
    // as false.
    return proc && CallHost(Boolean(0), proc);
}

void HostUpdateProgress(Globals* g, int32_t done, int32_t total) {
    if (ProgressProc proc = g->filterRecord->progressProc) CallHostVoid(proc, done, total);
}

// The suite counts only at version 2, with at least five procs and all five used pointers present.
bool HostBufferProcsAvailable(const BufferProcs* p) {
    return p && p->bufferProcsVersion == 2 && p->numBufferProcs >= 5 && p->allocateProc && p->lockProc &&
           p->unlockProc && p->freeProc && p->spaceProc;
}

int16_t HostAllocateBuffer(BufferProcs* procs, int32_t size, BufferID* id) {
    return CallHost(int16_t(memFullErr), procs->allocateProc, size, id);
}
void* HostLockBuffer(BufferProcs* procs, BufferID id, Boolean moveHigh) {
    return CallHost(static_cast<void*>(nullptr), procs->lockProc, id, moveHigh);
}
void HostUnlockBuffer(BufferProcs* procs, BufferID id) { CallHostVoid(procs->unlockProc, id); }
void HostFreeBuffer(BufferProcs* procs, BufferID id) { CallHostVoid(procs->freeProc, id); }

bool HostHandleProcsAvailable(const HandleProcs* p) {
    return p && p->handleProcsVersion == 1 && p->numHandleProcs >= 8 && p->newProc && p->disposeProc &&
           p->getSizeProc && p->setSizeProc && p->lockProc && p->unlockProc && p->recoverSpaceProc &&
           p->disposeRegularHandleProc;
}

Handle HostNewHandle(HandleProcs* procs, int32_t size) {
    // HostNewHandle, HostDisposeHandle and HostGetHandleSize choose the route by the same test. A
    // handle must therefore be handled with the same procs it was made with; a host handle given
    // to the platform routines, or the reverse, mixes the two allocators.
    return HostHandleProcsAvailable(procs) ? CallHost(Handle(nullptr), procs->newProc, size) : NewHandle(size);
}

void HostDisposeHandle(HandleProcs* procs, Handle h) {
    if (!h) return;
    if (HostHandleProcsAvailable(procs)) {
        CallHostVoid(procs->disposeProc, h);
    } else {
        DisposeHandle(h);
    }
}

int32_t HostGetHandleSize(HandleProcs* procs, Handle h) {
    // A null handle has size 0 and makes no call.
    if (!h) return 0;
    return HostHandleProcsAvailable(procs) ? CallHost(int32_t(0), procs->getSizeProc, h) : GetHandleSize(h);
}

bool HostDescriptorAvailable(const PIDescriptorParameters* d) {
    // The reader must declare at least 18 procs. Only the six it uses and every spare slot are
    // checked for null. For the writer only the version and the count are tested, not its
    // pointers.
    if (!d || d->descriptorParametersVersion != 0) return false;
    const ReadDescriptorProcs* r = d->readDescriptorProcs;
    const WriteDescriptorProcs* w = d->writeDescriptorProcs;
    if (!r || r->readDescriptorProcsVersion != 0 || r->numReadDescriptorProcs < 18) return false;
    if (!r->openReadDescriptorProc || !r->closeReadDescriptorProc || !r->getKeyProc || !r->getIntegerProc ||
        !r->getBooleanProc || !r->getEnumeratedProc)
        return false;
    for (SpareDescriptorProc p : r->spareProcs)
        if (!p) return false;
    return w && w->writeDescriptorProcsVersion == 0 && w->numWriteDescriptorProcs >= 16;
}

bool HostPlayDialog(const Globals* g) {
    const PIDescriptorParameters* d = g->filterRecord->descriptorParameters;
    // A missing descriptor block means no dialog is requested.
    return d && d->playInfo == plugInDialogDisplay;
}

PIReadDescriptor ZHostOpenReader(Globals* g, const OSType* keyList) {
    PIDescriptorParameters* d = g->filterRecord->descriptorParameters;
    return CallHost(PIReadDescriptor(nullptr), d->readDescriptorProcs->openReadDescriptorProc, d->descriptor,
                    keyList);
}

// Answers true while keys remain; ReadScriptParamsWith loops on it.
Boolean HostGetKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID* key, DescType* type, int32_t* flags) {
    return CallHost(Boolean(0), Reader(g)->getKeyProc, reader, key, type, flags);
}

int16_t HostGetInt(Globals* g, PIReadDescriptor reader, int32_t* value) {
    return CallHost(int16_t(memFullErr), Reader(g)->getIntegerProc, reader, value);
}

int16_t HostGetBool(Globals* g, PIReadDescriptor reader, Boolean* value) {
    return CallHost(int16_t(memFullErr), Reader(g)->getBooleanProc, reader, value);
}

int16_t HostGetEnum(Globals* g, PIReadDescriptor reader, OSType* value) {
    return CallHost(int16_t(memFullErr), Reader(g)->getEnumeratedProc, reader, value);
}

int16_t HostCloseReader(Globals* g, PIReadDescriptor* reader) {
    CloseReadDescriptorProc proc = Reader(g)->closeReadDescriptorProc;
    // The HostCall stays alive across proc, so its stub exists for the whole call. When the call
    // is impossible, *reader is left open and memFullErr is returned.
    HostCall call(proc);
    if (!call.possible()) return memFullErr;
    // *reader is cleared after the close, whatever err is, so the same reader cannot be closed
    // twice.
    int16_t err = proc(*reader);
    *reader = nullptr;
    return err;
}

PIWriteDescriptor HostOpenWriter(Globals* g) {
    return CallHost(PIWriteDescriptor(nullptr), Writer(g)->openWriteDescriptorProc);
}

int16_t HostPutInt(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, int32_t value) {
    return CallHost(int16_t(memFullErr), Writer(g)->putIntegerProc, writer, key, value);
}

int16_t HostPutBool(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, Boolean value) {
    return CallHost(int16_t(memFullErr), Writer(g)->putBooleanProc, writer, key, value);
}

int16_t HostPutEnum(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, DescType type, OSType value) {
    return CallHost(int16_t(memFullErr), Writer(g)->putEnumeratedProc, writer, key, type, value);
}

// The interface's standard closing step: the old descriptor goes, the new one
// takes its place, recording becomes optional.
int16_t HostCloseWriter(Globals* g, PIWriteDescriptor* writer) {
    // If the close proc cannot be called, the writer and the old descriptor are both left
    // untouched and memFullErr is returned.
    FilterRecord* fr = g->filterRecord;
    PIDescriptorParameters* d = fr->descriptorParameters;
    CloseWriteDescriptorProc proc = d->writeDescriptorProcs->closeWriteDescriptorProc;
    PIDescriptorHandle fresh = nullptr;
    int16_t err = noErr;
    {
        HostCall call(proc);
        if (!call.possible()) return memFullErr;
        err = proc(*writer, &fresh);
    }
    *writer = nullptr;
    // The old descriptor is disposed even when err is not noErr, and it is replaced by whatever
    // the close returned, possibly null.
    HostDisposeHandle(fr->handleProcs, d->descriptor);
    d->descriptor = fresh;
    d->recordInfo = plugInDialogRecordOptional;
    return err;
}

namespace {

// Adapts a plain ScriptKeyReader: the context points at it, and the type argument is dropped.
void CallPlainReader(Globals* g, PIReadDescriptor reader, DescriptorKeyID key, DescType, void* readKey) {
    (*static_cast<ScriptKeyReader*>(readKey))(g, reader, key);
}

}  // namespace

Boolean ReadScriptParamsWith(Globals* g, const OSType* keyList, ScriptKeyReader readKey) {
    // &readKey points at this function's parameter, which lives until the inner call returns, so
    // the pointer stays valid for the whole read.
    return ReadScriptParamsWith(g, keyList, &CallPlainReader, &readKey);
}

Boolean ReadScriptParamsWith(Globals* g, const OSType* keyList, ScriptKeyReaderWith readKey, void* context) {
    FilterRecord* fr = g->filterRecord;
    // These two hosts get 0 (no dialog) without any reading, and kWordShowDialog is not written. A
    // host without the descriptor suite gets 1.
    if (fr->hostSig == FourCC("PSP8") || fr->hostSig == FourCC("PSP9")) return 0;
    if (!HostDescriptorAvailable(fr->descriptorParameters)) return 1;
    if (PIReadDescriptor reader = ZHostOpenReader(g, keyList)) {
        // Defaults are loaded only once a reader opens, so a key missing from the descriptor keeps
        // its default value.
        GrabDefaultSettings(g);
        DescriptorKeyID key = 0;
        DescType type = 0;
        int32_t flags = 0;
        while (HostGetKey(g, reader, &key, &type, &flags)) readKey(g, reader, key, type, context);
        const int16_t err = HostCloseReader(g, &reader);
        // errMissingParameter from the close is not treated as a failure; any other error becomes
        // the result.
        if (err != noErr && err != errMissingParameter) g->result = err;
    }
    const Boolean show = HostPlayDialog(g) ? 1 : 0;
    // The answer is also stored in kWordShowDialog for later steps.
    Word(g, kWordShowDialog) = show;
    return show;
}

bool ScriptingParamsAreComing(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    if (fr->hostSig == FourCC("PSP8") || fr->hostSig == FourCC("PSP9")) return false;
    if (!HostDescriptorAvailable(fr->descriptorParameters)) return false;
    // Opens with the key list array and closes again at once; a reader that opens is taken to mean
    // parameters will follow.
    PIReadDescriptor reader = ZHostOpenReader(g, array);
    if (!reader) return false;
    HostCloseReader(g, &reader);  // only a test: the product opens its own
    return true;
}

int16_t WriteScriptParams(Globals* g) {
    // Without the suite or a writer, nothing is written and noErr is returned, so recording
    // quietly does nothing.
    if (!HostDescriptorAvailable(g->filterRecord->descriptorParameters)) return noErr;
    PIWriteDescriptor writer = HostOpenWriter(g);
    if (!writer) return noErr;
    ParametersOut(g, -1, 0, writer);
    return HostCloseWriter(g, &writer);
}
