// The whole export in-process with the copy product's row hooks: the file at
// every depth as psd-tools, exiftool and ImageMagick read it, the render
// against the final pass, the dialog's state afterwards, cancelling, and
// every failure reported with no file left behind.
#include <gtest/gtest.h>

#include <bit>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/mount.h>
#include <sys/resource.h>
#include <vector>

#include "Filter/export/PSDwriter.h"
#include "Filter/export/rendercore.h"
#include "Filter/driver/services.h"
#include "export/export_rig.h"
#include "support/doubles.h"
#include "support/icon_readback.h"
#include "platform/mac/clock.h"

namespace {

using namespace exporttest;

constexpr int32_t kWordRowsRendered = 96;  // the copy product counts its rows here

using testsupport::Listing;

// The layer an export of `doc` over `filter` must hold: the colours of the
// rows given (the document's, or a final pass's), opaque, as the export
// pyramid stores them.
std::vector<uint8_t> OpaqueLayer(const fh::Image& rows, const Rect& filter) {
    std::vector<uint8_t> raw;
    const size_t bps = size_t(rows.bytesPerSample());
    for (int32_t y = filter.top; y < filter.bottom; ++y)
        for (int32_t x = filter.left; x < filter.right; ++x) {
            const uint8_t* p = rows.row(y) + size_t(x) * rows.channels * bps;
            for (int32_t k = 0; k < 3; ++k) {
                const uint8_t* s = p + size_t(rows.channels >= 3 ? k : 0) * bps;
                raw.insert(raw.end(), s, s + bps);
            }
            if (bps == 1) {
                raw.push_back(255);
            } else if (bps == 2) {
                const uint16_t full = 32768;
                raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&full), reinterpret_cast<const uint8_t*>(&full) + 2);
            } else {
                const uint32_t one = std::bit_cast<uint32_t>(1.0f);
                raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&one), reinterpret_cast<const uint8_t*>(&one) + 4);
            }
        }
    return raw;
}

std::string Exif(const std::string& tags, const std::string& path) {
    return exporttest::Run("exiftool -s -s -s -sep '|' " + tags + " " + Quote(path));
}

bool CheckLayer(const std::string& psd, const std::vector<uint8_t>& layer, int32_t w, int32_t h, int32_t depth,
                const std::string& extra, std::string* report) {
    const std::string raw = psd + ".layer.raw";
    WriteAll(raw, layer.data(), layer.size());
    return PSDCheck(psd, "--layer " + Quote(raw) + " --size " + std::to_string(w) + "x" + std::to_string(h) +
                             " --depth " + std::to_string(depth) + extra,
                    report);
}

class FixedClock {
public:
    explicit FixedClock(double secondsSince2001) { SetAbsoluteTimeForTesting(&secondsSince2001); }
    ~FixedClock() { SetAbsoluteTimeForTesting(nullptr); }
};

using testsupport::SmallDisk;

