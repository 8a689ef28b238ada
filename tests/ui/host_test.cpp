// filterhost with nobody at the keyboard: a multichannel image is refused
// with the product's alert, whose text is printed, and nothing is written.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

// The result of one run of the host: its exit code and everything it printed.
struct Outcome {
    int exitCode;
    std::string output;
};

Outcome RunHost(const std::string& args) {
    // Appending 2>&1 sends the host's error stream into the same pipe, so an alert printed there
    // is read along with normal output.
    const std::string cmd = std::string(FILTERHOST_EXE) + " " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives a wait status; a normal exit yields its code, while a run ended by a signal
    // yields -1, which still differs from 0.
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(HeadlessHost, AMultichannelImageIsRefusedWithTheAlertsText) {
    struct Case {
        const char* product;
        std::string plugin;
        std::string says;  // the alert's line, heading and text apart
    };
    // Dapplix and the test copy share this alert text, each prefixed with its own name, while
    // Kestrune has its own wording.
    const std::string nibAlert = "alert \"no multichannel\": This filter does not work on multichannel images. "
                                 "Convert the image to RGB or greyscale, then run the filter again.\n";
    const Case cases[] = {
        {"TestCopy", TEST_COPY_PLUGIN, "TestCopy: " + nibAlert},
        {"Dapplix", std::string(GIMBALUX_BINARY_DIR) + "/plugins/Dapplix.plugin/Dapplix.so", "Dapplix: " + nibAlert},
        {"Kestrune", std::string(GIMBALUX_BINARY_DIR) + "/plugins/Kestrune.plugin/Kestrune.so",
         "Kestrune: Can\u2019t handle multichannel images. This plug-in only understands grayscale and RGB "
         "images.\n"},
    };
    const std::string in = std::string(GIMBALUX_SOURCE_DIR) + "/samples/astronaut.png";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.product);
        if (!std::filesystem::exists(k.plugin)) {
            // A missing plugin fails only its own case; the loop goes on to the others.
            ADD_FAILURE() << k.plugin << " is not built";
            continue;
        }
        const std::string out = std::string(TEST_SCRATCH_DIR) + "/multichannel-" + k.product + ".png";
        // Deleting the output first means the last check cannot pass on a file left by an earlier
        // run.
        std::filesystem::remove(out);
        const Outcome o = RunHost("--plugin " + k.plugin + " --image-mode 7 " + in + " " + out);
        EXPECT_NE(o.exitCode, 0);
        // Only the first line and its newline are compared. If nothing ends in a newline, find
        // gives npos, npos + 1 wraps to 0, and the empty substring never matches.
        EXPECT_EQ(o.output.substr(0, o.output.find('\n') + 1), k.says) << o.output;
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

}  // namespace
