// filterhost as a user runs it: options, real files, refusals.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "driver_support.h"

using namespace testsupport;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};

// Runs FILTERHOST_EXE through the shell with args pasted in as they are, so the shell splits them
// on spaces. The "2>&1" sends stderr into the same pipe, so output holds both streams in the order
// they were written. It reads 4096-byte chunks until end of file, then pclose waits for the
// process and returns its wait status.
Outcome RunHost(const std::string& args) {
    Outcome o;
    const std::string cmd = std::string(FILTERHOST_EXE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return o;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) o.output.append(buf, n);
    int status = pclose(p);
    // A code is taken only from a normal exit; a process ended by a signal leaves exitCode at -1,
    // as does a failed popen.
    o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

// True when stat succeeds on path, whatever kind of file is there; a refused run is checked with
// it to show that it left no output file behind.
bool Exists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

// Every scratch path is TEST_SCRATCH_DIR plus "/cli-" plus name, e.g. Scratch("trace.jsonl") gives
// TEST_SCRATCH_DIR + "/cli-trace.jsonl".
std::string Scratch(const std::string& name) { return std::string(TEST_SCRATCH_DIR) + "/cli-" + name; }

// Tests append further options, then the input path and then the output path, to this prefix.
const std::string kCopy = std::string("--plugin ") + TEST_COPY_PLUGIN;

TEST(Cli, HelpListsEveryOption) {
    Outcome o = RunHost("--help");
    EXPECT_EQ(o.exitCode, 0);
    for (const char* option :
         {"--plugin", "--mask", "--dialog", "--about", "--image-mode", "--descriptor", "--record", "--host-sig",
          "--no-advance-state", "--no-display-pixels", "--no-sampling", "--no-buffer-suite", "--no-handle-suite",
          "--no-descriptor-suite", "--fail-buffer", "--fail-advance", "--abort-at", "--trace"}) {
        // A substring search over the whole help text, so an option found anywhere passes; the
        // next test checks each option's own line.
        EXPECT_NE(o.output.find(option), std::string::npos) << option;
    }
}

// --help and the README's table of options name the same options, and
// --help's lines fit a terminal of 80 columns.
TEST(Cli, HelpAndTheReadmeTableNameTheSameOptions) {
    const Outcome help = RunHost("--help");
    ASSERT_EQ(help.exitCode, 0);
    std::set<std::string> inHelp, inTable;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
        // Every line of help is held to 80 columns, not only the option lines.
        EXPECT_LE(line.size(), 80u) << line;
        // An option's own line starts with two spaces and the option.
        if (line.rfind("  --", 0) == 0) inHelp.insert(line.substr(2, line.find(' ', 2) - 2));
    }
    // If the README cannot be opened, no lines are read and inTable stays empty, so the equality
    // check below fails.
    std::ifstream readme(std::string(GIMBALUX_SOURCE_DIR) + "/README.md");
    bool inOptions = false;
    for (std::string line; std::getline(readme, line);) {
        // The table begins at this exact header line; the header's cells hold no "--", so it adds
        // nothing.
        if (line == "| option | what it does |") inOptions = true;
        // The first line after the header that does not start with "|" ends the scan, so only one
        // unbroken table is read.
        if (inOptions && line.rfind("|", 0) != 0) break;
        if (!inOptions) continue;
        // The search starts at index 2, past the leading "| ", so the first " | " found closes the
        // first cell, e.g. "| `--mask FILE` | ..." gives "| `--mask FILE`".
        const std::string first = line.substr(0, line.find(" | ", 2));
        // Each `--word` of the first cell (not the header's rule "---").
        for (size_t at = first.find("--"); at != std::string::npos; at = first.find("--", at + 2))
            if (std::islower(static_cast<unsigned char>(first[at + 2])))
                inTable.insert(first.substr(at, first.find_first_not_of("abcdefghijklmnopqrstuvwxyz-", at + 2) - at));
    }
    // Without this bound, a parse that found nothing in both places would still pass, because two
    // empty sets compare equal.
    EXPECT_GT(inHelp.size(), 20u);
    EXPECT_EQ(inHelp, inTable);
}

TEST(Cli, CopyOfTheSampleEqualsItPixelForPixel) {
    const std::string in = std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png";
    const std::string out = Scratch("astronaut-copy.png");
    Outcome o = RunHost(kCopy + " " + in + " " + out);
    ASSERT_EQ(o.exitCode, 0) << o.output;
    // ImageMagick counts the differing pixels.
    const std::string cmd = "compare -metric AE " + in + " " + out + " null: 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_TRUE(p);
    // The buffer starts zeroed and one byte is kept spare. Only the n bytes read are compared, so
    // the output must be exactly "0", with nothing after it.
    char buf[64] = {};
    size_t n = fread(buf, 1, sizeof buf - 1, p);
    pclose(p);
    EXPECT_EQ(std::string(buf, n), "0");
}

