// Damaged presets through the three ways a preset reaches each product's
// dialog: Load, a drop on the dialog and a drop on the memory well. Each
// damaged file is refused with the "could not be read" alert, and the run
// ends as the run that loads nothing does: the same words at OK, the same
// dialog on the screen (settings, name label, memory dots) and the same
// Preferences folder (the dots' files and map). Every run opens on settings
// a user left (not the factory's) and a full dot, so that a refusal which
// put the factory values or empty dots in their place shows. A whole preset,
// also one of an older version, still loads (or fills a dot from the well).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/dialog_run.h"
#include "support/effect_runs.h"

using namespace effecttest;
using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

struct Product {
    const char* name;
    const char* plugin;
    const char* extension;
    int16_t save, load, slider;
    int32_t value;            // the slider's value in the saved preset
    int32_t opening;          // its value in the settings every run opens on
    OSType key;               // the slider's scripting key
    size_t jpegBlockAt;       // where the picture block starts
    int32_t olderVersion;     // a version without the picture block
};

const Product kProducts[] = {
    {"Dapplix", Dapplix_PLUGIN, "m9w", 6, 8, 15, 70, 25, FourCC("0001"), 156, 189},
    {"Rolvane", Rolvane_PLUGIN, "m7k", 6, 8, 16, 60, 20, FourCC("0002"), 64, 199},
    {"Kestrune", Kestrune_PLUGIN, "m8k", 9, 15, 19, 80, 35, FourCC("0001"), 60, 189},
    {"Velmora", Velmora_PLUGIN, "m6k", 9, 15, 19, 30, 55, FourCC("0003"), 60, 189},
};

