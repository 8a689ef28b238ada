// The run's own files against careless command lines: a screenshot named
// after one of them, a trace on a full disk, outputs the user protected.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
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
        // Not made yet when the shot is taken: known by folder and name.
        {"OUTPUT still to be made", "result", "", "click 1", 0},
        {"OUTPUT still to be made, the run cancelled", "result", "", "click 2", 1},
        {"the record still to be made", "rec", "--record {}/rec.png", "click 1", 0},
        {"the record still to be made, the run cancelled", "rec", "--record {}/rec.png", "click 2", 1},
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
        // A cancelled run wrote nothing, as it says; one that went on wrote
        // the run's own file there, not a picture of the dialog.
        if (c.exitCode == 1) {
            EXPECT_NE(o.output.find("nothing written"), std::string::npos) << o.output;
            EXPECT_FALSE(Exists(folder + "/result.png"));
            EXPECT_FALSE(Exists(folder + "/rec.png"));
        }
        if (std::string(c.shot) == "result" && c.exitCode == 0) {
            fh::Image a, b;
            ASSERT_TRUE(fh::ReadImage(in, a));
            ASSERT_TRUE(fh::ReadImage(output, b));
            EXPECT_TRUE(a.width == b.width && a.height == b.height && a.data == b.data);
        }
        if (std::string(c.shot) == "rec" && c.exitCode == 0) {
            EXPECT_NE(ReadFile(folder + "/rec.png").find("\"items\""), std::string::npos);
        }
        // The shot beside them was taken: a PNG.
        EXPECT_EQ(ReadFile(folder + "/other.png").substr(0, 4), "\x89PNG");
    }
}

