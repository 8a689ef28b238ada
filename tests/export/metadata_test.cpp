// The IPTC and EXIF records: the keyword rules, the exact bytes of both
// blocks, their measures, and exiftool reading them from a JPEG stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Filter/files/PreviewCompressPyr.h"
#include "Filter/export/exif.h"
#include "Filter/files/filecore.h"
#include "Filter/export/iptc.h"
#include "Filter/export/tagginess.h"
#include "export/export_rig.h"
#include "platform/mac/clock.h"
#include "platform/mac/memory.h"
#include "support/doubles.h"

namespace {

using namespace exporttest;

// Copies the first keywordCount keywords in slot order, so a record whose count is zero or
// negative gives an empty list.
std::vector<std::string> Stored(const TIPTCThing& r) {
    std::vector<std::string> out;
    for (int32_t k = 0; k < r.keywordCount; ++k) out.emplace_back(r.keywords[k]);
    return out;
}

// Takes every byte of the string, embedded NULs included, when the string was built with an
// explicit length; no terminator is added.
std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

void Append(std::vector<uint8_t>& v, const std::vector<uint8_t>& more) { v.insert(v.end(), more.begin(), more.end()); }

// One dataset of record 2.
std::vector<uint8_t> Dataset(uint8_t number, const std::string& data) {
    // Marker 0x1C, record 2, the dataset number, then the data length as a big-endian 16-bit
    // value. For example, the keyword "HDR" as dataset 25 becomes 1C 02 19 00 03 'H' 'D' 'R',
    // which is 8 bytes.
    std::vector<uint8_t> d = {0x1C, 2, number, uint8_t(data.size() >> 8), uint8_t(data.size())};
    Append(d, Bytes(data));
    return d;
}

// Pins the clock, in seconds since 2001, for as long as the object lives; the destructor passes
// nullptr to release it.
class FixedClock {
public:
    explicit FixedClock(double secondsSince2001) { SetAbsoluteTimeForTesting(&secondsSince2001); }
    ~FixedClock() { SetAbsoluteTimeForTesting(nullptr); }
};

TEST(Keywords, TheRulesOfAdding) {
    const std::string k49(49, 'k'), k50(50, 'k');
    struct Case {
        const char* name;
        std::vector<const char*> added;
        std::vector<std::string> stored;
    };
    // In the first case "high" is refused because the stored "high dynamic range" begins with it.
    // "HDRI" is still taken, although it begins with the stored "HDR".
    const Case cases[] = {
        {"a stored keyword beginning with the new one refuses it, not the other way round",
         {"high dynamic range", "high", "HDR", "HDRI"}, {"high dynamic range", "HDR", "HDRI"}},
        {"letters compared without case", {"Glow", "glow", "GLOW", "gl"}, {"Glow"}},
        {"empty and absent keywords", {"", nullptr, "x"}, {"x"}},
        {"49 characters fit, 50 do not", {k50.c_str(), k49.c_str()}, {k49}},
    };
    // Each case starts from a freshly initialised record, so keywords from one case never affect
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TIPTCThing r;
        InitIPTC(&r);
        for (const char* k : c.added) AddIPTCKeyword(&r, k);
        EXPECT_EQ(Stored(r), c.stored);
    }

    TIPTCThing r;
    InitIPTC(&r);
    // Adds key100 to key119. Only 19 slots are filled, so key119 is the one dropped and key118 is
    // last.
    for (int32_t i = 0; i < 20; ++i) AddIPTCKeyword(&r, ("key" + std::to_string(100 + i)).c_str());
    EXPECT_EQ(r.keywordCount, 19);
    EXPECT_EQ(Stored(r).back(), "key118");  // the 20th is dropped
    // With a negative count the add does nothing: the count stays -1 and nothing is stored.
    r.keywordCount = -1;
    AddIPTCKeyword(&r, "more");
    EXPECT_EQ(r.keywordCount, -1);

    // Nothing happens without a record.
    AddIPTCKeyword(nullptr, "x");
    InitIPTC(nullptr);
    // With a null record, both builders return 0 for a real build with the JPEG prefix.
    EXPECT_EQ(build_IPTC_resource(nullptr, 1, 0), 0);
    EXPECT_EQ(build_EXIF_resource(nullptr, 1, 0), 0);
}

TEST(Keywords, HighDynamicRangeOnlyForFourBytesPerChannel) {
    for (int32_t bytes : {1, 2, 4}) {
        // The seventh field is the bytes per channel; only 4 brings in the two HDR keywords.
        PSDdoc doc{4, 1, 10, 10, 1, 0, bytes, 0, -1};
        TIPTCThing r;
        InitIPTC(&r);
        AddTaskSpecificKeywords(&r, &doc);
        // "glow" is added after the task keywords, so the expected order also shows that the task
        // keywords come first.
        AddIPTCKeyword(&r, "glow");
        const std::vector<std::string> want =
            bytes == 4 ? std::vector<std::string>{"HDR", "high dynamic range", "glow"} : std::vector<std::string>{"glow"};
        EXPECT_EQ(Stored(r), want);
    }
    TIPTCThing r;
    InitIPTC(&r);
    AddTaskSpecificKeywords(&r, nullptr);
    EXPECT_EQ(r.keywordCount, 0);
    EXPECT_STREQ(GlueModeKeyword(2), "procedural +");
    EXPECT_STREQ(GlueModeKeyword(27), "soft light");
    EXPECT_STREQ(GlueModeKeyword(62), "screendim");
    for (int32_t mode : {1, 0, 63, -5}) EXPECT_STREQ(GlueModeKeyword(mode), "");
}

