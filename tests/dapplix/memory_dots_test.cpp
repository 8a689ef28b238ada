// Dapplix's memory dots, undo and file commands driven through the host by
// scripts of user actions: dots store, show and load settings; the click
// rules with option and control; undo swaps its two slots; a preset saved
// through the save dialog and loaded back through the open dialog; a PSD
// exported from the dialog; Cancel after all of it. Screenshots go to
// build/test-artifacts/dialog-dots/.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "Filter/files/filestuff.h"
#include "Filter/dialog/navigation.h"
#include "Filter/product.h"
#include "Filter/files/settings_files.h"
#include "dapplix_support.h"
#include "support/crafted_sidecars.h"
#include "support/dialog_run.h"
#include "support/icon_readback.h"
#include "web_page_fixture.h"

using namespace dapplixtest;
using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

constexpr OSType kWeightKey = FourCC("0001");  // slider 15's word
// The well's thumbnail in the dialog's screenshots: the well (item 119) sits
// at (26, 11) in the dots' group at (12, 488); the 88 × 88 picture is centred.
constexpr int kThumbX = 12 + 26 + 4, kThumbY = 488 + 11 + 4;

fh::Image Photo() { return Crop(SampleImage(), 0, 16, 256, 240); }

std::string Preferences() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux"; }
std::string DotFile(int n) { return Preferences() + "/Dapplix memory dot " + std::to_string(n) + ".m9w"; }

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string Shots(const std::string& name) {
    const std::string dir = Artifact("dialog-dots/" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

// The persistent flags the run left in the memory-dot map.
std::vector<int32_t> PersistentFlags() {
    std::ifstream f(Preferences() + "/Dapplix memdot map 3", std::ios::binary);
    std::vector<int32_t> flags;
    uint8_t b[4];
    f.read(reinterpret_cast<char*>(b), 4);  // the version
    while (f.read(reinterpret_cast<char*>(b), 4)) flags.push_back(int32_t(uint32_t(b[0]) << 24 | b[1] << 16 | b[2] << 8 | b[3]));
    return flags;
}

// The weight word a settings file holds, read by Dapplix's own reader.
int32_t WeightInFile(const std::string& path) {
    webpagetest::DapplixFiles files;
    GrabDefaultSettings(files.g());
    Word(files.g(), 95) = -1;
    FSRef ref = webpagetest::RefOf(path);
    if (ReadSettingsFile_ref(files.g(), &ref, 0) != noErr) return INT32_MIN;
    return Word(files.g(), 95);
}

double ThumbnailDifference(const std::string& shot, const std::string& settings, int x = kThumbX, int y = kThumbY) {
    const std::string cmd = "/usr/bin/python3 " GIMBALUX_SOURCE_DIR "/tests/tools/well_thumbnail.py '" + shot + "' '" +
                            settings + "' " + std::to_string(x) + " " + std::to_string(y) + " 88";
    FILE* p = popen(cmd.c_str(), "r");
    char buf[200] = {};
    const size_t n = p ? fread(buf, 1, sizeof buf - 1, p) : 0;
    const int status = p ? pclose(p) : -1;
    buf[n] = 0;
    return status == 0 ? std::atof(buf) : 1e9;
}

class DapplixDots : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(Preferences()); }
    std::unique_ptr<fh::Plugin> plugin = LoadDapplix();
};