enum class Way { kLoad, kDropOnDialog, kDropOnWell };

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void Put(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

std::vector<std::string> Names(const std::map<std::string, std::string>& files) {
    std::vector<std::string> names;
    for (const auto& f : files) names.push_back(f.first);
    return names;
}

std::string Preferences() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux"; }

using Files = std::map<std::string, std::string>;

Files PreferencesFiles() {
    Files files;
    for (const auto& e : fs::directory_iterator(Preferences()))
        files[e.path().filename().string()] = Slurp(e.path().string());
    return files;
}

// The Preferences folder holding exactly `files`.
void PutPreferences(const Files& files) {
    fs::remove_all(Preferences());
    fs::create_directories(Preferences());
    fs::permissions(Preferences(), fs::perms::owner_all);
    for (const auto& [name, bytes] : files) Put(Preferences() + "/" + name, bytes);
}

// What a run left: the words recorded at OK, the dialog's window as shot
// after the way was taken, every file of the Preferences folder, and what
// was said on stderr.
struct Left {
    bool ok = false;
    std::map<OSType, int32_t> words;
    fh::Image shot;
    std::map<std::string, std::string> preferences;
    std::string said;
};

class DamagedPresets : public ::testing::Test {
protected:
    const fh::Image photo = Crop(SampleImage(), 60, 40, 96, 80);

    // The way taken with `file`; with none, the same way that loads nothing
    // (Load cancelled, a drop of an item that carries no file).
    // A plug-in loaded afresh for each run: the host keeps a plug-in's last
    // settings from one run to the next.
    Left Run(const Product& p, Way way, const std::string& file, const Files& opening) {
        auto plugin = LoadPlugin(p.plugin);
        const std::string item = file.empty() ? "-" : file;
        std::string script;
        switch (way) {
            case Way::kLoad:
                script = "click " + std::to_string(p.load) + "\n" +
                         (file.empty() ? "answer-cancel\n" : "answer-open " + file + "\n");
                break;
            case Way::kDropOnDialog: script = "drop-files 232 232 " + item + "\n"; break;
            case Way::kDropOnWell: script = "drop-files 86 547 " + item + "\n"; break;
        }
        // An alert the way raises is said on stderr and takes its default
        // answer (the next line does not speak to it): the shot is of the dialog.
        PutPreferences(opening);
        const std::string shots = std::string(TEST_SCRATCH_DIR) + "/damaged-presets-shots";
        fs::create_directories(shots);
        fs::remove(shots + "/after.png");
        testing::internal::CaptureStderr();
        DialogRun r = RunDialog(*plugin, photo, std::string("damaged-presets-") + p.name + ".txt",
                                script + "wait 0.01\nshot after\nclick 1\n", shots);
        Left left;
        left.said = testing::internal::GetCapturedStderr();
        left.ok = r.result.ok;
        if (r.host->recorded())
            for (const fh::DescriptorItem& i : *r.host->recorded()) left.words[i.key] = i.value;
        EXPECT_TRUE(fh::ReadImage(shots + "/after.png", left.shot).ok);
        left.preferences = PreferencesFiles();
        return left;
    }
};

TEST_F(DamagedPresets, AreRefusedAlikeByLoadAndBothDropsInEveryProduct) {
    const std::string folder = std::string(TEST_SCRATCH_DIR) + "/damaged-presets";
    const struct {
        Way way;
        const char* name;
    } ways[] = {{Way::kLoad, "Load"}, {Way::kDropOnDialog, "drop on the dialog"}, {Way::kDropOnWell, "drop on the well"}};
    for (const Product& p : kProducts) {
        SCOPED_TRACE(p.name);
        fs::remove_all(folder);
        fs::create_directories(folder);
        const std::string ext = std::string(".") + p.extension;
        // The product's own preset, its slider moved.
        fs::remove_all(Preferences());
        auto plugin = LoadPlugin(p.plugin);
        ASSERT_TRUE(plugin);
        const DialogRun saved = RunDialog(*plugin, photo, std::string("damaged-presets-save-") + p.name + ".txt",
                                          "drag-slider " + std::to_string(p.slider) + " " + std::to_string(p.value) +
                                              "\nclick " + std::to_string(p.save) + "\nanswer-save " + folder +
                                              "/whole" + ext + "\nclick 1\n");
        ASSERT_TRUE(saved.result.ok) << saved.result.message;
        const std::string whole = Slurp(folder + "/whole" + ext);
        ASSERT_GT(whole.size(), p.jpegBlockAt + 16);
        // The same settings as written before the picture block came.
        std::string older = whole.substr(0, p.jpegBlockAt);
        for (int k = 0; k < 4; ++k) older[size_t(k)] = char(uint32_t(p.olderVersion) >> (24 - 8 * k));
        std::mt19937 random(0x5EED);
        std::string noise(1024, '\0');
        for (char& c : noise) c = char(random());

        struct File {
            const char* name;
            std::string bytes;
            bool damaged;
        };
        const File files[] = {
            {"whole", whole, false},
            {"older", older, false},
            {"cut24", whole.substr(0, 24), true},
            {"cut100", whole.substr(0, 100), true},
            {"cut400", whole.substr(0, 400), true},
            {"random", noise, true},
            {"empty", "", true},
            {"zeros", std::string(size_t(1) << 20, '\0'), true},
        };
        for (const File& f : files) Put(folder + "/" + f.name + ext, f.bytes);

        // What every run opens on: the slider elsewhere, kept by OK in the
        // cached settings, and dot 1 full and kept, filled from the well.
        fs::remove_all(Preferences());
        const DialogRun kept = RunDialog(*plugin, photo, std::string("damaged-presets-opening-") + p.name + ".txt",
                                         "drag-slider " + std::to_string(p.slider) + " " + std::to_string(p.opening) +
                                             "\ndrop-files 86 547 " + folder + "/whole" + ext + "\nclick 1\n");
        ASSERT_TRUE(kept.result.ok) << kept.result.message;
        const Files opening = PreferencesFiles();
        const std::string dot1 = std::string(p.name) + " memory dot 1" + ext;
        ASSERT_TRUE(opening.count(dot1) && opening.at(dot1) == whole);
        // The factory's slider is elsewhere.
        const Left factory = Run(p, Way::kLoad, "", {});
        ASSERT_TRUE(factory.ok) << factory.said;
        ASSERT_NE(factory.words.at(p.key), p.opening);

        for (const auto& w : ways) {
            SCOPED_TRACE(w.name);
            const Left nothing = Run(p, w.way, "", opening);
            ASSERT_TRUE(nothing.ok) << nothing.said;
            EXPECT_EQ(nothing.words.at(p.key), p.opening);
            EXPECT_FALSE(nothing.shot.data == factory.shot.data);
            EXPECT_EQ(nothing.said.find("could not be read"), std::string::npos) << nothing.said;
            for (const File& f : files) {
                SCOPED_TRACE(f.name);
                const std::string name = std::string(f.name) + ext;
                const Left left = Run(p, w.way, folder + "/" + name, opening);
                ASSERT_TRUE(left.ok) << left.said;
                const bool alert =
                    left.said.find("The preset \"" + name + "\" could not be read.") != std::string::npos &&
                    left.said.find("The file is damaged or is not a settings file.") != std::string::npos;
                EXPECT_EQ(alert, f.damaged) << left.said;
                if (f.damaged) {
                    EXPECT_EQ(left.words, nothing.words);
                    EXPECT_TRUE(left.shot.data == nothing.shot.data) << "the dialog shows a change";
                    EXPECT_EQ(Names(left.preferences), Names(nothing.preferences));
                    // The dots' files and map whole; of the cache and undo
                    // files the settings (their pictures are the open
                    // dialog's pane's, which showed the file).
                    for (const auto& [file, bytes] : left.preferences) {
                        const bool dots = file.find("memory dot") != std::string::npos ||
                                          file.find("memdot map") != std::string::npos;
                        const auto same = [&](const std::string& other) {
                            return dots ? other == bytes : other.substr(0, p.jpegBlockAt) == bytes.substr(0, p.jpegBlockAt);
                        };
                        EXPECT_TRUE(nothing.preferences.count(file) && same(nothing.preferences.at(file))) << file;
                    }
                    continue;
                }
                // A whole preset loads its slider's value, or fills the
                // lowest empty dot (dot 1 is full).
                if (w.way == Way::kDropOnWell) {
                    EXPECT_EQ(left.words, nothing.words);
                    const std::string dot2 = std::string(p.name) + " memory dot 2" + ext;
                    ASSERT_TRUE(left.preferences.count(dot2));
                    EXPECT_EQ(left.preferences.at(dot2), f.bytes);
                    EXPECT_EQ(left.preferences.at(dot1), whole);
                } else {
                    EXPECT_EQ(left.words.at(p.key), p.value);
                    EXPECT_NE(nothing.words.at(p.key), p.value);
                }
                EXPECT_FALSE(left.shot.data == nothing.shot.data);
            }
        }
    }
}

}  // namespace
