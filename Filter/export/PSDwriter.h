// The layered Photoshop document: header, colour mode data, image resources,
// one layer with its transparency, and a composite laid over a checkerboard,
// at 8, 16 or 32 bits per channel. Every number is big-endian.
//
// Each section writer runs twice where a length field precedes its content:
// once into a measuring sink, once into the fork. Lengths are counted in 64
// bits; a length that does not fit its 32-bit field stops the writer with
// fsDataTooBigErr instead of being written wrapped.
#pragma once

#include <cstdint>

#include "Filter/export/metadata.h"
#include "Filter/files/filecore.h"
#include "Filter/records.h"

// The description of one export.
struct PSDdoc {
    int32_t channels;         // per layer pixel: 4 (transparency, red, green, blue)
    int32_t layerCount;       // 1
    int32_t width, height;    // of the filter rectangle saved at Prepare
    int32_t firstLayer;       // 1
    int32_t exportKind;       // from the parameter block's tail; nothing depends on it
    int32_t bytesPerChannel;  // 1, 2 or 4
    uint8_t splitFiles;       // 0: one layered file
    int32_t currentLayer;     // -1
};

// The largest side a version-1 document may have.
constexpr int32_t kPSDMaxSide = 30000;
// A file or a part of it too large for its format.
constexpr OSErr fsDataTooBigErr = -1310;

// Where a writer's bytes go. Every byte is counted; unless measuring it is
// also written to the fork. status keeps the first failure, after which
// nothing more is written. The small fields go through the byte writer;
// every writer below has put all its bytes in the fork when it returns.
struct PSDSink {
    int16_t fork;
    uint8_t measureOnly;
    int64_t count;
    OSErr status;
    int32_t depth;  // writers running on this sink
    ByteTatter tat;
};

inline PSDSink PSDMeasuringSink() {
    PSDSink s{};
    s.measureOnly = 1;
    return s;
}
inline PSDSink PSDWritingSink(int16_t fork) {
    PSDSink s{};
    s.fork = fork;
    TatStart(&s.tat, fork);
    return s;
}

// The five sections in file order; each answers the bytes it produced. The
// layer section reads level 0 of the rendered pyramid (format 3, 4 or 9, as
// the document's bytes per channel) and, when writing, counts the layers
// done in exportLayerIndex. The records must be built without their JPEG
// prefix; a record without a block gives no resource.
int64_t WrPSD_file_header_section(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_color_mode_data_section(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_image_resources_section(const PyramidDescriptor* pyr, const PSDdoc* doc, const TIPTCThing* iptc,
                                      const TEXIFThing* exif, PSDSink* sink, Globals* g);
int64_t WrPSD_layer_and_mask_section(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_image_data_section(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);

// 0 when a document of this size, with these records and the host's
// profile, fits the format: sides of at most 30000 and every length within
// its field. Otherwise fsDataTooBigErr. Touches no pixels.
OSErr PSDDocumentFits(Globals* g, const PSDdoc* doc, const TIPTCThing* iptc, const TEXIFThing* exif);

// The supporting writers.
int64_t WrPSD_print_info_record(PSDSink* sink);
int64_t WrPSD_URL_resource(const char* url, PSDSink* sink);
int64_t WrPSD_EXIF_resource(const PSDdoc* doc, const TEXIFThing* exif, PSDSink* sink);
int64_t WrPSD_1069_resource(const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_1072_resource(const PSDdoc* doc, PSDSink* sink);
// The layer info block: its length n, then the layer count, the records,
// every layer's planes and a pad byte when those are odd.
int64_t WrPSD_layer_info_subsection(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_layer_Lr16_subsection(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_layer_Lr32_subsection(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_layer_Lr32_subsection_trailer(PSDSink* sink);
int64_t WrPSD_layer_structure(const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_layer_record(const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_channel_length_info(const PSDdoc* doc, PSDSink* sink);
int64_t WrPSD_layer_blending_ranges(PSDSink* sink);
int64_t WrPSD_4channels_image_data(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink);
// One plane: channel -1 (transparency), 0, 1 or 2; as a layer plane (with
// its own compression code), or as a composite plane laid over the
// checkerboard (1 and 2 bytes per channel; the composite's planes share the
// section's one code).
int64_t WrPSD_channel_image_data_fast(const PyramidDescriptor* pyr, const PSDdoc* doc, int32_t channel,
                                      bool composite, PSDSink* sink);
// One plane of the 4-byte composite: the float values as they are.
int64_t WrPSD_channel_image_data_HDR(const PyramidDescriptor* pyr, const PSDdoc* doc, int32_t channel,
                                     PSDSink* sink);
// A length byte and the characters, then zeros up to a multiple of 4
// counting the length byte (of 2 with padTo2); a null string is the zeros.
int64_t WrCstringToPSDFile(const char* text, PSDSink* sink, bool padTo2);

// Zero bytes that bring `length` up to a multiple of `unit`.
int32_t PSDPadBytes(int64_t length, int32_t unit);