// The exact block, with and without the JPEG prefix, its size field
// counting the pad byte; the date is the UTC day, even in the last second.
TEST(IPTCBlock, ExactBytes) {
    struct Case {
        double clock;
        const char* date;
        std::vector<const char*> keywords;
    };
    // Fixed datasets: version 7, source 30, date 13, caption 23 and "TestCopy" 13, which is 86
    // bytes. "HDR" (8) and "glows" (10) make 104. "glow" (9) makes 95, which is odd, so a pad byte
    // is added.
    const Case cases[] = {
        {818899199.0, "20261213", {"HDR", "glows"}},  // 2026-12-13 23:59:59 UTC; 104 bytes of datasets
        {818899200.0, "20261214", {"glow"}},          // midnight UTC; 95 bytes of datasets and a pad byte
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.date);
        FixedClock clock(c.clock);
        // Dataset 0 holds the two bytes 0 and 2; exiftool later reports them as
        // ApplicationRecordVersion 2.
        std::vector<uint8_t> datasets = Dataset(0, std::string("\0\2", 2));
        Append(datasets, Dataset(115, "https://gimbalux.example/"));
        Append(datasets, Dataset(55, c.date));
        Append(datasets, Dataset(120, "Made with TestCopy"));
        Append(datasets, Dataset(25, "TestCopy"));
        for (const char* k : c.keywords) Append(datasets, Dataset(25, k));
        // Checks the fixture itself: only the one-keyword case has an odd total.
        EXPECT_EQ(datasets.size() % 2, c.keywords.size() == 1 ? 1u : 0u);
        if (datasets.size() % 2) datasets.push_back(0);
        std::vector<uint8_t> resource = Bytes("8BIM");
        // Resource id 0x0404, an empty name padded to two zero bytes, then a 4-byte big-endian
        // size that counts the pad byte, for example 96 for "glow".
        Append(resource, {0x04, 0x04, 0, 0, 0, 0, uint8_t(datasets.size() >> 8), uint8_t(datasets.size())});
        Append(resource, datasets);
        // The JPEG form prefixes the 14 bytes "Photoshop 3.0" plus its terminator.
        std::vector<uint8_t> jpeg = Bytes(std::string("Photoshop 3.0\0", 14));
        Append(jpeg, resource);

        for (bool prefix : {false, true}) {
            TIPTCThing r;
            InitIPTC(&r);
            for (const char* k : c.keywords) AddIPTCKeyword(&r, k);
            const std::vector<uint8_t>& want = prefix ? jpeg : resource;
            EXPECT_EQ(build_IPTC_resource(&r, prefix, 1), int32_t(want.size()));
            EXPECT_EQ(r.block, nullptr);  // measuring takes nothing
            ASSERT_EQ(build_IPTC_resource(&r, prefix, 0), int32_t(want.size()));
            EXPECT_EQ(std::vector<uint8_t>(r.block, r.block + r.blockLength), want);
            // Measuring the datasets alone gives the padded count: 104, or 96 in the midnight
            // case.
            EXPECT_EQ(append_all_iptc_tags(&r, 1), int32_t(datasets.size()));
            // With 1 the block is kept; with 0 it is freed and the length zeroed.
            dispose_IPTC_resource_memory(&r, 1);  // kept
            EXPECT_NE(r.block, nullptr);
            dispose_IPTC_resource_memory(&r, 0);
            EXPECT_EQ(r.block, nullptr);
            EXPECT_EQ(r.blockLength, 0);
        }
    }
}

TEST(IPTCBlock, EveryKeywordSlotFullFitsItsBuffer) {
    TIPTCThing r;
    InitIPTC(&r);
    // 19 distinct 49-character keywords; the first letters differ, so none begins with another.
    // Each dataset is 54 bytes: 19 × 54 + 86 = 1112, plus 12 header and 14 prefix bytes, giving
    // 1138.
    for (int32_t i = 0; i < 19; ++i) AddIPTCKeyword(&r, (std::string(47, char('a' + i)) + "xy").c_str());
    ASSERT_EQ(r.keywordCount, 19);
    const int32_t measured = build_IPTC_resource(&r, 1, 1);
    EXPECT_GT(measured, 1000);  // more than a fixed 1000-byte buffer holds
    // Under the address sanitizer a build past its buffer stops the test.
    EXPECT_EQ(build_IPTC_resource(&r, 1, 0), measured);
    EXPECT_EQ(r.block[measured - 1], 'y');  // 1112 bytes of datasets: no pad byte
    // A second build replaces the first block.
    EXPECT_EQ(build_IPTC_resource(&r, 0, 0), measured - 14);
    dispose_IPTC_resource_memory(&r, 0);
}

