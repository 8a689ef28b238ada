// The counting operators of allocation_peak.h; included by exactly one
// source of a test program.
#pragma once

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/allocation_peak.h"

namespace allocationpeak {
namespace detail {
// Byte counts are malloc_usable_size values, not requested sizes, so a block counts the same when
// it is taken and when it is given back.
inline std::atomic<size_t> live{0}, peak{0}, start{0};

inline void* Take(size_t n) {
    // A zero-byte request is made as one byte, so operator new still returns a distinct non-null
    // pointer.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    // fetch_add returns the total before the add, so the block's size is added again to get the
    // total that includes it.
    const size_t now = live.fetch_add(malloc_usable_size(p)) + malloc_usable_size(p);
    size_t seen = peak.load();
    // Raises peak only upward; a failed exchange reloads seen, and the loop stops once any thread
    // has stored a value of at least now.
    while (now > seen && !peak.compare_exchange_weak(seen, now)) {
    }
    return p;
}
// The nothrow forms turn bad_alloc into nullptr.
inline void* TakeNoThrow(size_t n) noexcept {
    try {
        return Take(n);
    } catch (...) {
        return nullptr;
    }
}
inline void Give(void* p) noexcept {
    if (!p) return;
    live.fetch_sub(malloc_usable_size(p));
    std::free(p);
}
}  // namespace detail

void Reset() {
    detail::start = detail::live.load();
    detail::peak = detail::start.load();
}
size_t PeakAboveStart() {
    const size_t p = detail::peak.load(), s = detail::start.load();
    return p > s ? p - s : 0;
}

}  // namespace allocationpeak

void* operator new(size_t n) { return allocationpeak::detail::Take(n); }
void* operator new[](size_t n) { return allocationpeak::detail::Take(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return allocationpeak::detail::TakeNoThrow(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return allocationpeak::detail::TakeNoThrow(n); }
void operator delete(void* p) noexcept { allocationpeak::detail::Give(p); }
void operator delete[](void* p) noexcept { allocationpeak::detail::Give(p); }
// The size given to sized delete is ignored; Give subtracts the block's usable size.
void operator delete(void* p, size_t) noexcept { allocationpeak::detail::Give(p); }
void operator delete[](void* p, size_t) noexcept { allocationpeak::detail::Give(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { allocationpeak::detail::Give(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { allocationpeak::detail::Give(p); }
