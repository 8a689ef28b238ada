// Dapplix's dialog and drags, driven through the host by scripts: the drag
// button dragged into a folder writes the layered image there (under a new
// name each time, never into a folder that takes no file), and a preset
// dropped on the dialog loads and re-renders while anything else changes
// nothing.
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Filter/files/settings_files.h"
#include "dapplix_support.h"
#include "export/export_rig.h"
#include "support/dialog_run.h"

using namespace dapplixtest;
using namespace dialogtest;

namespace {

namespace fs = std::filesystem;

fh::Image Small() { return Crop(SampleImage(), 100, 60, 96, 72); }

std::string Folder(const std::string& name) {
    const std::string path = Scratch("drags-" + std::to_string(getpid()) + "-" + name);
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    // Sidecars ("._name") are the files' own.
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().filename().string().rfind("._", 0) != 0) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The final pass's colours, opaque, as the export stores its layer (8 bits).
std::vector<uint8_t> OpaqueLayer(const fh::Image& rows) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < rows.height; ++y)
        for (int32_t x = 0; x < rows.width; ++x) {
            const uint8_t* p = rows.row(y) + size_t(x) * rows.channels;
            raw.insert(raw.end(), p, p + 3);
            raw.push_back(255);
        }
    return raw;
}

TEST(DapplixDrags, TheDragButtonDraggedIntoAFolderWritesTheLayeredImageThereUnderANewNameEachTime) {
    auto plugin = LoadDapplix();
    const fh::Image photo = Small();
    const std::string folder = Folder("psd");
    // A file of the first name is there already; a link there points away.
    std::ofstream(folder + "/Dapplix image.psd") << "not mine";
    const std::string away = Folder("away");
    fs::create_symlink(away + "/stolen.psd", folder + "/Dapplix image 2.psd");
    DialogRun r = RunDialog(*plugin, photo, "drag-psd.txt",
                            "drag-slider 15 61\n"
                            "drag-out 117 " + folder + "\n"
                            "drag-out 117 " + folder + "\n"
                            "click 1\n");
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), 61);
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"Dapplix image 2.psd", "Dapplix image 3.psd",
                                                         "Dapplix image 4.psd", "Dapplix image.psd"}));
    EXPECT_TRUE(Listing(away).empty());
    std::ifstream kept(folder + "/Dapplix image.psd");
    std::string text;
    std::getline(kept, text);
    EXPECT_EQ(text, "not mine");
    // Each is the full-size result of the settings OK took, read by psd-tools.
    const std::vector<uint8_t> layer = OpaqueLayer(r.out);
    const std::string raw = Scratch("drag-psd-layer.raw");
    exporttest::WriteAll(raw, layer.data(), layer.size());
    for (const char* name : {"Dapplix image 3.psd", "Dapplix image 4.psd"}) {
        std::string report;
        EXPECT_TRUE(exporttest::PSDCheck(folder + "/" + name,
                                         "--layer " + exporttest::Quote(raw) + " --size 96x72 --depth 8", &report))
            << name << "\n"
            << report;
    }
    fs::copy_file(folder + "/Dapplix image 3.psd", Artifact("dapplix-dragged-out.psd"),
                  fs::copy_options::overwrite_existing);
}

TEST(DapplixDrags, AFolderThatTakesNoFileGetsNoneAndTheDialogGoesOn) {
    auto plugin = LoadDapplix();
    const std::string readOnly = Folder("read-only");
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string full = Folder("full");
    const std::string missing = readOnly + "-missing";
    const std::string notAFolder = Scratch("drags-not-a-folder");
    std::ofstream(notAFolder) << "x";
    // A disk that fills after 4 KB: writing the image fails half-way.
    struct rlimit before {};
    getrlimit(RLIMIT_FSIZE, &before);
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = before;
    small.rlim_cur = 4096;
    DialogRun r;
    {
        // Only the drag into "full" runs under the limit: the script's other
        // drags make no file at all.
        setrlimit(RLIMIT_FSIZE, &small);
        r = RunDialog(*plugin, Small(), "drag-refused.txt",
                      "drag-out 117 " + readOnly + "\n"
                      "drag-out 117 " + missing + "\n"
                      "drag-out 117 " + notAFolder + "\n"
                      "drag-out 117 " + full + "\n"
                      "drag-slider 15 44\n"
                      "click 1\n");
        setrlimit(RLIMIT_FSIZE, &before);
    }
    fs::permissions(readOnly, fs::perms::owner_all);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), 44);
    // The superuser writes into read-only folders.
    if (geteuid() != 0) {
        EXPECT_TRUE(Listing(readOnly).empty());
    }
    EXPECT_FALSE(fs::exists(missing));
    EXPECT_TRUE(fs::is_regular_file(notAFolder));
    EXPECT_TRUE(Listing(full).empty());
}

// A Dapplix preset with two words changed from the factory's.
std::string WritePreset(const std::string& path, int32_t weight, int32_t frequencyX) {
    InProcess run(8, 8, plugInModeRGBColor, 8, 3);
    std::vector<uint8_t> picture(kPresetPreviewBytes, 90);
    run.g.presetPreview = picture.data();
    run.W(95) = weight;
    run.W(101) = frequencyX;
    std::ofstream(path).flush();
    FSRef ref{};
    std::snprintf(ref.path, sizeof ref.path, "%s", path.c_str());
    EXPECT_EQ(WriteSettingsFile_ref(&run.g, &ref), noErr);
    return path;
}

