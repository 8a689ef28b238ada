// Whole small images from the built plug-in against the independent numpy
// reference (tests/tools/dapplix_reference.py), at 8 and 16
// bits, antialias off and on.
#include "dapplix_support.h"

using namespace dapplixtest;

namespace {

struct Case {
    const char* name;
    int32_t width, height, channels;
    Words changes;
};

// Dapplix's factory settings as its settings table gives them, kept here
// apart from the product's own table: the plug-in renders with its own
// factory values and the reference is given these.
const Words kFactory = {
    {95, 33},  {96, 71},  {97, 97},  {98, 83},  {99, 6},    {100, 46}, {101, 192}, {102, 90}, {103, 120},
    {104, 146}, {105, 109}, {106, 25}, {107, 1}, {108, 0},   {109, 1},  {110, 0},   {111, 0},  {112, 0},
    {113, 1},  {114, -58}, {115, 0},  {116, 100}, {117, 1},  {118, -7}, {119, 0},   {120, 100}, {121, 1},
    {122, -90}, {123, 0},  {124, 100}, {127, 1},  {50, 1},    {128, 55}, {129, 1},   {130, 2},  {48, 1},
};

void WriteWords(const std::string& path, const Words& words) {
    std::ofstream f(path);
    for (auto [k, v] : words) f << k << " " << v << "\n";
}

TEST(DapplixReference, WholeImagesEqualTheNumpyReference) {
    const Case cases[] = {
        {"factory-aa-off", 33, 33, 3, {{48, 0}}},
        {"factory-aa-on", 33, 33, 3, {}},
        {"additive-sym3-mirror", 31, 23, 3, {{48, 0}, {112, 1}, {130, 3}, {110, 1}, {111, 40}, {129, 0}, {127, 3}}},
        {"sym4-additive-aa-on", 40, 17, 3, {{112, 1}, {130, 4}, {128, 20}, {99, 100}, {108, 1}}},
        {"unfolded-grey", 21, 35, 1, {{48, 0}, {130, 1}, {98, 0}, {97, 0}, {128, 80}}},
        // Words from outside the dialog's ranges: weights past 100 wrap the
        // palette index, frequency 0 maps are the identity.
        {"scripted-extremes", 25, 19, 3, {{95, 250}, {96, -20}, {103, 0}, {127, 0}, {111, -300}, {130, 2}, {112, 1}}},
    };
    for (const Case& c : cases) {
        for (int32_t depth : {8, 16}) {
            const std::string tag = std::string(c.name) + "-" + std::to_string(depth);
            SCOPED_TRACE(tag);
            fh::Image src;
            src.allocate(c.width, c.height, c.channels, depth);
            for (size_t i = 0; i < src.data.size(); ++i) src.data[i] = uint8_t(i * 7);  // not read with glue 1
            if (depth == 16)
                for (size_t i = 0; i < src.data.size() / 2; ++i)
                    reinterpret_cast<uint16_t*>(src.data.data())[i] = uint16_t((i * 977) % 32769);
            // A fresh instance takes its own factory settings; only the changes are set.
            auto plugin = LoadDapplix();
            HostRender r = RenderWithWords(*plugin, c.changes, src);
            Words words = kFactory;
            for (auto [k, v] : c.changes) words[k] = v;
            ASSERT_TRUE(r.result.ok) << r.result.message;
            const std::string raw = Scratch("dapplix-ref-" + tag + ".raw");
            const std::string wordsFile = Scratch("dapplix-ref-" + tag + ".words");
            WriteRaw(raw, r.out);
            WriteWords(wordsFile, words);
            if (depth == 8) {
                ASSERT_TRUE(fh::WriteImage(Artifact("dapplix-reference-" + tag + ".png"), r.out));
            }
            const std::string cmd = std::string("/usr/bin/python3 ") + GIMBALUX_SOURCE_DIR +
                                    "/tests/tools/dapplix_reference.py " + std::to_string(c.width) + " " +
                                    std::to_string(c.height) + " " + std::to_string(c.channels) + " " +
                                    std::to_string(depth) + " " + wordsFile + " " + raw;
            EXPECT_EQ(std::system(cmd.c_str()), 0) << cmd;
        }
    }
}

}  // namespace