// The must-show files: a layered export at 8, 16 and 32 bits of a document
// whose transparency is a ramp. The copy product renders every row opaque,
// so a layer equal to the source colours with full alpha shows the render
// reached every pixel.
TEST(Export, LayeredFilesAtEveryDepth) {
    for (int32_t depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const fh::Image doc = Document(Sample(), 256, 192, 4, depth);
        ExportRig rig(doc);
        std::vector<uint8_t> profile(3144);
        for (size_t i = 0; i < profile.size(); ++i) profile[i] = uint8_t(i * 31 + 7);
        if (depth == 16) rig.UseProfile(profile);
        ASSERT_TRUE(rig.Open());
        // The dialog's state: a zoomed, panned preview.
        Word(&rig.g, kWordInvocationMode) = kModeDialogPreview;
        Word(&rig.g, kWordPanX) = 24;
        Word(&rig.g, kWordPanY) = 16;
        rig.g.proxyArea = Rect{4, 4, 104, 154};
        SetUpFilterRecordForProxy(&rig.g, 2);
        const FilterRecord before = rig.fr;
        const int32_t scale = Word(&rig.g, kWordProxyScale), nextRow = rig.g.nextRow;
        const int32_t liveBefore = Buffers::live;

        const std::string psd = Artifact("export-TestCopy-" + std::to_string(depth) + "bit.psd");
        unsigned char cancelled = 9;
        ASSERT_EQ(rig.Export(psd, kImageFileLayered, &cancelled), noErr);
        EXPECT_EQ(cancelled, 0);
        EXPECT_EQ(Word(&rig.g, kWordRowsRendered), 192);

        // The dialog goes on where it was.
        EXPECT_EQ(Word(&rig.g, kWordInvocationMode), kModeDialogPreview);
        EXPECT_EQ(Word(&rig.g, kWordProxyScale), scale);
        EXPECT_EQ(Word(&rig.g, kWordPanX), 24);
        EXPECT_EQ(Word(&rig.g, kWordPanY), 16);
        EXPECT_EQ(rig.g.nextRow, nextRow);
        EXPECT_EQ(rig.g.result, noErr);
        EXPECT_EQ(std::memcmp(&rig.fr.inRect, &before.inRect, sizeof(Rect)), 0);
        EXPECT_EQ(std::memcmp(&rig.fr.outRect, &before.outRect, sizeof(Rect)), 0);
        EXPECT_EQ(std::memcmp(&rig.fr.filterRect, &before.filterRect, sizeof(Rect)), 0);
        EXPECT_EQ(rig.fr.inputRate, before.inputRate);
        EXPECT_EQ(Buffers::live, liveBefore) << "the export pyramid was not given back";
        EXPECT_EQ(rig.g.exportLayerIndex, 1);

        std::string report;
        const std::string icc = depth == 16 ? " --icc " + Quote(psd + ".icc") : "";
        if (depth == 16) WriteAll(psd + ".icc", profile.data(), profile.size());
        EXPECT_TRUE(CheckLayer(psd, OpaqueLayer(doc, rig.fr.filterRect), 256, 192, depth, icc, &report)) << report;
        EXPECT_EQ(Exif("-Keywords -Software", psd),
                  std::string(depth == 32 ? "TestCopy|HDR|high dynamic range" : "TestCopy") + "\nTestCopy\n");
        EXPECT_EQ(exporttest::Run("identify -format '%z ' " + Quote(psd)),
                  std::to_string(depth) + " " + std::to_string(depth) + " ");
    }
}

// The export render (mode 2) gives what the final pass gives, for a
// selection away from the image's corner too.
TEST(Export, TheRenderEqualsTheFinalPass) {
    for (int32_t depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const fh::Image doc = Document(Sample(), 90, 70, 3, depth);
        const Rect selection{9, 13, 61, 77};  // 64 x 52 from (13, 9)
        ExportRig rig(doc, &selection);
        ASSERT_TRUE(rig.Open());
        const std::string psd = std::string(TEST_SCRATCH_DIR) + "/export-vs-final-" + std::to_string(depth) + ".psd";
        ASSERT_EQ(rig.Export(psd), noErr);
        const fh::Image final = rig.FinalPass();
        std::string report;
        EXPECT_TRUE(CheckLayer(psd, OpaqueLayer(final, selection), 64, 52, depth, "", &report)) << report;
    }
}

