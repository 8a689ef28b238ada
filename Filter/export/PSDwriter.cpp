// The layered Photoshop document. Lengths are measured by running the same
// writer into a measuring sink, so a length field always equals the bytes
// that follow it, pad bytes included.
#include "Filter/export/PSDwriter.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "Filter/files/filecore.h"
#include "Filter/export/iptc.h"
#include "Filter/export/rendercore.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/pyramids/pyr_levels.h"
#include "platform/files/forks.h"

namespace {

// Layer names are padded to a multiple of this, counting the length byte. "layer 1" is 7
// characters plus the length byte, so 8 bytes and no padding.
constexpr int32_t kLayerNameUnit = 4;
constexpr const char kLayerName[] = "layer 1";

// The print record of resource 1001.
constexpr int16_t kPrintRecord[] = {
    40, 0, 72, 72, 0, 0, 743, 594, -9, -9, 783, 603, 8194, 1320, 1020, 0, 0, 360, 360, 0,
    0, 3715, 2970, 372, 50, 2970, 18600, 75, 1, 257, 0, 1, 9999, 1, 1, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 1, 100, 768, 0, 0, 0, 515, 8369, 1024, 4608, 768, 17664, 0, 13892, 24864,
};
// Sixty shorts make 120 bytes of resource data, an even size, so resource 1001 never gets a pad
// byte.
static_assert(sizeof kPrintRecord / sizeof kPrintRecord[0] == 60);

// The colour mode data of a 32-bit document: the "hdrt" toning block.
constexpr uint8_t kHDRToning[] = {
    0x68, 0x64, 0x72, 0x74, 0x00, 0x00, 0x00, 0x03, 0x3f, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x08, 0x00, 0x44, 0x00, 0x65, 0x00, 0x66, 0x00, 0x61, 0x00, 0x75, 0x00, 0x6c, 0x00, 0x74, 0x00, 0x00,
    0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0x00, 0xff, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x41, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x3f, 0x80,
    0x00, 0x00,
};
// The colour mode section writes this length and then exactly these bytes, so the assert keeps the
// two in step.
static_assert(sizeof kHDRToning == 74);

// The "LMsk" data of a 32-bit document: overlay colour space 0, colour
// 65535, 0, 0, 0, opacity 50, kind 128, three fillers.
constexpr uint8_t kLayerMaskDisplay[16] = {0x00, 0x00, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00,
                                           0x00, 0x00, 0x00, 0x32, 0x80, 0x00, 0x00, 0x00};

// Resource 1016 writes these 14 shorts four times: 4 × 28 = 112 bytes.
constexpr int16_t kTransferFunction[14] = {0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1000, 0};

// Only the first non-zero error is kept; later errors are dropped, and a zero never clears a
// failure.
void Fail(PSDSink* s, OSErr e) {
    if (s->status == 0 && e != 0) s->status = e;
}

// Counting goes on when this is false, so measured lengths and returned sizes stay right even
// after a failure.
bool Writing(const PSDSink* s) { return !s->measureOnly && s->status == 0; }

// The byte writer keeps its first failed write; the sink stops at it.
void TatCheck(PSDSink* s) { Fail(s, s->tat.status); }

// Puts what the byte writer holds into the fork, before a direct write and
// when the outermost writer returns. After a failure nothing more goes out.
void TatFlush(PSDSink* s) {
    // A measuring sink has no fork, and its byte writer was never started by PSDMeasuringSink.
    if (s->measureOnly) return;
    // After a failure the buffered bytes are discarded: the count is reset without writing them.
    if (s->status == 0) Fail(s, TatWrFinish(&s->tat));
    s->tat.count = 0;
}

// Marks a public writer running on the sink: the outermost one flushes.
class Section {
public:
    // Nested public writers only raise the depth. Only the one that brings it back to 0 flushes,
    // so small fields stay buffered across nested calls.
    explicit Section(PSDSink* s) : s_(s) { ++s_->depth; }
    ~Section() {
        if (--s_->depth == 0) TatFlush(s_);
    }
    Section(const Section&) = delete;
    Section& operator=(const Section&) = delete;

private:
    PSDSink* s_;
};

// The count advances whether or not the byte is written, so a measuring or failed sink reports the
// same size a good write would.
void Byte(PSDSink* s, int32_t v) {
    if (Writing(s)) {
        TatWr1Byte(uint8_t(v & 0xFF), &s->tat);
        TatCheck(s);
    }
    s->count += 1;
}
void Short(PSDSink* s, int32_t v) {
    if (Writing(s)) {
        TatWrShort(make_SInt16_bigendian(int16_t(v)), &s->tat);
        TatCheck(s);
    }
    s->count += 2;
}
void Long(PSDSink* s, int32_t v) {
    if (Writing(s)) {
        TatWrSint32(make_native_SInt32_bigendian(v), &s->tat);
        TatCheck(s);
    }
    s->count += 4;
}
// The loop stops at the first failed byte, but the count still grows by the full n.
void Bytes(PSDSink* s, const uint8_t* data, int64_t n) {
    if (Writing(s)) {
        for (int64_t k = 0; k < n && s->status == 0; ++k) {
            TatWr1Byte(data[k], &s->tat);
            TatCheck(s);
        }
    }
    s->count += n;
}
void Text(PSDSink* s, const char* text) { Bytes(s, reinterpret_cast<const uint8_t*>(text), int64_t(std::strlen(text))); }
// A pad of 0 from PSDPadBytes writes and counts nothing here.
void Zeros(PSDSink* s, int32_t n) {
    if (n <= 0) return;
    if (Writing(s)) {
        for (int32_t k = 0; k < n; ++k) TatWr1Byte(0, &s->tat);
        TatCheck(s);
    }
    s->count += n;
}

// A signed 32-bit length field; one that does not fit stops the writer.
void LengthField(PSDSink* s, int64_t length) {
    // For example, 3 GB of layer planes sets fsDataTooBigErr. The four bytes are still counted so
    // later offsets match the measuring pass.
    if (length < 0 || length > std::numeric_limits<int32_t>::max()) {
        Fail(s, fsDataTooBigErr);
        s->count += 4;
        return;
    }
    Long(s, int32_t(length));
}

// Measures `body`, writes its length, then writes it.
template <class Body>
void WithLength(PSDSink* s, Body body) {
    // The body runs twice and must produce the same bytes both times; its only effect should be
    // writing to the sink it is given.
    PSDSink measure = PSDMeasuringSink();
    body(&measure);
    // A failure inside the body while measuring, such as a nested length overflow, also stops the
    // real sink.
    Fail(s, measure.status);
    LengthField(s, measure.count);
    body(s);
}

// One image resource: "8BIM", id, an empty name, the data's size, the data
// and a pad byte when the size is odd.
template <class Body>
void Resource(PSDSink* s, int32_t id, Body body) {
    Text(s, "8BIM");
    Short(s, id);
    Short(s, 0);
    // The size counts only the body, not the 8-byte signature/id/name prefix, and the body is
    // measured before it is written.
    PSDSink measure = PSDMeasuringSink();
    body(&measure);
    Fail(s, measure.status);
    LengthField(s, measure.count);
    body(s);
    // The pad comes from the measured data size, e.g. a 13-byte URL gives 1 pad byte.
    Zeros(s, PSDPadBytes(measure.count, 2));
}

int64_t PlaneBytes(const PSDdoc* doc) {
    // Widened before multiplying: 30000 × 30000 × 4 is 3.6e9, which does not fit in 32 bits.
    return int64_t(doc->width) * int64_t(doc->height) * int64_t(doc->bytesPerChannel);
}

// The pyramid holds what the document needs: level 0 at least W x H in the
// format of its bytes per channel.
bool PyramidServes(const PyramidDescriptor* pyr, const PSDdoc* doc) {
    if (!PyramidHoldsPixels(pyr)) return false;
    // Any other bytes per channel gives -1, which matches no pyramid format, so the document is
    // refused.
    const int32_t format = doc->bytesPerChannel == 1 ? kPyrRGBA8Packed
                           : doc->bytesPerChannel == 2 ? kPyrRGBA16
                           : doc->bytesPerChannel == 4 ? kPyrRGBAFloat
                                                       : -1;
    return pyr->format == format && pyr->levelWidth[0] >= doc->width && pyr->levelHeight[0] >= doc->height;
}

// Channel k of a pyramid pixel (k = 3 the transparency), as stored.
inline uint32_t Sample(const uint8_t* pixel, int32_t format, int32_t k) {
    switch (format) {
        // The packed format keeps channel 0 in the top byte: k = 0 shifts by 24, k = 3
        // (transparency) by 0.
        case kPyrRGBA8Packed: return (PyrLoad<uint32_t>(pixel) >> (24 - 8 * k)) & 255u;
        case kPyrRGBA16: return PyrLoad<uint16_t>(pixel + 2 * k);
        // The float is carried as its raw bits and later written big-endian unchanged.
        default: return PyrLoad<uint32_t>(pixel + 4 * k);  // float bits
    }
}

// The samples of a plane, gathered and written 64 KB at a time: the pixel
// loops produce a byte or two per call, and a write per 400 bytes costs
// more than the loops themselves.
class PlaneOut {
public:
    // These blocks go straight to the fork with ForkWrite, past the byte writer, which is why
    // Plane flushes the byte writer first.
    explicit PlaneOut(PSDSink* sink) : sink_(sink) { buffer_.reserve(kBlock); }
    // Writes the last partial block when the plane ends.
    ~PlaneOut() { Flush(); }
    PlaneOut(const PlaneOut&) = delete;
    PlaneOut& operator=(const PlaneOut&) = delete;
    void Put8(uint32_t v) {
        buffer_.push_back(uint8_t(v));
        if (buffer_.size() >= kBlock) Flush();
    }
    void Put16(uint32_t v) {
        Put8(v >> 8);
        Put8(v);
    }
    void Put32(uint32_t v) {
        Put16(v >> 16);
        Put16(v);
    }
    void Flush() {
        // Once the sink has failed, buffered bytes are dropped instead of written.
        if (!buffer_.empty() && Writing(sink_))
            Fail(sink_, ForkWrite(sink_->fork, int32_t(buffer_.size()), buffer_.data()));
        buffer_.clear();
    }

private:
    static constexpr size_t kBlock = 64 * 1024;
    PSDSink* sink_;
    std::vector<uint8_t> buffer_;
};

// 0 … 32768 to the file's 0 … 65535.
inline uint32_t FileSample16(uint32_t v) { return v == 32768 ? 65535u : 2 * v; }

// Runs `emit(x, y, pixel, out)` over level 0, row by row; the plane's
// samples are counted whether or not they are written.
template <class Emit>
void Plane(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* s, Emit emit) {
    // When measuring, the pyramid is never read, so pyr may be null, as PSDDocumentFits passes it.
    if (Writing(s)) {
        if (!PyramidServes(pyr, doc)) {
            // A pyramid of the wrong format or too small stops the sink before any pixel is
            // written.
            Fail(s, kFileParamErr);
        } else {
            TatFlush(s);  // the plane's blocks follow what the byte writer holds
            PlaneOut out(s);
            std::vector<uint8_t> row(size_t(doc->width) * size_t(pyr->bytesPerPixel));
            // Rows stop at the first failure, yet the count below still adds the whole plane.
            for (int32_t y = 0; y < doc->height && s->status == noErr; ++y) {
                GatherLevelRow(pyr, 0, y, 0, doc->width, row.data());
                const uint8_t* p = row.data();
                for (int32_t x = 0; x < doc->width; ++x, p += pyr->bytesPerPixel) emit(x, y, p, out);
            }
        }
    }
    // This count is exactly what WrPSD_channel_length_info declares, less the 2-byte compression
    // code.
    s->count += PlaneBytes(doc);
}

// Channel -1, the transparency, is stored as the pyramid's fourth sample.
int32_t StoredIndex(int32_t channel) { return channel < 0 ? 3 : channel; }

// The layer planes of all layers together, before the pad byte.
int64_t AllLayerPlanes(const PSDdoc* doc) { return int64_t(doc->layerCount) * 4 * (2 + PlaneBytes(doc)); }

void LayerInfoContent(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* s) {
    WrPSD_layer_structure(doc, s);
    for (int32_t layer = 0; layer < doc->layerCount; ++layer) {
        WrPSD_4channels_image_data(pyr, doc, s);
        // exportLayerIndex advances only on the writing pass with globals, never while measuring.
        if (!s->measureOnly && g) g->exportLayerIndex += 1;
    }
    // The pad is taken from the plane bytes alone, not from the records written before them.
    Zeros(s, PSDPadBytes(AllLayerPlanes(doc), 2));
}

void LayerAndMaskBody(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* s) {
    // At 8 bits the layer sits in the ordinary layer info. At 16 and 32 bits that info is left
    // empty and the layer goes into an Lr16/Lr32 block after a zero-length Mt16/Mt32 block.
    if (doc->bytesPerChannel == 1) {
        WrPSD_layer_info_subsection(g, pyr, doc, s);
        Long(s, 0);  // no global layer mask
        return;
    }
    Long(s, 0);  // an empty layer info: the layer is in the depth's own block
    Long(s, 0);  // no global layer mask
    Text(s, "8BIM");
    Text(s, doc->bytesPerChannel == 2 ? "Mt16" : "Mt32");
    // Zero length: the Mt16/Mt32 block carries no data.
    Long(s, 0);
    if (doc->bytesPerChannel == 2) {
        WrPSD_layer_Lr16_subsection(g, pyr, doc, s);
    } else {
        WrPSD_layer_Lr32_subsection(g, pyr, doc, s);
        WrPSD_layer_Lr32_subsection_trailer(s);
    }
}

void ResourceBlocks(const PSDdoc* doc, const TIPTCThing* iptc, const TEXIFThing* exif, PSDSink* s,
                    const FilterRecord* fr) {
    WrPSD_print_info_record(s);
    Resource(s, 1005, [](PSDSink* r) {
        for (int32_t axis = 0; axis < 2; ++axis) {
            // 72 << 16 is 4718592, i.e. 72.0 in 16.16 fixed point.
            Long(r, 72 << 16);  // 72 dpi, 16.16 fixed
            Short(r, 1);
            Short(r, 1);
        }
    });
    Resource(s, 1011, [](PSDSink* r) {
        Zeros(r, 8);
        Byte(r, 1);
    });
    Resource(s, 1016, [](PSDSink* r) {
        for (int32_t k = 0; k < 4; ++k)
            for (int16_t v : kTransferFunction) Short(r, v);
    });
    WrPSD_URL_resource(kMakerWebAddress, s);
    int32_t iccLength = 0;
    void* iccData = nullptr;
    // Without a host profile iccData stays null and resource 1039 is left out.
    HostICCProfile(fr, &iccLength, &iccData);
    if (iccData) Resource(s, 1039, [&](PSDSink* r) { Bytes(r, static_cast<const uint8_t*>(iccData), iccLength); });
    // The IPTC block is itself resource 1028, size field and pad included.
    if (iptc && iptc->block && iptc->blockLength > 0) Bytes(s, iptc->block, iptc->blockLength);
    WrPSD_EXIF_resource(doc, exif, s);
    // These two resources are written only for 32-bit documents.
    if (doc->bytesPerChannel == 4) {
        WrPSD_1069_resource(doc, s);
        WrPSD_1072_resource(doc, s);
    }
    Resource(s, 1024, [](PSDSink* r) { Short(r, 0); });  // the target layer, from the bottom
    Resource(s, 1026, [doc](PSDSink* r) {
        // One zero short per layer.
        for (int32_t layer = 0; layer < doc->layerCount; ++layer) Short(r, 0);
    });
}

}  // namespace