TEST(EXIFBlock, ExactBytes) {
    std::vector<uint8_t> tiff = Bytes("MM");
    // Big-endian TIFF: magic 42 and IFD at offset 8. It has one entry, tag 0x0131 of type 2
    // (ASCII) with count 9 at offset 26, followed by a zero next-IFD offset. That gives 8 + 2 + 12
    // + 4 = 26.
    Append(tiff, {0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x31, 0, 2, 0, 0, 0, 9, 0, 0, 0, 26, 0, 0, 0, 0});
    Append(tiff, Bytes(std::string("TestCopy\0", 9)));
    ASSERT_EQ(tiff.size(), 27u + 8u);  // odd: the layered image pads it, the builder does not
    // The JPEG form prefixes "Exif" and two zero bytes.
    std::vector<uint8_t> jpeg = Bytes(std::string("Exif\0\0", 6));
    Append(jpeg, tiff);
    for (bool prefix : {false, true}) {
        TEXIFThing r;
        InitEXIF(&r);
        const std::vector<uint8_t>& want = prefix ? jpeg : tiff;
        EXPECT_EQ(build_EXIF_resource(&r, prefix, 1), int32_t(want.size()));
        ASSERT_EQ(build_EXIF_resource(&r, prefix, 0), int32_t(want.size()));
        EXPECT_EQ(std::vector<uint8_t>(r.block, r.block + r.blockLength), want);
        dispose_EXIF_resource_memory(&r, 0);
        EXPECT_EQ(r.block, nullptr);
    }
}

TEST(Blocks, NoMemoryBuildsNoBlock) {
    TIPTCThing iptc;
    InitIPTC(&iptc);
    TEXIFThing exif;
    InitEXIF(&exif);
    // Failure is armed before each build separately and disarmed with 0 only after both.
    MemoryFailAllocationAfter(1);
    EXPECT_EQ(build_IPTC_resource(&iptc, 1, 0), 0);
    MemoryFailAllocationAfter(1);
    EXPECT_EQ(build_EXIF_resource(&exif, 1, 0), 0);
    MemoryFailAllocationAfter(0);
    EXPECT_EQ(iptc.block, nullptr);
    EXPECT_EQ(iptc.blockLength, 0);
    EXPECT_EQ(exif.block, nullptr);
    EXPECT_EQ(exif.blockLength, 0);
}

// The JPEG codec with both records: exiftool finds the keywords, the other
// IPTC datasets and the Software tag.
TEST(Blocks, ExiftoolReadsThemFromAJPEGStream) {
    // 07:59:59 UTC is still 14 December, so DateCreated reads 2026:12:14.
    FixedClock clock(818927999.0);  // 2026-12-14 07:59:59 UTC
    ExportRig rig(Document(Sample(), 64, 48, 3, 8));
    ASSERT_TRUE(rig.Open());
    PyramidDescriptor canvas;
    InitPyramidProcs(&canvas, &rig.g);
    ASSERT_TRUE(TryToAllocateCanvas_new(&canvas, 64, 48, kPyrRGBA8Packed, 0));
    TIPTCThing iptc;
    InitIPTC(&iptc);
    AddIPTCKeyword(&iptc, "symmetry3");
    AddIPTCKeyword(&iptc, "soft light");
    TEXIFThing exif;
    InitEXIF(&exif);

    const std::string path = Artifact("metadata-TestCopy.jpg");
    WriteAll(path, "", 0);
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    int16_t fork = 0;
    // The file is created empty first, then opened for writing as a web JPEG.
    ASSERT_EQ(OpenAFileRef(&ref, &fork, 1, kFileKindWebJPEG), 0);
    EXPECT_EQ(WritePyrToJFIF(&canvas, fork, 0, 90, 0, nullptr, &iptc, &exif), 0);
    // Truncation drops whatever remains past the written data.
    EXPECT_EQ(TruncateFile(fork), 0);
    EXPECT_EQ(VekCloseFile(fork), 0);
    dispose_IPTC_resource_memory(&iptc, 0);
    dispose_EXIF_resource_memory(&exif, 0);
    DisposePyramidData(&canvas);

    // -s -s -s prints bare values, one line per tag in the order asked; list items are joined with
    // '|'. "TestCopy" comes before the user's keywords.
    const std::string out = exporttest::Run("exiftool -s -s -s -sep '|' -Keywords -Software -Source -Caption-Abstract "
                                "-DateCreated -ApplicationRecordVersion " + Quote(path));
    EXPECT_EQ(out, "TestCopy|symmetry3|soft light\nTestCopy\nhttps://gimbalux.example/\nMade with TestCopy\n"
                   "2026:12:14\n2\n");
}

}  // namespace
