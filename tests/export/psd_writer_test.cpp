// The layered document writer alone, on export pyramids filled here: what
// psd-tools reads back, the length fields against the bytes that follow,
// and the limits of the format.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "Filter/export/PSDwriter.h"
#include "Filter/export/exif.h"
#include "Filter/files/filecore.h"
#include "Filter/export/iptc.h"
#include "Filter/pyramids/pyr_accessors.h"
#include "Filter/export/rendercore.h"
#include "export/export_rig.h"

namespace {

using namespace exporttest;

// A pyramid of the document's format with every kind of value: alpha from 0
// to full, 16-bit values up to 32768, floats outside the unit range. The
// same samples, as stored, go into `raw` (RGBA, row by row).
void Fill(PyramidDescriptor* pyr, int32_t w, int32_t h, int32_t bytes, std::vector<uint8_t>* raw) {
    raw->clear();
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (bytes == 1) {
                int32_t v[4];
                for (int32_t k = 0; k < 3; ++k) v[k] = (x * 37 + y * 11 + k * 50) & 255;
                // Column 0 has zero alpha and column 1 full alpha; other columns follow the
                // pattern.
                v[3] = x == 0 ? 0 : x == 1 ? 255 : (x * 13 + y * 29) & 255;
                set_pyramid_sample_point4(x, y, pyr, 0, v[0], v[1], v[2], v[3]);
                for (int32_t k : v) raw->push_back(uint8_t(k));
            } else if (bytes == 2) {
                int32_t v[4];
                // Taken modulo 32769, so values run from 0 to 32768. Column 2 pins 32768, 32767
                // and 0.
                for (int32_t k = 0; k < 3; ++k) v[k] = (x * 977 + y * 131 + k * 3001) % 32769;
                if (x == 2) v[0] = 32768, v[1] = 32767, v[2] = 0;
                v[3] = x == 0 ? 0 : x == 1 ? 32768 : (x * 1013 + y * 2039) % 32769;
                set_pyramid_sample_point64bit(x, y, pyr, 0, v[0], v[1], v[2], v[3]);
                for (int32_t k : v) {
                    const uint16_t s = uint16_t(k);
                    // Stored in host byte order, the same way the sample's bytes sit in memory.
                    raw->insert(raw->end(), reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + 2);
                }
            } else {
                float v[4];
                // Values range beyond 0 to 1. For example, x=0, y=22, k=0 gives -1.375, and x=36,
                // y=0, k=2 gives 3.25.
                for (int32_t k = 0; k < 3; ++k) v[k] = float(x - y) * 0.0625f + float(k) * 0.5f;
                // Alpha runs from 0 to 1 across the row; a width of 1 uses divisor 1 to avoid
                // dividing by zero.
                v[3] = float(x) / float(w > 1 ? w - 1 : 1);
                set_pyramid_sample_point128bit_floats(x, y, pyr, 0, v[0], v[1], v[2], v[3]);
                for (float f : v) {
                    // bit_cast keeps the exact float bits for comparison.
                    const uint32_t s = std::bit_cast<uint32_t>(f);
                    raw->insert(raw->end(), reinterpret_cast<const uint8_t*>(&s), reinterpret_cast<const uint8_t*>(&s) + 4);
                }
            }
        }
}

// The status, each section's returned count in file order, and the file as read back.
struct Written {
    OSErr status = 0;
    int64_t sections[5] = {};
    std::vector<uint8_t> bytes;
};

// The five sections into a fresh file, as the export writes them.
Written WriteDocument(Globals* g, const PyramidDescriptor* pyr, const PSDdoc* doc, const std::string& path) {
    // Both records are built before the file opens. The sections are written in file order through
    // one sink. The status is the sink's, or the close error when the sink reported none. The
    // bytes are read back even on failure.
    Written out;
    TIPTCThing iptc;
    InitIPTC(&iptc);
    AddIPTCKeyword(&iptc, "glow");
    TEXIFThing exif;
    InitEXIF(&exif);
    build_IPTC_resource(&iptc, 0, 0);
    build_EXIF_resource(&exif, 0, 0);
    WriteAll(path, "", 0);
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    int16_t fork = 0;
    out.status = OpenAFileRef(&ref, &fork, 1, kFileKindLayeredImage);
    if (out.status == noErr) {
        PSDSink sink = PSDWritingSink(fork);
        out.sections[0] = WrPSD_file_header_section(pyr, doc, &sink);
        out.sections[1] = WrPSD_color_mode_data_section(pyr, doc, &sink);
        out.sections[2] = WrPSD_image_resources_section(pyr, doc, &iptc, &exif, &sink, g);
        out.sections[3] = WrPSD_layer_and_mask_section(g, pyr, doc, &sink);
        out.sections[4] = WrPSD_image_data_section(pyr, doc, &sink);
        out.status = sink.status;
        TruncateFile(fork);
        const OSErr closed = VekCloseFile(fork);
        if (out.status == noErr) out.status = closed;
    }
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    out.bytes = ReadAll(path);
    return out;
}