// unit must be positive. Length 13 with unit 2 gives r = 1 and one pad byte; length 8 with unit 4
// gives 0.
int32_t PSDPadBytes(int64_t length, int32_t unit) {
    const int64_t r = length % unit;
    return r == 0 ? 0 : int32_t(unit - r);
}

int64_t WrPSD_file_header_section(const PyramidDescriptor*, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // An oversized side sets the error, so nothing more is written, but the header is still
    // counted.
    if (doc->width > kPSDMaxSide || doc->height > kPSDMaxSide) Fail(sink, fsDataTooBigErr);
    Text(sink, "8BPS");
    Short(sink, 1);
    Zeros(sink, 6);
    // Grey documents are written as RGB: the export pyramid has four channels.
    Short(sink, doc->bytesPerChannel == 2 ? 4 : 3);
    Long(sink, doc->height);
    Long(sink, doc->width);
    Short(sink, 8 * doc->bytesPerChannel);
    Short(sink, 3);
    return sink->count - start;
}

int64_t WrPSD_color_mode_data_section(const PyramidDescriptor*, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    if (doc->bytesPerChannel == 4) {
        // Only 32-bit documents carry colour mode data; other depths write a zero length.
        Long(sink, int32_t(sizeof kHDRToning));
        Bytes(sink, kHDRToning, sizeof kHDRToning);
    } else {
        Long(sink, 0);
    }
    return sink->count - start;
}

