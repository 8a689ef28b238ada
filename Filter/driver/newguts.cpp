// Prepare, the work memory of a run, and its release.
#include <algorithm>
#include <cstring>
#include <iterator>

#include "Filter/driver/bdelloid.h"
#include "Filter/driver/driver.h"
#include "Filter/hooks.h"
#include "Filter/driver/host_callbacks.h"
#include "Filter/product.h"
#include "Filter/driver/services.h"
#include "platform/mac/clock.h"
#include "platform/mac/memory.h"
#include "platform/mac/qd_random.h"

void DoPrepare(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    fr->bufferSpace = 0;
    ValidateParameters(g);
    // The full filter rectangle is kept here; export rendering later shifts mask rectangles by its
    // corner.
    g->savedFilterRect = fr->filterRect;
    // Temporary dimensions must come first, because the permanent row-buffer length is computed
    // from the render width and height they set, and both come before MakeBufferRequest.
    CalcTemporaryDimensions(g, &fr->filterRect, 1);
    CalcPermanentDimensions(g);
    MakeBufferRequest(g);
    g->progressWindow = nullptr;
    g->dialogWindow = nullptr;
    // Each Prepare reseeds the QuickDraw generator from the clock.
    SetQDRandomSeed(QDRandomSeedFromClock());
}

void CalcTemporaryDimensions(Globals* g, const Rect* rect, int32_t scale) {
    Word(g, kWordProxyScale) = scale;
    g->renderWidth = int32_t(rect->right) - rect->left;
    g->renderHeight = int32_t(rect->bottom) - rect->top;
    g->firstRow = 0;
    // The last row and column are inclusive. Left 10 and right 110 give width 100 and lastColumn
    // 99, while an empty rectangle gives lastRow -1.
    g->lastRow = g->renderHeight - 1;
    g->firstColumn = 0;
    g->lastColumn = g->renderWidth - 1;
}

void CalcPermanentDimensions(Globals* g) {
    int32_t w = g->renderWidth, h = g->renderHeight;
    // The larger of the two lengths wins. w 1000 and h 800 give max(2008, 5184) = 5184, while w
    // 100 and h 4000 give max(8008, 2484) = 8008.
    g->rowBufferLength = std::max(2 * (std::max(w, h) + 4), 3 * w + 2184);
}

void* RobustNewPtr(int32_t size, BufferID* id, BufferProcs* procs) {
    // The host's buffer suite is tried only when both an id and procs are given. Otherwise *id is
    // set to null, which marks a platform pointer, and NewPtr's result is returned, possibly null.
    if (id && procs && HostBufferProcsAvailable(procs)) {
        BufferID taken = nullptr;
        if (HostAllocateBuffer(procs, size, &taken) == noErr && taken) {
            if (void* p = HostLockBuffer(procs, taken, true)) {
                *id = taken;
                return p;
            }
            // Allocated but not lockable: give it back before falling back.
            HostFreeBuffer(procs, taken);
        }
    }
    if (id) *id = nullptr;
    return NewPtr(size);
}

void RobustDisposePtr(void** pointer, BufferID* id, BufferProcs* procs) {
    // A null pointer does nothing and leaves *id as it is. Otherwise a non-null *id means a host
    // buffer, which is unlocked and then freed, and a null id means a platform pointer.
    if (!pointer || !*pointer) return;
    if (id && procs) {
        if (*id) {
            HostUnlockBuffer(procs, *id);
            HostFreeBuffer(procs, *id);
        } else {
            DisposePtr(static_cast<Ptr>(*pointer));
        }
        *id = nullptr;
    } else {
        DisposePtr(static_cast<Ptr>(*pointer));
    }
    *pointer = nullptr;
}

void FixBuffersThatDependOnOutputDimensions(Globals* g) {
    const Rect& in = g->filterRecord->inRect;
    g->rowBufferLength = (int32_t(in.right) - in.left) + 4;
    // The buffer only grows, at 4 bytes per float for the input width plus 4. Width 500 needs 2016
    // bytes, so an existing 4000-byte buffer is kept.
    if (g->rowBufferBytes >= 4 * g->rowBufferLength) return;
    BufferProcs* procs = g->filterRecord->bufferProcs;
    RobustDisposePtr(reinterpret_cast<void**>(&g->rowBuffer), &g->rowBufferHostId, procs);
    g->rowBufferBytes = 4 * g->rowBufferLength;
    g->rowBuffer = static_cast<float*>(RobustNewPtr(g->rowBufferBytes, &g->rowBufferHostId, procs));
    if (!g->rowBuffer) {
        // A zero size makes the next call try again.
        g->rowBufferBytes = 0;
        g->result = userCanceledErr;
    }
}

void die(Globals* g) {
    // Marks the run out of work memory and empties the rectangles.
    g->result = kResultNoWorkMemory;
    KillRects(g);
}

void KillRects(Globals* g) {
    FilterRecord* fr = g->filterRecord;
    // Empty in, out and mask rectangles request no more pixels. filterRecord must be set.
    fr->inRect = Rect{0, 0, 0, 0};
    fr->outRect = Rect{0, 0, 0, 0};
    fr->maskRect = Rect{0, 0, 0, 0};
}
