#include "platform/mac/memory.h"

#include <cstdlib>
#include <cstring>

namespace {

struct MasterBlock {
    char* data;  // must stay first: a Handle points here
    int32_t size;
    uint32_t magic;
};

constexpr uint32_t kMagic = 0x48444c45;  // 'HDLE'
int32_t gFailCountdown = 0;

bool ShouldFail() {
    if (gFailCountdown <= 0) return false;
    return --gFailCountdown == 0;
}

MasterBlock* Block(Handle h) {
    auto* b = reinterpret_cast<MasterBlock*>(h);
    return (b && b->magic == kMagic) ? b : nullptr;
}

}  // namespace

void MemoryFailAllocationAfter(int32_t n) { gFailCountdown = n; }

Handle NewHandle(int32_t size) {
    // Tests of a host that cannot give the plug-in a handle set this.
    if (size < 0 || ShouldFail() || std::getenv("GIMBALUX_FAIL_NEW_HANDLE")) return nullptr;
    auto* b = static_cast<MasterBlock*>(std::malloc(sizeof(MasterBlock)));
    if (!b) return nullptr;
    // calloc(1) for size 0 keeps *h non-null, as a real empty handle is.
    b->data = static_cast<char*>(std::calloc(size ? size_t(size) : 1, 1));
    if (!b->data) {
        std::free(b);
        return nullptr;
    }
    b->size = size;
    b->magic = kMagic;
    return &b->data;
}

Handle NewHandleClear(int32_t size) { return NewHandle(size); }

void DisposeHandle(Handle h) {
    MasterBlock* b = Block(h);
    if (!b) return;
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
    if (!b || newSize < 0) return -50;
    if (ShouldFail()) return -108;
    char* grown = static_cast<char*>(std::realloc(b->data, newSize ? size_t(newSize) : 1));
    if (!grown) return -108;
    if (newSize > b->size) std::memset(grown + b->size, 0, size_t(newSize - b->size));
    b->data = grown;
    b->size = newSize;
    return 0;
}

Ptr NewPtr(int32_t size) {
    if (size < 0 || ShouldFail()) return nullptr;
    return static_cast<Ptr>(std::calloc(size ? size_t(size) : 1, 1));
}

void DisposePtr(Ptr p) { std::free(p); }
