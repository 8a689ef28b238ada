// Wrappers over the host's callbacks and suites. Callers test a suite's
// presence first; the wrappers call straight through.
#include "Filter/host_callbacks.h"
#include "Filter/hooks.h"
#include "platform/mac/memory.h"

// Each availability test is only a null check on the host's proc pointer.
bool HostAdvanceStateAvailable(AdvanceStateProc proc) { return proc != nullptr; }
bool HostDisplayPixelsAvailable(DisplayPixelsProc proc) { return proc != nullptr; }

// Calls through with no null check, so callers test HostAdvanceStateAvailable first; the host's
// error code is returned as it is.
int16_t HostAdvanceState(Globals* g) { return g->filterRecord->advanceState(); }

bool HostTestAbort(Globals* g) {
    TestAbortProc proc = g->filterRecord->abortProc;
    // With no abort proc the answer is "not aborted"; the short-circuit calls the proc only when
    // the host supplied one.
    return proc && proc();
}

void HostUpdateProgress(Globals* g, int32_t done, int32_t total) {
    // Progress is dropped without notice when the host has no progress proc.
    if (ProgressProc proc = g->filterRecord->progressProc) proc(done, total);
}

bool HostBufferProcsAvailable(const BufferProcs* p) {
    // The suite counts only at version 2 with at least five procs and each of those five non-null;
    // the buffer wrappers below dereference them unchecked, so they need this test first.
    return p && p->bufferProcsVersion == 2 && p->numBufferProcs >= 5 && p->allocateProc && p->lockProc &&
           p->unlockProc && p->freeProc && p->spaceProc;
}

int16_t HostAllocateBuffer(BufferProcs* procs, int32_t size, BufferID* id) { return procs->allocateProc(size, id); }
void* HostLockBuffer(BufferProcs* procs, BufferID id, Boolean moveHigh) { return procs->lockProc(id, moveHigh); }
void HostUnlockBuffer(BufferProcs* procs, BufferID id) { procs->unlockProc(id); }
void HostFreeBuffer(BufferProcs* procs, BufferID id) { procs->freeProc(id); }

bool HostHandleProcsAvailable(const HandleProcs* p) {
    // The suite counts only at version 1 with at least eight procs, all eight non-null.
    return p && p->handleProcsVersion == 1 && p->numHandleProcs >= 8 && p->newProc && p->disposeProc &&
           p->getSizeProc && p->setSizeProc && p->lockProc && p->unlockProc && p->recoverSpaceProc &&
           p->disposeRegularHandleProc;
}

Handle HostNewHandle(HandleProcs* procs, int32_t size) {
    // Without the host's suite the handle comes from the Memory Manager; HostDisposeHandle and
    // HostGetHandleSize choose by the same test, so a handle goes back through the path that made
    // it while the same procs pointer is passed.
    return HostHandleProcsAvailable(procs) ? procs->newProc(size) : NewHandle(size);
}

void HostDisposeHandle(HandleProcs* procs, Handle h) {
    // A null handle is ignored, so disposing an empty descriptor does nothing.
    if (!h) return;
    if (HostHandleProcsAvailable(procs)) {
        procs->disposeProc(h);
    } else {
        DisposeHandle(h);
    }
}

int32_t HostGetHandleSize(HandleProcs* procs, Handle h) {
    // A null handle has size 0 on either path.
    if (!h) return 0;
    return HostHandleProcsAvailable(procs) ? procs->getSizeProc(h) : GetHandleSize(h);
}

bool HostDescriptorAvailable(const PIDescriptorParameters* d) {
    if (!d || d->descriptorParametersVersion != 0) return false;
    const ReadDescriptorProcs* r = d->readDescriptorProcs;
    const WriteDescriptorProcs* w = d->writeDescriptorProcs;
    // The reader suite needs version 0 and at least 18 procs, then the six procs used here
    // non-null and every spare entry non-null.
    if (!r || r->readDescriptorProcsVersion != 0 || r->numReadDescriptorProcs < 18) return false;
    if (!r->openReadDescriptorProc || !r->closeReadDescriptorProc || !r->getKeyProc || !r->getIntegerProc ||
        !r->getBooleanProc || !r->getEnumeratedProc)
        return false;
    for (SpareDescriptorProc p : r->spareProcs)
        if (!p) return false;
    // The writer suite is judged by its version and proc count alone.
    return w && w->writeDescriptorProcsVersion == 0 && w->numWriteDescriptorProcs >= 16;
}