int64_t WrPSD_image_resources_section(const PyramidDescriptor*, const PSDdoc* doc, const TIPTCThing* iptc,
                                      const TEXIFThing* exif, PSDSink* sink, Globals* g) {
    const Section running(sink);
    const int64_t start = sink->count;
    // Without globals there is no filter record, so no ICC profile is looked up.
    const FilterRecord* fr = g ? g->filterRecord : nullptr;
    // The whole resource block is measured, its 32-bit length written, then written again for
    // real.
    WithLength(sink, [&](PSDSink* s) { ResourceBlocks(doc, iptc, exif, s, fr); });
    return sink->count - start;
}

// The section length covers the layer info, the global mask field and any Mt/Lr blocks.
int64_t WrPSD_layer_and_mask_section(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // Measured without the globals: measuring counts no layer as done.
    PSDSink measure = PSDMeasuringSink();
    LayerAndMaskBody(nullptr, pyr, doc, &measure);
    Fail(sink, measure.status);
    LengthField(sink, measure.count);
    LayerAndMaskBody(g, pyr, doc, sink);
    return sink->count - start;
}

// One compression code serves every composite plane: three colour planes, plus the transparency at
// 16 bits only.
int64_t WrPSD_image_data_section(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    Short(sink, 0);  // raw
    for (int32_t channel = 0; channel < 3; ++channel) {
        if (doc->bytesPerChannel == 4) {
            WrPSD_channel_image_data_HDR(pyr, doc, channel, sink);
        } else {
            WrPSD_channel_image_data_fast(pyr, doc, channel, true, sink);
        }
    }
    if (doc->bytesPerChannel == 2) WrPSD_channel_image_data_fast(pyr, doc, -1, true, sink);
    return sink->count - start;
}

