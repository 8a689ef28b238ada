// The file dialogs as a person meets them, driven by scripts: every file is
// listed, in reading order, those the dialog cannot take greyed; the arrow
// keys and type-ahead walk the listing; a save adds the extension and asks
// before replacing; a standard alert is a window that a script answers, or
// leaves to its default answer.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"

namespace {

namespace fs = std::filesystem;
using ui_test::UITest;

constexpr int32_t kFirstRow = 1001, kRows = 12;

class FileDialogTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        folder = std::string(TEST_SCRATCH_DIR) + "/file-dialog-" + std::to_string(getpid());
        fs::remove_all(folder);
        fs::create_directories(folder + "/Zeta");
        fs::create_directories(folder + "/alpha");
        for (const char* name : {"b.m9w", "A.m9w", "notes.txt", "C.M9W", ".hidden.m9w"})
            std::ofstream(folder + "/" + name) << name;
    }
    void TearDown() override {
        fs::remove_all(folder);
        UITest::TearDown();
    }
    UIInput Key(UIKey key, bool forAlert = false) {
        UIInput in;
        in.kind = UIInput::kCall;
        in.speaksToAlerts = forAlert;
        in.call = [key]() { UIPressKey(key, 0); };
        return in;
    }
    UIInput Answer(int32_t choice, const std::string& text = "") {
        UIInput in;
        in.kind = UIInput::kAnswer;
        in.choice = choice;
        in.text = text;
        return in;
    }
    UIInput Typed(const std::string& text) {
        UIInput in;
        in.kind = UIInput::kText;
        in.text = text;
        return in;
    }
    // The rows the dialog in front shows: "name" taken, "(name)" greyed, a
    // selected row's marker kept.
    static std::string Rows() {
        WindowRef w = GetFrontModalWindow();
        std::string out;
        for (int32_t row = 0; row < kRows && w; ++row) {
            ControlRef c = ui_test::Item(w, kFirstRow + row);
            if (!c || !IsControlVisible(c)) break;
            char title[256] = {};
            GetControlTitleAsCString(c, title, sizeof title);
            const bool taken = IsControlActive(c);
            out += std::string(out.empty() ? "" : " ") + (taken ? "" : "(") + title + (taken ? "" : ")");
        }
        return out;
    }
    std::string folder;
};

bool EndsInM9w(const char* path, void*) {
    const std::string p = path;
    if (p.size() < 4) return false;
    std::string tail = p.substr(p.size() - 4);
    for (char& ch : tail) ch = char(std::tolower(uint8_t(ch)));
    return tail == ".m9w";
}

TEST_F(FileDialogTest, EveryFileIsListedInReadingOrderAndWhatTheDialogCannotTakeIsGreyed) {
    struct Case {
        FileChooserKind kind;
        const char* rows;
    };
    const Case cases[] = {
        {kChooseFileToOpen, "A.m9w alpha/ b.m9w C.M9W (notes.txt) Zeta/"},
        {kChooseFolder, "(A.m9w) alpha/ (b.m9w) (C.M9W) (notes.txt) Zeta/"},
        {kChooseFileToSave, "(A.m9w) alpha/ (b.m9w) (C.M9W) (notes.txt) Zeta/"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.kind));
        UIFileRequest r;
        r.kind = k.kind;
        r.folder = folder.c_str();
        r.listed = EndsInM9w;
        std::string shown;
        script.Call([&] { shown = Rows(); }).Add(Answer(kUIAnswerCancel));
        std::string out;
        EXPECT_FALSE(UIRunFileChooser(r, &out));
        EXPECT_EQ(shown, k.rows);
        // A greyed file cannot be chosen either.
        if (k.kind == kChooseFileToOpen) {
            script.Add(Answer(kUIAnswerOpen, folder + "/notes.txt"));
            EXPECT_FALSE(UIRunFileChooser(r, &out));
        }
    }
}

TEST_F(FileDialogTest, TheArrowKeysAndTypeAheadWalkTheListing) {
    UIFileRequest r;
    r.kind = kChooseFileToOpen;
    r.folder = folder.c_str();
    r.listed = EndsInM9w;
    std::vector<std::string> seen;
    auto look = [&] { seen.push_back(Rows()); };
    // Down thrice, then on past the greyed notes to the last folder, and no
    // further; up again; "c" types ahead to C.M9W, which Return opens.
    script.Add(Key(kUIKeyDown)).Add(Key(kUIKeyDown)).Add(Key(kUIKeyDown)).Call(look);
    script.Add(Key(kUIKeyDown)).Add(Key(kUIKeyDown)).Add(Key(kUIKeyDown)).Call(look);
    script.Add(Key(kUIKeyUp)).Call(look);
    script.Add(Typed("c")).Call(look).Add(Key(kUIKeyReturn));
    std::string out;
    ASSERT_TRUE(UIRunFileChooser(r, &out));
    EXPECT_EQ(out, folder + "/C.M9W");
    const std::vector<std::string> expected = {
        "A.m9w alpha/ \xE2\x96\xB6 b.m9w C.M9W (notes.txt) Zeta/",
        "A.m9w alpha/ b.m9w C.M9W (notes.txt) \xE2\x96\xB6 Zeta/",
        "A.m9w alpha/ b.m9w \xE2\x96\xB6 C.M9W (notes.txt) Zeta/",
        "A.m9w alpha/ b.m9w \xE2\x96\xB6 C.M9W (notes.txt) Zeta/",
    };
    EXPECT_EQ(seen, expected);

    // Right enters the selected folder, Left goes back up; Return on a
    // folder opens it rather than answering with it.
    seen.clear();
    script.Add(Key(kUIKeyDown)).Add(Key(kUIKeyDown)).Add(Key(kUIKeyRight)).Call([&] {
        seen.push_back(Rows());
    });
    script.Add(Key(kUIKeyLeft)).Add(Key(kUIKeyDown)).Add(Key(kUIKeyDown)).Add(Key(kUIKeyReturn)).Call([&] {
        seen.push_back(Rows());
    });
    script.Add(Answer(kUIAnswerCancel));
    EXPECT_FALSE(UIRunFileChooser(r, &out));
    EXPECT_EQ(seen, (std::vector<std::string>{"", ""}));  // both times inside the empty "alpha"
}

