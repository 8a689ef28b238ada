// Bad input to the memory dots and the file dialogs: names that would leave
// the chosen folder, a full disk or a read-only folder on save, damaged
// presets and dot files, a Preferences folder that cannot be written; and
// the presets web page written from the command line by a scripted dialog.
#include <sys/mount.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "Filter/files/filestuff.h"
#include "Filter/dialog/navigation.h"
#include "Filter/dialog/preset_name.h"
#include "Filter/files/settings_files.h"
#include "dapplix_support.h"
#include "support/dialog_run.h"
#include "support/fake_opener.h"
#include "web_page_fixture.h"

using namespace dapplixtest;
using namespace dialogtest;
using webpagetest::DapplixFiles;
using webpagetest::RefOf;
namespace fs = std::filesystem;

namespace {

std::string Preferences() { return std::string(std::getenv("XDG_CONFIG_HOME")) + "/Gimbalux"; }

std::vector<std::string> Listing(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string Slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

CrucialNavContext PresetSave(Globals* g) {
    CrucialNavContext c{};
    c.globals = g;
    c.kind = kNavKindPreset;
    c.fileType = FourCC("Hq1S");
    c.creator = kMakersCreator;
    return c;
}

// A typed name is one name inside the chosen folder: anything else is
// refused with an alert, and nothing is written there or beside it.
TEST(DapplixSaveNames, ANameThatWouldLeaveTheFolderWritesNothing) {
    const std::string parent = Scratch("names");
    const std::string folder = parent + "/chosen";
    fs::remove_all(parent);
    fs::create_directories(folder);
    DapplixFiles files;
    files.WritePreset(folder + "/keep.m9w", 2, 9, 0);
    const std::vector<std::string> before = Listing(folder);
    FSRef where = RefOf(folder);
    const std::string longName = std::string(252, 'a') + ".m9w";  // 256 bytes
    for (const std::string& name : {std::string("../escape.m9w"), std::string("sub/inner.m9w"), std::string(".."),
                                    std::string("."), std::string("._keep.m9w"), longName, std::string("/abs.m9w")}) {
        SCOPED_TRACE(name);
        CrucialNavContext c = PresetSave(files.g());
        testing::internal::CaptureStderr();
        const OSErr e = NavDoSaveThings(&c, &where, name.c_str());
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(e, bdNamErr);
        EXPECT_NE(said.find("could not be written"), std::string::npos) << said;
        EXPECT_EQ(Listing(folder), before);
        EXPECT_EQ(Listing(parent), std::vector<std::string>{"chosen"});
    }
    // A name of 255 bytes, and one with an accent, are fine; the preset name
    // becomes the file's (in Mac OS Roman).
    for (const std::string& name : {std::string(251, 'b') + ".m9w", std::string("caf\xC3\xA9.m9w")}) {
        CrucialNavContext c = PresetSave(files.g());
        EXPECT_EQ(NavDoSaveThings(&c, &where, name.c_str()), noErr) << name;
        EXPECT_TRUE(fs::exists(folder + "/" + name));
    }
    EXPECT_STREQ(PresetName(files.g()), "caf\x8E.m9w");
    FSRef saved = RefOf(folder + "/caf\xC3\xA9.m9w");
    FileInfo info{};
    ASSERT_EQ(nuGetFileInfo(&saved, &info), noErr);
    EXPECT_EQ(info.fileType, FourCC("Hq1S"));
    EXPECT_EQ(info.fileCreator, kMakersCreator);
}

// A save that cannot complete (the disk fills up, the folder is read-only)
// says so and leaves the old preset as it was.
TEST(DapplixSaveNames, AFullDiskOrReadOnlyFolderKeepsTheOldPreset) {
    const std::string folder = Scratch("full-save");
    fs::remove_all(folder);
    fs::create_directories(folder);
    DapplixFiles files;
    files.WritePreset(folder + "/old.m9w", 2, 9, 0);
    const std::string old = Slurp(folder + "/old.m9w");
    ASSERT_GT(old.size(), 1500u);
    Word(files.g(), 95) = 12;
    FSRef where = RefOf(folder);
    {
        CrucialNavContext c = PresetSave(files.g());
        struct rlimit saved {};
        getrlimit(RLIMIT_FSIZE, &saved);
        auto handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = saved;
        small.rlim_cur = 1000;
        testing::internal::CaptureStderr();
        setrlimit(RLIMIT_FSIZE, &small);
        const OSErr e = NavDoSaveThings(&c, &where, "old.m9w");
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, handler);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(e, noErr);
        EXPECT_NE(said.find("The preset \"old.m9w\" could not be written."), std::string::npos) << said;
        EXPECT_EQ(Slurp(folder + "/old.m9w"), old);
        EXPECT_EQ(Listing(folder), std::vector<std::string>{"old.m9w"});
    }
    const std::string dest = Scratch("readonly-save");
    fs::create_directories(dest);
    if (mount("tmpfs", dest.c_str(), "tmpfs", 0, "size=256k") != 0)
        GTEST_SKIP() << "running without the right to mount: no folder is read-only to this process";
    std::ofstream(dest + "/old.m9w") << old;
    ASSERT_EQ(mount(nullptr, dest.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=256k"), 0);
    FSRef ro = RefOf(dest);
    CrucialNavContext c = PresetSave(files.g());
    testing::internal::CaptureStderr();
    const OSErr e = NavDoSaveThings(&c, &ro, "old.m9w");
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string after = Slurp(dest + "/old.m9w");
    umount2(dest.c_str(), MNT_DETACH);
    EXPECT_NE(e, noErr);
    EXPECT_NE(said.find("could not be written"), std::string::npos) << said;
    EXPECT_EQ(after, old);
}

class DapplixDotsBadInput : public ::testing::Test {
protected:
    void SetUp() override { fs::remove_all(Preferences()); }
    std::unique_ptr<fh::Plugin> plugin = LoadDapplix();
    fh::Image photo = Crop(SampleImage(), 0, 16, 128, 120);
};

// A damaged preset chosen in the open dialog: an alert, and the settings
// stay as they were (not even the factory values the load starts from).
TEST_F(DapplixDotsBadInput, ADamagedPresetChangesNoSetting) {
    const std::string folder = Scratch("damaged presets");
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        DapplixFiles files;
        files.WritePreset(folder + "/whole.m9w", 2, 9, 0);
    }
    const std::string whole = Slurp(folder + "/whole.m9w");
    // Cut inside the picture's JPEG block: its byte count then lies.
    std::ofstream(folder + "/cut.m9w", std::ios::binary) << whole.substr(0, whole.size() * 2 / 3);
    const std::string record = Scratch("damaged-preset.json");
    const std::string args = std::string("--plugin ") + Dapplix_PLUGIN + " --dialog --headless --ui-script '" +
                             ScriptFile("damaged-preset.txt", "drag-slider 15 37\nclick 8\nanswer-open " + folder +
                                                                   "/cut.m9w\nclick 1\n") +
                             "' --record '" + record + "' '" GIMBALUX_SOURCE_DIR "/samples/astronaut.png' '" +
                             Scratch("damaged-preset.png") + "'";
    const Command c = RunFilterhost(args);
    ASSERT_EQ(c.exitCode, 0) << c.output;
    EXPECT_NE(c.output.find("The preset \"cut.m9w\" could not be read."), std::string::npos) << c.output;
    const std::string json = Slurp(record);
    const size_t at = json.find("\"0001\"");
    ASSERT_NE(at, std::string::npos) << json;
    const size_t value = json.find("\"value\"", at);
    EXPECT_EQ(std::atoi(json.c_str() + json.find(':', value) + 1), 37);
}

// A dot whose file was damaged between runs: loading it changes nothing.
TEST_F(DapplixDotsBadInput, ADamagedDotFileChangesNoSetting) {
    ASSERT_TRUE(RunDialog(*plugin, photo, "dot-damaged-1.txt", "drag-slider 15 37\nclick 122\nclick 1\n").result.ok);
    const std::string dot = Preferences() + "/Dapplix memory dot 1.m9w";
    const std::string whole = Slurp(dot);
    ASSERT_GT(whole.size(), 100u);
    std::ofstream(dot, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
    DialogRun r = RunDialog(*plugin, photo, "dot-damaged-2.txt",
                            "drag-slider 15 60\nmove 122\nwait 0.2\nclick 122\nclick 1\n");
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), 60);
}

// A Preferences folder that cannot be written: every dot save says so and
// leaves its dot empty, so clicking it again tries to store again rather
// than loading a file that was never written.
TEST_F(DapplixDotsBadInput, ADotThatCannotBeSavedStaysEmptyAndSaysSo) {
    fs::create_directories(Preferences());
    if (mount("tmpfs", Preferences().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "running without the right to mount: no folder is read-only to this process";
    ASSERT_EQ(mount(nullptr, Preferences().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=64k"), 0);
    testing::internal::CaptureStderr();
    DialogRun r = RunDialog(*plugin, photo, "dot-readonly.txt", "drag-slider 15 37\nclick 122\nclick 122\nclick 1\n");
    const std::string said = testing::internal::GetCapturedStderr();
    umount2(Preferences().c_str(), MNT_DETACH);
    ASSERT_TRUE(r.result.ok) << r.result.message;
    // The opening dot at set-up, then both clicks on dot 1.
    EXPECT_EQ(Count(said, "The settings could not be kept in the memory dot."), 3u) << said;
    EXPECT_EQ(RecordedLong(*r.host, FourCC("0001")), 37);
}

// Every save dialog (settings, layered image, web page) refuses a name that
// would start with a dot, with the reason, and stays for another name:
// nothing hidden is written, the next name is saved, the run goes on.
TEST_F(DapplixDotsBadInput, EverySaveDialogRefusesANameThatWouldStartWithADot) {
    const std::string folder = Scratch("hidden names");
    fs::remove_all(folder);
    fs::create_directories(folder + "/presets");
    {
        DapplixFiles files;
        files.WritePreset(folder + "/presets/first.m9w", 2, 9, 0);
    }
    testsupport::FakeOpener opener(Scratch("opener-hidden"), testsupport::FakeOpener::kSucceeds);
    struct Case {
        const char* what;
        std::string opens;  // what brings the save dialog up
        const char* typed;
        const char* hidden;  // as the alert names it: as typed
        const char* good;
    };
    const Case cases[] = {
        {"settings", "click 6\n", "..", "..", "good.m9w"},
        {"settings, a name with its extension", "click 6\n", ".look.m9w", ".look.m9w", "good.m9w"},
        {"layered image", "click 117\n", ".hidden", ".hidden", "good.psd"},
        {"web page", "click 150\nanswer-open " + folder + "/presets\n", ".html", ".html", "good.html"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(folder + "/out");
        fs::create_directories(folder + "/out");
        testing::internal::CaptureStderr();
        DialogRun r = RunDialog(*plugin, photo, "hidden-names.txt",
                                c.opens + "answer-save " + folder + "/out/" + c.typed + "\nanswer-save " + folder +
                                    "/out/" + c.good + "\nclick 1\n");
        const std::string said = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(r.result.ok) << r.result.message << said;
        // The alert took its default answer, its text on stderr.
        EXPECT_EQ(Count(said, "A name that begins with a dot"), 1u) << said;
        EXPECT_NE(said.find(std::string("\xE2\x80\x9C") + c.hidden + "\xE2\x80\x9D would be a hidden file"),
                  std::string::npos)
            << said;
        // The saved file, its sidecar and a web page's pictures; nothing else.
        EXPECT_TRUE(fs::exists(folder + "/out/" + c.good));
        for (const std::string& n : Listing(folder + "/out"))
            EXPECT_TRUE(n == c.good || n == std::string("._") + c.good || n == "web_images") << n;
    }
    EXPECT_EQ(opener.Calls().size(), 1u);
}

// The README's example: the web-page button pressed by a script, the folder
// and the page chosen by scripted answers, through filterhost.
TEST_F(DapplixDotsBadInput, TheWebPageFromTheCommandLine) {
    const std::string folder = Scratch("cli presets");
    fs::remove_all(folder);
    fs::create_directories(folder);
    {
        DapplixFiles files;
        files.WritePreset(folder + "/first.m9w", 2, 9, 0);
        files.WritePreset(folder + "/second.m9w", 3, 4, 1);
    }
    const std::string page = Scratch("cli page/presets.html");
    fs::remove_all(fs::path(page).parent_path());
    fs::create_directories(fs::path(page).parent_path());
    testsupport::FakeOpener opener(Scratch("opener-cli"), testsupport::FakeOpener::kSucceeds);
    const std::string shots = Artifact("dialog-dots/web-page");
    fs::remove_all(shots);
    fs::create_directories(shots);
    const std::string script = "click 150\nshot folder-dialog\nanswer-open " + folder +
                               "\nshot save-dialog\nanswer-save " + page + "\nclick 2\n";
    const Command c = RunFilterhost(std::string("--plugin ") + Dapplix_PLUGIN + " --dialog --headless --ui-script '" +
                                    ScriptFile("cli-page.txt", script) + "' --screenshots '" + shots + "' '" +
                                    GIMBALUX_SOURCE_DIR "/samples/astronaut.png' '" + Scratch("cli-page.png") + "'");
    EXPECT_EQ(c.exitCode, 1) << c.output;  // the dialog was cancelled
    ASSERT_TRUE(fs::exists(page)) << c.output;
    const std::string html = Slurp(page);
    EXPECT_NE(html.find("first"), std::string::npos);
    EXPECT_NE(html.find("second"), std::string::npos);
    EXPECT_TRUE(fs::exists(fs::path(page).parent_path() / "web_images"));
    EXPECT_EQ(opener.Calls(), (std::vector<std::vector<std::string>>{{page}}));
    EXPECT_TRUE(fs::exists(shots + "/folder-dialog.png"));
    EXPECT_TRUE(fs::exists(shots + "/save-dialog.png"));
}

}  // namespace