// 1, 2 or 4 bytes per channel by image mode and depth; grey is written as RGB.
TEST(Export, BytesPerChannelFollowModeAndDepth) {
    struct Case {
        int32_t channels, depth;
        int16_t mode;
        const char* header;  // exiftool's NumChannels and BitDepth
    };
    const Case cases[] = {
        {1, 8, plugInModeGrayScale, "3|8"}, {3, 16, plugInModeRGBColor, "3|8"}, {1, 16, plugInModeGray16, "4|16"},
        {3, 16, plugInModeRGB48, "4|16"},   {1, 32, plugInModeGray32, "3|32"},  {3, 32, plugInModeRGBColor, "3|32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        ExportRig rig(Document(Sample(), 20, 12, c.channels, c.depth), nullptr, c.mode);
        ASSERT_TRUE(rig.Open());
        const std::string psd = std::string(TEST_SCRATCH_DIR) + "/kind.psd";
        ASSERT_EQ(rig.Export(psd), noErr);
        std::string out = Exif("-NumChannels -BitDepth", psd);
        std::replace(out.begin(), out.end(), '\n', '|');
        EXPECT_EQ(out, std::string(c.header) + "|");
    }
}

// A cancelled export writes nothing: an old file keeps its content, an
// empty one made for the export goes, and no file appears. The user's stop
// is noticed from the 32nd abort test on: the row hook tests every row,
// the export seven rows in eight, so the 32nd test is row 17's own.
TEST(Export, CancellingWritesNothing) {
    enum Before { kNone, kEmpty, kOld };
    for (Before before : {kNone, kEmpty, kOld}) {
        SCOPED_TRACE(int(before));
        const Folder scratch("cancel");
        const std::string& folder = scratch.path;
        const std::string psd = folder + "/picture.psd";
        const std::vector<uint8_t> old = {'o', 'l', 'd'};
        if (before == kEmpty) WriteAll(psd, "", 0);
        if (before == kOld) WriteAll(psd, old.data(), old.size());
        ExportRig rig(Document(Sample(), 64, 48, 3, 8));
        ASSERT_TRUE(rig.Open());
        rig.abortFromAsk = 1;
        unsigned char cancelled = 0;
        testing::internal::CaptureStderr();
        EXPECT_EQ(rig.Export(psd, kImageFileLayered, &cancelled), userCanceledErr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "a cancel is not a failure to report";
        EXPECT_EQ(cancelled, 1);
        EXPECT_EQ(rig.abortAsks, 1);
        EXPECT_EQ(Word(&rig.g, kWordRowsRendered), 18);
        EXPECT_EQ(rig.g.result, noErr);
        if (before == kOld) {
            EXPECT_EQ(ReadAll(psd), old);
            EXPECT_EQ(Listing(folder), std::vector<std::string>{"picture.psd"});
        } else {
            EXPECT_EQ(Listing(folder), std::vector<std::string>{});
        }
    }
}

// Each failure is shown to the user and leaves no file, not even the empty
// one the save dialog made for the export.
TEST(Export, FailuresAreReportedAndLeaveNoFile) {
    struct Case {
        const char* name;
        int32_t depth;
        OSErr result;
        const char* message;  // a part of what the user reads
    };
    const Case cases[] = {
        {"no memory for the export pyramid", 8, kExportNothingWritten, "not enough memory"},
        {"wider than the format allows", 8, fsDataTooBigErr, "this image is 30001 x 10 pixels"},
        {"more layer bytes than a length field holds", 16, fsDataTooBigErr, "16500 x 16500 pixels at 16 bits"},
        {"the host fails to deliver the source", 8, memFullErr, "error -108"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder scratch("fail");
        const std::string& folder = scratch.path;
        const std::string psd = folder + "/picture.psd";
        WriteAll(psd, "", 0);
        ExportRig rig(Document(Sample(), 40, 30, 3, c.depth));
        ASSERT_TRUE(rig.Open());
        const std::string name = c.name;
        if (name.rfind("no memory", 0) == 0) SetPyramidMemoryBudgetOverride(256);
        if (name.rfind("wider", 0) == 0) rig.g.savedFilterRect = Rect{0, 0, 10, 30001};
        if (name.rfind("more layer", 0) == 0) rig.g.savedFilterRect = Rect{0, 0, 16500, 16500};
        if (name.rfind("the host", 0) == 0) rig.failAdvanceAt = rig.advanceCalls + 3;
        const int32_t requests = Buffers::requests;
        testing::internal::CaptureStderr();
        const OSErr e = rig.Export(psd);
        const std::string said = testing::internal::GetCapturedStderr();
        std::printf("    %s", said.c_str());
        SetPyramidMemoryBudgetOverride(0);
        EXPECT_EQ(e, c.result);
        EXPECT_NE(said.find(c.message), std::string::npos) << said;
        EXPECT_NE(said.find("picture.psd"), std::string::npos) << said;
        EXPECT_EQ(Listing(folder), std::vector<std::string>{});
        if (c.result == fsDataTooBigErr) {
            EXPECT_NE(said.find("at most 30000 pixels on a side"), std::string::npos) << said;
            EXPECT_EQ(Buffers::requests, requests) << "refused before any allocation";
        }
        EXPECT_EQ(rig.g.result, noErr);
    }
}

// A disk that fills up part-way: the error is shown, a new file does not
// stay, an old file keeps its content, and no private copy is left over.
TEST(Export, AFullDiskLeavesNoFile) {
    SmallDisk disk("full");
    for (bool old : {false, true}) {
        SCOPED_TRACE(old ? "over an old file" : "a new file");
        const std::string psd = disk.path + "/picture.psd";
        const std::vector<uint8_t> oldBytes(1000, 0x42);
        if (old) WriteAll(psd, oldBytes.data(), oldBytes.size());
        ExportRig rig(Document(Sample(), 128, 128, 3, 8));  // about 115 KB
        ASSERT_TRUE(rig.Open());
        testing::internal::CaptureStderr();
        OSErr e = noErr;
        {
            // Without a tmpfs, a file-size limit makes the writes fail instead.
            struct rlimit saved {};
            getrlimit(RLIMIT_FSIZE, &saved);
            auto handler = std::signal(SIGXFSZ, SIG_IGN);
            if (!disk.mounted()) {
                struct rlimit small = saved;
                small.rlim_cur = 64 * 1024;
                setrlimit(RLIMIT_FSIZE, &small);
            }
            e = rig.Export(psd);
            setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, handler);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        std::printf("    %s", said.c_str());
        EXPECT_NE(e, noErr);
        EXPECT_NE(said.find("\"picture.psd\" could not be saved."), std::string::npos) << said;
        if (disk.mounted()) {
            EXPECT_NE(said.find("The disk is full."), std::string::npos) << said;
        }
        if (old) {
            EXPECT_EQ(ReadAll(psd), oldBytes);
            EXPECT_EQ(Listing(disk.path), std::vector<std::string>{"picture.psd"});
        } else {
            EXPECT_EQ(Listing(disk.path), std::vector<std::string>{});
        }
        unlink(psd.c_str());
    }
}

TEST(Export, AReadOnlyFolderLeavesTheFileAsItWas) {
    SmallDisk disk("readonly");
    const std::string psd = disk.path + "/picture.psd";
    const std::vector<uint8_t> oldBytes = {'o', 'l', 'd'};
    WriteAll(psd, oldBytes.data(), oldBytes.size());
    if (disk.mounted()) {
        ASSERT_TRUE(disk.MakeReadOnly());
    } else if (geteuid() != 0) {
        ASSERT_EQ(chmod(disk.path.c_str(), 0555), 0);
    } else {
        GTEST_SKIP() << "running as root without the right to mount: no folder is read-only to this process";
    }
    ExportRig rig(Document(Sample(), 32, 24, 3, 8));
    ASSERT_TRUE(rig.Open());
    testing::internal::CaptureStderr();
    const OSErr e = rig.Export(psd);
    const std::string said = testing::internal::GetCapturedStderr();
        std::printf("    %s", said.c_str());
    chmod(disk.path.c_str(), 0755);
    EXPECT_NE(e, noErr);
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    EXPECT_EQ(ReadAll(psd), oldBytes);
    EXPECT_EQ(Listing(disk.path), std::vector<std::string>{"picture.psd"});
}

// A later export to the same file rewrites it from the start and cuts it
// to its new length: the same bytes as a fresh file.
TEST(Export, ALaterExportRewritesTheFile) {
    FixedClock clock(818899200.0);
    const Folder scratch("again");
    const std::string& folder = scratch.path;
    const std::string psd = folder + "/picture.psd", fresh = folder + "/fresh.psd";
    {
        ExportRig big(Document(Sample(), 120, 90, 3, 16));
        ASSERT_TRUE(big.Open());
        ASSERT_EQ(big.Export(psd), noErr);
    }
    const size_t bigSize = ReadAll(psd).size();
    for (const std::string& path : {psd, fresh}) {
        ExportRig small(Document(Sample(), 30, 20, 3, 8));
        ASSERT_TRUE(small.Open());
        ASSERT_EQ(small.Export(path), noErr);
    }
    const std::vector<uint8_t> rewritten = ReadAll(psd);
    EXPECT_LT(rewritten.size(), bigSize);
    EXPECT_EQ(rewritten, ReadAll(fresh));
}

// The JPEG kind: the rendered picture through the codec with both records
// (no document, so never the HDR keywords).
TEST(Export, TheJPEGKindCarriesBothRecords) {
    const fh::Image doc = Document(Sample(), 160, 120, 3, 8);
    ExportRig rig(doc);
    ASSERT_TRUE(rig.Open());
    const std::string jpg = Artifact("export-TestCopy.jpg");
    unsigned char cancelled = 0;
    ASSERT_EQ(rig.Export(jpg, kImageFileJPEG, &cancelled), noErr);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(Word(&rig.g, kWordInvocationMode), kModeHostFiltering);
    EXPECT_EQ(Exif("-FileType -ImageSize -Keywords -Software -Source", jpg),
              "JPEG\n160x120\nTestCopy\nTestCopy\nhttps://gimbalux.example/\n");
    // The copy product's render is the document itself, up to JPEG's losses.
    const std::string source = std::string(TEST_SCRATCH_DIR) + "/jpeg-source.png";
    ASSERT_TRUE(fh::WriteImage(source, doc).ok);
    const std::string psnr =
        exporttest::Run("compare -metric PSNR " + Quote(jpg) + " " + Quote(source) + " null: 2>&1");
    EXPECT_GT(std::atof(psnr.c_str()), 30.0) << psnr;
}

// An exported file carries its picture as custom icon, read back by the
// AppleDouble reader and icns2png: the 256 x 192 picture fitted to 116 x 87
// at (6, 21), opaque there only, with the picture's average colour.
TEST(Export, ExportedFilesCarryTheirPictureAsCustomIcon) {
    const fh::Image doc = Document(Sample(), 256, 192, 3, 8);
    double mean[3] = {};
    for (int32_t y = 0; y < 192; ++y)
        for (int32_t x = 0; x < 256; ++x)
            for (int32_t k = 0; k < 3; ++k) mean[k] += doc.row(y)[3 * x + k] / (256.0 * 192.0);
    const struct {
        int32_t kind;
        const char* name;
        const char* type;
    } cases[] = {{kImageFileLayered, "icon.psd", "8BPS"}, {kImageFileJPEG, "icon.jpg", "JPEG"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Folder folder("export-icon");
        const std::string file = folder.path + "/" + c.name;
        ExportRig rig(doc);
        ASSERT_TRUE(rig.Open());
        unsigned char cancelled = 0;
        ASSERT_EQ(rig.Export(file, c.kind, &cancelled), noErr);
        const testsupport::IconReadBack back = testsupport::ReadBackIcon(file);
        EXPECT_EQ(back.sidecar["custom_icon"], true) << back.sidecar.dump();
        EXPECT_EQ(back.sidecar["type"], c.type);
        EXPECT_EQ(testsupport::CountResources(back.sidecar, "icns", -16455), 1);
        ASSERT_EQ(back.icon.width, 128);
        ASSERT_EQ(back.icon.channels, 4);
        int32_t misplaced = 0;
        double inside[3] = {};
        for (int32_t y = 0; y < 128; ++y)
            for (int32_t x = 0; x < 128; ++x) {
                const uint8_t* p = back.icon.row(y) + 4 * x;
                const bool in = x >= 6 && x < 122 && y >= 21 && y < 108;
                misplaced += in != (p[3] == 255);
                for (int32_t k = 0; in && k < 3; ++k) inside[k] += p[k] / (116.0 * 87.0);
            }
        EXPECT_EQ(misplaced, 0);
        for (int32_t k = 0; k < 3; ++k) EXPECT_NEAR(inside[k], mean[k], 6.0) << k;
        EXPECT_EQ(Listing(folder.path), (std::vector<std::string>{std::string("._") + c.name, c.name}));
    }
}

}  // namespace