TEST_F(FileDialogTest, ASaveAddsTheExtensionAndAsksBeforeReplacingAFile) {
    std::ofstream(folder + "/look.m9w") << "old bytes";
    struct Case {
        const char* typed;
        std::vector<UIInput> thenAlert;  // what answers the alert, if one comes
        bool saved;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"new", {}, true, "new.m9w"},
        {"notes.txt", {Key(kUIKeyReturn, true)}, true, "notes.txt"},  // has its extension, and exists
        {"v1.2 soft", {}, true, "v1.2 soft.m9w"},
        {"look", {Key(kUIKeyReturn, true)}, true, "look.m9w"},
        {"look", {Key(kUIKeyEscape, true)}, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        UIFileRequest r;
        r.kind = kChooseFileToSave;
        r.folder = folder.c_str();
        r.defaultName = "Dapplix settings.m9w";
        r.extension = ".m9w";
        r.clientName = "Dapplix";
        std::string asked;
        script.Add(Answer(kUIAnswerSave, k.typed));
        if (!k.thenAlert.empty()) {
            UIInput look;
            look.kind = UIInput::kCall;
            look.speaksToAlerts = true;
            look.call = [&] {
                char text[1024] = {};
                CopyWindowText(GetFrontModalWindow(), text, sizeof text);
                asked = text;
            };
            script.Add(look);
            for (const UIInput& in : k.thenAlert) script.Add(in);
        }
        // Declined, the save dialog is still there to cancel.
        if (!k.saved) script.Add(Answer(kUIAnswerCancel));
        std::string where, name;
        EXPECT_EQ(UIRunFileChooser(r, &where, &name), k.saved);
        EXPECT_EQ(name, k.name);
        EXPECT_EQ(script.Remaining(), 0u);
        if (!k.thenAlert.empty())
            EXPECT_NE(asked.find(std::string("already exists. Do you want to replace it?")), std::string::npos)
                << asked;
        else
            EXPECT_EQ(asked, "");
    }
    std::ifstream in(folder + "/look.m9w");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes");
}

// An alert a script speaks to is a window (here photographed for the
// README); one it does not speak to takes its default answer on stderr,
// leaving the script's next line alone; input that runs out cancels.
TEST_F(FileDialogTest, AStandardAlertIsAWindowThatAScriptAnswersOrLeavesToItsDefault) {
    UIAlertRequest a;
    a.type = kUIAlertCaution;
    a.clientName = "Dapplix";
    a.message = "The preset \"bad/name.m9w\" could not be written.";
    a.explanation =
        "A file name cannot hold '/', be \".\" or \"..\", start with \"._\" or be longer than 255 bytes.";
    const std::string png = std::string(TEST_ARTIFACTS_DIR) + "/ui-alert-refused-name.png";
    fs::remove(png);
    std::string title;
    UIInput shot;
    shot.kind = UIInput::kCall;
    shot.speaksToAlerts = true;
    shot.call = [&] {
        WindowRef w = GetFrontModalWindow();
        title = GetWindowTitle(w);
        EXPECT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
    };
    script.Add(shot).Add(Key(kUIKeyReturn, true));
    EXPECT_EQ(UIRunStandardAlert(a), 1);
    EXPECT_EQ(title, "Dapplix alert");
    // The message in bold and the caution sign's yellow are drawn.
    EXPECT_EQ(ui_test::PngProbe(png, "print(w, h >= 114)"), "460 True");
    EXPECT_EQ(ui_test::PngProbe(png, "print(px[32, 48])"), "(245, 189, 30)");

    // Two buttons: Escape is the cancel button's.
    a.cancelText = "Cancel";
    script.Add(Key(kUIKeyEscape, true));
    EXPECT_EQ(UIRunStandardAlert(a), 2);

    // A script that says nothing to the alert keeps its line.
    script.Click(1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(UIRunStandardAlert(a), 1);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find(std::string("Dapplix: ") + a.message + " " + a.explanation), std::string::npos) << said;
    EXPECT_EQ(script.Remaining(), 2u);
    while (script.Remaining()) script.Pop();

    // Spoken to, then the input runs out: Cancel.
    UIInput look = shot;
    look.call = [] {};
    script.Add(look);
    EXPECT_EQ(UIRunStandardAlert(a), 2);
    UITakeInputRanOut();
}

}  // namespace
