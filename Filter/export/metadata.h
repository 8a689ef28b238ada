// The metadata records that travel in exported files and JPEG streams: an
// IPTC-NAA record (version, source, date, caption, keywords) and an EXIF
// record naming the product. The JPEG writer reads only a block's length
// and buffer; the layered-image writer copies the blocks into its resources.
#pragma once

#include <cstdint>

constexpr int32_t kIPTCKeywordSlots = 20;
constexpr int32_t kIPTCKeywordBytes = 50;  // 49 characters and the terminator
constexpr int32_t kIPTCMaxKeywords = 19;

struct TIPTCThing {
    uint8_t* block;        // the built block, or null; owned by the record
    int32_t blockLength;   // bytes written by the last build
    uint8_t* cursor;       // next byte during a build
    char keywords[kIPTCKeywordSlots][kIPTCKeywordBytes];
    int32_t keywordCount;
};

struct TEXIFThing {
    uint8_t* block;
    int32_t blockLength;
    uint8_t* cursor;
};

// Both builders answer the block's byte count, 0 for a null record or when
// no buffer can be had. measureOnly counts without writing or allocating; a
// writing build replaces any block the record already holds. withHeader puts
// the JPEG marker's leading text first ("Photoshop 3.0", "Exif").
int32_t build_IPTC_resource(TIPTCThing* builder, unsigned char withHeader, unsigned char measureOnly);
int32_t build_EXIF_resource(TEXIFThing* builder, unsigned char withHeader, unsigned char measureOnly);
// Releases the block unless keep is 1.
void dispose_IPTC_resource_memory(TIPTCThing* builder, unsigned char keep = 0);
void dispose_EXIF_resource_memory(TEXIFThing* builder, unsigned char keep = 0);
