// A folder of Dapplix presets with awkward names, written by Dapplix's own
// settings writer, among things that are not Dapplix presets: a damaged
// preset, a Rolvane preset, a text file whose name holds ".m9w" and a
// subfolder named like a preset. Shared by the page tests and the browser
// test.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "Filter/files/filestuff.h"
#include "Filter/files/settings_files.h"
#include "effects/dapplix/DapplixFilter.h"
#include "settings/settings_support.h"
#include "tests/dapplix/dapplix_support.h"

namespace webpagetest {

struct PresetCase {
    std::string diskName;     // UTF-8, as on disk
    std::string caption;      // what the page must show under the picture
    std::string picture;      // its picture file in web_images
    int32_t symmetry, glue;   // words 130 and 50
    std::string keywords;     // the picture's IPTC keywords, '|' between them
    bool typeOnly = false;    // a preset by its Finder type alone
};

// In the order the page lists them (byte order of the names).
inline const std::vector<PresetCase>& AwkwardPresets() {
    static const std::vector<PresetCase> cases = {
        {"<b>&\"50%\" #1 café.m9w", "<b>&\"50%\" #1 café", "_b___50__ _1 caf_.jpg", 1, 4,
         "Dapplix|symmetry2|difference|preset"},
        {"UPPER CASE.M9W", "UPPER CASE", "UPPER CASE.jpg", 3, 7, "Dapplix|symmetry4|add|preset"},
        {"a<b.m9w", "a<b", "a_b.jpg", 1, 5, "Dapplix|symmetry2|lighten|preset"},
        {"a>b.m9w", "a>b", "a_b 2.jpg", 2, 6, "Dapplix|symmetry3|darken|preset"},
        {"two  spaces & a ? mark.m9w", "two  spaces & a ? mark", "two  spaces _ a _ mark.jpg", 2, 1,
         "Dapplix|symmetry3|preset"},
        {"typed only", "typed only", "typed only.jpg", 4, 8, "Dapplix|symmetry5|subtract|preset", true},
        {"Ünïcødé ≠ ∞.m9w", "Ünïcødé ≠ ∞", "_n_c_d_ _ _.jpg", 3, 10, "Dapplix|symmetry4|screen|preset"},
        {"Ελλάδα ★ preset.m9w", "Ελλάδα ★ preset", "____________ ___ preset.jpg", 4, 9,
         "Dapplix|symmetry5|multiply|preset"},
    };
    return cases;
}

inline FSRef RefOf(const std::string& path) {
    FSRef r{};
    std::snprintf(r.path, sizeof r.path, "%s", path.c_str());
    return r;
}

// Dapplix in-process with the buffers a settings file needs.
class DapplixFiles {
public:
    DapplixFiles() : run(8, 8, plugInModeRGBColor, 8, 3) {
        procs = testsupport::CountingBuffers::Procs();
        run.fr.bufferProcs = &procs;
        picture.assign(kPresetPreviewBytes, 0);
        run.g.presetPreview = picture.data();
    }
    Globals* g() { return &run.g; }

    // A preset of the factory settings with these two words and a picture
    // of its own colours.
    void WritePreset(const std::string& path, int32_t symmetry, int32_t glue, int32_t index, bool typeOnly = false) {
        GrabDefaultSettings(&run.g);
        Word(&run.g, dapplix::kWordSymmetry) = symmetry;
        Word(&run.g, kWordGlueMode) = glue;
        for (int32_t y = 0; y < kPresetPreviewSide; ++y)
            for (int32_t x = 0; x < kPresetPreviewSide; ++x) {
                uint8_t* p = &picture[size_t(y * kPresetPreviewSide + x) * 3];
                p[0] = uint8_t(40 + 25 * index + x);
                p[1] = uint8_t(200 - 20 * index + y / 2);
                p[2] = uint8_t(((x / 11 + y / 11 + index) % 2) * 150 + 60);
            }
        testsupport::WriteAll(path, {});
        FSRef ref = RefOf(path);
        ASSERT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr) << path;
        if (typeOnly) {
            ASSERT_EQ(MacApplyTypeCreator_ref(&ref, FourCC("Hq1S"), kMakersCreator), noErr);
        }
    }

    dapplixtest::InProcess run;
    BufferProcs procs{};
    std::vector<uint8_t> picture;
};

// The awkward presets and the things that are no Dapplix presets.
inline void MakeAwkwardFolder(DapplixFiles& files, const std::string& folder) {
    namespace fs = std::filesystem;
    fs::remove_all(folder);
    fs::create_directories(folder + "/more.m9w");
    int32_t index = 0;
    for (const PresetCase& c : AwkwardPresets())
        files.WritePreset(folder + "/" + c.diskName, c.symmetry, c.glue, index++, c.typeOnly);
    // A preset inside a subfolder named like one: not entered.
    files.WritePreset(folder + "/more.m9w/inside.m9w", 2, 2, 9);
    // A damaged preset: its picture block claims more bytes than the file has.
    const std::string damaged = folder + "/damaged.m9w";
    files.WritePreset(damaged, 1, 3, 10);
    std::vector<uint8_t> bytes = testsupport::ReadAll(damaged);
    constexpr size_t kJPEGCountAt = 156 + 12;
    ASSERT_GT(bytes.size(), kJPEGCountAt + 4);
    bytes[kJPEGCountAt] = 0x00;
    bytes[kJPEGCountAt + 1] = 0x7F;
    testsupport::WriteAll(damaged, bytes);
    // Truncated presets, cut inside the words and where the picture starts:
    // unreadable, so left out.
    const std::pair<const char*, size_t> cuts[] = {{"/truncated words.m9w", 60}, {"/truncated picture.m9w", kJPEGCountAt}};
    for (const auto& [name, cut] : cuts) {
        files.WritePreset(folder + name, 2, 5, 11);
        std::vector<uint8_t> whole = testsupport::ReadAll(folder + name);
        ASSERT_GT(whole.size(), cut);
        whole.resize(cut);
        testsupport::WriteAll(folder + name, whole);
    }
    // Rolvane's own preset, and a note whose name merely holds ".m9w".
    ASSERT_EQ(std::system(("'" ROLVANE_PRESET_TOOL "' '" + folder + "/rolvane look.m7k'").c_str()), 0);
    testsupport::WriteAll(folder + "/notes on .m9w files.txt", {'h', 'i', '\n'});
}

}  // namespace webpagetest
