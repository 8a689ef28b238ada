/*
 * Allocates and resizes raw heap blocks, never asking for zero bytes.
 */
#include "platform/mac/heap.h"

#include <cstdlib>

void* HeapAllocate(size_t bytes) { return std::calloc(bytes ? bytes : 1, 1); }

void* HeapResize(void* block, size_t bytes) { return std::realloc(block, bytes ? bytes : 1); }
