// The IPTC-NAA record. Its datasets are counted before they are written, so
// the buffer is sized from the count and the resource's size field is exact.
#include "Filter/export/iptc.h"

#include <cstdio>
#include <cstring>

#include "Filter/files/CandPstrings.h"
#include "Filter/driver/bdelloid.h"
#include "Filter/product.h"
#include "platform/mac/memory.h"

namespace {

// The text a JPEG marker carries before the resource, with its terminating zero; sizeof gives all
// 14 bytes, and they are counted and written.
constexpr uint8_t kJPEGPrefix[14] = {'P', 'h', 'o', 't', 'o', 's', 'h', 'o', 'p', ' ', '3', '.', '0', 0};
// 4 bytes of "8BIM", 2 of resource id, 2 of empty padded name and 4 of big-endian size make 12.
constexpr int32_t kResourceHeaderBytes = 12;  // "8BIM", id, empty name, size

// Counts always; writes at the cursor unless measuring.
struct Emitter {
    // The cursor lives in the record, so a second emitter on the same record continues where the
    // first one stopped.
    TIPTCThing* record;
    // When set, bytes are only counted: nothing is written and the cursor does not move.
    bool measure;
    int32_t count = 0;

    void Bytes(const void* data, int32_t n) {
        if (!measure) {
            std::memcpy(record->cursor, data, size_t(n));
            record->cursor += n;
        }
        // The count grows in both modes, so a measuring pass returns exactly what a writing pass
        // of the same calls will add.
        count += n;
    }
    void Byte(uint8_t b) { Bytes(&b, 1); }
    void Long(uint32_t v) {
        // Most significant byte first, as the resource's size field needs: 38 becomes 00 00 00 26.
        const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
        Bytes(b, 4);
    }
    // Tag marker, record 2, dataset number, 16-bit length, data.
    void Dataset(uint8_t number, const void* data, int32_t length) {
        // Five header bytes precede the data, so a keyword such as "sky" takes 8 bytes in all.
        const uint8_t head[5] = {0x1C, 2, number, uint8_t(length >> 8), uint8_t(length)};
        Bytes(head, 5);
        Bytes(data, length);
    }
    void Dataset(uint8_t number, const char* text) { Dataset(number, text, int32_t(std::strlen(text))); }
};

}  // namespace

void InitIPTC(TIPTCThing* record) {
    if (!record) return;
    // Zeroing leaves block and cursor null and keywordCount 0, the state the builders and
    // AddIPTCKeyword expect.
    std::memset(record, 0, sizeof *record);
}

void AddIPTCKeyword(TIPTCThing* record, const char* keyword) {
    if (!record || !keyword || !keyword[0]) return;
    const int32_t length = int32_t(std::strlen(keyword));
    if (length > kIPTCKeywordBytes - 1) return;
    // A negative or full count stores nothing, so keywords[keywordCount] below is always a valid
    // slot.
    if (record->keywordCount < 0 || record->keywordCount >= kIPTCMaxKeywords) return;
    for (int32_t k = 0; k < record->keywordCount; ++k) {
        const char* stored = record->keywords[k];
        // Only stored keywords at least as long are compared, and only over the new keyword's
        // length: a new keyword that is a prefix of a stored one is dropped, while a longer one
        // that extends a stored one is kept.
        if (int32_t(std::strlen(stored)) >= length && AMatchesB_nocase(keyword, stored, length, 0)) return;
    }
    // length + 1 copies the terminator; length is at most 49, so it fits the 50-byte slot.
    std::memcpy(record->keywords[record->keywordCount], keyword, size_t(length) + 1);
    record->keywordCount += 1;
}

int32_t append_all_iptc_tags(TIPTCThing* record, unsigned char measureOnly) {
    if (!record) return 0;
    Emitter out{record, measureOnly != 0};
    // Dataset 2:00 holds the record version as two bytes, 0 and 2, and takes 7 bytes with its
    // header.
    const uint8_t version[2] = {0, 2};
    out.Dataset(0, version, 2);
    out.Dataset(115, kMakerWebAddress);

    int32_t year = 0, month = 0, day = 0, hour = 0;
    UTCYearMonthDayHour(&year, &month, &day, &hour);
    char date[32];
    // The date is eight digits for any four-digit year, so its length does not change between the
    // measuring and writing passes.
    std::snprintf(date, sizeof date, "%04d%02d%02d", int(year), int(month), int(day));
    out.Dataset(55, date);

    char caption[128];
    std::snprintf(caption, sizeof caption, "Made with %s", kProduct.name);
    out.Dataset(120, caption);
    out.Dataset(25, kProduct.name);
    // A negative count writes no stored keywords instead of failing.
    const int32_t stored = record->keywordCount < 0 ? 0 : record->keywordCount;
    for (int32_t k = 0; k < stored && k < kIPTCKeywordSlots; ++k) out.Dataset(25, record->keywords[k]);
    // An odd total gets one zero byte: 37 bytes of datasets become 38, and the returned count,
    // which becomes the resource's size field, includes it.
    if (out.count & 1) out.Byte(0);
    return out.count;
}

int32_t build_IPTC_resource(TIPTCThing* builder, unsigned char withHeader, unsigned char measureOnly) {
    if (!builder) return 0;
    // Counting first neither writes nor moves the cursor, so the size is known before anything is
    // allocated.
    const int32_t tags = append_all_iptc_tags(builder, 1);
    // With the header and 38 bytes of datasets this is 14 + 12 + 38 = 64.
    const int32_t total = (withHeader ? int32_t(sizeof kJPEGPrefix) : 0) + kResourceHeaderBytes + tags;
    if (measureOnly) return total;

    // Any earlier block is released first so a rebuild does not leak it; keep 0 always releases.
    dispose_IPTC_resource_memory(builder, 0);
    // Sized from the count: every keyword slot filled would not fit a fixed 1000 bytes.
    builder->block = reinterpret_cast<uint8_t*>(NewPtr(total));
    // On allocation failure the disposal has already left block null and blockLength 0.
    if (!builder->block) return 0;
    builder->cursor = builder->block;
    // This emitter and the one inside append_all_iptc_tags share builder->cursor, so the datasets
    // follow the 12-byte header directly.
    Emitter out{builder, false};
    if (withHeader) out.Bytes(kJPEGPrefix, int32_t(sizeof kJPEGPrefix));
    out.Bytes("8BIM", 4);
    // Resource id 0x0404, which is 1028, then an empty name padded to two bytes.
    const uint8_t idAndName[4] = {0x04, 0x04, 0, 0};
    out.Bytes(idAndName, 4);
    out.Long(uint32_t(tags));
    append_all_iptc_tags(builder, 0);
    // Measured from the cursor, so it equals total whenever the two passes agree.
    builder->blockLength = int32_t(builder->cursor - builder->block);
    return builder->blockLength;
}

void dispose_IPTC_resource_memory(TIPTCThing* builder, unsigned char keep) {
    // Only a keep of exactly 1 holds the block; any other value releases it.
    if (!builder || keep == 1) return;
    if (builder->block) DisposePtr(reinterpret_cast<Ptr>(builder->block));
    // Cursor and length are cleared along with the block, so nothing is left pointing into freed
    // memory.
    builder->block = nullptr;
    builder->cursor = nullptr;
    builder->blockLength = 0;
}
