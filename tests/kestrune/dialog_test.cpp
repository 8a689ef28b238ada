// Kestrune's dialog through the host: its nib against the control table, a
// scripted run whose OK image equals a descriptor run with the same words,
// the item hooks (glue step, dice, factory), screenshots, and the folder
// command that rewrites every preset's preview (option-click on the
// web-page button) beside files it must leave alone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "Filter/files/settings_files.h"
#include "effects/kestrune/kestrune_hooks.h"
#include "effects/kestrune/kestrune_words.h"
#include "kestrune_support.h"
#include "platform/files/catalog.h"
#include "platform/files/file_types.h"
#include "settings/settings_support.h"
#include "support/dialog_files.h"
#include "support/dialog_run.h"
#include "support/icon_readback.h"
#include "tests/hardening/hardening_support.h"
#include "HIFramework/anglecontrol.h"
#include "tests/ui/nib_check.h"

using namespace kestrunetest;
using namespace dialogtest;
using testsupport::BigWord;
using testsupport::FileBytes;
using testsupport::ReadAll;
using testsupport::WriteAll;

namespace {

const char kNib[] = GIMBALUX_SOURCE_DIR "/plugins/Kestrune/Resources/kestrune.nib";

fh::Image Photo() { return Crop(SampleImage(), 0, 16, 320, 240); }

TEST(KestruneNib, TheDialogMatchesTheControlTable) {
    HIObjectClassRef angleClass = nullptr;
    ASSERT_EQ(HIAngleControlRegisterType(&angleClass), noErr);
    nib_check::ExpectDialogMatchesTable(kNib, GetAssociations);
    HIObjectUnregisterClass(angleClass);
}

TEST(KestruneDialog, ScriptedRunEqualsADescriptorRunWithTheSameWords) {
    auto plugin = LoadKestrune();
    const fh::Image photo = Photo();
    std::filesystem::create_directories(Artifact(""));
    DialogRun r = RunDialog(*plugin, photo, "kestrune-dialog.txt",
                            "click 29 39 -4\n"
                            "drag-slider 17 70\n"
                            "choose 35 2\n"
                            "click 6\n"
                            "type 41 3\n"
                            "wait 1\n"
                            "choose 37 1\n"
                            "shot kestrune-dialog\n"
                            "click 1\n",
                            Artifact(""));
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(r.result.liveBuffers, 0);
    EXPECT_EQ(r.result.liveHandles, 0);
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0000")), 70);
    EXPECT_EQ(OSType(RecordedLong(*r.host, FourCC("JCky"))), FourCC("JC02"));
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0004")), 1);
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0006")), 3);
    EXPECT_EQ(OSType(RecordedLong(*r.host, FourCC("GLUE"))), FourCC("GL01"));
    // The light from the right: the dial (130 points) is measured from
    // (63.98, 61.45) of its view, 1.02 left of and 3.55 above the item's
    // middle, so the click lands 40.02 right of it and 0.45 up: 90.6 degrees.
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0005")), 90);
    ASSERT_TRUE(fh::WriteImage(Artifact("kestrune-dialog-ok.png"), r.out));
    struct stat st {};
    EXPECT_EQ(stat(Artifact("kestrune-dialog.png").c_str(), &st), 0);

    // The same words as a descriptor, without the dialog.
    ExpectReplayEqualsAndFactoryDiffers(*plugin, photo, r);
}

// The median fields a source does not read are given back and had again when
// the source changes between previews; the OK image is still the descriptor
// run's.
TEST(KestruneDialog, HeightSourceChangedBetweenPreviewsGivesTheReplaysImage) {
    auto plugin = LoadKestrune();
    const fh::Image photo = Crop(SampleImage(), 0, 0, 160, 120);
    struct Case {
        const char* name;
        const char* script;
        OSType source;
    };
    const Case cases[] = {
        {"colour, luminance, colour", "type 41 2\nchoose 35 5\nwait 1\nchoose 35 1\nwait 1\nchoose 35 5\nwait 1\nclick 1\n",
         FourCC("JC05")},
        {"colour, then blue", "type 41 4\nchoose 35 5\nwait 1\nchoose 35 4\nwait 1\nclick 1\n", FourCC("JC04")},
        {"radius 0, colour", "choose 35 5\nwait 1\nclick 1\n", FourCC("JC05")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRun r = RunDialog(*plugin, photo, "kestrune-sources.txt", c.script, "");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.result.liveBuffers, 0);
        EXPECT_EQ(OSType(RecordedLong(*r.host, FourCC("JCky"))), c.source);
        ExpectReplayEqualsAndFactoryDiffers(*plugin, photo, r);
    }
}

TEST(KestruneDialog, ItemHooksChangeTheWordsOKRecords) {
    auto plugin = LoadKestrune();
    const fh::Image photo = Crop(SampleImage(), 0, 0, 96, 80);
    struct Case {
        const char* name;
        const char* script;
        OSType key;
        int32_t expected;  // INT32_MIN: only checked to be in range
    };
    const Case cases[] = {
        {"next glue mode", "click 36\nclick 1\n", FourCC("GLUE"), int32_t(FourCC("GL13"))},
        {"next glue mode after the last", "choose 37 62\nclick 36\nclick 1\n", FourCC("GLUE"), int32_t(FourCC("GL01"))},
        {"factory after a change", "drag-slider 19 90\nclick 115\nclick 1\n", FourCC("0001"), 25},
        {"a box beyond its range is clamped", "type 27 250\nwait 1\nclick 1\n", FourCC("0001"), 100},
        // The dial is 130 × 130 points; it tracks from (63.98, 61.45) of its
        // view, 1.02 left of and 3.55 above the item's middle (65, 65). Up
        // and to the left, (-39.98, -40.45) from it: -135.3 degrees, kept
        // truncated as 225.
        {"light direction", "click 29 -41 -44\nclick 1\n", FourCC("0005"), 225},
        // (7.02, 43.55) from it: 9.2 degrees.
        {"light direction down, a little right", "click 29 6 40\nclick 1\n", FourCC("0005"), 9},
        // Level right of the item's middle is 3.55 below the tracking point:
        // (41.02, 3.55), 85.0 degrees, not 90.
        {"light direction right of the item's middle", "click 29 40 0\nclick 1\n", FourCC("0005"), 85},
        {"dice", "click 24\nshot kestrune-dice\nclick 1\n", FourCC("0000"), INT32_MIN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DialogRun r = RunDialog(*plugin, photo, "kestrune-items.txt", c.script, Artifact(""));
        ASSERT_TRUE(r.result.ok) << r.result.message;
        const int32_t v = RecordedLong(*r.host, c.key);
        if (c.expected != INT32_MIN) {
            EXPECT_EQ(v, c.expected);
        } else {
            EXPECT_TRUE(v >= 5 && v <= 100) << v;
        }
    }
}

// Tab reaches the light dial, which then shows its ring; the keys turn it,
// the preview follows at once and OK records the new angle (the factory's
// 45; the word keeps 0 … 359 as the dial turns on through 0 and 180).
TEST(KestruneDialog, TheKeysTurnTheFocusedDialAndThePreviewFollows) {
    auto plugin = LoadKestrune();
    const fh::Image photo = Crop(SampleImage(), 0, 0, 96, 80);
    std::filesystem::create_directories(Artifact(""));
    struct Case {
        const char* name;
        const char* keys;
        int32_t angle;
    };
    const Case cases[] = {
        {"right", "key right\n", 46},
        {"up twice", "key up\nkey up\n", 47},
        {"left", "key left\n", 44},
        {"down", "key down\n", 44},
        {"page up", "key page-up\n", 60},
        {"page down four times, on through 0", "key page-down\nkey page-down\nkey page-down\nkey page-down\n", 345},
        {"page up nine times and right, on through 180",
         "key page-up\nkey page-up\nkey page-up\nkey page-up\nkey page-up\nkey page-up\nkey page-up\nkey page-up\n"
         "key page-up\nkey right\n",
         181},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string shot = "kestrune-dial-keys";
        // From the factory settings (the last run's are cached); the dial is
        // the first control Tab visits.
        DialogRun r = RunDialog(*plugin, photo, "kestrune-dial-keys.txt",
                                "click 115\nwait 1\nshot kestrune-dial-before\nkey tab\n" + std::string(c.keys) +
                                    "wait 1\nshot " + shot + "\nclick 1\n",
                                Artifact(""));
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(RecordedLong(*r.host, FourCC("0005")), c.angle);
        // The ring's line left of the dial's face, drawn around (534.02,
        // 97.58) in the item (470, 36, 130 × 130): 61 × 125/128 points and
        // one more from there; and how many pixels of the preview changed.
        const std::string seen = testsupport::Shell(
            "/usr/bin/python3 -c \"import sys; from PIL import Image, ImageChops; "
            "a, b = (Image.open(p).convert('RGB') for p in sys.argv[1:3]); r, g, bl = b.getpixel((474, 101)); "
            "d = ImageChops.difference(a.crop((12, 12, 452, 452)), b.crop((12, 12, 452, 452))).convert('L'); "
            "print('ring' if bl > 150 and r < 120 else 'none', sum(1 for v in d.getdata() if v > 0))\" " +
            testsupport::Quote(Artifact("kestrune-dial-before.png")) + " " + testsupport::Quote(Artifact(shot + ".png")));
        int changed = -1;
        char ring[8] = {};
        ASSERT_EQ(std::sscanf(seen.c_str(), "%7s %d", ring, &changed), 2) << seen;
        EXPECT_STREQ(ring, "ring");
        EXPECT_GT(changed, 0) << "the preview did not follow";
    }
}

TEST(KestruneDialog, InA32BitDocumentTheGlueControlsAreOff) {
    auto plugin = LoadKestrune();
    const fh::Image rgb = Crop(SampleImage(), 0, 0, 96, 80);
    struct Case {
        const fh::Image image;
        OSType glue;
    };
    // The pop-up and the step button do nothing there; elsewhere they work.
    const Case cases[] = {{Converted(rgb, 3, 32), FourCC("GL12")}, {rgb, FourCC("GL06")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image.depth);
        DialogRun r = RunDialog(*plugin, c.image, "kestrune-deep.txt", "choose 37 5\nclick 36\nclick 1\n");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(OSType(RecordedLong(*r.host, FourCC("GLUE"))), c.glue);
    }
}

// After a dialog the final run shades from the document's channels its
// previews kept; without one it keeps the heights alone: one image either
// way, at every depth, grey or colour, for single height sources.
TEST(KestruneDialog, FinalRunFromThePreviewsChannelsEqualsOneFromHeightsAlone) {
    auto plugin = LoadKestrune();
    const fh::Image rgb = Crop(SampleImage(), 30, 20, 120, 90);
    const fh::Image images[] = {rgb, Converted(rgb, 3, 16), Converted(rgb, 3, 32), Converted(rgb, 1, 16),
                                Converted(rgb, 1, 32)};
    for (const fh::Image& image : images)
        for (int32_t source : {kestrune::kSourceLuminance, kestrune::kSourceBlue, kestrune::kSourceCentredProduct}) {
            SCOPED_TRACE(testing::Message() << image.channels << " channels, depth " << image.depth << ", source "
                                            << source);
            const std::string script = "choose 35 " + std::to_string(source) + "\ntype 41 3\nwait 1\nclick 1\n";
            DialogRun r = RunDialog(*plugin, image, "kestrune-heights.txt", script);
            ASSERT_TRUE(r.result.ok) << r.result.message;
            EXPECT_EQ(r.result.liveBuffers, 0);
            EXPECT_EQ(RecordedLong(*r.host, FourCC("0006")), 3);
            ExpectReplayEqualsAndFactoryDiffers(*plugin, image, r);
        }
}

// A final run keeps only level 0 of its fields, and the heights alone when it
// has one height source; stopped early, it leaves them half filled. The
// dialog that follows in the same loaded plug-in must read the document
// again: its previews and its image are a fresh plug-in's.
// The preview item's pixels (its frame in the nib: 12, 12, 440 x 440) in a
// shot of the dialog in the test's temporary folder.
static std::vector<uint8_t> PreviewInShot(const std::string& name) {
    fh::Image shot;
    EXPECT_TRUE(fh::ReadImage(Scratch(name + ".png"), shot).ok);
    std::vector<uint8_t> px;
    if (shot.width < 452 || shot.height < 452) return px;
    for (int32_t y = 12; y < 452; ++y) {
        const uint8_t* left = shot.row(y) + 12 * shot.channels;
        px.insert(px.end(), left, left + size_t(shot.channels) * 440);
    }
    return px;
}

TEST(KestruneDialog, ADialogAfterAFinalRunSeesTheWholeDocumentAgain) {
    const fh::Image rgb = Crop(SampleImage(), 30, 20, 160, 120);
    const auto script = [](const std::string& shot) { return "type 41 3\nwait 1\nshot " + shot + "\nclick 1\n"; };
    const fh::Image images[] = {rgb, Converted(rgb, 1, 16)};
    for (const fh::Image& image : images)
        for (const int32_t abortAt : {-1, 0, 60}) {
            SCOPED_TRACE(testing::Message() << image.channels << " channels, depth " << image.depth
                                            << ", final run stopped at row " << abortAt);
            // Both dialogs start from the Preferences the final run left.
            const std::string home = std::getenv("XDG_CONFIG_HOME"), prefsAfter = Scratch("prefs-after"),
                              prefsFresh = Scratch("prefs-fresh");
            std::filesystem::remove_all(prefsAfter);
            std::filesystem::remove_all(prefsFresh);
            std::filesystem::create_directories(prefsAfter);
            setenv("XDG_CONFIG_HOME", prefsAfter.c_str(), 1);

            auto plugin = LoadKestrune(), fresh = LoadKestrune();
            fh::HostOptions final;
            final.descriptor = fh::Descriptor{{FourCC("0006"), fh::kDescTypeLong, 5, 0}};
            final.abortAtRow = abortAt;
            fh::FilterHost first(final);
            fh::Image stopped;
            const fh::RunResult f = first.Run(*plugin, image, nullptr, stopped);
            EXPECT_EQ(f.ok, abortAt < 0) << f.message;

            std::filesystem::copy(prefsAfter, prefsFresh, std::filesystem::copy_options::recursive);
            const DialogRun after = RunDialog(*plugin, image, "kestrune-after-final.txt", script("after-final"),
                                              std::getenv("TMPDIR"));
            setenv("XDG_CONFIG_HOME", prefsFresh.c_str(), 1);
            const DialogRun again = RunDialog(*fresh, image, "kestrune-fresh.txt", script("fresh"),
                                              std::getenv("TMPDIR"));
            setenv("XDG_CONFIG_HOME", home.c_str(), 1);
            ASSERT_TRUE(after.result.ok) << after.result.message;
            ASSERT_TRUE(again.result.ok) << again.result.message;
            EXPECT_EQ(after.result.liveBuffers, 0);
            EXPECT_TRUE(after.out.data == again.out.data) << "the image differs from a fresh plug-in's";
            // The memory well may show the loaded plug-in's last settings; the preview may not differ.
            const std::vector<uint8_t> preview = PreviewInShot("after-final");
            EXPECT_FALSE(preview.empty());
            EXPECT_TRUE(preview == PreviewInShot("fresh")) << "the preview differs from a fresh plug-in's";
        }
}

// A preset file: the current layout with the given elevation and glue mode
// and no picture.
std::vector<uint8_t> Preset(int32_t elevation, int32_t glue, int32_t version = 190) {
    FileBytes f;
    f.W(version).W(3).W(elevation).W(25).W(50).W(1).W(0).W(4).W(1).W(45).W(1).W(0).W(0).W(glue).W(0).W(0);
    return f.bytes;
}

TEST(KestruneDialog, OptionClickOnWebPageRewritesEveryPresetsPreviewAndNothingElse) {
    auto plugin = LoadKestrune();
    const fh::Image photo = Crop(SampleImage(), 40, 20, 200, 160);
    const std::string folder = Scratch("kestrune-presets");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder + "/d.m8k");
    struct File {
        std::string name;
        std::vector<uint8_t> bytes;
        bool rewritten;
        int32_t elevation, glue;
    };
    std::vector<uint8_t> longer = Preset(66, 12);
    longer.insert(longer.end(), 5000, 0x77);  // an old tail that must not survive
    std::vector<uint8_t> broken = Preset(20, 5);
    broken.back() = 1;  // a JPEG block whose byte count runs past the file
    broken = FileBytes{broken}.W(128).W(128).W(9000).bytes;
    const std::string notes = "notes about .m8k files\n";
    const std::vector<File> files = {
        {"a.m8k", Preset(10, 3), true, 10, 3},
        {"b.M8K", Preset(90, 14), true, 90, 14},
        {"broken.m8k", broken, false, 0, 0},
        {"c.m8k", longer, true, 66, 12},
        {"empty.m8k", {}, false, 0, 0},
        {"notes.m8k.txt", std::vector<uint8_t>(notes.begin(), notes.end()), false, 0, 0},
        {"d.m8k/inner.m8k", Preset(30, 2), false, 0, 0},
    };
    for (const File& f : files) WriteAll(folder + "/" + f.name, f.bytes);

    testing::internal::CaptureStderr();
    DialogRun r = RunDialog(*plugin, photo, "kestrune-fix-previews.txt",
                            "click 150 option\nanswer-open " + folder + "\nwait 0.01\nshot kestrune-after-fix-all\nclick 1\n",
                            Artifact(""));
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.result.ok) << r.result.message;
    // The damaged and the empty preset were left as they were, and the user hears how many.
    EXPECT_NE(said.find("2 of 5 presets could not be updated."), std::string::npos) << said;
    EXPECT_EQ(r.result.liveBuffers, 0);

    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> now = ReadAll(folder + "/" + f.name);
        if (!f.rewritten) {
            EXPECT_EQ(now, f.bytes);
            continue;
        }
        ASSERT_GE(now.size(), 76u);
        EXPECT_EQ(BigWord(now, 0), 190);
        EXPECT_EQ(BigWord(now, 8), f.elevation);
        EXPECT_EQ(BigWord(now, 52), f.glue);
        EXPECT_EQ(BigWord(now, 60), 1);
        const int32_t n = BigWord(now, 72);
        ASSERT_EQ(now.size(), 76u + size_t(n));
        int32_t w = 0, h = 0;
        const std::vector<uint8_t> rgb = testsupport::DjpegDecode(
            std::vector<uint8_t>(now.begin() + 76, now.end()), Artifact("kestrune-fixed-" + f.name + ".jpg"), &w, &h);
        EXPECT_EQ(w, 128);
        EXPECT_EQ(h, 128);
        // The rendered relief, not the blank ramp: columns differ within a row.
        bool varies = false;
        for (int32_t x = 1; x < 128 && !rgb.empty(); ++x) varies |= std::abs(int(rgb[size_t(64 * 128 + x) * 3]) - int(rgb[size_t(64 * 128) * 3])) > 8;
        EXPECT_TRUE(varies);
        FSCatalogInfo info{};
        ASSERT_EQ(GetCatalogInfo((folder + "/" + f.name).c_str(), &info), noErr);
        EXPECT_EQ(BigWord(std::vector<uint8_t>(info.finderInfo, info.finderInfo + 16), 0), int32_t(FourCC("Wm8k")));
        // The renewed picture is also the file's custom icon.
        const testsupport::IconReadBack back = testsupport::ReadBackIcon(folder + "/" + f.name, false);
        EXPECT_EQ(back.sidecar["custom_icon"], true) << back.sidecar.dump();
        EXPECT_EQ(testsupport::CountResources(back.sidecar, "icns", -16455), 1);
    }
    // No web page, and the dialog held the last preset's settings at OK.
    for (const auto& e : std::filesystem::directory_iterator(folder))
        EXPECT_NE(e.path().extension(), ".html") << e.path();
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0000")), 66);
    EXPECT_EQ(OSType(RecordedLong(*r.host, FourCC("GLUE"))), FourCC("GL12"));
    std::filesystem::copy_file(folder + "/a.m8k", Artifact("kestrune-fixed-a.m8k"),
                               std::filesystem::copy_options::overwrite_existing);
}

