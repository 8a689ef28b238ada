// AppleDouble sidecars from arbitrary bytes, and the resource fork each one
// holds: whatever the readers accept, they never keep more bytes than the
// sidecar has, and the memory they take stays within a few times its size
// (entries or references that all name the same bytes must not multiply it).
#include <malloc.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "platform/files/appledouble.h"
#include "platform/files/resource_fork.h"

namespace {
std::atomic<size_t> gLive{0}, gPeak{0};

void* Take(size_t n) {
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    const size_t now = gLive += malloc_usable_size(p);
    size_t peak = gPeak.load();
    while (now > peak && !gPeak.compare_exchange_weak(peak, now)) {
    }
    return p;
}
void Give(void* p) {
    if (!p) return;
    gLive -= malloc_usable_size(p);
    std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Take(n); }
void* operator new[](size_t n) { return Take(n); }
void operator delete(void* p) noexcept { Give(p); }
void operator delete[](void* p) noexcept { Give(p); }
void operator delete(void* p, size_t) noexcept { Give(p); }
void operator delete[](void* p, size_t) noexcept { Give(p); }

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
