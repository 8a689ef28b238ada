// The photo-library export: the script's text for awkward paths, read back
// by an AppleScript string reader written here in Python; the file's dated
// name in the local time of several zones against Python's zoneinfo; the
// 32-bit warning and its Cancel; and the user told where the file is, since
// no scripting component can run the import on this system.
#include <gtest/gtest.h>

#include <dirent.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Filter/dialog/UIMac2.h"
#include "Filter/dialog/zudaz.h"
#include "Filter/export/photo_library.h"
#include "export/bundle_around.h"
#include "export/export_rig.h"
#include "platform/files/folders.h"
#include "platform/mac/clock.h"
#include "support/doubles.h"

namespace {

using namespace exporttest;

std::vector<std::string> TempListing() {
    std::string folder;
    EXPECT_EQ(TemporaryItemsFolderPath(&folder), 0);
    std::vector<std::string> names;
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != ".." && n.rfind("._", 0) != 0 && n.rfind(".gimbalux-", 0) != 0) names.push_back(n);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void EmptyTempFolder() {
    std::string folder;
    ASSERT_EQ(TemporaryItemsFolderPath(&folder), 0);
    for (const std::string& n : TempListing()) std::remove((folder + "/" + n).c_str());
}

class FixedClock {
public:
    explicit FixedClock(double unixSeconds) {
        const double since2001 = unixSeconds - 978307200.0;
        SetAbsoluteTimeForTesting(&since2001);
    }
    ~FixedClock() { SetAbsoluteTimeForTesting(nullptr); }
};

class Zone {
public:
    explicit Zone(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (old) old_ = old;
        setenv("TZ", tz, 1);
    }
    ~Zone() {
        if (had_) setenv("TZ", old_.c_str(), 1);
        else unsetenv("TZ");
    }

private:
    bool had_ = false;
    std::string old_;
};

// The script for a set of paths: the whole text, and the path read back
// from its import line by a reader of AppleScript string literals
// (tests/tools/applescript_string.py).
TEST(PhotoLibrary, TheScriptQuotesEveryPath) {
    const struct {
        const char* path;
        const char* literal;
    } cases[] = {
        {"/tmp/gimbalux-Ab12/from Dapplix 2026 12 14 09 05 03.psd",
         "\"/tmp/gimbalux-Ab12/from Dapplix 2026 12 14 09 05 03.psd\""},
        {"/tmp/a\"b.psd", "\"/tmp/a\\\"b.psd\""},
        {"/tmp/a\\b.psd", "\"/tmp/a\\\\b.psd\""},
        {"/tmp/end\\\" & quit \"", "\"/tmp/end\\\\\\\" & quit \\\"\""},
        {"/tmp/line\nbreak\tand\rreturn.psd", "\"/tmp/line\\nbreak\\tand\\rreturn.psd\""},
        {"/tmp/café ≠ ∞.psd", "\"/tmp/café ≠ ∞.psd\""},
        {"", "\"\""},
    };
    Folder scratch("script");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::string script = PhotoLibraryImportScript(c.path);
        EXPECT_EQ(script, std::string("  tell application \"iPhoto\"  \nactivate\nimport from ") + c.literal +
                              "  \nend tell\n");
        const std::string file = scratch.path + "/script.applescript";
        WriteAll(file, script.data(), script.size());
        int status = 0;
        const std::string back = exporttest::Run("/usr/bin/python3 " + std::string(GIMBALUX_SOURCE_DIR) +
                                                 "/tests/tools/applescript_string.py " + Quote(file),
                                             &status);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(back, c.path);
    }
    // The script cannot run here: the missing component's status, and an
    // emptied result descriptor.
    AEDesc result{FourCC("TEXT"), reinterpret_cast<Handle>(&result)};
    EXPECT_EQ(LowRunAppleScript("activate", 8, &result), kNoScriptingComponent);
    EXPECT_EQ(result.descriptorType, typeNull);
    EXPECT_EQ(result.dataHandle, nullptr);
    EXPECT_EQ(SimpleRunAppleScript("activate"), kNoScriptingComponent);
}

// The file's name is the local date and time of the export, to the second,
// in every zone (against Python's zoneinfo), across a year's end.
TEST(PhotoLibrary, TheFileIsNamedWithTheLocalDateAndTime) {
    EXPECT_EQ(PhotoLibraryFileName(2026, 3, 4, 5, 6, 7), "from TestCopy 2026 03 04 05 06 07.psd");
    EXPECT_EQ(PhotoLibraryFileName(999, 12, 31, 23, 59, 59), "from TestCopy 0999 12 31 23 59 59.psd");

    const double instant = 1798720205.0;  // 2026-12-31 12:30:05 UTC
    BundleAround bundle("photo-bundle");
    for (const char* tz : {"UTC", "America/Los_Angeles", "Asia/Kathmandu", "Pacific/Chatham"}) {
        SCOPED_TRACE(tz);
        EmptyTempFolder();
        const std::string expected =
            exporttest::Run("/usr/bin/python3 -c " +
                Quote("import datetime,sys,zoneinfo\n"
                      "d=datetime.datetime.fromtimestamp(float(sys.argv[1]),zoneinfo.ZoneInfo(sys.argv[2]))\n"
                      "print(d.strftime('from TestCopy %Y %m %d %H %M %S.psd'),end='')") +
                " " + std::to_string(instant) + " " + tz);
        ExportRig rig(Document(Sample(), 32, 24, 3, 8));
        ASSERT_TRUE(rig.Open());
        testing::internal::CaptureStderr();
        int16_t result = 0;
        {
            Zone zone(tz);
            FixedClock clock(instant);
            result = ExportToiPhoto_with_warning(&rig.g);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, kNoScriptingComponent);
        EXPECT_EQ(TempListing(), std::vector<std::string>{expected});
        std::string folder;
        TemporaryItemsFolderPath(&folder);
        EXPECT_NE(said.find("The photo library is not available here."), std::string::npos) << said;
        EXPECT_NE(said.find("\"" + folder + "/" + expected + "\""), std::string::npos) << said;
    }
}

