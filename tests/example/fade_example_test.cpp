// The worked example of docs/writing-a-plugin.md (tests/product/fade_product.cpp),
// run through filterhost as a person runs it: its slider changes the image,
// the dialog's setting is what is recorded, and a saved preset loads back.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "host/core/image.h"
#include "tests/support/run_command.h"

namespace {

// Samples cover the whole scale, both ends included.
fh::Image Gradient(int32_t depth, int32_t channels) {
    // Sample v = (x*7 + y*13 + k*90) * full / 400, wrapped by full + 1; e.g. at 8 bits, x 36, y
    // 22, k 2: 718 * 255 / 400 = 457, and 457 % 256 = 201.
    fh::Image img;
    img.allocate(37, 23, channels, depth);
    const int32_t full = depth == 8 ? 255 : 32768;
    for (int32_t y = 0; y < img.height; ++y)
        for (int32_t x = 0; x < img.width; ++x)
            for (int32_t k = 0; k < channels; ++k) {
                const int32_t v = int32_t((int64_t(x * 7 + y * 13 + k * 90) * full / 400) % (full + 1));
                const size_t i = (size_t(y) * img.width + x) * channels + k;
                if (depth == 8)
                    img.data[i] = uint8_t(v);
                else
                    reinterpret_cast<uint16_t*>(img.data.data())[i] = uint16_t(v);
            }
    return img;
}

// Reads sample i as an integer from 8-bit or 16-bit data, the only depths these tests use.
int32_t Sample(const fh::Image& img, size_t i) {
    return img.depth == 8 ? img.data[i] : reinterpret_cast<const uint16_t*>(img.data.data())[i];
}

// What the effect is: each sample s moves towards full - s by amount percent.
// A grey document is written the framework's luma of that colour, whose
// weights sum to 255: every grey above 0 lands lower, at amount 0 too.
void ExpectFaded(const fh::Image& in, const fh::Image& out, int32_t amount) {
    ASSERT_EQ(out.width, in.width);
    ASSERT_EQ(out.height, in.height);
    ASSERT_EQ(out.channels, in.channels);
    const int32_t full = in.depth == 8 ? 255 : 32768;
    int32_t wrong = 0;
    for (size_t i = 0; i < size_t(in.width) * in.height * in.channels; ++i) {
        const int32_t s = Sample(in, i);
        // Integer arithmetic truncating towards zero: at 8 bits, s = 55 and amount 37 give 55 +
        // 145 * 37 / 100 = 55 + 53 = 108; amount 100 gives 255 - s.
        const int32_t faded = s + (full - 2 * s) * amount / 100;
        // For grey, the expected value is (255 * faded) >> 8, e.g. faded 200 gives 199; only the
        // first three mismatches are reported, while the count goes on.
        if (Sample(out, i) != (in.channels == 1 ? (77 + 150 + 28) * faded >> 8 : faded) && ++wrong < 4)
            ADD_FAILURE() << "sample " << i << ": " << s << " became " << Sample(out, i) << " at amount " << amount;
    }
    // The total check catches mismatches beyond the three reported ones.
    EXPECT_EQ(wrong, 0);
}

// A fresh directory under TMPDIR, with a config subfolder that serves as XDG_CONFIG_HOME, so runs
// in different folders share no preferences.
struct Folder {
    std::string path;
    Folder() {
        path = std::string(std::getenv("TMPDIR")) + "/fade-XXXXXX";
        if (!mkdtemp(path.data())) path.clear();
        mkdir((path + "/config").c_str(), 0700);
    }
    // Joins a name onto the folder path with a slash.
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// filterhost with the example's bundle and a Preferences folder of the
// folder's own; the exit status, and the output in *text.
int Filterhost(const Folder& f, const std::string& args, std::string* text = nullptr) {
    // FILTERHOST_EXE and TEST_FADE_PLUGIN are joined to the neighbouring string literals at
    // compile time; the preferences folder is set for this command only.
    const std::string command = testsupport::FontconfigLeakSuppression() + "XDG_CONFIG_HOME=" + (f / "config") +
                                " " FILTERHOST_EXE " --plugin " TEST_FADE_PLUGIN " " + args;
    std::string output;
    const int code = testsupport::RunCommand(command, &output);
    if (text) *text = output;
    return code;
}

// Scans the text rather than parsing JSON: finds "AMNT", then the next "value" after it, and reads
// the integer after the following colon. E.g. {"key":"AMNT","type":"long","value":30} gives 30;
// either key missing gives -1.
int32_t RecordedAmount(const std::string& path) {
    std::ifstream in(path);
    const std::string json((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t key = json.find("\"AMNT\"");
    if (key == std::string::npos) return -1;
    const size_t value = json.find("\"value\"", key);
    return value == std::string::npos ? -1 : std::atoi(json.c_str() + json.find(':', value) + 1);
}

TEST(FadeExample, EachAmountFadesEverySampleTowardsItsInverse) {
    struct Case {
        int32_t channels, depth;
    };
    for (const Case c : {Case{3, 8}, Case{3, 16}, Case{1, 8}, Case{1, 16}}) {
        // Each amount gets its own folder, so no preset or cached setting from an earlier case
        // reaches a later one.
        for (int32_t amount : {-1, 0, 37, 100}) {  // -1: no descriptor, the factory amount
            SCOPED_TRACE(std::to_string(c.channels) + " channels, depth " + std::to_string(c.depth) + ", amount " +
                         std::to_string(amount));
            Folder f;
            const fh::Image in = Gradient(c.depth, c.channels);
            ASSERT_TRUE(fh::WriteImage(f / "in.png", in).ok);
            std::string args = (f / "in.png") + " " + (f / "out.png");
            if (amount >= 0) {
                // The descriptor has the same shape RecordedAmount reads back: one long item under
                // key AMNT.
                std::ofstream(f / "d.json")
                    << "{\"items\":[{\"key\":\"AMNT\",\"type\":\"long\",\"value\":" << amount << "}]}";
                args = "--descriptor " + (f / "d.json") + " " + args;
            }
            std::string text;
            ASSERT_EQ(Filterhost(f, args, &text), 0) << text;
            fh::Image out;
            ASSERT_TRUE(fh::ReadImage(f / "out.png", out).ok);
            // With no descriptor the factory amount, 100, is expected, so the output is the full
            // inverse.
            ExpectFaded(in, out, amount >= 0 ? amount : 100);
        }
    }
}

// Each script drives the headless dialog; the recorded AMNT and the rendered image must both match
// the expected amount.
TEST(FadeExample, TheDialogsSliderIsTheAmountRecordedAndRendered) {
    const struct {
        const char* script;
        int32_t amount;
    } cases[] = {
        {"drag-slider 15 30\nclick 1\n", 30},
        {"type 20 64\nkey tab\nclick 1\n", 64},
        {"type 20 7\nwait 1\nclick 1\n", 7},
        {"drag-slider 15 30\nclick 115\nclick 1\n", 100},  // the factory button
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        Folder f;
        const fh::Image in = Gradient(8, 3);
        ASSERT_TRUE(fh::WriteImage(f / "in.png", in).ok);
        std::ofstream(f / "ui.txt") << c.script;
        std::string text;
        ASSERT_EQ(Filterhost(f, "--dialog --headless --ui-script " + (f / "ui.txt") + " --record " + (f / "r.json") +
                                    " " + (f / "in.png") + " " + (f / "out.png"),
                             &text),
                  0)
            << text;
        EXPECT_EQ(RecordedAmount(f / "r.json"), c.amount);
        fh::Image out;
        ASSERT_TRUE(fh::ReadImage(f / "out.png", out).ok);
        ExpectFaded(in, out, c.amount);
    }
}

TEST(FadeExample, ASavedPresetLoadsBackInTheNextRun) {
    Folder f;
    const fh::Image in = Gradient(8, 3);
    ASSERT_TRUE(fh::WriteImage(f / "in.png", in).ok);
    std::string text;

    // Save at 30, then Cancel: nothing is filtered, the preset stays.
    std::ofstream(f / "save.txt") << "drag-slider 15 30\nclick 6\nanswer-save " << (f / "thirty") << "\nclick 2\n";
    // The saving run is expected to exit with status 1, and no output file may appear.
    EXPECT_EQ(Filterhost(f, "--dialog --headless --ui-script " + (f / "save.txt") + " " + (f / "in.png") + " " +
                                (f / "out.png"),
                         &text),
              1)
        << text;
    struct stat st {};
    // The answer to the save prompt is "thirty", and the preset must appear on disk as
    // "thirty.tfd".
    ASSERT_EQ(stat((f / "thirty.tfd").c_str(), &st), 0) << "Save adds the extension";
    EXPECT_NE(stat((f / "out.png").c_str(), &st), 0);

    // A fresh dialog loads it; OK filters at 30.
    std::ofstream(f / "load.txt") << "click 8\nanswer-open " << (f / "thirty.tfd") << "\nclick 1\n";
    // The same folder, and so the same preferences folder, serves the second run, which must
    // record and render 30.
    ASSERT_EQ(Filterhost(f, "--dialog --headless --ui-script " + (f / "load.txt") + " --record " + (f / "r.json") +
                                " " + (f / "in.png") + " " + (f / "out.png"),
                         &text),
              0)
        << text;
    EXPECT_EQ(RecordedAmount(f / "r.json"), 30);
    fh::Image out;
    ASSERT_TRUE(fh::ReadImage(f / "out.png", out).ok);
    ExpectFaded(in, out, 30);
}

}  // namespace
