// The metadata builders whose blocks travel in exported files and JPEG
// previews. The JPEG writer reads only a block's length and buffer.
#pragma once

#include <cstdint>

struct TIPTCThing {
    uint8_t* block;        // the built block, or null
    int32_t blockLength;   // its length in bytes
};

struct TEXIFThing {
    uint8_t* block;
    int32_t blockLength;
};

// Build the block into the builder (a null builder does nothing); withHeader
// puts the block's leading header first; measureOnly counts without writing.
void build_IPTC_resource(TIPTCThing* builder, unsigned char withHeader, unsigned char measureOnly);
void build_EXIF_resource(TEXIFThing* builder, unsigned char withHeader, unsigned char measureOnly);
void dispose_IPTC_resource_memory(TIPTCThing* builder);
void dispose_EXIF_resource_memory(TEXIFThing* builder);