// Reads a big-endian 32-bit value, the byte order of the document's length fields.
uint32_t BE32(const std::vector<uint8_t>& b, size_t at) {
    return (uint32_t(b[at]) << 24) | (uint32_t(b[at + 1]) << 16) | (uint32_t(b[at + 2]) << 8) | b[at + 3];
}

// Returns the offset of the first occurrence, or npos when absent.
size_t Find(const std::vector<uint8_t>& b, const std::string& what) {
    for (size_t i = 0; i + what.size() <= b.size(); ++i)
        if (std::equal(what.begin(), what.end(), b.begin() + long(i))) return i;
    return std::string::npos;
}

// An odd-length stand-in for the host's colour profile: its resource needs a pad byte.
std::vector<uint8_t> OddProfile() {
    // 129 bytes, odd, with values i*7+1 taken modulo 256.
    std::vector<uint8_t> p(129);
    for (size_t i = 0; i < p.size(); ++i) p[i] = uint8_t(i * 7 + 1);
    return p;
}

PSDdoc Doc(int32_t w, int32_t h, int32_t bytes) { return PSDdoc{4, 1, w, h, 1, 0, bytes, 0, -1}; }

TEST(PSDWriter, PsdToolsReadsWhatItWritesAtEveryDepth) {
    struct Case {
        int32_t bytes, w, h;
        bool profile;
    };
    for (const Case c : {Case{1, 37, 23, false}, Case{2, 37, 23, true}, Case{4, 37, 23, false}}) {
        const int32_t depth = 8 * c.bytes;
        SCOPED_TRACE(depth);
        ExportRig rig(Document(Sample(), c.w, c.h, 3, depth));
        std::string profileArgument;
        if (c.profile) {
            // Only the 16-bit case carries a profile, also saved so the checker can compare it.
            rig.UseProfile(OddProfile());
            WriteAll(Artifact("psd-writer-profile.icc"), rig.profile.data(), rig.profile.size());
            profileArgument = " --icc " + Quote(Artifact("psd-writer-profile.icc"));
        }
        PyramidDescriptor pyr;
        InitPyramidProcs(&pyr, &rig.g);
        ASSERT_TRUE(TryToAllocatePyramid_new(&pyr, c.w, c.h, ExportPyramidFormat(c.bytes), 0));
        std::vector<uint8_t> raw;
        Fill(&pyr, c.w, c.h, c.bytes, &raw);
        const std::string psd = Artifact("psd-writer-" + std::to_string(depth) + "bit.psd");
        const std::string layer = Artifact("psd-writer-" + std::to_string(depth) + "bit.layer.raw");
        WriteAll(layer, raw.data(), raw.size());
        const PSDdoc doc = Doc(c.w, c.h, c.bytes);
        // Reset to 0; writing one layer should leave it at 1.
        rig.g.exportLayerIndex = 0;
        const Written out = WriteDocument(&rig.g, &pyr, &doc, psd);
        DisposePyramidData(&pyr);
        ASSERT_EQ(out.status, noErr);
        EXPECT_EQ(rig.g.exportLayerIndex, 1);
        std::string report;
        EXPECT_TRUE(PSDCheck(psd, "--layer " + Quote(layer) + " --size " + std::to_string(c.w) + "x" +
                                      std::to_string(c.h) + " --depth " + std::to_string(depth) + profileArgument,
                             &report))
            << report;
        // A second reader: ImageMagick sees the composite and the layer.
        EXPECT_EQ(exporttest::Run("identify -format '%wx%h %z|' " + Quote(psd)),
                  "37x23 " + std::to_string(depth) + "|37x23 " + std::to_string(depth) + "|");
    }
}

