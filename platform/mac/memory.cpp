/*
 * Builds each handle from two heap blocks: a master block holding the data pointer, size and a
 * magic word, and the data itself. The handle points at the master block's first field. Every
 * other call recovers the master block through Block, which treats a pointer whose magic does not
 * match as no handle. Pointers are bare heap blocks without a header.
 */
#include "platform/mac/memory.h"

#include "platform/mac/heap.h"

#include <cstdlib>
#include <cstring>

namespace {

struct MasterBlock {
    char* data;  // must stay first: a Handle points here
    int32_t size;
    uint32_t magic;
};

constexpr uint32_t kMagic = 0x48444c45;  // 'HDLE'

// A magic mismatch makes callers behave as they do for null.
MasterBlock* Block(Handle h) {
    auto* b = reinterpret_cast<MasterBlock*>(h);
    return (b && b->magic == kMagic) ? b : nullptr;
}

}  // namespace

Handle NewHandle(int32_t size) {
    if (size < 0) return nullptr;
    // Size 0 still has a byte, so *h is non-null as a real empty handle's is.
    char* data = static_cast<char*>(HeapAllocate(size_t(size)));
    if (!data) return nullptr;
    auto* b = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
    if (!b) {
        std::free(data);
        return nullptr;
    }
    b->data = data;
    b->size = size;
    b->magic = kMagic;
    return &b->data;
}

Handle NewHandleClear(int32_t size) { return NewHandle(size); }

void DisposeHandle(Handle h) {
    MasterBlock* b = Block(h);
    if (!b) return;
    // The magic is cleared before freeing, so this block no longer matches in Block.
    b->magic = 0;
    std::free(b->data);
    std::free(b);
}

int32_t GetHandleSize(Handle h) {
    MasterBlock* b = Block(h);
    return b ? b->size : 0;
}

OSErr SetHandleSize(Handle h, int32_t newSize) {
    MasterBlock* b = Block(h);
    // Returns -50 for a bad handle or a negative size, and -108 when the heap refuses, leaving the
    // old data in place.
    if (!b || newSize < 0) return -50;
    char* grown = static_cast<char*>(HeapResize(b->data, size_t(newSize)));
    if (!grown) return -108;
    // Realloc leaves grown bytes unset; zero-filling them keeps new bytes zero as NewHandle's are.
    if (newSize > b->size) std::memset(grown + b->size, 0, size_t(newSize - b->size));
    b->data = grown;
    b->size = newSize;
    return 0;
}

Ptr NewPtr(int32_t size) {
    if (size < 0) return nullptr;
    return static_cast<Ptr>(HeapAllocate(size_t(size)));
}

void DisposePtr(Ptr p) { std::free(p); }