// All five writers run on one measuring sink, so any overflowing length field or oversized side
// shows up as its status. Plane reads no pixels when measuring, so a null pyramid is enough.
OSErr PSDDocumentFits(Globals* g, const PSDdoc* doc, const TIPTCThing* iptc, const TEXIFThing* exif) {
    PSDSink measure = PSDMeasuringSink();
    WrPSD_file_header_section(nullptr, doc, &measure);
    WrPSD_color_mode_data_section(nullptr, doc, &measure);
    WrPSD_image_resources_section(nullptr, doc, iptc, exif, &measure, g);
    WrPSD_layer_and_mask_section(nullptr, nullptr, doc, &measure);
    WrPSD_image_data_section(nullptr, doc, &measure);
    return measure.status;
}

int64_t WrPSD_print_info_record(PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // Written through Resource, so the 120 bytes get their signature, id and size like any other
    // resource.
    Resource(sink, 1001, [](PSDSink* r) {
        for (int16_t v : kPrintRecord) Short(r, v);
    });
    return sink->count - start;
}

int64_t WrPSD_URL_resource(const char* url, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // A null URL gives an empty resource, size 0 and no pad.
    Resource(sink, 1035, [url](PSDSink* r) { Text(r, url ? url : ""); });
    return sink->count - start;
}

