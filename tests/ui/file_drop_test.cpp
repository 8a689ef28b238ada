// Files dropped from outside: the text/uri-list of other programs, the items
// and 'hfs ' records a drop of files carries, and which of them count as the
// product's presets (the first file item for the window; every item once for
// the memory well).
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Filter/dialog/drag_and_drop.h"
#include "Filter/files/settings_files.h"
#include "Filter/hooks.h"
#include "Filter/product.h"
#include "platform/files/catalog.h"
#include "platform/mac/memory.h"
#include "tests/support/run_command.h"
#include "tests/support/test_preset.h"
#include "tests/ui/ui_support.h"

namespace {

namespace fs = std::filesystem;
using ui_test::UITest;

TEST(URIList, OnlyLocalFilesAreTakenAndDecoded) {
    const std::string list =
        "# a comment\r\n"
        "file:///tmp/a%20b.tst\r\n"
        "file://localhost/home/u/%C3%A9t%C3%A9.tst\r\n"
        "file://elsewhere/etc/passwd\r\n"
        "http://example.org/x.tst\r\n"
        "file:///tmp/nul%00here\r\n"
        "file:///tmp/bad%zz\r\n"
        "file:///last";
    EXPECT_EQ(UIFilePathsOfURIList(list),
              (std::vector<std::string>{"/tmp/a b.tst", "/home/u/\xC3\xA9t\xC3\xA9.tst", "/last"}));
    EXPECT_TRUE(UIFilePathsOfURIList("").empty());
}

class FileDropTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        folder = std::string(TEST_SCRATCH_DIR) + "/file-drops-" + std::to_string(getpid());
        fs::remove_all(folder);
        fs::create_directories(folder + "/folder.tst");
        for (const char* name : {"a.tst", "B.TST", "notes.txt", "typed"}) std::ofstream(folder + "/" + name) << "x";
        // A file known by its Finder type alone.
        uint8_t info[16] = {'T', 's', 't', 's', 'T', 'e', 's', 't'};
        SetFinderInfoBytes((folder + "/typed").c_str(), info);
    }
    void TearDown() override {
        fs::remove_all(folder);
        UITest::TearDown();
    }
    // A drag of files, the first item without one when asked.
    DragRef Drag(const std::vector<std::string>& names, bool leadingNonFile = false) {
        DragRef d = nullptr;
        NewDrag(&d);
        DragItemRef next = 1;
        if (leadingNonFile) AddDragItemFlavor(d, next++, FourCC("TEXT"), "hi", 2, 0);
        for (const std::string& n : names) {
            const std::string path = folder + "/" + n;
            // As a drop from outside makes it.
            std::vector<uint8_t> record = Record(path);
            AddDragItemFlavor(d, next, kDragFlavorTypeHFS, record.data(), int32_t(record.size()), 0);
            AddDragItemFlavor(d, next, kDragFlavorTypeFilePath, path.c_str(), int32_t(path.size()), 0);
            ++next;
        }
        return d;
    }
    // The record a drop of this one file carries, as the receiving window
    // sees it.
    static std::vector<uint8_t> Record(const std::string& path) {
        std::vector<uint8_t> seen;
        const Rect bounds{100, 100, 200, 200};
        WindowRef w = UICreateWindow("drop", "drop", &bounds, kDocumentWindowKind, 0);
        ShowWindow(w);
        InstallReceiveHandler(
            [](WindowRef, void* out, DragRef drag) -> OSErr {
                DragItemRef item = 0;
                GetDragItemReferenceNumber(drag, 1, &item);
                auto* bytes = static_cast<std::vector<uint8_t>*>(out);
                bytes->resize(kHFSFlavorSize);
                int32_t size = kHFSFlavorSize;
                GetFlavorData(drag, item, kDragFlavorTypeHFS, bytes->data(), &size, 0);
                bytes->resize(size_t(size));
                return noErr;
            },
            w, &seen);
        const char* paths[] = {path.c_str()};
        UIDropFiles(Point{150, 150}, paths, 1);
        DisposeWindow(w);
        return seen;
    }
    std::string folder;
};

TEST_F(FileDropTest, ADroppedFileCarriesItsTypeFolderAndName) {
    const std::string path = folder + "/typed";
    const std::vector<uint8_t> r = Record(path);
    ASSERT_EQ(r.size(), 80u);
    EXPECT_EQ(std::string(r.begin(), r.begin() + 8), "TstsTest");
    struct stat file {}, parent {};
    ASSERT_EQ(stat(path.c_str(), &file), 0);
    ASSERT_EQ(stat(folder.c_str(), &parent), 0);
    EXPECT_EQ((uint16_t(r[10]) << 8) | r[11], uint16_t(file.st_dev));
    EXPECT_EQ((uint32_t(r[12]) << 24) | (uint32_t(r[13]) << 16) | (uint32_t(r[14]) << 8) | r[15],
              uint32_t(parent.st_ino));
    EXPECT_EQ(r[16], 5);
    EXPECT_EQ(std::string(r.begin() + 17, r.begin() + 22), "typed");
}