TEST_F(DapplixDots, ThreeDotsKeepSettingsTheWellShowsTheHoveredOneAndAClickBringsItBack) {
    const std::string shots = Shots("three-dots");
    DialogRun r = RunDialog(*plugin, Photo(), "dots-three.txt",
                            "drag-slider 15 37\n"
                            "click 122\n"
                            "drag-slider 15 60\n"
                            "click 123\n"
                            "drag-slider 15 80\n"
                            "click 124 control\n"
                            "shot stored-three\n"
                            "move 122\n"
                            "shot moved-not-yet-shown\n"
                            "wait 0.1\n"
                            "shot hovered-dot-1\n"
                            "move 15\n"
                            "wait 0.3\n"
                            "shot on-a-slider-the-well-stays\n"
                            "move 130\n"
                            "wait 0.1\n"
                            "shot on-an-empty-dot-the-well-clears\n"
                            "click 122\n"
                            "shot loaded-dot-1\n"
                            "click 1\n",
                            shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    for (int n = 0; n < 4; ++n)
        fs::copy_file(DotFile(n), shots + "/memory dot " + std::to_string(n) + ".m9w", fs::copy_options::overwrite_existing);
    // Loading dot 1 brought its weight back, and OK kept it.
    EXPECT_EQ(RecordedLong(*r.host, kWeightKey), 37);
    // Each dot's file holds the settings of its moment.
    EXPECT_EQ(WeightInFile(DotFile(1)), 37);
    EXPECT_EQ(WeightInFile(DotFile(2)), 60);
    EXPECT_EQ(WeightInFile(DotFile(3)), 80);
    // Dot 0 holds the opening settings and is not kept; the control-clicked
    // dot 3 is not kept either.
    const std::vector<int32_t> flags = PersistentFlags();
    ASSERT_EQ(flags.size(), 25u);
    EXPECT_EQ((std::vector<int32_t>{flags[0], flags[1], flags[2], flags[3], flags[4]}),
              (std::vector<int32_t>{0, 1, 1, 0, 0}));

    // The well: the last stored dot until the pointer rested 0.1 s on dot
    // 1, then dot 1's picture, as its file carries it (read by Pillow).
    EXPECT_LT(ThumbnailDifference(shots + "/moved-not-yet-shown.png", DotFile(3)), 2.0);
    EXPECT_GT(ThumbnailDifference(shots + "/moved-not-yet-shown.png", DotFile(1)), 4.0);
    EXPECT_LT(ThumbnailDifference(shots + "/hovered-dot-1.png", DotFile(1)), 2.0);
    EXPECT_LT(ThumbnailDifference(shots + "/on-a-slider-the-well-stays.png", DotFile(1)), 2.0);
    EXPECT_GT(ThumbnailDifference(shots + "/on-an-empty-dot-the-well-clears.png", DotFile(1)), 4.0);
}

// The opening settings go into dot 0 with the picture of the first render:
// the dot's picture is the dialog's preview of the factory settings, not of
// whatever the host's buffer held before.
TEST_F(DapplixDots, TheOpeningDotGetsThePictureOfTheFirstRender) {
    const std::string shots = Shots("opening-dot");
    DialogRun r = RunDialog(*plugin, Photo(), "dots-opening.txt", "shot opened\nclick 1\n", shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_LT(ThumbnailDifference(shots + "/opened.png", DotFile(0)), 2.0);
    // A blank picture would be the grey ramp: the preview of the photograph is not.
    webpagetest::DapplixFiles files;
    FSRef ref = webpagetest::RefOf(DotFile(0));
    unsigned char found = 0;
    ASSERT_EQ(ReadSettingsFileSwitchably_ref(files.g(), &ref, 0, kReadPictureOnly, &found), noErr);
    ASSERT_EQ(found, 1);
    int32_t rampLike = 0;
    for (int32_t y = 0; y < 88; ++y)
        rampLike += std::abs(int(files.g()->presetPreview[size_t(y * 88 + 40) * 3]) - (255 - y)) < 3 ? 1 : 0;
    EXPECT_LT(rampLike, 44);
}

// The click rules, one dialog run per case: dot 9 starts empty or holding
// weight 37; the weight is then 60 when the dot is clicked.
TEST_F(DapplixDots, ClickRulesWithOptionAndControl) {
    struct Case {
        const char* name;
        bool startFull;
        const char* clicks;
        int32_t persistent;  // dot 9's flag in the map
        int32_t weightAfter;  // what OK records
        int32_t weightInFile;
    };
    const Case cases[] = {
        {"empty-plain", false, "click 130\n", 1, 60, 60},
        {"empty-control", false, "click 130 control\n", 0, 60, 60},
        {"empty-option", false, "click 130 option\n", 1, 60, 60},
        {"full-plain-loads", true, "click 130\n", 1, 37, 37},
        {"full-option-empties", true, "click 130 option\n", 0, 60, 37},
        {"full-control-forgets", true, "click 130 control\n", 0, 60, 37},
        {"full-control-then-plain-loads", true, "click 130 control\nclick 130\n", 0, 37, 37},
        {"full-option-then-plain-stores", true, "click 130 option\nclick 130\n", 1, 60, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Preferences());
        const std::string script = std::string("drag-slider 15 37\n") + (c.startFull ? "click 130\n" : "") +
                                   "drag-slider 15 60\n" + c.clicks + "shot after\nclick 1\n";
        DialogRun r = RunDialog(*plugin, Photo(), std::string("dots-rule-") + c.name + ".txt", script,
                                Shots(std::string("rule-") + c.name));
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(RecordedLong(*r.host, kWeightKey), c.weightAfter);
        const std::vector<int32_t> flags = PersistentFlags();
        ASSERT_EQ(flags.size(), 25u);
        EXPECT_EQ(flags[9], c.persistent);
        EXPECT_EQ(WeightInFile(DotFile(9)), c.weightInFile);
    }
}

// Persistent dots come back full in the next run and load; the others come
// back empty whatever their files hold.
TEST_F(DapplixDots, PersistentDotsSurviveIntoTheNextRun) {
    ASSERT_TRUE(RunDialog(*plugin, Photo(), "dots-keep-1.txt",
                          "drag-slider 15 37\nclick 122\ndrag-slider 15 70\nclick 123 control\nclick 1\n")
                    .result.ok);
    // Dot 1 loads; dot 2 is empty now, so a click stores (the weight stays).
    DialogRun r = RunDialog(*plugin, Photo(), "dots-keep-2.txt", "drag-slider 15 90\nclick 123\nclick 122\nclick 1\n");
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(RecordedLong(*r.host, kWeightKey), 37);
    EXPECT_EQ(WeightInFile(DotFile(2)), 90);
}

// Undo swaps the two slots: the settings before the latest change, the
// change again, and so on. (In one process a dialog opens with the last
// settings OK took, so each run first sets the weight it starts from.)
TEST_F(DapplixDots, UndoSwapsBackAndForth) {
    const std::string shots = Shots("undo");
    for (int undos = 0; undos <= 3; ++undos) {
        SCOPED_TRACE(undos);
        std::string script = "drag-slider 15 20\ndrag-slider 15 37\n";
        for (int i = 0; i < undos; ++i) script += "click 70\nshot undo-" + std::to_string(i + 1) + "\n";
        DialogRun r = RunDialog(*plugin, Photo(), "undo-" + std::to_string(undos) + ".txt", script + "click 1\n",
                                undos == 3 ? shots : "");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(RecordedLong(*r.host, kWeightKey), undos % 2 ? 20 : 37);
    }
    // In a fresh process without cached settings the first undo brings back
    // the factory settings the dialog opened with.
    fs::remove_all(Preferences());
    const std::string record = Scratch("undo-opening.json");
    const std::string args = std::string("--plugin ") + Dapplix_PLUGIN + " --dialog --headless --ui-script '" +
                             ScriptFile("undo-opening.txt", "drag-slider 15 37\nclick 70\nclick 1\n") +
                             "' --record '" + record + "' '" GIMBALUX_SOURCE_DIR "/samples/astronaut.png' '" +
                             Scratch("undo-opening.png") + "'";
    const Command c = RunFilterhost(args);
    ASSERT_EQ(c.exitCode, 0) << c.output;
    std::ifstream f(record);
    std::stringstream text;
    text << f.rdbuf();
    const std::string json = text.str();
    const size_t at = json.find("\"0001\"");
    ASSERT_NE(at, std::string::npos) << json;
    const size_t value = json.find("\"value\"", at);
    ASSERT_NE(value, std::string::npos);
    EXPECT_EQ(std::atoi(json.c_str() + json.find(':', value) + 1), FactoryWords()[95]);

    // A load is undone from the undo file as well as from memory.
    fs::remove_all(Preferences());
    const std::string folder = Scratch("undo presets");
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        webpagetest::DapplixFiles files;
        files.WritePreset(folder + "/heavy.m9w", 2, 9, 0);
    }
    DialogRun r = RunDialog(*plugin, Photo(), "undo-load.txt",
                            "drag-slider 15 37\nclick 8\nanswer-open " + folder + "/heavy.m9w\nclick 70\nclick 1\n");
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(RecordedLong(*r.host, kWeightKey), 37);
}

// Save a preset through the save dialog (the name offered ends in the
// product's extension), load it back through the open dialog (its pane
// shows the preset's picture), export a PSD, then Cancel: the settings of
// the moment the dialog opened come back.
TEST_F(DapplixDots, PresetSaveAndLoadPSDExportThenCancel) {
    const std::string folder = Scratch("dialog presets");
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        // A preset by its Finder type alone, named like a text file.
        webpagetest::DapplixFiles files;
        files.WritePreset(folder + "/Look.v2.txt", 2, 9, 0, true);
    }
    std::ofstream(folder + "/notes.txt") << "not a preset\n";
    const std::string psd = folder + "/exported.psd";
    const std::string shots = Shots("files");
    testing::internal::CaptureStderr();
    DialogRun r = RunDialog(*plugin, Photo(), "dialog-files.txt",
                            "click 8\n"
                            "answer-open " + folder + "/Look.v2.txt\n"
                            "drag-slider 15 37\n"
                            "click 6\n"
                            "shot save-dialog-offers-m9w\n"
                            "click 1\n"
                            "drag-slider 15 80\n"
                            "click 8\n"
                            "click 1001\n"
                            "shot open-dialog-pane\n"
                            "answer-open " + folder + "/Look.v2.m9w\n"
                            "shot loaded-back\n"
                            "click 117\n"
                            "answer-save " + psd + "\n"
                            "click 118\n"
                            "click 2\n",
                            shots);
    const std::string said = testing::internal::GetCapturedStderr();
    // The iPhoto button exported into the private temporary folder and said where.
    const size_t at = said.find("The photo library is not available here.");
    ASSERT_NE(at, std::string::npos) << said;
    const size_t from = said.find(std::string(std::getenv("TMPDIR")), at);
    ASSERT_NE(from, std::string::npos) << said;
    const std::string exported = said.substr(from, said.find(".psd", from) + 4 - from);
    EXPECT_TRUE(fs::exists(exported)) << exported;
    EXPECT_FALSE(r.result.ok);  // cancelled
    // The save offered "Look.v2.m9w" in the folder last used; OK took it.
    const std::string saved = folder + "/Look.v2.m9w";
    ASSERT_TRUE(fs::exists(saved));
    EXPECT_EQ(WeightInFile(saved), 37);
    FSRef ref = webpagetest::RefOf(saved);
    FileInfo info{};
    ASSERT_EQ(nuGetFileInfo(&ref, &info), noErr);
    EXPECT_EQ(info.fileType, FourCC("Hq1S"));
    EXPECT_EQ(info.fileCreator, kMakersCreator);
    // The saved preset and the layered image carry their picture as a custom
    // icon, and stamping the Finder codes afterwards kept it.
    for (const std::string& file : {saved, psd}) {
        const testsupport::IconReadBack back = testsupport::ReadBackIcon(file, false);
        EXPECT_EQ(back.sidecar["custom_icon"], true) << file << ": " << back.sidecar.dump();
        EXPECT_EQ(testsupport::CountResources(back.sidecar, "icns", -16455), 1) << file;
    }
    // The second open dialog opened in the folder last used; its pane showed
    // the saved preset's picture (at (423, 69) in the chooser window).
    EXPECT_LT(ThumbnailDifference(shots + "/open-dialog-pane.png", saved, 423, 69), 2.0);
    // The PSD, read by psd-tools.
    ASSERT_TRUE(fs::exists(psd));
    const Command check = [&] {
        Command c{-1, ""};
        FILE* p = popen(("/usr/bin/python3 -c \"from psd_tools import PSDImage; p = PSDImage.open('" + psd +
                         "'); print(p.width, p.height, len(list(p)))\" 2>&1")
                            .c_str(),
                        "r");
        char buf[256];
        while (size_t n = fread(buf, 1, sizeof buf, p)) c.output.append(buf, n);
        c.exitCode = pclose(p);
        return c;
    }();
    EXPECT_EQ(check.exitCode, 0) << check.output;
    EXPECT_EQ(check.output, "256 240 1\n");

    // Cancel put back the opening settings: the next run opens with them.
    r.host->options().uiScript = ScriptFile("dialog-files-after.txt", "click 1\n");
    fh::Image out;
    ASSERT_TRUE(r.host->Run(*plugin, Photo(), nullptr, out).ok);
    DialogRun factory = RunDialog(*plugin, Photo(), "dialog-files-factory.txt", "click 1\n");
    ASSERT_TRUE(r.host->recorded() && factory.host->recorded());
    std::vector<std::pair<OSType, int32_t>> after, opening;
    for (const fh::DescriptorItem& item : *r.host->recorded()) after.emplace_back(item.key, item.value);
    for (const fh::DescriptorItem& item : *factory.host->recorded()) opening.emplace_back(item.key, item.value);
    EXPECT_EQ(after, opening);
}