// A 32-bit document asks first (Cancel exports nothing); others do not ask.
// The file is a layered document psd-tools reads; a second export within
// the same second keeps the first.
TEST(PhotoLibrary, ThirtyTwoBitDocumentsAskFirst) {
    BundleAround bundle("photo-bundle");
    const struct {
        int32_t depth;
        const char* reply;  // GIMBALUX_ALERT_REPLY
        bool asks;
        int16_t result;
        size_t files;
    } cases[] = {
        {8, "2", false, kNoScriptingComponent, 1},  {16, "2", false, kNoScriptingComponent, 1},
        {32, "2", true, kPhotoLibraryDeclined, 0},  {32, "1", true, kNoScriptingComponent, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.depth) + " bits, reply " + c.reply);
        EmptyTempFolder();
        ExportRig rig(Document(Sample(), 40, 30, 3, c.depth));
        ASSERT_TRUE(rig.Open());
        setenv("GIMBALUX_ALERT_REPLY", c.reply, 1);
        testing::internal::CaptureStderr();
        const int16_t result = ExportToiPhoto_with_warning(&rig.g);
        const std::string said = testing::internal::GetCapturedStderr();
        unsetenv("GIMBALUX_ALERT_REPLY");
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(said.find("alert \"iPhoto 32bit\"") != std::string::npos, c.asks) << said;
        const std::vector<std::string> files = TempListing();
        ASSERT_EQ(files.size(), c.files);
        if (!c.files) continue;
        std::string folder;
        TemporaryItemsFolderPath(&folder);
        EXPECT_EQ(exporttest::Run("/usr/bin/python3 -c " +
                      Quote("import sys\nfrom psd_tools import PSDImage\np=PSDImage.open(sys.argv[1])\n"
                            "print(p.width, p.height, p.depth, len(list(p)), end='')") +
                      " " + Quote(folder + "/" + files[0])),
                  "40 30 " + std::to_string(c.depth) + " 1");
    }

    EmptyTempFolder();
    ExportRig rig(Document(Sample(), 16, 16, 3, 8));
    ASSERT_TRUE(rig.Open());
    testing::internal::CaptureStderr();
    {
        FixedClock clock(1798720205.0);
        EXPECT_EQ(ExportToiPhoto(&rig.g), kNoScriptingComponent);
        EXPECT_EQ(ExportToiPhoto(&rig.g), kNoScriptingComponent);
    }
    testing::internal::GetCapturedStderr();
    const std::vector<std::string> files = TempListing();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].substr(files[0].size() - 6), " 2.psd");
}

// The button (item 118): when the temporary folder cannot be used the user
// is told and nothing is exported; in both cases the preview is not
// rendered again, since nothing it shows changed.
TEST(PhotoLibrary, TheButtonSaysWhyNothingWasExportedAndLeavesThePreview) {
    BundleAround bundle("photo-bundle");
    const struct {
        const char* what;
        bool usable;
        const char* says;
        const char* neverSays;
    } cases[] = {
        {"usable", true, "The photo library is not available here.", "could not be exported"},
        {"unusable", false, "The image could not be exported to the photo library.", "not available here"},
    };
    const std::string tmp = getenv("TMPDIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EmptyTempFolder();
        ExportRig rig(Document(Sample(), 16, 16, 3, 8));
        ASSERT_TRUE(rig.Open());
        std::string folder;
        ASSERT_EQ(TemporaryItemsFolderPath(&folder), 0);
        if (!c.usable) {
            // The private folder is gone and cannot be made again.
            std::filesystem::remove_all(folder);
            setenv("TMPDIR", (tmp + "/no such folder").c_str(), 1);
        }
        unsigned char refresh = 0;
        testing::internal::CaptureStderr();
        SaveAndLoad_core(&rig.g, nullptr, 118, &refresh);
        const std::string said = testing::internal::GetCapturedStderr();
        setenv("TMPDIR", tmp.c_str(), 1);
        EXPECT_EQ(refresh, 0);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_EQ(said.find(c.neverSays), std::string::npos) << said;
        EXPECT_EQ(TempListing().size(), c.usable ? 1u : 0u);
    }
}

}  // namespace
