// Kestrune's exports: layered files from the dialog's drag button at 8 and
// 16 bits and from the photo-library button at 16 and 32 bits, read back by
// psd-tools (tests/tools/psd_check.py) and compared with a run of the same
// words from a descriptor, without the dialog; the layer rendered over the
// source the effect holds, without fetching the image again; a grey
// document's layer, the final pass in every colour channel; the 32-bit
// warning as a standard alert after which the export goes on; the JPEG
// kind's picture and tags; and the about window's home page through the
// desktop's opener.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Filter/export/iptc.h"
#include "Filter/export/rendercore.h"
#include "effects/kestrune/kestrune_words.h"
#include "export/export_rig.h"
#include "kestrune_support.h"
#include "support/dialog_run.h"
#include "support/djpeg.h"
#include "support/fake_opener.h"
#include "support/shell.h"

using namespace kestrunetest;
using namespace dialogtest;

namespace {

// The layer psd_check.py expects: RGBA samples of the image's depth (grey
// spread over red, green and blue), opaque.
std::vector<uint8_t> LayerRaw(const fh::Image& im) {
    std::vector<uint8_t> raw;
    const size_t sample = size_t(im.bytesPerSample());
    const uint8_t opaque8 = 255;
    const uint16_t opaque16 = 32768;
    const float opaque32 = 1.0f;
    const void* opaque = im.depth == 8 ? static_cast<const void*>(&opaque8)
                         : im.depth == 16 ? static_cast<const void*>(&opaque16)
                                          : static_cast<const void*>(&opaque32);
    for (int32_t y = 0; y < im.height; ++y)
        for (int32_t x = 0; x < im.width; ++x) {
            const uint8_t* p = im.row(y) + size_t(x) * size_t(im.channels) * sample;
            for (int32_t c = 0; c < 3; ++c) {
                const uint8_t* s = p + size_t(im.channels >= 3 ? c : 0) * sample;
                raw.insert(raw.end(), s, s + sample);
            }
            const uint8_t* a = static_cast<const uint8_t*>(opaque);
            raw.insert(raw.end(), a, a + sample);
        }
    return raw;
}

// psd_check.py's verdict: the file's one layer is `expected`.
bool PSDHoldsLayer(const std::string& psd, const fh::Image& expected, std::string* report) {
    const std::vector<uint8_t> raw = LayerRaw(expected);
    const std::string layer = psd + ".layer.raw";
    std::ofstream(layer, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    int status = 0;
    *report = testsupport::Shell("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/psd_check.py " +
                                     testsupport::Quote(psd) + " --layer " + testsupport::Quote(layer) + " --size " +
                                     std::to_string(expected.width) + "x" + std::to_string(expected.height) +
                                     " --depth " + std::to_string(expected.depth) + " 2>&1",
                                 &status);
    return status == 0;
}

// The dialog run's words, run again from a descriptor without the dialog.
fh::Image DescriptorRun(fh::Plugin& plugin, const fh::Image& src, const DialogRun& r) {
    fh::Image out;
    if (!r.host->recorded()) return out;
    fh::HostOptions replay;
    replay.descriptor = *r.host->recorded();
    fh::FilterHost host(replay);
    const fh::RunResult rr = host.Run(plugin, src, nullptr, out);
    EXPECT_TRUE(rr.ok) << rr.message;
    return out;
}

// Changes the light, the height source and the relief before exporting, so
// the export differs from the image and from the factory settings.
const char kChangeWords[] = "click 29 40 0\ndrag-slider 17 70\nchoose 35 2\n";

TEST(KestruneExport, LayeredFileFromTheDialogEqualsADescriptorRunOfTheSameWords) {
    auto plugin = LoadKestrune();
    const fh::Image rgb = Crop(SampleImage(), 0, 16, 160, 120);
    struct Case {
        const char* name;
        fh::Image image;
    };
    const Case cases[] = {
        {"rgb8", rgb},
        {"rgb16", Converted(rgb, 3, 16)},
    };
    const std::string folder = Scratch("kestrune-export");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string psd = folder + "/relief-" + c.name + ".psd";
        DialogRun r = RunDialog(*plugin, c.image, std::string("kestrune-export-") + c.name + ".txt",
                                std::string(kChangeWords) + "click 117\nanswer-save " + psd + "\nclick 1\n");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.result.liveBuffers, 0);
        const fh::Image independent = DescriptorRun(*plugin, c.image, r);
        ASSERT_EQ(independent.width, c.image.width);
        ASSERT_TRUE(std::filesystem::exists(psd));
        std::string report;
        EXPECT_TRUE(PSDHoldsLayer(psd, independent, &report)) << report;
        // The words mattered: the layer is not the image itself.
        EXPECT_FALSE(PSDHoldsLayer(psd, c.image, &report));
        std::filesystem::copy_file(psd, Artifact(std::string("kestrune-export-") + c.name + ".psd"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// Rows the host delivered one at a time, over the image's whole width.
int32_t WholeRowDeliveries(const fh::FilterHost& host, int32_t width) {
    int32_t n = 0;
    for (const fh::TraceEvent& e : host.trace())
        if (e.kind == "advanceState" && e.inRect.bottom - e.inRect.top == 1 && e.inRect.right - e.inRect.left == width)
            ++n;
    return n;
}

// The export renders over the source the effect already holds: beyond the
// rows of the render itself (one host call per step: the median rows, then
// the image rows), the host is not asked for the image a second time.
TEST(KestruneExport, TheExportDoesNotFetchTheImageAgain) {
    auto plugin = LoadKestrune();
    const fh::Image rgb = Crop(SampleImage(), 0, 16, 120, 90);
    const std::string psd = Scratch("kestrune-export-fetches.psd");
    DialogRun plain = RunDialog(*plugin, rgb, "kestrune-export-none.txt", std::string(kChangeWords) + "click 1\n");
    DialogRun exported = RunDialog(*plugin, rgb, "kestrune-export-fetches.txt",
                                   std::string(kChangeWords) + "click 117\nanswer-save " + psd + "\nclick 1\n");
    ASSERT_TRUE(plain.result.ok && exported.result.ok);
    const int32_t extra = WholeRowDeliveries(*exported.host, rgb.width) - WholeRowDeliveries(*plain.host, rgb.width);
    // The image rows of the render; loading the image from the host again
    // would add as many.
    EXPECT_EQ(extra, rgb.height);
    std::string report;
    EXPECT_TRUE(PSDHoldsLayer(psd, exported.out, &report)) << report;
}

// A grey document's export is an RGB file whose layer is what the final
// pass gives: red, green and blue each equal to the grey the host gets,
// channel by channel as psd-tools reads them, and opaque.
TEST(KestruneExport, LayeredFileOfAGreyDocumentIsTheFinalPass) {
    auto plugin = LoadKestrune();
    const fh::Image grey8 = Converted(Crop(SampleImage(), 0, 16, 160, 120), 1, 8);
    struct Case {
        const char* name;
        fh::Image image;
    };
    const Case cases[] = {{"grey8", grey8}, {"grey16", Converted(Crop(SampleImage(), 0, 16, 160, 120), 1, 16)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string psd = Scratch(std::string("kestrune-export-") + c.name + ".psd");
        std::filesystem::remove(psd);
        DialogRun r = RunDialog(*plugin, c.image, std::string("kestrune-export-") + c.name + ".txt",
                                std::string(kChangeWords) + "click 117\nanswer-save " + psd + "\nclick 1\n");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        const fh::Image independent = DescriptorRun(*plugin, c.image, r);
        ASSERT_EQ(independent.width, c.image.width);
        // The whole file against the final pass spread over red, green and blue.
        std::string report;
        EXPECT_TRUE(PSDHoldsLayer(psd, independent, &report)) << report;
        // Each channel alone: the samples that differ from the final pass's
        // grey (on the file's scale), and the least alpha.
        const std::string expected = psd + ".grey.raw";
        std::ofstream(expected, std::ios::binary)
            .write(reinterpret_cast<const char*>(independent.data.data()), std::streamsize(independent.data.size()));
        int status = 0;
        const std::string said = testsupport::Shell(
            "/usr/bin/python3 -c \"import sys, numpy as np; from psd_tools import PSDImage; "
            "p = PSDImage.open(sys.argv[1]); layers = list(p); deep = p.depth == 16; "
            "a = np.rint(layers[0].numpy() * (65535 if deep else 255)).astype(np.int64); "
            "g = np.fromfile(sys.argv[2], np.uint16 if deep else np.uint8).astype(np.int64).reshape(a.shape[:2]); "
            "g = np.where(g == 32768, 65535, 2 * g) if deep else g; "
            "print(len(layers), *[int((a[:, :, k] != g).sum()) for k in range(3)], "
            "int(a[:, :, 3].min() == (65535 if deep else 255)))\" " +
                testsupport::Quote(psd) + " " + testsupport::Quote(expected) + " 2>&1",
            &status);
        ASSERT_EQ(status, 0) << said;
        EXPECT_EQ(said, "1 0 0 0 1\n");
        // The words mattered: the layer is not the document itself.
        EXPECT_FALSE(PSDHoldsLayer(psd, c.image, &report));
        std::filesystem::copy_file(psd, Artifact(std::string("kestrune-export-") + c.name + ".psd"),
                                   std::filesystem::copy_options::overwrite_existing);
    }
}

// The progress window's Cancel (item 9), pressed while the layered export
// renders, stops it: no file is written, nothing is reported as a failure,
// and the dialog goes on to OK. Without the press the file is written.
TEST(KestruneExport, TheProgressWindowsCancelStopsTheExport) {
    auto plugin = LoadKestrune();
    const fh::Image rgb = Crop(SampleImage(), 0, 16, 160, 120);
    struct Case {
        const char* name;
        const char* during;  // the script's step while the export runs
        bool written;
    };
    const Case cases[] = {{"cancelled", "click 9\n", false}, {"left alone", "", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string psd = Scratch(std::string("kestrune-export-") + c.name + ".psd");
        std::filesystem::remove(psd);
        testing::internal::CaptureStderr();
        DialogRun r = RunDialog(*plugin, rgb, std::string("kestrune-export-") + c.name + ".txt",
                                std::string(kChangeWords) + "click 117\nanswer-save " + psd + "\n" + c.during +
                                    "click 1\n");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.result.ok) << r.result.message << said;
        EXPECT_EQ(std::filesystem::exists(psd), c.written);
        EXPECT_EQ(said.find("could not"), std::string::npos) << said;
        // OK still rendered the changed words.
        EXPECT_FALSE(r.out.data == rgb.data);
    }
}

// The photo-library button: a 32-bit document gets the standard caution
// alert, and the export goes on even when the alert is answered with
// Cancel; a 16-bit one is exported without a word. The file lands in the
// private temporary folder, as the message that follows says.
TEST(KestruneExport, PhotoLibraryExportWarnsAbout32BitImagesAndGoesOn) {
    auto plugin = LoadKestrune();
    const fh::Image rgb = Crop(SampleImage(), 0, 16, 96, 72);
    ScopedEnv cancel("GIMBALUX_ALERT_REPLY", "2");
    struct Case {
        const char* name;
        fh::Image image;
        bool warned;
    };
    const Case cases[] = {{"rgb32", Converted(rgb, 3, 32), true}, {"rgb16", Converted(rgb, 3, 16), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testing::internal::CaptureStderr();
        DialogRun r = RunDialog(*plugin, c.image, std::string("kestrune-photo-library-") + c.name + ".txt",
                                std::string(kChangeWords) + "click 118\nclick 1\n");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.result.ok) << r.result.message << said;
        const size_t warning = said.find("iPhoto and 32-bit images");
        EXPECT_EQ(warning != std::string::npos, c.warned) << said;
        if (c.warned) {
            EXPECT_NE(said.find("iPhoto may not understand 32-bit images."), std::string::npos) << said;
        }
        // The framework's own warning window is not shown.
        EXPECT_EQ(said.find("iPhoto 32bit"), std::string::npos) << said;
        const size_t at = said.find("The photo library is not available here.");
        ASSERT_NE(at, std::string::npos) << said;
        if (c.warned) {
            EXPECT_LT(warning, at);
        }
        const size_t from = said.find(std::string(std::getenv("TMPDIR")), at);
        ASSERT_NE(from, std::string::npos) << said;
        const std::string exported = said.substr(from, said.find(".psd", from) + 4 - from);
        ASSERT_TRUE(std::filesystem::exists(exported)) << exported;
        std::string report;
        EXPECT_TRUE(PSDHoldsLayer(exported, DescriptorRun(*plugin, c.image, r), &report)) << report;
        std::filesystem::copy_file(exported, Artifact(std::string("kestrune-photo-library-") + c.name + ".psd"),
                                   std::filesystem::copy_options::overwrite_existing);
        std::filesystem::remove(exported);
    }
}

// The JPEG export kind, in-process: the picture is the final pass's image up
// to JPEG's losses (djpeg), written at quality 80 (PIL reads the codec's
// luminance table of that quality: DC step 2, where 90 would give 1), and
// its IPTC record holds the fixed datasets without the settings' keywords
// (exiftool).
TEST(KestruneExport, TheJPEGKindIsTaggedWithoutTheSettings) {
    const fh::Image doc = Crop(SampleImage(), 0, 16, 96, 72);
    exporttest::ExportRig rig(doc);
    ASSERT_TRUE(rig.Open());
    Word(&rig.g, kWordGlueMode) = 39;  // "multibright" would be a keyword of the settings
    const std::string jpg = Artifact("kestrune-export.jpg");
    std::filesystem::remove(jpg);
    unsigned char cancelled = 0;
    ASSERT_EQ(rig.Export(jpg, kImageFileJPEG, &cancelled), noErr);
    EXPECT_EQ(cancelled, 0);
    EXPECT_EQ(Word(&rig.g, kWordInvocationMode), kModeHostFiltering);
    EXPECT_EQ(Word(&rig.g, kWordGlueMode), 39);
    const fh::Image final = rig.FinalPass();

    int32_t w = 0, h = 0;
    const std::vector<uint8_t> rgb = testsupport::DjpegDecode(ReadRaw<uint8_t>(jpg), Scratch("kestrune-export-copy.jpg"),
                                                              &w, &h);
    ASSERT_EQ(w, doc.width);
    ASSERT_EQ(h, doc.height);
    ASSERT_EQ(rgb.size(), final.data.size());
    double sum = 0;
    for (size_t i = 0; i < rgb.size(); ++i) sum += std::abs(int(rgb[i]) - int(final.data[i]));
    EXPECT_LT(sum / double(rgb.size()), 4.0);

    int status = 0;
    const std::string dc = testsupport::Shell(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; print(Image.open(sys.argv[1]).quantization[0][0])\" " +
            testsupport::Quote(jpg),
        &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(dc, "2\n");
    const std::string tags = testsupport::Shell("exiftool -s -s -s -IPTC:Keywords -IPTC:ApplicationRecordVersion " +
                                                testsupport::Quote(jpg));
    EXPECT_EQ(tags, "Kestrune\n2\n") << tags;
}

// The about window's home-page button: the maker's address goes to the
// desktop's opener as its one argument; when the opener fails, the "no
// browser" alert follows.
TEST(KestruneAbout, TheHomePageGoesThroughTheOpener) {
    auto plugin = LoadKestrune();
    ScopedEnv homePage("GIMBALUX_ALERT_REPLY", "6");
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        testsupport::FakeOpener opener(Scratch(fails ? "kestrune-opener-fails" : "kestrune-opener"),
                                       fails ? testsupport::FakeOpener::kFails : testsupport::FakeOpener::kSucceeds);
        fh::FilterHost host;
        testing::internal::CaptureStderr();
        host.About(*plugin);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(opener.Calls(), (std::vector<std::vector<std::string>>{{kMakerWebAddress}}));
        EXPECT_EQ(said.find("alert \"no browser\"") != std::string::npos, fails) << said;
    }
}

}  // namespace
