// Failures told by their real cause, met as a user meets them: filterhost
// run as an unprivileged user over Dapplix, its Preferences and the folders
// it writes into prepared beforehand. Each case names words the user must
// read and words that would name a wrong cause, and what must be left.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "hardening/hardening_support.h"
#include "support/scratch_disk.h"

namespace {

using namespace hardening;

struct Place {
    std::string folder;  // the scratch folder: Preferences under it, files beside
    std::string prefs;   // its Gimbalux Preferences folder
};

// A folder and file the unprivileged user may write.
void Open(const std::string& path, bool folder) {
    if (folder) mkdir(path.c_str(), 0777);
    chmod(path.c_str(), folder ? 0777 : 0666);
}

TEST(CauseWords, EachFailureNamesWhatHappened) {
    struct Case {
        const char* name;
        // Prepares the place; answers the script ("" for a run without the
        // dialog).
        std::function<std::string(const Place&)> prepare;
        std::string says;
        std::string never;
        std::function<void(const Place&)> check;
    };
    const std::string dotFile = "Dapplix memory dot 1.m9w";
    const Case cases[] = {
        {"a foreign file beside the cached settings",
         [](const Place& p) {
             WriteFile(p.prefs + "/._Dapplix cached settings C", "not mine");
             return std::string("click 1\n");
         },
         "the settings were kept, but \"._Dapplix cached settings C\" beside them is not their sidecar file",
         "were not kept",
         [](const Place& p) {
             EXPECT_EQ(ReadFile(p.prefs + "/._Dapplix cached settings C"), "not mine");
             EXPECT_TRUE(IsRegular(p.prefs + "/Dapplix cached settings C"));
         }},
        {"a memory dot's file is a folder",
         [dotFile](const Place& p) {
             Open(p.prefs + "/" + dotFile, true);
             return std::string("drag-slider 15 37\nclick 122\nclick 1\n");
         },
         "The settings could not be kept in the memory dot. \"" + dotFile +
             "\" in the Preferences folder",
         "could not be written (error",
         [](const Place&) {}},
        {"a memory dot's file is not the user's to read or write",
         [dotFile](const Place& p) {
             WriteFile(p.prefs + "/" + dotFile, "");
             chmod((p.prefs + "/" + dotFile).c_str(), 0);
             return std::string("drag-slider 15 37\nclick 122\nclick 1\n");
         },
         "cannot be written (read-only or not yours)", "Preferences folder could not be written",
         [](const Place&) {}},
        {"a name outside Mac OS Roman",
         [](const Place& p) {
             return "drag-slider 15 37\nclick 6\nanswer-save " + p.folder + "/look \xF0\x9F\x98\x80.m9w\nanswer-cancel\nclick 1\n";
         },
         "only Mac OS Roman characters", "cannot hold '/'",
         [](const Place& p) { EXPECT_FALSE(Exists(p.folder + "/look \xF0\x9F\x98\x80.m9w")); }},
        {"a drag out into a read-only folder",
         [](const Place& p) {
             mkdir((p.folder + "/read-only").c_str(), 0555);
             return "drag-out 117 " + p.folder + "/read-only\nclick 1\n";
         },
         "cannot be written (read-only or not yours)", "error -5000",
         [](const Place&) {}},
        {"the presets web page of a folder that cannot be read",
         [](const Place& p) {
             mkdir((p.folder + "/presets").c_str(), 0311);
             chmod((p.folder + "/presets").c_str(), 0311);
             return "click 150\nanswer-open " + p.folder + "/presets\nanswer-save " + p.folder +
                    "/page.html\nclick 1\n";
         },
         "cannot be read", "",
         [](const Place& p) { EXPECT_FALSE(Exists(p.folder + "/page.html")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place p;
        p.folder = SharedScratch("cause");
        ASSERT_FALSE(p.folder.empty());
        p.prefs = p.folder + "/Gimbalux";
        Open(p.prefs, true);
        const std::string script = c.prepare(p);
        const std::string out = p.folder + "/out.png";
        std::string args = "--plugin " + ProductPlugin("Dapplix") + " ";
        if (!script.empty()) {
            WriteFile(p.folder + "/script.txt", script);
            chmod((p.folder + "/script.txt").c_str(), 0644);
            args += "--dialog --headless --ui-script " + p.folder + "/script.txt ";
        }
        const Outcome o = RunHostUnprivileged(args + SmallImage() + " " + out, p.folder, 60);
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_NE(o.output.find(c.says), std::string::npos) << o.output;
        if (!c.never.empty()) {
            EXPECT_EQ(o.output.find(c.never), std::string::npos) << o.output;
        }
        c.check(p);
    }
}

// A full disk is said to be full: a memory dot dragged out onto it, and the
// Preferences on it.
TEST(CauseWords, AFullDiskIsSaidToBeFull) {
    testsupport::SmallDisk disk("cause-full");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    chmod(disk.path.c_str(), 01777);
    const std::string prefs = disk.path + "/Gimbalux", into = disk.path + "/into";
    Open(prefs, true);
    Open(into, true);
    Fill(disk.path);
    const std::string work = SharedScratch("cause-full-work");
    Open(work + "/Gimbalux", true);
    const std::string script = work + "/script.txt";
    // Dot 1 stored, rested on so the well shows it, and dragged out.
    WriteFile(script, "drag-slider 15 37\nclick 122\nmove 122\nwait 0.3\ndrag-out 119 " + into + "\nclick 1\n");
    chmod(script.c_str(), 0644);
    const std::string plugin = "--plugin " + ProductPlugin("Dapplix") + " ";
    Outcome o = RunHostUnprivileged(plugin + "--dialog --headless --ui-script " + script + " " + SmallImage() + " " +
                                        work + "/out.png",
                                    work, 60);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(o.output.find("The dragged file could not be made. The disk is full."), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("error -34"), std::string::npos) << o.output;

    o = RunHostUnprivileged(plugin + SmallImage() + " " + work + "/out2.png", disk.path, 60);
    EXPECT_EQ(o.exitCode, 0) << o.output;
    // A run without the dialog writes only the memory-dot map there.
    EXPECT_NE(o.output.find("the memory-dot map was not written: the disk is full"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("error -34"), std::string::npos) << o.output;
}

}  // namespace