bool HostPlayDialog(const Globals* g) {
    const PIDescriptorParameters* d = g->filterRecord->descriptorParameters;
    // Without descriptor parameters the dialog is not asked to show.
    return d && d->playInfo == plugInDialogDisplay;
}

PIReadDescriptor ZHostOpenReader(Globals* g, const OSType* keyList) {
    PIDescriptorParameters* d = g->filterRecord->descriptorParameters;
    // No null checks: HostDescriptorAvailable must have passed for this descriptor.
    return d->readDescriptorProcs->openReadDescriptorProc(d->descriptor, keyList);
}

Boolean HostGetKey(Globals* g, PIReadDescriptor reader, DescriptorKeyID* key, DescType* type, int32_t* flags) {
    // The host writes the next key, its type and flags through the pointers; the Boolean says
    // whether a key was read.
    return g->filterRecord->descriptorParameters->readDescriptorProcs->getKeyProc(reader, key, type, flags);
}

int16_t HostGetInt(Globals* g, PIReadDescriptor reader, int32_t* value) {
    return g->filterRecord->descriptorParameters->readDescriptorProcs->getIntegerProc(reader, value);
}

int16_t HostGetBool(Globals* g, PIReadDescriptor reader, Boolean* value) {
    return g->filterRecord->descriptorParameters->readDescriptorProcs->getBooleanProc(reader, value);
}

int16_t HostGetEnum(Globals* g, PIReadDescriptor reader, OSType* value) {
    return g->filterRecord->descriptorParameters->readDescriptorProcs->getEnumeratedProc(reader, value);
}

int16_t HostCloseReader(Globals* g, PIReadDescriptor* reader) {
    int16_t err = g->filterRecord->descriptorParameters->readDescriptorProcs->closeReadDescriptorProc(*reader);
    *reader = nullptr;
    return err;
}

PIWriteDescriptor HostOpenWriter(Globals* g) {
    return g->filterRecord->descriptorParameters->writeDescriptorProcs->openWriteDescriptorProc();
}

int16_t HostPutInt(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, int32_t value) {
    return g->filterRecord->descriptorParameters->writeDescriptorProcs->putIntegerProc(writer, key, value);
}

int16_t HostPutBool(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, Boolean value) {
    return g->filterRecord->descriptorParameters->writeDescriptorProcs->putBooleanProc(writer, key, value);
}

int16_t HostPutEnum(Globals* g, PIWriteDescriptor writer, DescriptorKeyID key, DescType type, OSType value) {
    return g->filterRecord->descriptorParameters->writeDescriptorProcs->putEnumeratedProc(writer, key, type, value);
}

// The interface's standard closing step: the old descriptor goes, the new one
// takes its place, recording becomes optional.
int16_t HostCloseWriter(Globals* g, PIWriteDescriptor* writer) {
    FilterRecord* fr = g->filterRecord;
    PIDescriptorParameters* d = fr->descriptorParameters;
    PIDescriptorHandle fresh = nullptr;
    // The host hands back the new descriptor through fresh; it stays null when the host writes
    // nothing.
    int16_t err = d->writeDescriptorProcs->closeWriteDescriptorProc(*writer, &fresh);
    // The old descriptor is disposed whether or not the close failed, so after a failed close the
    // descriptor becomes null.
    HostDisposeHandle(fr->handleProcs, d->descriptor);
    d->descriptor = fresh;
    d->recordInfo = plugInDialogRecordOptional;
    *writer = nullptr;
    return err;
}

bool ScriptingParamsAreComing(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    // Hosts with signature PSP8 or PSP9 get false before any suite is examined.
    if (fr->hostSig == FourCC("PSP8") || fr->hostSig == FourCC("PSP9")) return false;
    if (!HostDescriptorAvailable(fr->descriptorParameters)) return false;
    // Opening a reader is the whole test; success means the host has a descriptor to read.
    PIReadDescriptor reader = ZHostOpenReader(g, array);
    if (!reader) return false;
    HostCloseReader(g, &reader);  // only a test: the product opens its own
    return true;
}

int16_t WriteScriptParams(Globals* g) {
    // A missing suite or a writer that fails to open is not an error: noErr, and the descriptor
    // stays as it was.
    if (!HostDescriptorAvailable(g->filterRecord->descriptorParameters)) return noErr;
    PIWriteDescriptor writer = HostOpenWriter(g);
    if (!writer) return noErr;
    ParametersOut(g, -1, 0, writer);
    // Closing installs the new descriptor in place of the old one; its error is the result.
    return HostCloseWriter(g, &writer);
}
