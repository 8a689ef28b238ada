/*
 * Heap allocation and resize that a test can make fail, every call by an environment variable or a
 * single call by a countdown.
 */
#include <atomic>
#include <cstdlib>

#include "platform/mac/heap.h"
#include "support/doubles.h"

namespace {

std::atomic<int32_t> gFailCountdown{0};

bool Refused() {
    if (std::getenv("GIMBALUX_FAIL_NEW_HANDLE")) return true;
    int32_t left = gFailCountdown.load();
    // Counts down only while positive; with n = 3 the third call reads 1 and is refused, and later
    // calls read 0.
    while (left > 0 && !gFailCountdown.compare_exchange_weak(left, left - 1)) {
    }
    return left == 1;
}

}  // namespace

void MemoryFailAllocationAfter(int32_t n) { gFailCountdown.store(n); }

void* HeapAllocate(size_t bytes) { return Refused() ? nullptr : std::calloc(bytes ? bytes : 1, 1); }

void* HeapResize(void* block, size_t bytes) { return Refused() ? nullptr : std::realloc(block, bytes ? bytes : 1); }
