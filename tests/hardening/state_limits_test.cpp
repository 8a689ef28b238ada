// State files of absurd size are damage, neither read whole nor copied; a
// state file that cannot be written is reported once, by what it is, and
// the run still succeeds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "hardening/hardening_support.h"

namespace {

using namespace hardening;

TEST(StateLimits, HugeStateFilesAreReplacedNotReadWhole) {
    for (const std::string name : {"._Dapplix cached settings C", "Dapplix cached settings C", "Dapplix memdot map 3",
                                   "Dapplix undo 1"}) {
        SCOPED_TRACE(name);
        const std::string config = FreshFolder("huge");
        const std::string prefs = config + "/Gimbalux";
        ASSERT_EQ(mkdir(prefs.c_str(), 0700), 0);
        const std::string entry = prefs + "/" + name;
        // 8 GiB that take no disk: a sparse file.
        ASSERT_EQ(truncate((WriteFile(entry, "x"), entry).c_str(), off_t(8) << 30), 0);
        const Outcome o = RunHost("--plugin " + ProductPlugin("Dapplix") + " --dialog " + SmallImage() + " " +
                                      config + "/out.png",
                                  config, 30);
        EXPECT_EQ(o.exitCode, 0) << o.output;
        EXPECT_LT(o.seconds, 10.0);
        struct stat st {};
        ASSERT_EQ(lstat(entry.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_LT(st.st_size, 1 << 20) << "the huge file was kept";
    }
}

// Each state file that cannot be written is named, with what that costs,
// once: the memory-dot map, which every run writes at its end, and the
// cached settings, which only a dialog closed with OK writes.
TEST(StateLimits, APreferencesFolderThatCannotBeWrittenIsReportedOnce) {
    struct Case {
        const char* name;
        void (*make)(const std::string& config, std::string* xdg);
        bool settingsLost;  // with the dialog: its folder is what fails
        const char* why;    // the words after "was not written: "
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME is a file",
         [](const std::string& config, std::string* xdg) {
             *xdg = config + "/a-file";
             WriteFile(*xdg, "");
         },
         true, "the Preferences folder"},
        {"the Gimbalux folder is a file",
         [](const std::string& config, std::string* xdg) {
             *xdg = config;
             WriteFile(config + "/Gimbalux", "");
         },
         true, "the Preferences folder"},
        {"the Gimbalux folder is read-only",
         [](const std::string& config, std::string* xdg) {
             *xdg = config;
             mkdir((config + "/Gimbalux").c_str(), 0500);
         },
         true, "the Preferences folder"},
        {"a folder where the memory-dot map goes",
         [](const std::string& config, std::string* xdg) {
             *xdg = config;
             mkdir((config + "/Gimbalux").c_str(), 0700);
             mkdir((config + "/Gimbalux/Dapplix memdot map 3").c_str(), 0700);
         },
         false, "\"Dapplix memdot map 3\" in the Preferences folder "},
    };
    const std::string lostMap = "Dapplix: the memory-dot map was not written: ";
    const std::string lostSettings = "Dapplix: settings were not kept: ";
    auto count = [](const std::string& text, const std::string& words) {
        int n = 0;
        for (size_t at = text.find(words); at != std::string::npos; at = text.find(words, at + 1)) ++n;
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).find("read-only") != std::string::npos && geteuid() == 0) continue;  // root writes anyway
        const std::string config = FreshFolder("noprefs");
        std::string xdg;
        c.make(config, &xdg);
        for (const bool dialog : {false, true}) {
            SCOPED_TRACE(dialog ? "with the dialog" : "without a dialog");
            const std::string out = config + "/out.png";
            unlink(out.c_str());
            const Outcome o = RunHost("--plugin " + ProductPlugin("Dapplix") + (dialog ? " --dialog " : " ") +
                                          SmallImage() + " " + out,
                                      xdg, 20);
            EXPECT_EQ(o.exitCode, 0) << o.output;
            EXPECT_TRUE(IsRegular(out));
            EXPECT_EQ(count(o.output, lostMap + c.why), 1) << o.output;
            EXPECT_NE(o.output.find("; until it can be, no change to which memory dots are kept is remembered"),
                      std::string::npos)
                << o.output;
            EXPECT_EQ(count(o.output, lostSettings), dialog && c.settingsLost ? 1 : 0) << o.output;
            if (!c.settingsLost && dialog) {
                EXPECT_TRUE(IsRegular(config + "/Gimbalux/Dapplix cached settings C"));
            }
        }
    }
}

}  // namespace