// Every length field equals what follows it, pad bytes counted, and each
// section's measure equals its bytes; the numbers of a 100 x 50 document.
TEST(PSDWriter, LengthsEqualTheBytesThatFollow) {
    struct Case {
        int32_t bytes, w, h;
        bool profile;
        int64_t layerSection, layerInfo;  // for 100 x 50; -1 elsewhere
    };
    // For 100 x 50 at one byte, layer info is 2 + 114 + 4 × (2 + 5000) = 20124. The section adds
    // its own length field and a 4-byte length to reach 20132.
    const Case cases[] = {
        {1, 100, 50, false, 20132, 20124}, {2, 100, 50, false, 40156, 40124}, {4, 100, 50, true, 80196, 80124},
        {1, 1, 1, true, -1, -1},           {2, 3, 2, true, -1, -1},           {4, 3, 2, false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.bytes << " bytes");
        ExportRig rig(Document(Sample(), c.w, c.h, 3, 8 * c.bytes));
        if (c.profile) rig.UseProfile(OddProfile());
        PyramidDescriptor pyr;
        InitPyramidProcs(&pyr, &rig.g);
        ASSERT_TRUE(TryToAllocatePyramid_new(&pyr, c.w, c.h, ExportPyramidFormat(c.bytes), 0));
        std::vector<uint8_t> raw;
        Fill(&pyr, c.w, c.h, c.bytes, &raw);
        const PSDdoc doc = Doc(c.w, c.h, c.bytes);
        const Written out = WriteDocument(&rig.g, &pyr, &doc, std::string(TEST_SCRATCH_DIR) + "/lengths.psd");
        DisposePyramidData(&pyr);
        ASSERT_EQ(out.status, noErr);
        const std::vector<uint8_t>& b = out.bytes;

        // The measuring run gives the same counts as the writing run.
        TIPTCThing iptc;
        InitIPTC(&iptc);
        AddIPTCKeyword(&iptc, "glow");
        TEXIFThing exif;
        InitEXIF(&exif);
        build_IPTC_resource(&iptc, 0, 0);
        build_EXIF_resource(&exif, 0, 0);
        // The pyramid is passed as nullptr: measuring needs only the document, records and
        // globals.
        PSDSink m = PSDMeasuringSink();
        const int64_t measured[5] = {WrPSD_file_header_section(nullptr, &doc, &m),
                                     WrPSD_color_mode_data_section(nullptr, &doc, &m),
                                     WrPSD_image_resources_section(nullptr, &doc, &iptc, &exif, &m, &rig.g),
                                     WrPSD_layer_and_mask_section(nullptr, nullptr, &doc, &m),
                                     WrPSD_image_data_section(nullptr, &doc, &m)};
        dispose_IPTC_resource_memory(&iptc, 0);
        dispose_EXIF_resource_memory(&exif, 0);
        EXPECT_EQ(m.status, noErr);
        for (int32_t k = 0; k < 5; ++k) EXPECT_EQ(measured[k], out.sections[k]) << "section " << k;
        EXPECT_EQ(int64_t(b.size()), m.count);

        // Walk the file by its own length fields.
        ASSERT_EQ(out.sections[0], 26);
        // The header is 26 bytes; the colour mode length follows it and is 74 only at 4 bytes per
        // channel.
        size_t at = 26;
        EXPECT_EQ(BE32(b, at), c.bytes == 4 ? 74u : 0u);
        at += 4 + BE32(b, at);
        EXPECT_EQ(4 + BE32(b, at), uint64_t(out.sections[2]));
        at += 4 + BE32(b, at);
        EXPECT_EQ(4 + BE32(b, at), uint64_t(out.sections[3]));
        if (c.layerSection > 0) {
            EXPECT_EQ(BE32(b, at), uint32_t(c.layerSection));
        }
        // At one byte the layer info length sits right after the section length. Otherwise it
        // follows the 8-byte key of the Lr16 or Lr32 block.
        const size_t info = c.bytes == 1 ? at + 4 : Find(b, c.bytes == 2 ? "8BIMLr16" : "8BIMLr32") + 8;
        ASSERT_LT(info, b.size());
        if (c.layerInfo > 0) {
            EXPECT_EQ(BE32(b, info), uint32_t(c.layerInfo));
        }
        // 2 bytes of layer count, 114 of record and name, and per channel 2 bytes of compression
        // plus raw samples.
        EXPECT_EQ(BE32(b, info), 2u + 114u + 4u * (2u + uint32_t(c.w * c.h * c.bytes)));
        at += 4 + BE32(b, at);
        // 2 bytes of compression plus the composite: 4 channels at 16 bits, 3 otherwise. For 100 x
        // 50 x 1 that is 15002.
        EXPECT_EQ(b.size() - at, size_t(2 + (c.bytes == 2 ? 4 : 3) * c.w * c.h * c.bytes));
        if (c.bytes == 4) {
            const size_t lmsk = Find(b, "8BIMLMsk");
            ASSERT_NE(lmsk, std::string::npos);
            // At 4 bytes the LMsk block is 28 bytes, so Pat3 starts right after it.
            EXPECT_EQ(Find(b, "8BIMPat3"), lmsk + 28);
        }
        const size_t record = info + 6;  // past n and the layer count
        // Skips the rectangle (16), the channel count (2), 4 channel entries of 6 bytes (24), the
        // blend signature and key (8), and opacity and clipping (2), landing on the flags byte.
        EXPECT_EQ(b[record + 16 + 2 + 24 + 8 + 2], c.bytes == 4 ? 0x08 : 0x28) << "layer flags";
    }
}