int64_t WrPSD_EXIF_resource(const PSDdoc*, const TEXIFThing* exif, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // A missing or empty EXIF block adds no resource, and the writer returns 0.
    if (exif && exif->block && exif->blockLength > 0)
        Resource(sink, 1058, [exif](PSDSink* r) { Bytes(r, exif->block, exif->blockLength); });
    return sink->count - start;
}

int64_t WrPSD_1069_resource(const PSDdoc*, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    Resource(sink, 1069, [](PSDSink* r) {
        // Six bytes of data, so no pad.
        Short(r, 1);
        Long(r, 12);
    });
    return sink->count - start;
}

int64_t WrPSD_1072_resource(const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    Resource(sink, 1072, [doc](PSDSink* r) {
        // One byte per layer. With one layer the size is 1, which is odd, so Resource adds a pad
        // byte.
        for (int32_t layer = 0; layer < doc->layerCount; ++layer) Byte(r, 1);
    });
    return sink->count - start;
}

int64_t WrPSD_layer_info_subsection(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    PSDSink measure = PSDMeasuringSink();
    // Measured without globals so the layer counter is not advanced twice.
    LayerInfoContent(nullptr, pyr, doc, &measure);
    Fail(sink, measure.status);
    LengthField(sink, measure.count);
    LayerInfoContent(g, pyr, doc, sink);
    return sink->count - start;
}