TEST(DapplixDrags, APresetDroppedOnTheDialogLoadsAndRendersAndNothingElseDoes) {
    auto plugin = LoadDapplix();
    const std::string folder = Folder("presets");
    const std::string preset = WritePreset(folder + "/warm.m9w", 61, 77);
    const std::string capitals = WritePreset(folder + "/LOUD.M9W", 12, 150);
    // The same bytes with their picture's length lying.
    const std::string damaged = folder + "/damaged.m9w";
    fs::copy_file(preset, damaged);
    {
        std::fstream f(damaged, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(156 + 12);
        const char lie[4] = {0, 1, 0, 0};
        f.write(lie, 4);
    }
    const std::string text = folder + "/notes.txt";
    std::ofstream(text) << "not a preset";
    const std::string folderPreset = folder + "/folder.m9w";
    fs::create_directories(folderPreset);

    // Each run opens with the settings the one before left (the dialog's
    // last settings): a drop that loads nothing keeps them.
    struct Case {
        const char* what;
        std::string paths;
        bool loads;
        int32_t weight, frequencyX;
    };
    const Case cases[] = {
        {"a preset", preset, true, 61, 77},
        {"a preset after a text file: the first file decides", text + " " + preset, false, 0, 0},
        {"by its extension in capitals", capitals, true, 12, 150},
        {"a damaged preset", damaged, false, 0, 0},
        {"a preset before a text file", preset + " " + text, true, 61, 77},
        {"a folder named like a preset", folderPreset, false, 0, 0},
        {"on the memory well: the well's", capitals, false, 0, 0},
    };
    // From the factory's settings, whatever runs before left.
    fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux");
    DialogRun plain = RunDialog(*plugin, Small(), "drop-none.txt", "click 1\n");
    ASSERT_TRUE(plain.result.ok) << plain.result.message;
    const int32_t baseRenders = PreviewRenders(*plain.host);
    int32_t weight = RecordedLong(*plain.host, FourCC("0001"));
    int32_t frequencyX = RecordedLong(*plain.host, FourCC("0007"));
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // On the preview (its centre), or on the memory well.
        const bool onWell = std::string(k.what).find("well") != std::string::npos;
        const std::string where = onWell ? "86 547" : "232 232";
        DialogRun r = RunDialog(*plugin, Small(), "drop.txt",
                                "drop-files " + where + " " + k.paths + "\nclick 1\n");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        if (k.loads) {
            ASSERT_NE(k.weight, weight);
            weight = k.weight;
            frequencyX = k.frequencyX;
        }
        EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), weight);
        EXPECT_EQ(RecordedLong(*r.host, FourCC("0007")), frequencyX);
        // A load re-renders the preview once.
        EXPECT_EQ(PreviewRenders(*r.host), baseRenders + (k.loads ? 1 : 0));
    }
}

// Let go where nothing takes it, a drag out was a click: the layered-image
// button opens its save dialog, the memory well loads the dot it shows.
TEST(DapplixDrags, LetGoWhereNothingTakesItADragOutIsAClick) {
    auto plugin = LoadDapplix();
    const std::string folder = Folder("nowhere");
    const std::string saved = folder + "/clicked.psd";
    DialogRun button = RunDialog(*plugin, Small(), "drag-nowhere-button.txt",
                                 "drag-slider 15 61\n"
                                 "drag-nowhere 117\n"
                                 "answer-save " + saved + "\n"
                                 "click 1\n");
    ASSERT_TRUE(button.result.ok) << button.result.message;
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"clicked.psd"}));
    const std::vector<uint8_t> layer = OpaqueLayer(button.out);
    const std::string raw = Scratch("drag-nowhere-layer.raw");
    exporttest::WriteAll(raw, layer.data(), layer.size());
    std::string report;
    EXPECT_TRUE(exporttest::PSDCheck(saved, "--layer " + exporttest::Quote(raw) + " --size 96x72 --depth 8", &report))
        << report;

    // Dot 1 keeps weight 37; the slider then moves to 80. Dragged into a
    // folder the dot loads nothing; let go nowhere it loads.
    struct Case {
        const char* how;
        std::string line;
        int32_t weight;
    };
    const Case cases[] = {
        {"into a folder", "drag-out 119 " + Folder("dot-out"), 80},
        {"nowhere", "drag-nowhere 119", 37},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.how);
        // No dot is full yet.
        fs::remove_all(std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux");
        DialogRun well = RunDialog(*plugin, Small(), "drag-nowhere-well.txt",
                                   "drag-slider 15 37\n"
                                   "click 122\n"
                                   "drag-slider 15 80\n"
                                   "move 122\n"
                                   "wait 0.1\n" +
                                       k.line + "\n"
                                       "click 1\n");
        ASSERT_TRUE(well.result.ok) << well.result.message;
        EXPECT_EQ(RecordedLong(*well.host, FourCC("0001")), k.weight);
    }
}

}  // namespace