// A shot's name longer than the script takes is called too long, and the
// longest it takes is written.
TEST(ScreenshotNames, ATooLongNameIsCalledSo) {
    const std::string folder = FreshFolder("shot-long");
    const std::string script = folder + "/script.txt";
    for (const size_t length : {size_t(100), size_t(101), size_t(240)}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'n');
        WriteFile(script, "shot " + name + "\nclick 1\n");
        const Outcome o = RunHost(kCopy + " --dialog --headless --ui-script " + script + " --screenshots " + folder +
                                      " " + SmallImage() + " " + folder + "/out.png",
                                  folder, 60);
        if (length <= 100) {
            EXPECT_EQ(o.exitCode, 0) << o.output;
            EXPECT_EQ(ReadFile(folder + "/" + name + ".png").substr(0, 4), "\x89PNG");
        } else {
            EXPECT_NE(o.output.find(":1: the shot name is too long (" + std::to_string(length) +
                                    " characters; at most 100)"),
                      std::string::npos)
                << o.output;
            EXPECT_EQ(o.output.find("letters, digits"), std::string::npos) << o.output;
            EXPECT_FALSE(Exists(folder + "/" + name + ".png"));
        }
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

// An image that does not fit on its disk fails the run as every failure
// after the work does, saying that nothing was written, and leaves nothing.
TEST(HostOutput, AnImageThatDoesNotFitSaysNothingWasWritten) {
    testsupport::SmallDisk disk("image-full");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    Fill(disk.path);
    const auto before = Nodes(disk.path);
    const std::string out = disk.path + "/out.png";
    const Outcome o = RunHost(kCopy + " " + SmallImage() + " " + out, FreshFolder("image-full-config"));
    EXPECT_EQ(o.exitCode, 1) << o.output;
    EXPECT_EQ(o.output, "filterhost: cannot write " + out + ": No space left on device; nothing written\n");
    EXPECT_EQ(Nodes(disk.path), before);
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

// Sets or clears one of chattr's flags; false where the file system has none.
bool SetInodeFlag(const std::string& path, int flag, bool on) {
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? flags | flag : flags & ~flag;
    done = done && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return done;
}

// What the last rename of a run could not do is refused before the plug-in
// loads, with status 2 and the reason, whichever of OUTPUT, the record and
// the trace it concerns: a file the user may write but not replace (another
// user's, mode 666, in a sticky folder; an immutable or an append-only one),
// or a folder where no name may be renamed or removed (a file made there
// would stay). Found only then, the dialog and the filter would have run
// for nothing. Nothing in either folder changes.
TEST(HostOutput, WhatTheLastRenameCouldNotDoIsRefusedFirst) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user and chattr";
    const struct {
        const char* what;
        int flag;        // chattr's flag, on the file or on its folder
        bool onFolder;   // a new name in a folder of the user's with the flag
        bool othersFile; // the file is root's, mode 666, in the shared sticky folder
        const char* says;
    } kinds[] = {
        {"another user's file in a sticky folder", 0, false, true,
         "it is another user's file in a sticky folder, where only its owner or the folder's may replace it"},
        {"an immutable file", FS_IMMUTABLE_FL, false, false, "it is immutable (chattr +i) and cannot be replaced"},
        {"an append-only file", FS_APPEND_FL, false, false, "it is append-only (chattr +a) and cannot be replaced"},
        {"a new name in an append-only folder", FS_APPEND_FL, true, false,
         "is append-only (chattr +a): a file put in it could never be renamed or removed"},
    };
    for (const auto& k : kinds) {
        for (const std::string role : {"", "--record", "--trace"}) {
            SCOPED_TRACE(std::string(k.what) + " as " + (role.empty() ? "OUTPUT" : role));
            const std::string folder = SharedScratch("unreplaceable");
            ASSERT_FALSE(folder.empty());
            const std::string inner = folder + "/mine";
            ASSERT_EQ(mkdir(inner.c_str(), 0755), 0);
            ASSERT_EQ(chown(inner.c_str(), 65534, 65534), 0);
            const std::string name = (k.onFolder ? inner : folder) + "/kept" +
                                     (role.empty() ? ".png" : role == "--record" ? ".json" : ".jsonl");
            if (!k.onFolder) {
                WriteFile(name, "kept\n");
                ASSERT_EQ(chmod(name.c_str(), k.othersFile ? 0666 : 0644), 0);
                if (!k.othersFile) {
                    ASSERT_EQ(chown(name.c_str(), 65534, 65534), 0);
                }
            }
            const std::string flagged = k.onFolder ? inner : name;
            if (k.flag && !SetInodeFlag(flagged, k.flag, true)) GTEST_SKIP() << "no chattr flags here";
            const auto before = Nodes(folder), innerBefore = Nodes(inner);
            const std::string args = role.empty() ? kCopy + " --dialog --headless " + SmallImage() + " " + name
                                                  : kCopy + " --dialog --headless " + role + " " + name + " " +
                                                        SmallImage() + " " + folder + "/out.png";
            const Outcome o = RunHostUnprivileged(args, folder);
            if (k.flag) SetInodeFlag(flagged, k.flag, false);
            EXPECT_EQ(o.exitCode, 2) << o.output;
            EXPECT_EQ(o.output.rfind("filterhost: cannot write " + name + ": ", 0), 0u) << o.output;
            EXPECT_NE(o.output.find(k.says), std::string::npos) << o.output;
            EXPECT_EQ(Nodes(folder), before);
            EXPECT_EQ(Nodes(inner), innerBefore);
            if (!k.onFolder) {
                EXPECT_EQ(ReadFile(name), "kept\n");
            }
        }
    }
}

// A run that fails leaves every folder as it found it: no temporary file,
// no second name of a file that its user could not remove, whether it is
// refused before any work or fails at the end. As a user, in a shared
// sticky folder that holds files of another user's (mode 666).
TEST(HostOutput, FailedRunsLeaveTheirFoldersAsTheyWere) {
    const std::string folder = SharedScratch("failed-runs");
    ASSERT_FALSE(folder.empty());
    for (const char* theirs : {"theirs.png", "theirs.json", "theirs.jsonl"}) {
        WriteFile(folder + "/" + theirs, "another user's\n");
        chmod((folder + "/" + theirs).c_str(), 0666);
    }
    WriteFile(folder + "/cancel.txt", "click 2\n");
    chmod((folder + "/cancel.txt").c_str(), 0644);
    const std::string image = SmallImage(), out = folder + "/out.png", record = folder + "/run.json";
    const bool otherUser = geteuid() == 0;  // else the files are the user's own and may be replaced
    const struct {
        const char* what;
        std::string args;
        int exitCode;
        bool needsOtherUser;
    } runs[] = {
        {"OUTPUT another user's", kCopy + " --record " + record + " " + image + " " + folder + "/theirs.png", 2, true},
        {"the record another user's", kCopy + " --record " + folder + "/theirs.json " + image + " " + out, 2, true},
        {"the trace another user's", kCopy + " --trace " + folder + "/theirs.jsonl " + image + " " + out, 2, true},
        {"the filter failed", kCopy + " --fail-advance 1 --record " + record + " " + image + " " + out, 1, false},
        {"the dialog cancelled",
         kCopy + " --dialog --headless --ui-script " + folder + "/cancel.txt --record " + record + " " + image + " " + out,
         1, false},
    };
    // The Preferences elsewhere: a dialog run keeps its settings there.
    const std::string config = SharedScratch("failed-runs-prefs");
    for (const auto& r : runs) {
        if (r.needsOtherUser && !otherUser) continue;
        SCOPED_TRACE(r.what);
        const auto before = Nodes(folder);
        const Outcome o = RunHostUnprivileged(r.args, config);
        EXPECT_EQ(o.exitCode, r.exitCode) << o.output;
        EXPECT_EQ(Nodes(folder), before);
        for (const char* theirs : {"theirs.png", "theirs.json", "theirs.jsonl"})
            EXPECT_EQ(ReadFile(folder + "/" + theirs), "another user's\n") << theirs;
    }
}

}  // namespace