TEST_F(FileDropTest, WhichDroppedFilesArePresets) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        bool leadingNonFile;
        bool windowTakes;                  // the first file item decides
        std::vector<std::string> forWell;  // every item once, in order
    };
    const Case cases[] = {
        {"a preset by its extension", {"a.tst"}, false, true, {"a.tst"}},
        {"in capitals", {"B.TST"}, false, true, {"B.TST"}},
        {"by its type", {"typed"}, false, true, {"typed"}},
        {"text first", {"notes.txt", "a.tst"}, false, false, {"a.tst"}},
        {"a folder named like one", {"folder.tst", "B.TST"}, false, false, {"B.TST"}},
        {"no file in the first item", {"a.tst", "B.TST"}, true, true, {"a.tst", "B.TST"}},
        {"two presets around a text", {"a.tst", "notes.txt", "typed"}, false, true, {"a.tst", "typed"}},
        {"a preset gone since", {"gone.tst", "a.tst"}, false, false, {"a.tst"}},
    };
    std::ofstream(folder + "/gone.tst") << "x";
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // A file that goes after the drag began is no preset.
        DragRef d = Drag(k.names, k.leadingNonFile);
        if (std::string(k.what) == "a preset gone since") fs::remove(folder + "/gone.tst");
        EXPECT_EQ(DragRefContainsAtLeastOnePreset(d), k.windowTakes);
        FSRef first{};
        EXPECT_EQ(GetNthPresetFileFromDrag(d, 1, &first), k.windowTakes);
        std::vector<std::string> well;
        for (const FSRef& f : PresetFilesOfDrag(d)) well.push_back(fs::path(f.path).filename().string());
        EXPECT_EQ(well, k.forWell);
        DisposeDrag(d);
    }
}

void WriteBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

// The level a run's recorded words hold ("0001"); -1 without one.
int RecordedLevel(const std::string& json) {
    const size_t key = json.find("\"0001\"");
    const size_t value = key == std::string::npos ? key : json.find("\"value\"", key);
    return value == std::string::npos ? -1 : std::atoi(json.c_str() + json.find(':', value) + 1);
}

// A preset dropped on the dialog that cannot be read (an empty file among
// them: it holds no settings) changes nothing and says so, as the open
// dialog's Load does; a good one loads without a word.
TEST(DroppedPresetOnTheDialog, ADamagedOneShowsTheCouldNotBeReadAlertAndChangesNothing) {
    const std::string dir = std::string(TEST_SCRATCH_DIR) + "/damaged-drop-" + std::to_string(getpid());
    fs::remove_all(dir);
    fs::create_directories(dir);
    const std::string good = testsupport::WriteTestProductPreset(dir + "/good.tst");
    // Its JPEG picture (the last block) with a length running past the end.
    std::string lying = good;
    const size_t jpeg = lying.rfind(std::string("\xFF\xD8\xFF", 3));
    ASSERT_TRUE(jpeg != std::string::npos && jpeg >= 4) << "no picture block in the preset";
    const uint32_t count = uint32_t(lying.size() - jpeg) + 4096;
    for (int i = 0; i < 4; ++i) lying[jpeg - 4 + i] = char(count >> (24 - 8 * i));
    WriteBytes(dir + "/lying.tst", lying);
    // Larger than any settings file is.
    WriteBytes(dir + "/huge.tst", good + std::string((1 << 20) + 1, '\0'));
    WriteBytes(dir + "/empty.tst", "");

    struct Case {
        const char* file;
        bool alert;
        int level;
    };
    const Case cases[] = {
        {"good.tst", false, 77},
        {"lying.tst", true, 50},
        {"huge.tst", true, 50},
        {"empty.tst", true, 50},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.file);
        // Each run its own Preferences and temporary folder: the dialog
        // opens with the factory's settings.
        const std::string run = dir + "/run-" + k.file;
        fs::create_directories(run + "/config");
        fs::create_directories(run + "/tmp");
        ui_test::WriteFile(run + "/ui.txt", "drop-files 232 232 " + dir + "/" + k.file + "\nclick 1\n");
        const testsupport::CapturedCommand c = testsupport::RunCaptured(
            "env HOME=" + run + " XDG_CONFIG_HOME=" + run + "/config TMPDIR=" + run + "/tmp " + FILTERHOST_EXE +
            " --plugin " + TEST_COPY_PLUGIN + " --dialog --headless --ui-script " + run + "/ui.txt --record " + run +
            "/words.json " + GIMBALUX_SOURCE_DIR + "/samples/astronaut.png " + run + "/out.png");
        EXPECT_EQ(c.exitCode, 0) << c.output;
        const std::string said = std::string("The preset \"") + k.file + "\" could not be read.";
        EXPECT_EQ(c.output.find(said) != std::string::npos, k.alert) << c.output;
        if (k.alert) {
            EXPECT_NE(c.output.find("The file is damaged or is not a settings file."), std::string::npos) << c.output;
        }
        std::ifstream words(run + "/words.json");
        EXPECT_EQ(RecordedLevel(std::string(std::istreambuf_iterator<char>(words), {})), k.level);
    }
}

}  // namespace