TEST(PSDWriter, LayerNamesArePaddedToFourBytes) {
    struct Case {
        const char* text;
        bool padTo2;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"layer 1", false, {7, 'l', 'a', 'y', 'e', 'r', ' ', '1'}},
        {"abc", false, {3, 'a', 'b', 'c'}},
        {"abcd", false, {4, 'a', 'b', 'c', 'd', 0, 0, 0}},
        {"ab", true, {2, 'a', 'b', 0}},
        {nullptr, false, {0, 0, 0, 0}},
        {nullptr, true, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "(none)");
        PSDSink m = PSDMeasuringSink();
        // The length byte plus the text are padded to a multiple of 4, or of 2 with padTo2. "abcd"
        // is 1 + 4 = 5, so 8 bytes; "ab" with padTo2 is 3, so 4. The measuring count must equal
        // the bytes written.
        EXPECT_EQ(WrCstringToPSDFile(c.text, &m, c.padTo2), int64_t(c.bytes.size()));
        const std::string path = std::string(TEST_SCRATCH_DIR) + "/name.bin";
        WriteAll(path, "", 0);
        FSRef ref{};
        std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
        int16_t fork = 0;
        ASSERT_EQ(OpenAFileRef(&ref, &fork, 1, kFileKindRead), 0);
        PSDSink w = PSDWritingSink(fork);
        WrCstringToPSDFile(c.text, &w, c.padTo2);
        EXPECT_EQ(VekCloseFile(fork), 0);
        EXPECT_EQ(ReadAll(path), c.bytes);
    }
}

// What fits the format: sides of at most 30000, and every length within its
// signed 32-bit field. Decided without pixels.
TEST(PSDWriter, DocumentsBeyondTheFormatAreRefused) {
    struct Case {
        int32_t w, h, bytes;
        int32_t profileBytes;
        bool fits;
    };
    // 23000² samples give 4 × (2 + 529000000) + 116 = 2116000124. The other depth limits come from
    // the same formula: 16383² at 2 bytes gives 2147221636 and 11585² at 4 bytes gives 2147395724,
    // both just under 2^31 - 1.
    const Case cases[] = {
        {30000, 1, 1, 0, true},        {30001, 1, 1, 0, false},      {1, 30001, 4, 0, false},
        {23000, 23000, 1, 0, true},    // layer info 2 116 000 124 bytes
        {23200, 23200, 1, 0, false},   // 2 152 960 124: past 2^31 - 1
        {16383, 16383, 2, 0, true},    {16500, 16500, 2, 0, false},  {11585, 11585, 4, 0, true},
        {11586, 11586, 4, 0, false},   {100, 100, 1, std::numeric_limits<int32_t>::max() - 100, false},
    };
    ExportRig rig(Document(Sample(), 4, 4, 3, 8));
    // One static byte stands for the profile; only its declared size is used in deciding.
    static const uint8_t profileByte = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.bytes << " bytes");
        rig.fr.iCCprofileData = c.profileBytes ? &profileByte : nullptr;  // measured, never read
        rig.fr.iCCprofileSize = c.profileBytes;
        rig.fr.canUseICCProfiles = c.profileBytes ? 1 : 0;
        const PSDdoc doc = Doc(c.w, c.h, c.bytes);
        // Fitting gives noErr; anything beyond the format gives fsDataTooBigErr.
        EXPECT_EQ(PSDDocumentFits(&rig.g, &doc, nullptr, nullptr), c.fits ? OSErr(noErr) : fsDataTooBigErr);
    }
}

}  // namespace