namespace {

// "8BIM", the key, the layer info block (whose own length is the block's
// length field) and zeros up to a multiple of 4 of that length.
int64_t DepthLayerBlock(const char* key, Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc,
                        PSDSink* sink) {
    const int64_t start = sink->count;
    Text(sink, "8BIM");
    Text(sink, key);
    // The subsection's return includes its own 4-byte length field, which is removed here. Content
    // of 40010 bytes gets 2 zeros to reach 40012.
    const int64_t n = WrPSD_layer_info_subsection(g, pyr, doc, sink) - 4;
    Zeros(sink, PSDPadBytes(n, 4));
    return sink->count - start;
}

}  // namespace

int64_t WrPSD_layer_Lr16_subsection(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    return DepthLayerBlock("Lr16", g, pyr, doc, sink);
}

int64_t WrPSD_layer_Lr32_subsection(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    return DepthLayerBlock("Lr32", g, pyr, doc, sink);
}

// A fixed 40 bytes: two keyed blocks, one with 16 bytes of data and one empty.
int64_t WrPSD_layer_Lr32_subsection_trailer(PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    Text(sink, "8BIM");
    Text(sink, "LMsk");
    Long(sink, int32_t(sizeof kLayerMaskDisplay));
    Bytes(sink, kLayerMaskDisplay, sizeof kLayerMaskDisplay);
    Text(sink, "8BIM");
    Text(sink, "Pat3");
    Long(sink, 0);
    return sink->count - start;
}

int64_t WrPSD_layer_structure(const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // The layer count is written as a short.
    Short(sink, doc->layerCount);
    for (int32_t layer = 0; layer < doc->layerCount; ++layer) WrPSD_layer_record(doc, sink);
    return sink->count - start;
}

int64_t WrPSD_layer_record(const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // Bounds are top, left, bottom and right, so the layer covers the whole document.
    Long(sink, 0);  // top
    Long(sink, 0);  // left
    Long(sink, doc->height);
    Long(sink, doc->width);
    // Four channels, whose ids and lengths follow in WrPSD_channel_length_info.
    Short(sink, 4);
    WrPSD_channel_length_info(doc, sink);
    Text(sink, "8BIM");
    Text(sink, "norm");
    Byte(sink, 255);  // opacity
    Byte(sink, 0);    // clipping
    Byte(sink, doc->bytesPerChannel == 4 ? 0x08 : 0x28);
    Byte(sink, 0);
    // The extra data is measured first so its length field can precede it: 4 + 44 + 8 = 56 bytes
    // for "layer 1".
    PSDSink extra = PSDMeasuringSink();
    auto extraData = [](PSDSink* s) {
        Long(s, 0);  // no layer mask
        WrPSD_layer_blending_ranges(s);
        // Without padTo2 the name is padded to a multiple of 4.
        WrCstringToPSDFile(kLayerName, s, false);
    };
    extraData(&extra);
    LengthField(sink, extra.count);
    extraData(sink);
    return sink->count - start;
}

int64_t WrPSD_channel_length_info(const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // Ids -1 … 2 in the same order WrPSD_4channels_image_data writes the planes. Each length is
    // the plane plus its 2-byte code.
    for (int32_t id = -1; id <= 2; ++id) {
        Short(sink, id);
        LengthField(sink, PlaneBytes(doc) + 2);
    }
    return sink->count - start;
}

int64_t WrPSD_layer_blending_ranges(PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // Forty bytes of ranges: ten of four bytes, each 0, 0, 255, 255.
    Long(sink, 40);
    for (int32_t k = 0; k < 10; ++k) {
        Byte(sink, 0);
        Byte(sink, 0);
        Byte(sink, 255);
        Byte(sink, 255);
    }
    return sink->count - start;
}

