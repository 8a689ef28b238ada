// State files of absurd size are damage, neither read whole nor copied; a
// Preferences folder that cannot be written is reported once, and the run
// still succeeds.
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

TEST(StateLimits, APreferencesFolderThatCannotBeWrittenIsReportedOnce) {
    struct Case {
        const char* name;
        void (*make)(const std::string& config, std::string* xdg);
    };
    const Case cases[] = {
        {"XDG_CONFIG_HOME is a file",
         [](const std::string& config, std::string* xdg) {
             *xdg = config + "/a-file";
             WriteFile(*xdg, "");
         }},
        {"the Gimbalux folder is a file",
         [](const std::string& config, std::string* xdg) {
             *xdg = config;
             WriteFile(config + "/Gimbalux", "");
         }},
        {"the Gimbalux folder is read-only",
         [](const std::string& config, std::string* xdg) {
             *xdg = config;
             mkdir((config + "/Gimbalux").c_str(), 0500);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (std::string(c.name).find("read-only") != std::string::npos && geteuid() == 0) continue;  // root writes anyway
        const std::string config = FreshFolder("noprefs");
        std::string xdg;
        c.make(config, &xdg);
        for (const char* dialog : {"", " --dialog"}) {
            const std::string out = config + "/out.png";
            unlink(out.c_str());
            const Outcome o =
                RunHost("--plugin " + ProductPlugin("Dapplix") + dialog + " " + SmallImage() + " " + out, xdg, 20);
            EXPECT_EQ(o.exitCode, 0) << o.output;
            EXPECT_TRUE(IsRegular(out));
            const std::string said = "Dapplix: settings were not kept: the Preferences folder";
            const size_t first = o.output.find(said);
            EXPECT_NE(first, std::string::npos) << o.output;
            EXPECT_EQ(o.output.find(said, first + 1), std::string::npos) << "said more than once:\n" << o.output;
        }
    }
}

}  // namespace
