// The heap under the Memory Manager: every handle's and pointer's bytes come
// from here, so whatever refuses memory refuses it in one place.
#pragma once

#include <cstddef>

// Zero-filled bytes (one byte for zero, so the block is never null when
// given); null when refused.
void* HeapAllocate(size_t bytes);
// The block at its new size (one byte for zero), content kept; null when
// refused, the block then unchanged.
void* HeapResize(void* block, size_t bytes);