TEST(Cli, CopyKeepsEveryDepthOnTheHostScale) {
    struct Case {
        const char* ext;
        int32_t channels, depth;
        const char* extra;
    };
    // Each case pairs a format, channel count and bit depth with extra options, e.g. the fourth
    // runs four 32-bit channels through a TIFF without advanceState and with 8 bytes of row
    // padding.
    for (const Case& c : {Case{".png", 3, 16, ""}, Case{".tif", 1, 16, "--no-advance-state"},
                          Case{".tif", 3, 32, ""}, Case{".tif", 4, 32, "--no-advance-state --row-padding 8"},
                          Case{".png", 2, 8, "--row-padding 3"}}) {
        // For 3 channels at 32 bits in ".tif", tag is "3-32.tif"; it names both scratch files and
        // the trace scope.
        const std::string tag = std::to_string(c.channels) + "-" + std::to_string(c.depth) + c.ext;
        SCOPED_TRACE(tag);
        const fh::Image src = RandomImage(23, 17, c.channels, c.depth, 21);
        const std::string in = Scratch("depth-in-" + tag), out = Scratch("depth-out-" + tag);
        ASSERT_TRUE(fh::WriteImage(in, src));
        Outcome o = RunHost(kCopy + " " + c.extra + " " + in + " " + out);
        ASSERT_EQ(o.exitCode, 0) << o.output;
        fh::Image a, b;
        ASSERT_TRUE(fh::ReadImage(in, a));
        ASSERT_TRUE(fh::ReadImage(out, b));
        EXPECT_EQ(b.depth, c.depth);
        // a and b are both read from files, so this compares the input file with the output file
        // as the host reads them.
        EXPECT_TRUE(a.data == b.data);
        EXPECT_TRUE(b.data == src.data);  // host -> file -> host is exact
    }
}

// Builds bad inputs first, then runs every case, expecting a nonzero exit, the case's phrase in
// the output, and no output file.
TEST(Cli, RefusalsSayWhyAndWriteNothing) {
    // Fixtures.
    const std::string good = Scratch("refuse-good.png");
    ASSERT_TRUE(fh::WriteImage(good, RandomImage(20, 10, 3, 8, 1)));
    const std::string wide = Scratch("refuse-wide.png");
    fh::Image w;
    // A single row 32768 pixels wide, one more than the 32767 the refusal message must name.
    w.allocate(32768, 1, 1, 8);
    ASSERT_TRUE(fh::WriteImage(wide, w));
    const std::string emptyMask = Scratch("refuse-emptymask.png");
    fh::Image m;
    // Given the same size arguments as the good image but no pixel values, this mask feeds the
    // "selection is empty" case.
    m.allocate(20, 10, 1, 8);
    ASSERT_TRUE(fh::WriteImage(emptyMask, m));
    const std::string smallMask = Scratch("refuse-smallmask.png");
    fh::Image sm;
    // Filled with 255 so that it is not empty; with one column fewer than the good image, only its
    // size can cause the refusal.
    sm.allocate(19, 10, 1, 8);
    sm.data.assign(sm.data.size(), 255);
    ASSERT_TRUE(fh::WriteImage(smallMask, sm));
    const std::string text = Scratch("refuse-text.png");
    // These files carry image and library names but hold text, so any refusal comes from what they
    // contain.
    std::ofstream(text) << "this is not an image\n";
    const std::string fakePlugin = Scratch("refuse-fake.so");
    std::ofstream(fakePlugin) << "not a shared object\n";

    struct Case {
        const char* name;
        std::string args;
        const char* says;
    };
    const std::string out = Scratch("refuse-out.png");
    const Case cases[] = {
        {"too wide", kCopy + " " + wide + " " + out, "32767"},
        {"empty selection", kCopy + " --mask " + emptyMask + " " + good + " " + out, "selection is empty"},
        {"mask of another size", kCopy + " --mask " + smallMask + " " + good + " " + out, "mask"},
        {"not an image", kCopy + " " + text + " " + out, "cannot read"},
        {"missing input", kCopy + " " + Scratch("nowhere.png") + " " + out, "cannot read"},
        {"not a plug-in", "--plugin " + fakePlugin + " " + good + " " + out, "not a plug-in"},
        {"library without entry", "--plugin /lib/x86_64-linux-gnu/libm.so.6 " + good + " " + out, "PluginMain"},
        {"no such plug-in", "--plugin NoSuchProduct " + good + " " + out, "no plug-in"},
        {"multichannel", kCopy + " --image-mode 7 " + good + " " + out, "stopped"},
        {"aborted", kCopy + " --abort-at 0 " + Scratch("refuse-tall.png") + " " + out, "cancelled"},
        {"advance error", kCopy + " --fail-advance 2 " + good + " " + out, "the host refused advance-state call 2"},
        {"unknown option", kCopy + " --frobnicate " + good + " " + out, "unknown option"},
    };
    // The "aborted" case names this file, which is written only now, after the table is built but
    // before any case runs.
    ASSERT_TRUE(fh::WriteImage(Scratch("refuse-tall.png"), RandomImage(4, 64, 1, 8, 2)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing out before each run keeps a file left by an earlier case from failing the
        // no-output check.
        std::remove(out.c_str());
        Outcome o = RunHost(c.args);
        EXPECT_NE(o.exitCode, 0);
        EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
        EXPECT_FALSE(Exists(out));
    }
}

// Runs with a dialog, without advanceState and with a trace, then keeps the single character after
// "\"a\":" on each selector event line, in order.
TEST(Cli, TraceRecordsTheSelectorsInAHostsOrder) {
    const std::string in = Scratch("trace-in.png"), out = Scratch("trace-out.png"), trace = Scratch("trace.jsonl");
    ASSERT_TRUE(fh::WriteImage(in, RandomImage(5, 3, 1, 8, 3)));
    ASSERT_EQ(RunHost(kCopy + " --dialog --no-advance-state --trace " + trace + " " + in + " " + out).exitCode, 0);
    std::ifstream f(trace);
    std::string line, order;
    while (std::getline(f, line)) {
        const std::string key = "\"event\":\"selector\",\"a\":";
        size_t at = line.find(key);
        if (at != std::string::npos) order += line.substr(at + key.size(), 1);
    }
    // The 5x3 input has three rows, so Continue ("4") appears three times between Start and
    // Finish.
    EXPECT_EQ(order, "1234445");  // Parameters, Prepare, Start, one Continue per row, Finish
}

}  // namespace
