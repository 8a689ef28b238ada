// A host buffer suite over malloc that counts requests and live buffers. It
// hands out uncleared memory, as a host does, and on demand refuses a
// request or every lock.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Filter/records.h"
#include "platform/mac/memory.h"
#include "support/doubles.h"

namespace testsupport {

struct CountingBuffers {
    static inline int32_t live = 0;
    static inline int32_t requests = 0;
    static inline int32_t refuseAt = 0;        // the refuseAt-th request from now is refused; 0 never
    static inline int32_t refuseFrom = 0;      // every request from the refuseFrom-th on is refused; 0 never
    static inline bool plainFailsToo = false;  // a refusal makes the fallback to plain memory fail with it
    static inline bool lockFails = false;      // buffers allocate but do not lock

    static int16_t Allocate(int32_t size, BufferID* id) {
        ++requests;
        if ((refuseAt > 0 && --refuseAt == 0) || (refuseFrom > 0 && requests >= refuseFrom)) {
            if (plainFailsToo) MemoryFailAllocationAfter(1);
            *id = nullptr;
            return memFullErr;
        }
        void* p = std::malloc(size > 0 ? size_t(size) : 1);
        if (!p) return memFullErr;
        std::memset(p, 0xA5, size > 0 ? size_t(size) : 1);  // junk shows where memory is not cleared
        ++live;
        *id = reinterpret_cast<BufferID>(p);
        return noErr;
    }
    static void* Lock(BufferID id, Boolean) { return lockFails ? nullptr : static_cast<void*>(id); }
    static void Unlock(BufferID) {}
    static void Free(BufferID id) {
        --live;
        std::free(id);
    }
    static int32_t Space() { return 1 << 30; }
    static BufferProcs Procs() { return BufferProcs{2, 5, &Allocate, &Lock, &Unlock, &Free, &Space}; }
    static void Reset() {
        live = requests = refuseAt = refuseFrom = 0;
        plainFailsToo = lockFails = false;
        MemoryFailAllocationAfter(0);
    }
};

}  // namespace testsupport
