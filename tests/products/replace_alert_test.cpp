// A save over an existing file asks first, and Cancel is that alert's
// default: a script replaces a file only with a line that says so, in every
// product.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/dialog_run.h"
#include "support/effect_runs.h"

using namespace effecttest;
using namespace dialogtest;

namespace {

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ReplaceAlert, AScriptReplacesAFileOnlyWhenItSaysSo) {
    const fh::Image photo = Crop(SampleImage(), 0, 0, 64, 48);
    struct Product {
        const char* name;
        const char* path;
        int32_t saveItem;
        uint8_t version;  // a settings file's first big-endian word
    };
    const Product products[] = {
        {"Dapplix", Dapplix_PLUGIN, 6, 190},
        {"Rolvane", Rolvane_PLUGIN, 6, 200},
        {"Kestrune", Kestrune_PLUGIN, 9, 190},
        {"Velmora", Velmora_PLUGIN, 9, 190},
    };
    struct Answer {
        const char* what;
        const char* lines;  // after answer-save
        bool replaced;
    };
    const Answer answers[] = {
        {"no line answers the alert", "", false},
        {"alert default", "alert default\n", false},
        {"alert cancel", "alert cancel\n", false},
        {"alert ok", "alert ok\n", true},
    };
    const std::string folder = std::string(std::getenv("TMPDIR")) + "/replace-alert";
    const std::string notes = folder + "/notes.txt";
    const std::string old = "my notes, not a preset\n";
    for (const Product& p : products) {
        auto plugin = LoadPlugin(p.path);
        ASSERT_TRUE(plugin);
        for (const Answer& a : answers) {
            SCOPED_TRACE(std::string(p.name) + ": " + a.what);
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            std::ofstream(notes) << old;
            // Declined, the save dialog is still there to cancel.
            const std::string script = "click " + std::to_string(p.saveItem) + "\nanswer-save " + notes + "\n" +
                                       a.lines + (a.replaced ? "" : "answer-cancel\n") + "click 1\n";
            testing::internal::CaptureStderr();
            DialogRun r = RunDialog(*plugin, photo, std::string("replace-") + p.name + ".txt", script);
            const std::string said = testing::internal::GetCapturedStderr();
            ASSERT_TRUE(r.result.ok) << r.result.message << said;
            const std::string now = Slurp(notes);
            if (!a.replaced) {
                EXPECT_EQ(now, old);
                continue;
            }
            // A settings file in its place.
            ASSERT_GE(now.size(), 4u);
            EXPECT_EQ(now.substr(0, 4), std::string("\0\0\0", 3) + char(p.version));
        }
    }
}

}  // namespace
