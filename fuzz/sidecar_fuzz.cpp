// AppleDouble sidecars from arbitrary bytes, and the resource fork each one
// holds: whatever the readers accept, they never keep more bytes than the
// sidecar has, and the memory they take stays within a few times its size
// (entries or references that all name the same bytes must not multiply it).
#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/files/appledouble.h"
#include "platform/files/resource_fork.h"

namespace {
// Every allocation, through the sanitizer's hooks (the fuzzer's own included,
// but it allocates nothing while an input runs).
std::atomic<size_t> gLive{0}, gPeak{0};

void Allocated(const volatile void*, size_t size) {
    const size_t now = gLive += size;
    size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
}
void Freed(const volatile void* p) { gLive -= __sanitizer_get_allocated_size(const_cast<const void*>(p)); }
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(Allocated, Freed);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t before = gLive.load();
    gPeak = before;
    {
        AppleDoubleInfo info;
        if (ParseAppleDouble(data, size, &info)) {
            size_t kept = info.finderInfoTail.size() + info.resourceFork.size();
            for (const AppleDoubleEntry& e : info.others) kept += e.bytes.size();
            if (kept > size) abort();
            ResourceFile fork;
            if (ParseResourceFork(info.resourceFork.data(), info.resourceFork.size(), &fork)) {
                size_t taken = 0;
                for (const ResourceEntry& r : fork.resources) taken += r.data.size() + r.name.size();
                if (taken > info.resourceFork.size()) abort();
            }
        }
    }
    // The sidecar, its resource fork and the resources: about three copies,
    // with the bookkeeping of the smallest entries and references on top.
    if (gPeak.load() - before > 8 * size + 65536) abort();
    return 0;
}