// Presets the renewal cannot rewrite, met as a user meets them: a
// read-only one, another user's, a link to a preset elsewhere. Each is left
// as it was (the link a link, its target untouched), the writable one is
// renewed, and the user hears how many were not.
TEST(KestruneDialog, TheRenewalSaysHowManyPresetsItCouldNotUpdate) {
    const std::string shared = hardening::SharedScratch("kestrune-renewal");
    ASSERT_FALSE(shared.empty());
    const std::string folder = shared + "/presets", config = shared + "/config", away = shared + "/away";
    for (const std::string& d : {folder, config, away}) {
        std::filesystem::create_directories(d);
        chmod(d.c_str(), 0777);
    }
    const bool root = geteuid() == 0;
    struct File {
        const char* name;
        mode_t mode;
        bool ours;  // owned by the user the host runs as
        bool renewed;
    };
    const File files[] = {
        {"mine.m8k", 0644, true, true},
        {"read-only.m8k", 0444, true, false},
        {"theirs.m8k", 0644, false, false},
    };
    for (const File& f : files) {
        const std::string path = folder + "/" + f.name;
        WriteAll(path, Preset(10, 3));
        chmod(path.c_str(), f.mode);
        if (root && f.ours) {
            ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        }
    }
    if (!root) GTEST_SKIP() << "without root no preset here belongs to another user";
    WriteAll(away + "/target.m8k", Preset(20, 5));
    ASSERT_EQ(chown((away + "/target.m8k").c_str(), 65534, 65534), 0);
    std::filesystem::create_symlink(away + "/target.m8k", folder + "/link.m8k");
    const std::string script = shared + "/renew.txt";
    hardening::WriteFile(script, "click 150 option\nanswer-open " + folder + "\nclick 1\n");
    const hardening::Outcome o = hardening::RunHostUnprivileged(
        "--plugin " + hardening::Quote(Kestrune_PLUGIN) + " --dialog --headless --ui-script " + hardening::Quote(script) + " " +
            hardening::Quote(hardening::SmallImage()) + " " + hardening::Quote(shared + "/out.png"),
        config, 120);
    ASSERT_EQ(o.exitCode, 0) << o.output;
    EXPECT_NE(o.output.find("3 of 4 presets could not be updated."), std::string::npos) << o.output;
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> now = ReadAll(folder + "/" + f.name);
        EXPECT_EQ(now == Preset(10, 3), !f.renewed);
        if (f.renewed) {
            ASSERT_GE(now.size(), 76u);
            EXPECT_EQ(BigWord(now, 60), 1);  // a picture now
        }
    }
    EXPECT_TRUE(hardening::IsLink(folder + "/link.m8k"));
    EXPECT_EQ(ReadAll(away + "/target.m8k"), Preset(20, 5));
}

