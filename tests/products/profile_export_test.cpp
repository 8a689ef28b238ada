// A document's colour profile in what the dialog exports: the layered PSD
// carries it as image resource 1039 (read by psd-tools), the presets web
// page's pictures in their APP2 markers (read by exiftool), one profile
// beyond a single marker included; a document without one exports none,
// nor does a grey document (its grey profile does not describe the RGB
// pictures exported), and a preset saved with its picture never carries one.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "host/core/image.h"
#include "support/dialog_run.h"
#include "support/effect_runs.h"
#include "support/fake_opener.h"
#include "support/icc_tool.h"
#include "support/shell.h"

using namespace effecttest;
using namespace dialogtest;
namespace fs = std::filesystem;

namespace {

TEST(ProfileExport, TheLayeredFileAndTheWebPagePicturesCarryTheDocumentsProfile) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    if (!icctest::HaveExiftool()) GTEST_SKIP() << "exiftool not installed";
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/profile-export";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto plugin = LoadPlugin(Dapplix_PLUGIN);
    ASSERT_TRUE(plugin);
    struct Case {
        const char* profile;  // "" none
        const char* mode;
    };
    // The large profile takes two APP2 markers.
    const Case cases[] = {{"srgb", "RGB"}, {"large", "RGB"}, {"grey", "L"}, {"", "RGB"}};
    for (const Case& c : cases) {
        const std::string name = std::string(c.profile[0] ? c.profile : "none") + "-" + c.mode;
        SCOPED_TRACE(name);
        const std::string profile = c.profile[0] ? icctest::Profile(c.profile, dir) : "";
        const bool grey = std::string(c.mode) == "L";
        const std::string want = c.profile[0] && !grey ? icctest::Digest(profile) : "none";
        const std::string picture = dir + "/" + name + ".png";
        icctest::Picture(profile, c.mode, picture);
        fh::Image doc;
        ASSERT_TRUE(fh::ReadImage(picture, doc));

        const std::string presets = dir + "/" + name + " presets", page = dir + "/" + name + " page/presets.html";
        const std::string psd = dir + "/" + name + ".psd";
        fs::create_directories(presets);
        fs::create_directories(fs::path(page).parent_path());
        testsupport::FakeOpener opener(dir + "/opener", testsupport::FakeOpener::kSucceeds);
        DialogRun r = RunDialog(*plugin, doc, "profile-export.txt",
                                "drag-slider 15 44\nclick 6\nanswer-save " + presets + "/look.m9w\n"
                                "click 150\nanswer-open " + presets + "\nanswer-save " + page + "\n"
                                "click 117\nanswer-save " + psd + "\nclick 1\n");
        ASSERT_TRUE(r.result.ok) << r.result.message;
        EXPECT_EQ(r.out.iccProfile.bytes(), doc.iccProfile.bytes());
        ASSERT_TRUE(fs::exists(psd));
        EXPECT_EQ(icctest::Carried(psd), want) << "the layered file's resource 1039";
        const std::string jpeg = fs::path(page).parent_path() / "web_images" / "look.jpg";
        ASSERT_TRUE(fs::exists(jpeg));
        EXPECT_EQ(icctest::ExiftoolCarried(jpeg), want) << "the web page's picture";
        // A settings file's picture never carries one.
        std::ifstream preset(presets + "/look.m9w", std::ios::binary);
        const std::string stored((std::istreambuf_iterator<char>(preset)), std::istreambuf_iterator<char>());
        EXPECT_GT(stored.size(), 1000u);
        EXPECT_EQ(stored.find("ICC_PROFILE"), std::string::npos);
        fs::copy_file(psd, std::string(TEST_ARTIFACTS_DIR) + "/profile-export-" + name + ".psd",
                      fs::copy_options::overwrite_existing);
        fs::copy_file(jpeg, std::string(TEST_ARTIFACTS_DIR) + "/profile-export-" + name + "-web-picture.jpg",
                      fs::copy_options::overwrite_existing);
    }
}

// A profile larger than 255 APP2 markers hold (as a host may offer one):
// the web page's pictures cannot carry it, so the page fails, said in an
// alert, and nothing of it stays or is opened.
TEST(ProfileExport, AWebPageWhosePicturesCannotBeWrittenFailsAndIsNotOpened) {
    if (!icctest::Available()) GTEST_SKIP() << "/usr/bin/python3 not installed";
    const std::string dir = std::string(std::getenv("TMPDIR")) + "/profile-export-too-long";
    fs::remove_all(dir);
    fs::create_directories(dir);
    auto plugin = LoadPlugin(Dapplix_PLUGIN);
    ASSERT_TRUE(plugin);
    const std::string picture = dir + "/picture.png";
    icctest::Picture(icctest::Profile("srgb", dir), "RGB", picture);
    fh::Image doc;
    ASSERT_TRUE(fh::ReadImage(picture, doc));
    // One byte more than 255 markers of 65519 bytes hold.
    const uint32_t bytes = 255 * 65519 + 1;
    std::vector<uint8_t> profile = doc.iccProfile.bytes();
    profile.resize(bytes, 0);
    for (int i = 0; i < 4; ++i) profile[size_t(i)] = uint8_t(bytes >> (24 - 8 * i));
    doc.iccProfile = fh::IccProfile::Of(std::move(profile));
    const std::string presets = dir + "/presets", pageFolder = dir + "/page", page = pageFolder + "/presets.html";
    fs::create_directories(presets);
    fs::create_directories(pageFolder);
    testsupport::FakeOpener opener(dir + "/opener", testsupport::FakeOpener::kSucceeds);
    testing::internal::CaptureStderr();
    DialogRun r = RunDialog(*plugin, doc, "profile-export-too-long.txt",
                            "drag-slider 15 44\nclick 6\nanswer-save " + presets + "/look.m9w\n"
                            "click 150\nanswer-open " + presets + "\nanswer-save " + page + "\nclick 1\n");
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r.result.ok) << r.result.message;
    EXPECT_TRUE(fs::exists(presets + "/look.m9w"));
    EXPECT_NE(said.find("The web page \"presets.html\" could not be written."), std::string::npos) << said;
    EXPECT_NE(said.find("larger than a JPEG picture can hold"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_empty(pageFolder)) << "neither the page nor its pictures stay";
    EXPECT_TRUE(opener.Calls().empty()) << "nothing is opened";
}

}  // namespace
