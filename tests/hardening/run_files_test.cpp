// The run's own files against careless command lines: a screenshot named
// after one of them, a trace on a full disk, outputs the user protected.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "hardening/hardening_support.h"
#include "support/scratch_disk.h"

namespace {

using namespace hardening;

const std::string kCopy = "--plugin " + std::string(TEST_COPY_PLUGIN);

// A `shot` line whose name is one of the run's files in the screenshot
// folder (by that name or another link to it) leaves the file as it was and
// says so; the other shots of the run are written.
TEST(ScreenshotNames, NeverReplaceTheRunsOwnFiles) {
    const struct {
        const char* what;
        const char* shot;
        const char* options;  // beyond the dialog's, with {} for the folder
        const char* end;      // the script's last line: OK or Cancel
        int exitCode;
    } cases[] = {
        {"INPUT", "in", "", "click 1", 0},
        {"INPUT, the run cancelled", "in", "", "click 2", 1},
        {"a second name of INPUT", "again", "", "click 1", 0},
        {"the mask", "mask", "--mask {}/mask.png", "click 1", 0},
        {"the ui script", "script", "", "click 1", 0},
        {"the old OUTPUT, the run cancelled", "out", "", "click 2", 1},
        {"the trace", "trace", "--trace {}/trace.png", "click 1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = FreshFolder("shot-own");
        ASSERT_FALSE(folder.empty());
        const std::string in = folder + "/in.png", out = folder + "/out.png", script = folder + "/script.png";
        WriteFile(in, ReadFile(SmallImage()));
        ASSERT_EQ(link(in.c_str(), (folder + "/again.png").c_str()), 0);
        fh::Image mask;
        mask.allocate(40, 32, 1, 8);
        for (uint8_t& b : mask.data) b = 255;
        ASSERT_TRUE(fh::WriteImage(folder + "/mask.png", mask));
        WriteFile(out, "an earlier result\n");
        WriteFile(script, std::string("shot ") + c.shot + "\nshot other\n" + c.end + "\n");
        const std::vector<std::string> kept = {in, folder + "/mask.png", script};
        std::vector<std::string> before;
        for (const std::string& f : kept) before.push_back(ReadFile(f));

        std::string options = c.options;
        if (const size_t at = options.find("{}"); at != std::string::npos) options.replace(at, 2, folder);
        // OUTPUT itself is out.png only where the old one is the point.
        const std::string output = std::string(c.shot) == "out" ? out : folder + "/result.png";
        const Outcome o = RunHost(kCopy + " --dialog --headless --ui-script " + script + " --screenshots " + folder +
                                      " " + options + " " + in + " " + output,
                                  folder, 60);
        EXPECT_EQ(o.exitCode, c.exitCode) << o.output;
        EXPECT_NE(o.output.find(folder + "/" + c.shot + ".png is one of the run's own files; not replaced"),
                  std::string::npos)
            << o.output;
        for (size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(ReadFile(kept[i]), before[i]) << kept[i];
        if (std::string(c.shot) == "out") {
            EXPECT_EQ(ReadFile(out), "an earlier result\n");
        }
        if (std::string(c.shot) == "trace") {
            EXPECT_NE(ReadFile(folder + "/trace.png").find("\"event\""), std::string::npos);
        }
        // The shot beside them was taken: a PNG.
        EXPECT_EQ(ReadFile(folder + "/other.png").substr(0, 4), "\x89PNG");
    }
}

// A trace that cannot be written to its end is no trace: the run fails
// with the reason, and no image is written.
TEST(HostTrace, AFullDiskFailsTheRunAndSaysSo) {
    testsupport::SmallDisk disk("trace-full");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    Fill(disk.path);
    const std::string folder = FreshFolder("trace-full-out");
    const std::string trace = disk.path + "/run.jsonl", out = folder + "/out.png";
    const Outcome o = RunHost(kCopy + " --trace " + trace + " " + SmallImage() + " " + out, folder);
    EXPECT_EQ(o.exitCode, 1) << o.output;
    EXPECT_NE(o.output.find("the trace " + trace + " could not be written (No space left on device)"),
              std::string::npos)
        << o.output;
    EXPECT_FALSE(Exists(out));
}

// What cp would refuse to write over (a write-protected file) is refused
// before any work, whichever of OUTPUT, the record and the trace it is, and
// so is a screenshot folder the user cannot write in.
TEST(HostOutput, WriteProtectedFilesAndAnUnwritableScreenshotFolderAreRefusedFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    const struct {
        const char* what;
        const char* options;  // {} is the protected file
        const char* output;   // {} likewise
        const char* says;
    } cases[] = {
        {"OUTPUT", "", "{}", "it is write-protected"},
        {"the record", "--record {}", "", "it is write-protected"},
        {"the trace", "--trace {}", "", "it is write-protected"},
        {"the screenshot folder", "--dialog --headless --screenshots {}", "", "cannot be written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = SharedScratch("protected");
        ASSERT_FALSE(folder.empty());
        const bool isFolder = std::string(c.what) == "the screenshot folder";
        // The user's own file, made read-only; or a folder of root's.
        const std::string protectedPath = folder + (isFolder ? "/shots" : "/kept.png");
        if (isFolder) {
            ASSERT_EQ(mkdir(protectedPath.c_str(), 0755), 0);
        } else {
            WriteFile(protectedPath, "kept\n");
            ASSERT_EQ(chown(protectedPath.c_str(), 65534, 65534), 0);
            ASSERT_EQ(chmod(protectedPath.c_str(), 0444), 0);
        }
        auto fill = [&](std::string s) {
            if (const size_t at = s.find("{}"); at != std::string::npos) s.replace(at, 2, protectedPath);
            return s;
        };
        const std::string output = *c.output ? fill(c.output) : folder + "/out.png";
        const Outcome o = RunHostUnprivileged(kCopy + " " + fill(c.options) + " " + SmallImage() + " " + output, folder);
        EXPECT_EQ(o.exitCode, 2) << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
        if (!isFolder) {
            EXPECT_EQ(ReadFile(protectedPath), "kept\n");
        }
        EXPECT_FALSE(Exists(folder + "/out.png"));
    }
}

}  // namespace
