// A grey document's layered export, in every product: its one layer is what
// the final pass gives, the grey in red, green and blue alike, read back by
// psd-tools (tests/tools/psd_check.py), at 8 and 16 bits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/dialog_run.h"
#include "support/effect_runs.h"
#include "support/shell.h"

using namespace effecttest;
using namespace dialogtest;

namespace {

// psd_check.py's verdict: the file's one layer holds the grey image in each
// colour channel, opaque (16-bit samples on the host's 0..32768 scale).
bool LayerIsTheGrey(const std::string& psd, const fh::Image& grey, std::string* report) {
    // The expected layer, built as interleaved red, green, blue and alpha samples, each colour
    // sample a copy of the grey one in its stored byte order.
    std::vector<uint8_t> raw;
    const size_t sample = size_t(grey.bytesPerSample());
    // Opaque at 16 bits is 32768, the top of the host's scale, not 65535.
    const uint16_t opaque16 = 32768;
    for (int32_t y = 0; y < grey.height; ++y)
        for (int32_t x = 0; x < grey.width; ++x) {
            const uint8_t* p = grey.row(y) + size_t(x) * sample;
            for (int32_t c = 0; c < 3; ++c) raw.insert(raw.end(), p, p + sample);
            // One byte per sample means 8 bits, so alpha is 255; otherwise alpha is the two bytes
            // of opaque16. At 120 × 90 and 16 bits the raw file is 120 × 90 × 4 × 2 = 86400 bytes.
            if (sample == 1)
                raw.push_back(255);
            else
                raw.insert(raw.end(), reinterpret_cast<const uint8_t*>(&opaque16),
                           reinterpret_cast<const uint8_t*>(&opaque16) + 2);
        }
    // The expected layer is written beside the PSD and replaced on each call.
    const std::string layer = psd + ".layer.raw";
    std::ofstream(layer, std::ios::binary).write(reinterpret_cast<const char*>(raw.data()), std::streamsize(raw.size()));
    int status = 0;
    *report = testsupport::Shell("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) + "/tests/tools/psd_check.py " +
                                     testsupport::Quote(psd) + " --layer " + testsupport::Quote(layer) + " --size " +
                                     std::to_string(grey.width) + "x" + std::to_string(grey.height) + " --depth " +
                                     std::to_string(grey.depth) + " 2>&1",
                                 &status);
    // The verdict is the script's exit status; with 2>&1, report holds all it printed, for the
    // failure message.
    return status == 0;
}

TEST(GreyExport, EveryProductsLayerIsItsFinalPass) {
    // A 120 × 90 crop of the sample image.
    const fh::Image rgb = Crop(SampleImage(), 0, 16, 120, 90);
    struct Product {
        const char* name;
        const char* path;
    };
    const Product products[] = {{"Dapplix", Dapplix_PLUGIN},
                                {"Rolvane", Rolvane_PLUGIN},
                                {"Kestrune", Kestrune_PLUGIN},
                                {"Velmora", Velmora_PLUGIN}};
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/grey-export";
    std::filesystem::create_directories(folder);
    for (const Product& p : products) {
        auto plugin = LoadPlugin(p.path);
        ASSERT_TRUE(plugin);
        for (int32_t depth : {8, 16}) {
            SCOPED_TRACE(std::string(p.name) + " " + std::to_string(depth) + " bits");
            // The layer is compared with r.out, the final pass's own output, not with this input,
            // so an effect that changes pixels still passes if its export matches its render.
            const fh::Image grey = Converted(rgb, 1, depth);
            const std::string psd = folder + "/" + p.name + "-grey" + std::to_string(depth) + ".psd";
            // The script clicks item 117, names the PSD in the save dialog that follows, then
            // clicks item 1.
            DialogRun r = RunDialog(*plugin, grey, std::string("grey-export-") + p.name + ".txt",
                                    "click 117\nanswer-save " + psd + "\nclick 1\n");
            ASSERT_TRUE(r.result.ok) << r.result.message;
            ASSERT_EQ(r.out.channels, 1);
            ASSERT_TRUE(std::filesystem::exists(psd));
            std::string report;
            EXPECT_TRUE(LayerIsTheGrey(psd, r.out, &report)) << report;
            // Each PSD is kept among the artifacts, overwriting the last run's.
            std::filesystem::copy_file(psd,
                                       std::string(TEST_ARTIFACTS_DIR) + "/grey-export-" + p.name + "-" +
                                           std::to_string(depth) + ".psd",
                                       std::filesystem::copy_options::overwrite_existing);
        }
    }
}

}  // namespace
