// Velmora's export files: the layered PSD file as psd-tools reads it equals
// the final run, at 8 and 16 bits; the JPEG kind decodes with djpeg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "velmora_rig.h"

namespace {

using namespace velmora;
using namespace exporttest;
using velmoratest::Rig;

// Both depths use the same document, selection and settings; only the bytes per sample change.
TEST(VelmoraExport, LayeredFileEqualsTheFinalRun) {
    for (int32_t depth : {8, 16}) {
        SCOPED_TRACE(depth);
        const fh::Image doc = velmoratest::Picture(330, 270, 3, depth);
        // The fields are top, left, bottom and right, so the area is 300 − 20 = 280 wide and 260 −
        // 10 = 250 high, the size the check expects.
        const Rect selection{10, 20, 260, 300};
        Rig r(doc, &selection);
        ASSERT_TRUE(r.Open());
        r.Set(kWordStyleChoice, 10);
        r.Set(kWordEdgeStrength, 40);
        const std::string psd = velmoratest::Artifact("export-Velmora-zero-" + std::to_string(depth) + "bit.psd");
        unsigned char cancelled = 0;
        ASSERT_EQ(r.rig.Export(psd, kImageFileLayered, &cancelled), noErr);
        const fh::Image final = r.rig.FinalPass();
        // The layer as the export pyramid holds it: the colours, opaque.
        std::vector<uint8_t> raw;
        // One byte per sample at 8 bits and two at 16.
        const size_t bps = size_t(depth / 8);
        for (int32_t y = selection.top; y < selection.bottom; ++y)
            for (int32_t x = selection.left; x < selection.right; ++x) {
                // The final run holds 3 interleaved channels, so column x starts 3 × bps × x bytes
                // into its row.
                const uint8_t* p = final.row(y) + size_t(x) * 3 * bps;
                raw.insert(raw.end(), p, p + 3 * bps);
                const uint16_t opaque16 = 32768;
                const uint8_t opaque8 = 255;
                // After each pixel's colours comes one alpha sample of bps bytes; at 16 bits its
                // bytes go in host order.
                const uint8_t* a = depth == 8 ? &opaque8 : reinterpret_cast<const uint8_t*>(&opaque16);
                raw.insert(raw.end(), a, a + bps);
            }
        const std::string layer = psd + ".layer.raw";
        WriteAll(layer, raw.data(), raw.size());
        std::string report;
        // The checker compares the PSD's layer against the raw file at the given size and depth.
        EXPECT_TRUE(PSDCheck(psd, "--layer " + Quote(layer) + " --size 280x250 --depth " + std::to_string(depth),
                             &report))
            << report;
    }
}

TEST(VelmoraExport, JPEGFileDecodes) {
    const fh::Image doc = velmoratest::Picture(200, 150, 3, 16);
    Rig r(doc, nullptr);
    ASSERT_TRUE(r.Open());
    r.Set(kWordStyleChoice, 1);
    const std::string jpeg = velmoratest::Artifact("export-Velmora-blurry.jpg");
    unsigned char cancelled = 0;
    ASSERT_EQ(r.rig.Export(jpeg, kImageFileJPEG, &cancelled), noErr);
    int status = 0;
    // Only the first two bytes of the decoded output are kept; "P6" marks a colour binary PPM.
    const std::string out = exporttest::Run("djpeg -pnm " + Quote(jpeg) + " | head -c 2", &status);
    EXPECT_EQ(out, "P6");
}

}  // namespace
