// Dapplix's export: the layered file at 8, 16 and 32 bits as psd-tools and
// exiftool read it, its render (mode 2) against the final pass, and the
// keywords that name the settings.
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "Filter/export/iptc.h"
#include "Filter/export/rendercore.h"
#include "effects/dapplix/DapplixFilter.h"
#include "export/export_rig.h"

namespace {

using namespace exporttest;

// The final pass's colours over the filter rectangle, opaque, as the export
// pyramid stores them.
std::vector<uint8_t> OpaqueLayer(const fh::Image& rows, const Rect& filter) {
    // Builds the layer's expected bytes pixel by pixel in host byte order: the first three samples
    // of each pixel, then one opaque alpha sample of the same width. At 16 bits a 200 × 150
    // rectangle gives 200 × 150 × 4 × 2 = 240000 bytes.
    std::vector<uint8_t> raw;
    const size_t bps = size_t(rows.bytesPerSample());
    auto put = [&raw](const void* p, size_t n) {
        raw.insert(raw.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    };
    const uint8_t full8 = 255;
    const uint16_t full16 = 32768;
    const float full32 = 1.0f;
    for (int32_t y = filter.top; y < filter.bottom; ++y)
        for (int32_t x = filter.left; x < filter.right; ++x) {
            // Skips any sample past the third, so only colour is copied, whatever the document's
            // channel count.
            put(rows.row(y) + size_t(x) * rows.channels * bps, 3 * bps);
            // Picks the opaque value whose width matches bps, so each pixel gets exactly one alpha
            // sample.
            put(bps == 1 ? static_cast<const void*>(&full8) : bps == 2 ? static_cast<const void*>(&full16)
                                                                     : static_cast<const void*>(&full32),
                bps);
        }
    return raw;
}

TEST(DapplixExport, LayeredFilesEqualTheFinalPassAtEveryDepth) {
    for (int32_t depth : {8, 16, 32}) {
        SCOPED_TRACE(depth);
        const fh::Image doc = Document(Sample(), 240, 180, 3, depth);
        const Rect selection{20, 16, 170, 216};  // 200 x 150, away from the corner
        ExportRig rig(doc, &selection);
        ASSERT_TRUE(rig.Open());
        // The symmetry word is one less than its keyword: 2 gives "symmetry3", as the keyword test
        // below also shows.
        Word(&rig.g, dapplix::kWordSymmetry) = 2;
        Word(&rig.g, kWordGlueMode) = 12;  // "overlay": the source shows through at 8 and 16 bits
        Word(&rig.g, dapplix::kWordAntialias) = 1;

        const std::string psd = Artifact("export-Dapplix-" + std::to_string(depth) + "bit.psd");
        unsigned char cancelled = 0;
        ASSERT_EQ(rig.Export(psd, kImageFileLayered, &cancelled), noErr);
        EXPECT_EQ(cancelled, 0);
        // The export must leave the invocation mode at host filtering, or the final pass below
        // would not be the reference.
        EXPECT_EQ(Word(&rig.g, kWordInvocationMode), kModeHostFiltering);
        const fh::Image final = rig.FinalPass();

        // The expected layer goes in a file beside the PSD so that PSDCheck can compare it with
        // the exported layer.
        const std::string raw = psd + ".layer.raw";
        const std::vector<uint8_t> layer = OpaqueLayer(final, selection);
        WriteAll(raw, layer.data(), layer.size());
        std::string report;
        EXPECT_TRUE(PSDCheck(psd, "--layer " + Quote(raw) + " --size 200x150 --depth " + std::to_string(depth), &report))
            << report;
        // At 32 bits the HDR keywords come before the settings keywords.
        const std::string keywords = depth == 32 ? "Dapplix|HDR|high dynamic range|symmetry3|overlay"
                                                 : "Dapplix|symmetry3|overlay";
        // With -s -s -s exiftool prints only the values, one tag per line in the order asked, and
        // joins list items with '|'.
        EXPECT_EQ(exporttest::Run("exiftool -s -s -s -sep '|' -Keywords -Software -Caption-Abstract " + Quote(psd)),
                  keywords + "\nDapplix\nMade with Dapplix\n");
    }
}

TEST(DapplixExport, KeywordsNameTheSymmetryAndTheGlueMode) {
    struct Case {
        int32_t symmetry, glue;
        std::vector<std::string> keywords;
    };
    // A symmetry word of 0 or 5 and a glue mode of 0 or 63 add no keyword.
    const Case cases[] = {
        {1, 1, {"symmetry2"}},           {4, 62, {"symmetry5", "screendim"}}, {0, 2, {"procedural +"}},
        {5, 63, {}},                     {3, 0, {"symmetry4"}},
    };
    ExportRig rig(Document(Sample(), 8, 8, 3, 8));
    ASSERT_TRUE(rig.Open());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symmetry << " " << c.glue);
        Word(&rig.g, dapplix::kWordSymmetry) = c.symmetry;
        Word(&rig.g, kWordGlueMode) = c.glue;
        TIPTCThing r;
        // One rig serves every case, so the record is reset each time; otherwise keywords from
        // earlier cases would pile up.
        InitIPTC(&r);
        AddSettingsSpecificKeywords(&r, &rig.g);
        std::vector<std::string> got;
        for (int32_t k = 0; k < r.keywordCount; ++k) got.emplace_back(r.keywords[k]);
        EXPECT_EQ(got, c.keywords);
    }
}

}  // namespace
