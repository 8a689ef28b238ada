// The EXIF record: a big-endian TIFF header and one directory entry, the
// Software tag, whose text (the product name) follows the directory.
#include "Filter/export/exif.h"

#include <cstring>

#include "Filter/product.h"
#include "platform/mac/memory.h"

namespace {

constexpr uint8_t kJPEGPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
constexpr int32_t kNameOffset = 26;  // header 8, entry count 2, entry 12, next directory 4

void Put(uint8_t*& p, const void* data, size_t n) {
    std::memcpy(p, data, n);
    p += n;
}
void Put16(uint8_t*& p, uint32_t v) {
    const uint8_t b[2] = {uint8_t(v >> 8), uint8_t(v)};
    Put(p, b, 2);
}
void Put32(uint8_t*& p, uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    Put(p, b, 4);
}

}  // namespace

void InitEXIF(TEXIFThing* record) {
    if (!record) return;
    std::memset(record, 0, sizeof *record);
}

int32_t build_EXIF_resource(TEXIFThing* builder, unsigned char withHeader, unsigned char measureOnly) {
    if (!builder) return 0;
    const uint32_t nameBytes = uint32_t(std::strlen(kProduct.name)) + 1;
    const int32_t total = (withHeader ? int32_t(sizeof kJPEGPrefix) : 0) + kNameOffset + int32_t(nameBytes);
    if (measureOnly) return total;

    dispose_EXIF_resource_memory(builder, 0);
    builder->block = reinterpret_cast<uint8_t*>(NewPtr(total));
    if (!builder->block) return 0;
    uint8_t* p = builder->block;
    if (withHeader) Put(p, kJPEGPrefix, sizeof kJPEGPrefix);
    Put(p, "MM", 2);
    Put16(p, 42);
    Put32(p, 8);       // the first directory
    Put16(p, 1);       // one entry
    Put16(p, 0x0131);  // Software
    Put16(p, 2);       // ASCII
    Put32(p, nameBytes);
    Put32(p, kNameOffset);
    Put32(p, 0);  // no further directory
    Put(p, kProduct.name, nameBytes);  // with its terminator
    builder->cursor = p;
    builder->blockLength = int32_t(p - builder->block);
    return builder->blockLength;
}

void dispose_EXIF_resource_memory(TEXIFThing* builder, unsigned char keep) {
    if (!builder || keep == 1) return;
    if (builder->block) DisposePtr(reinterpret_cast<Ptr>(builder->block));
    builder->block = nullptr;
    builder->cursor = nullptr;
    builder->blockLength = 0;
}