// Save and load through the file dialogs, a layered PSD from the drag
// button: the preset carries its 128-pixel picture and its icon.
TEST(KestruneDialog, PresetSavedAndLoadedBackThroughTheFileDialogsAndALayeredExport) {
    auto plugin = LoadKestrune();
    testsupport::ExpectSaveLoadAndLayeredExport(*plugin, Crop(SampleImage(), 0, 16, 200, 150),
                                                Scratch("kestrune-file-commands"),
                                                {9, 15, 25, 17, 6, FourCC("0000"), "m8k", 128, false});
}

// The opening settings go into the first memory dot; the well shows the
// dot file's 128-pixel picture scaled down to its 88-pixel thumbnail, not
// cropped.
TEST(KestruneDialog, TheMemoryWellShowsTheDotsPictureScaledTo88) {
    auto plugin = LoadKestrune();
    const std::string preferences = std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux";
    std::filesystem::remove_all(preferences);
    const std::string shots = Artifact("kestrune-well");
    std::filesystem::remove_all(shots);
    std::filesystem::create_directories(shots);
    DialogRun r = RunDialog(*plugin, Photo(), "kestrune-well.txt", "shot kestrune-well-opened\nclick 1\n", shots);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    const std::string dot = preferences + "/Kestrune memory dot 0.m8k";
    int32_t w = 0, h = 0;
    testsupport::PresetPicture(dot, &w, &h);
    EXPECT_EQ(w, 128);
    EXPECT_EQ(h, 128);
    // The well (item 119) sits at (26, 11) in the dots' group at (12, 488);
    // its 88-pixel picture is centred in it.
    const std::string cmd = "/usr/bin/python3 " GIMBALUX_SOURCE_DIR "/tests/tools/well_thumbnail.py " +
                            testsupport::Quote(shots + "/kestrune-well-opened.png") + " " + testsupport::Quote(dot) +
                            " 42 503 88";
    int status = 0;
    const std::string said = testsupport::Shell(cmd, &status);
    ASSERT_EQ(status, 0) << said;
    // Scaled pictures differ by their filters and the JPEG (about 6 here); a
    // 128-pixel picture cropped to the well differs by 60 and more.
    EXPECT_LT(std::atof(said.c_str()), 15.0) << said;
}

}  // namespace