int64_t WrPSD_4channels_image_data(const PyramidDescriptor* pyr, const PSDdoc* doc, PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    // The order -1 … 2 must match the ids and lengths in the layer record.
    for (int32_t channel = -1; channel <= 2; ++channel) WrPSD_channel_image_data_fast(pyr, doc, channel, false, sink);
    return sink->count - start;
}

int64_t WrPSD_channel_image_data_fast(const PyramidDescriptor* pyr, const PSDdoc* doc, int32_t channel,
                                      bool composite, PSDSink* sink) {
    const Section running(sink);
    // A 32-bit composite plane goes to the float writer, which adds no code of its own.
    if (composite && doc->bytesPerChannel == 4) return WrPSD_channel_image_data_HDR(pyr, doc, channel, sink);
    const int64_t start = sink->count;
    if (!composite) Short(sink, 0);  // raw; the composite has one code for all its planes
    const int32_t k = StoredIndex(channel);
    // A null pyramid only occurs when measuring, where Plane never calls the lambda, so -1 is
    // never used.
    const int32_t format = pyr ? pyr->format : -1;
    const int32_t B = doc->bytesPerChannel;
    if (!composite) {
        Plane(pyr, doc, sink, [&](int32_t, int32_t, const uint8_t* p, PlaneOut& out) {
            const uint32_t v = Sample(p, format, k);
            if (B == 1) out.Put8(v);
            else if (B == 2) out.Put16(FileSample16(v));
            else out.Put32(v);
        });
    } else if (B == 1) {
        Plane(pyr, doc, sink, [&](int32_t x, int32_t y, const uint8_t* p, PlaneOut& out) {
            const int32_t c = int32_t(Sample(p, format, k)), a = int32_t(Sample(p, format, 3));
            // 8-pixel checker squares: x and y both in 0 … 7 give 255, x = 8 and y = 0 give 204.
            const int32_t light = ((x ^ y) & 8) == 0 ? 255 : 204;
            // Blends toward the checker as transparency falls. With c = 100, a = 128 and light =
            // 255: (127 × 255 + 128 × 100) / 255 = 177.
            out.Put8(uint32_t(((255 - a) * light + a * c) / 255));
        });
    } else {
        Plane(pyr, doc, sink, [&](int32_t x, int32_t y, const uint8_t* p, PlaneOut& out) {
            if (channel < 0) {
                // The 16-bit composite's transparency plane is fully opaque everywhere.
                out.Put16(65535);
                return;
            }
            const int64_t c = Sample(p, format, k), a = Sample(p, format, 3);
            const int64_t light = ((x ^ y) & 8) == 0 ? 32640 : 26112;
            // >> 15 divides by 32768. a = 32768 keeps c, a = 0 gives the checker value, e.g. 32640
            // becomes 65280 after FileSample16.
            out.Put16(FileSample16(uint32_t(((32768 - a) * light + a * c) >> 15)));
        });
    }
    return sink->count - start;
}

int64_t WrPSD_channel_image_data_HDR(const PyramidDescriptor* pyr, const PSDdoc* doc, int32_t channel,
                                     PSDSink* sink) {
    const Section running(sink);
    const int64_t start = sink->count;
    const int32_t k = StoredIndex(channel);
    Plane(pyr, doc, sink, [&](int32_t, int32_t, const uint8_t* p, PlaneOut& out) {
        // The float format is assumed here; Plane has already refused a pyramid whose format does
        // not match 4 bytes per channel.
        out.Put32(Sample(p, kPyrRGBAFloat, k));
    });
    return sink->count - start;
}

int64_t WrCstringToPSDFile(const char* text, PSDSink* sink, bool padTo2) {
    const Section running(sink);
    const int64_t start = sink->count;
    const int32_t unit = padTo2 ? 2 : kLayerNameUnit;
    if (!text) {
        // A null string writes one unit of zeros, read as an empty name with its padding.
        Zeros(sink, unit);
        return sink->count - start;
    }
    // Clamped to 255 because the length must fit in one byte.
    const int32_t length = int32_t(std::min<size_t>(std::strlen(text), 255));
    Byte(sink, length);
    Bytes(sink, reinterpret_cast<const uint8_t*>(text), length);
    // Padding counts the length byte: a 5-character name at unit 4 is 6 bytes, so 2 zeros follow.
    Zeros(sink, PSDPadBytes(1 + length, unit));
    return sink->count - start;
}