// The product's words a settings file loads, read by Dapplix's own reader
// over the factory settings; empty when the read fails.
std::vector<int32_t> WordsInFile(const std::string& path) {
    webpagetest::DapplixFiles files;
    GrabDefaultSettings(files.g());
    FSRef ref = webpagetest::RefOf(path);
    if (ReadSettingsFile_ref(files.g(), &ref, 0) != noErr) return {};
    const int32_t* w = &Word(files.g(), 0);
    std::vector<int32_t> words(w, w + kProduct.tailByteOffset / 4);
    // Words 2 and 3 hold the reader's own Globals pointer, not settings.
    std::fill_n(words.begin() + kByteGlobalsPointer / 4, 2, 0);
    return words;
}

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Presets dropped on the well fill the lowest empty dots, one dot each, even
// behind an item that carries no file; a damaged preset, a text file and a
// folder fill none; nothing is loaded.
TEST_F(DapplixDots, PresetsDroppedOnTheWellFillTheNextEmptyDots) {
    const std::string folder = Scratch("well-drops");
    fs::remove_all(folder);
    fs::create_directories(folder + "/folder.m9w");
    {
        webpagetest::DapplixFiles files;
        files.WritePreset(folder + "/first.m9w", 3, 1, 1);
        files.WritePreset(folder + "/SECOND.M9W", 5, 2, 2);
        files.WritePreset(folder + "/damaged.m9w", 7, 3, 3);
    }
    {
        // Its picture block claims more bytes than the file has.
        std::fstream f(folder + "/damaged.m9w", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(156 + 12);
        const char lie[4] = {0, 0x7F, 0, 0};
        f.write(lie, 4);
    }
    std::ofstream(folder + "/notes.txt") << "not a preset\n";
    const std::string shots = Shots("well-drops");
    // The well's centre: the dots' group at (12, 488), the well at (26, 11), 96 wide.
    DialogRun r = RunDialog(*plugin, Photo(), "dots-well-drop.txt",
                            "drag-slider 15 44\n"
                            "drop-files 86 547 - " + folder + "/damaged.m9w " + folder + "/first.m9w " + folder +
                                "/notes.txt " + folder + "/folder.m9w " + folder + "/SECOND.M9W\n"
                            // The damaged preset is refused as Load refuses it.
                            "shot damaged-preset-refused\n"
                            "alert default\n"
                            "shot two-dots-filled\n"
                            "click 1\n",
                            shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    // The drop loaded nothing: the slider's weight stands.
    EXPECT_EQ(RecordedLong(*r.host, kWeightKey), 44);
    // Dot 0 holds the opening settings; dots 1 and 2 the two good presets, word for word.
    EXPECT_EQ(WordsInFile(DotFile(1)), WordsInFile(folder + "/first.m9w"));
    EXPECT_EQ(WordsInFile(DotFile(2)), WordsInFile(folder + "/SECOND.M9W"));
    EXPECT_NE(WordsInFile(DotFile(1)), WordsInFile(DotFile(2)));
    EXPECT_FALSE(fs::exists(DotFile(3)));
    const std::vector<int32_t> flags = PersistentFlags();
    ASSERT_EQ(flags.size(), 25u);
    EXPECT_EQ((std::vector<int32_t>{flags[0], flags[1], flags[2], flags[3]}), (std::vector<int32_t>{0, 1, 1, 0}));
}

// A preset whose sidecar cannot be read fills a dot with its settings
// alone: the dot's own earlier sidecar goes with the dot's old content. A
// sidecar there that cannot be removed (a folder in its place) leaves the
// dot empty, its old file as it was, and the well shows nothing of the
// dropped preset when the dot is hovered.
TEST_F(DapplixDots, APresetWithAnUnreadableSidecarFillsADotOnlyWhereTheDotsOldSidecarGoes) {
    const std::string folder = Scratch("well-sidecars");
    const std::string preset = folder + "/look.m9w";
    const std::string oldSidecar = Preferences() + "/._Dapplix memory dot 1.m9w";
    const struct {
        const char* name;
        bool removable;
    } cases[] = {{"the earlier preset's sidecar", true}, {"a folder where the sidecar goes", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(Preferences());
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::create_directories(Preferences());
        {
            webpagetest::DapplixFiles files;
            files.WritePreset(preset, 3, 7, 2);
            // An empty dot keeps the file of the preset it held, typed.
            files.WritePreset(DotFile(1), 5, 2, 6, true);
        }
        ASSERT_TRUE(fs::is_regular_file(oldSidecar));
        if (!c.removable) {
            fs::remove(oldSidecar);
            fs::create_directories(oldSidecar + "/inside");
        }
        // The dropped preset's sidecar has an entry past its end.
        const std::vector<uint8_t> damaged = craftedsidecars::Sidecar({{9, 4096, 32}}, {});
        std::ofstream(folder + "/._look.m9w", std::ios::binary)
            .write(reinterpret_cast<const char*>(damaged.data()), std::streamsize(damaged.size()));
        const std::string before = Slurp(DotFile(1));
        const std::string shots = Shots(c.removable ? "well-sidecar-removed" : "well-sidecar-kept");
        DialogRun r = RunDialog(*plugin, Photo(), "dots-well-sidecar.txt",
                                "drop-files 86 547 " + preset + "\nmove 122\nwait 0.1\nshot dot-1-hovered\nclick 1\n",
                                shots);
        ASSERT_TRUE(r.result.ok) << r.result.message;
        const std::string after = Slurp(DotFile(1));
        const std::vector<int32_t> flags = PersistentFlags();
        ASSERT_EQ(flags.size(), 25u);
        const double shown = ThumbnailDifference(shots + "/dot-1-hovered.png", preset);
        if (c.removable) {
            EXPECT_TRUE(after == Slurp(preset));
            EXPECT_FALSE(fs::exists(fs::symlink_status(oldSidecar)));
            EXPECT_EQ(flags[1], 1);
            EXPECT_LT(shown, 2.0);
        } else {
            EXPECT_TRUE(after == before);
            EXPECT_TRUE(fs::is_directory(oldSidecar + "/inside"));
            EXPECT_EQ(flags[1], 0);
            EXPECT_GT(shown, 4.0);
        }
    }
}

// A full dot pressed in the well and dragged into a folder: a settings file
// under a new name each time, loading back the dot's words, with the dot's
// picture as its icon. A folder that takes no file gets none.
TEST_F(DapplixDots, AFullDotDraggedOutOfTheWellWritesAPresetWithItsIcon) {
    const std::string folder = Scratch("well-drags");
    fs::remove_all(folder);
    fs::create_directories(folder);
    // A link under the first name points away: that name is taken.
    const std::string away = Scratch("well-drags-away");
    fs::remove_all(away);
    fs::create_directories(away);
    fs::create_symlink(away + "/stolen.m9w", folder + "/Dapplix settings.m9w");
    const std::string readOnly = Scratch("well-drags-read-only");
    fs::remove_all(readOnly);
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    const std::string shots = Shots("well-drag-out");
    DialogRun r = RunDialog(*plugin, Photo(), "dots-well-drag.txt",
                            "drag-slider 15 37\n"
                            "click 122\n"
                            "drag-slider 15 80\n"
                            "move 122\n"
                            "wait 0.1\n"
                            "shot dot-1-hovered\n"
                            "drag-out 119 " + folder + "\n"
                            "drag-out 119 " + folder + "\n"
                            "drag-out 119 " + readOnly + "\n"
                            "click 1\n",
                            shots);
    fs::permissions(readOnly, fs::perms::owner_all);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    // Dragging loaded nothing.
    EXPECT_EQ(RecordedLong(*r.host, kWeightKey), 80);
    EXPECT_EQ(Listing(folder), (std::vector<std::string>{"._Dapplix settings 2.m9w", "._Dapplix settings 3.m9w",
                                                         "Dapplix settings 2.m9w", "Dapplix settings 3.m9w",
                                                         "Dapplix settings.m9w"}));
    EXPECT_TRUE(Listing(away).empty());
    if (geteuid() != 0) {
        EXPECT_TRUE(Listing(readOnly).empty());
    }
    const std::vector<int32_t> dot = WordsInFile(DotFile(1));
    ASSERT_FALSE(dot.empty());
    for (const char* name : {"Dapplix settings 2.m9w", "Dapplix settings 3.m9w"}) {
        const std::string file = folder + "/" + name;
        SCOPED_TRACE(name);
        EXPECT_EQ(WordsInFile(file), dot);
        EXPECT_EQ(WeightInFile(file), 37);
        // The icon, read back by tools nobody here wrote, is the dot's picture.
        const testsupport::IconReadBack back = testsupport::ReadBackIcon(file);
        EXPECT_EQ(back.sidecar["custom_icon"], true) << back.sidecar.dump();
        EXPECT_EQ(testsupport::CountResources(back.sidecar, "icns", -16455), 1);
        ASSERT_EQ(back.icon.width, 128);
        ASSERT_EQ(back.icon.height, 128);
        fh::WriteImage(shots + "/" + std::string(name) + ".icon.png", back.icon);
    }
    fs::copy_file(folder + "/Dapplix settings 2.m9w", shots + "/dragged-out.m9w", fs::copy_options::overwrite_existing);
}

// What the open dialog lists: folders, files of the preset type, files whose
// extension holds ".m9w" in any case; never a sidecar.
TEST(DapplixOpenDialog, ListsFoldersPresetTypesAndTheExtensionInAnyCase) {
    const std::string folder = Scratch("listing");
    fs::remove_all(folder);
    fs::create_directories(folder + "/sub folder");
    webpagetest::DapplixFiles files;
    files.WritePreset(folder + "/typed.txt", 2, 9, 0, true);
    for (const char* name : {"old.M9W", "plain.m9w", "notes.txt", "._plain.m9w", "no extension", "a.m9wx", "m9w"})
        std::ofstream(folder + "/" + name) << "x";
    FSRef notes = webpagetest::RefOf(folder + "/notes.txt");
    ASSERT_EQ(MacApplyTypeCreator_ref(&notes, FourCC("TEXT"), FourCC("ttxt")), noErr);
    const std::pair<const char*, bool> cases[] = {
        {"sub folder", true}, {"typed.txt", true},     {"old.M9W", true},       {"plain.m9w", true},
        {"notes.txt", false}, {"._plain.m9w", false}, {"no extension", false}, {"a.m9wx", true},
        {"m9w", false},
    };
    for (auto [name, listed] : cases)
        EXPECT_EQ(GenericDocListed((folder + "/" + name).c_str(), FourCC("Hq1S"), ".m9w"), listed) << name;
}

}  // namespace
