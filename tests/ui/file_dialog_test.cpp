// The file dialogs as a person meets them, driven by scripts: every file is
// listed, in reading order, those the dialog cannot take greyed; the arrow
// keys and type-ahead walk the listing; a save adds the extension and asks
// before replacing; a standard alert is a window that a script answers, or
// leaves to its default answer.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ui/internal.h"
#include "tests/ui/ui_support.h"

namespace {

namespace fs = std::filesystem;
using ui_test::UITest;

constexpr int32_t kFirstRow = 1001, kRows = 12;

bool EndsInM9w(const char* path, void*) {
    const std::string p = path;
    if (p.size() < 4) return false;
    std::string tail = p.substr(p.size() - 4);
    for (char& ch : tail) ch = char(std::tolower(uint8_t(ch)));
    return tail == ".m9w";
}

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
    // A dialog of the kind over the test's folder, listing the .m9w files.
    UIFileRequest OverFolder(FileChooserKind kind) const {
        UIFileRequest r;
        r.kind = kind;
        r.folder = folder.c_str();
        r.listed = EndsInM9w;
        r.extension = ".m9w";  // a save takes the files of the kind it saves
        return r;
    }
    // A script file's lines, as filterhost would read them.
    static std::vector<UIInput> Lines(const std::string& text) {
        UIScript parsed;
        std::string error;
        EXPECT_TRUE(UIParseScript(text, parsed, &error)) << error;
        std::vector<UIInput> out;
        for (UIInput in; parsed.Peek(in); parsed.Pop()) out.push_back(in);
        return out;
    }
    // A press and a release on item N of the alert in front.
    static std::vector<UIInput> ClickOnAlert(int32_t item) {
        UIScript clicks;
        clicks.Click(item);
        std::vector<UIInput> out;
        for (UIInput in; clicks.Peek(in); clicks.Pop()) {
            in.speaksToAlerts = true;
            out.push_back(in);
        }
        return out;
    }
    // Reads what the alert in front says into *said.
    static UIInput ReadAlert(std::string* said) {
        UIInput in;
        in.kind = UIInput::kCall;
        in.speaksToAlerts = true;
        in.call = [said] {
            char text[1024] = {};
            CopyWindowText(GetFrontModalWindow(), text, sizeof text);
            *said = text;
        };
        return in;
    }
    // The rows the dialog in front shows: "name" taken, "(name)" greyed, the
    // selected row marked "▶ ".
    static std::string Rows() {
        WindowRef w = GetFrontModalWindow();
        std::string out;
        for (int32_t row = 0; row < kRows && w; ++row) {
            ControlRef c = ui_test::Item(w, kFirstRow + row);
            if (!c || !IsControlVisible(c)) break;
            char title[256] = {};
            GetControlTitleAsCString(c, title, sizeof title);
            const bool taken = IsControlActive(c);
            const char* mark = GetControl32BitValue(c) != 0 ? "\xE2\x96\xB6 " : "";
            out += std::string(out.empty() ? "" : " ") + mark + (taken ? "" : "(") + title + (taken ? "" : ")");
        }
        return out;
    }
    // The folder the dialog in front shows, and its name field.
    static std::string Shown() { return Text(1051, kControlStaticTextTextTag); }
    static std::string NameField() { return Text(1030, kControlEditTextTextTag); }
    static std::string Text(int32_t item, OSType tag) {
        WindowRef w = GetFrontModalWindow();
        char text[1024] = {};
        int32_t n = 0;
        if (ControlRef c = w ? ui_test::Item(w, item) : nullptr) GetControlData(c, 0, tag, 1023, text, &n);
        return std::string(text, size_t(std::clamp(n, 0, 1023)));
    }
    std::string folder;
};


TEST_F(FileDialogTest, EveryFileIsListedInReadingOrderAndWhatTheDialogCannotTakeIsGreyed) {
    struct Case {
        FileChooserKind kind;
        const char* rows;
    };
    const Case cases[] = {
        {kChooseFileToOpen, "A.m9w alpha/ b.m9w C.M9W (notes.txt) Zeta/"},
        {kChooseFolder, "(A.m9w) alpha/ (b.m9w) (C.M9W) (notes.txt) Zeta/"},
        {kChooseFileToSave, "A.m9w alpha/ b.m9w C.M9W (notes.txt) Zeta/"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.kind));
        UIFileRequest r = OverFolder(k.kind);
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

PicHandle NoPicture(const char*, void*) { return nullptr; }

// The chosen row is highlighted across the whole list, a name too long for
// its row keeps its start and its end (the extension), the prompt line is
// above the listing, and the preview pane is there only when the dialog
// has pictures to show.
TEST_F(FileDialogTest, TheChosenRowIsHighlightedWholeALongNameKeepsItsEndAndThePromptShows) {
    const std::string longName =
        "a name long enough to run well past the end of its row in the listing of the open dialog.m9w";
    std::ofstream(folder + "/" + longName) << "x";
    const std::string png = std::string(TEST_ARTIFACTS_DIR) + "/ui-open-dialog-long-name.png";
    fs::remove(png);
    for (bool pictures : {true, false}) {
        SCOPED_TRACE(pictures ? "with pictures" : "without");
        UIFileRequest r;
        r.kind = kChooseFileToOpen;
        r.folder = folder.c_str();
        r.listed = EndsInM9w;
        r.prompt = "Open a settings file";
        r.picture = pictures ? NoPicture : nullptr;
        std::string prompt, rows;
        bool pane = false;
        Rect first{}, second{};
        script.Add(Typed("a")).Call([&] {
            WindowRef w = GetFrontModalWindow();
            char text[256] = {};
            int32_t n = 0;
            GetControlData(ui_test::Item(w, 1050), 0, kControlStaticTextTextTag, 255, text, &n);
            prompt.assign(text, size_t(std::clamp(n, 0, 255)));
            rows = Rows();
            pane = ui_test::Item(w, 1040) != nullptr;
            first = UIControlWindowRect(ui_test::Item(w, kFirstRow));
            second = UIControlWindowRect(ui_test::Item(w, kFirstRow + 1));
            if (pictures) {
                EXPECT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
            }
        });
        script.Add(Answer(kUIAnswerCancel));
        std::string out;
        EXPECT_FALSE(UIRunFileChooser(r, &out));
        EXPECT_EQ(prompt, "Open a settings file");
        EXPECT_EQ(rows.rfind("\xE2\x96\xB6 " + longName + " A.m9w", 0), 0u) << rows;
        EXPECT_EQ(pane, pictures);
        // Without the pane the listing takes the dialog's width.
        EXPECT_EQ(first.right - first.left, pictures ? 350 : 490);
        if (!pictures) continue;
        // The selected row is the accent colour from end to end, the next
        // one white; the long name's text fills the row from its start to
        // its end, inside both (a name cut on both sides touches them).
        const std::string probe = ui_test::PngProbe(
            png, "y0, y1, l, r = " + std::to_string(first.top + 2) + ", " + std::to_string(second.top + 2) + ", " +
                     std::to_string(first.left) + ", " + std::to_string(first.right) +
                     "; print(px[l + 1, y0], px[(l + r) // 2, y0], px[r - 2, y0], px[l + 1, y1], px[r - 2, y1]); "
                     "ink = [x for x in range(l, r) for y in range(" +
                     std::to_string(first.top) + ", " + std::to_string(first.bottom) +
                     ") if px[x, y][0] > 200 and px[x, y][2] > 200 and px[x, y][1] > 200]; print(min(ink) - l, r - max(ink))");
        EXPECT_EQ(probe.substr(0, probe.find('\n')),
                  "(48, 115, 215) (48, 115, 215) (48, 115, 215) (255, 255, 255) (255, 255, 255)");
        int leftGap = -1, rightGap = -1;
        ASSERT_EQ(std::sscanf(probe.c_str() + probe.find('\n') + 1, "%d %d", &leftGap, &rightGap), 2) << probe;
        EXPECT_GE(leftGap, 4);
        EXPECT_LE(leftGap, 10);
        EXPECT_GE(rightGap, 4);
        EXPECT_LE(rightGap, 20);
    }
}

// The cut a long name takes: its start and its end (its extension) stay,
// an ellipsis between, within the width, never half a character.
TEST_F(FileDialogTest, ALongNameIsElidedInItsMiddleToItsWidth) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    SetUITextFont(cr, 12, false);
    auto width = [&](const std::string& s) {
        cairo_text_extents_t te;
        cairo_text_extents(cr, s.c_str(), &te);
        return te.x_advance;
    };
    const std::string ellipsis = "\xE2\x80\xA6";
    struct Case {
        std::string name;
        double width;
        std::string start, end;
    };
    const Case cases[] = {
        {"short.m9w", 300, "short.m9w", ""},
        {"a name long enough to run well past the end of its row.m9w", 150, "a name", "row.m9w"},
        {"\xC3\xA9t\xC3\xA9 " + std::string(60, 'x') + " \xF0\x9F\x98\x80\xC3\xA9.m8k", 120,
         "\xC3\xA9t\xC3\xA9", "\xF0\x9F\x98\x80\xC3\xA9.m8k"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string shown = ElideMiddle(cr, k.name, k.width);
        EXPECT_LE(width(shown), k.width);
        EXPECT_EQ(shown.rfind(k.start, 0), 0u) << shown;
        if (k.end.empty()) {
            EXPECT_EQ(shown, k.name);
            continue;
        }
        ASSERT_GE(shown.size(), k.end.size());
        EXPECT_EQ(shown.substr(shown.size() - k.end.size()), k.end) << shown;
        EXPECT_NE(shown.find(ellipsis), std::string::npos) << shown;
        EXPECT_EQ(ValidUTF8(shown), shown);  // no character cut in half
        EXPECT_GT(width(shown), k.width - 20);  // and no more cut than needed
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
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

// The mouse in the listing: one click selects a row, a folder's too, and
// the listing stays where it was (a second click a second later is one
// click again); a double-click enters a folder, opens a file, and in the
// save dialog takes the file's name and saves over it, asking first.
TEST_F(FileDialogTest, OneClickSelectsARowADoubleClickEntersAFolderOrTakesAFile) {
    const int32_t alpha = kFirstRow + 1, b = kFirstRow + 2;
    const std::string sel = "\xE2\x96\xB6 ";
    struct Case {
        FileChooserKind kind;
        std::string selected;  // the rows with "alpha/" selected
    };
    const Case cases[] = {
        {kChooseFileToOpen, "A.m9w " + sel + "alpha/ b.m9w C.M9W (notes.txt) Zeta/"},
        {kChooseFolder, "(A.m9w) " + sel + "alpha/ (b.m9w) (C.M9W) (notes.txt) Zeta/"},
        {kChooseFileToSave, "A.m9w " + sel + "alpha/ b.m9w C.M9W (notes.txt) Zeta/"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(int(k.kind));
        UIFileRequest r = OverFolder(k.kind);
        r.defaultName = "Dapplix settings.m9w";
        std::vector<std::string> seen;
        auto look = [&] { seen.push_back(Shown() + ": " + Rows()); };
        script.Click(alpha).Call(look).Wait(1).Click(alpha).Call(look);
        script.Wait(1).Click(alpha).Click(alpha).Call(look).Add(Answer(kUIAnswerCancel));
        std::string out;
        EXPECT_FALSE(UIRunFileChooser(r, &out));
        EXPECT_EQ(seen, (std::vector<std::string>{folder + ": " + k.selected, folder + ": " + k.selected,
                                                   folder + "/alpha: "}));
        EXPECT_EQ(script.Remaining(), 0u);
    }

    // A double-click on a file: the open dialog opens it; the save dialog
    // takes its name (one click already shows it in the name field) and
    // saves over it once the alert's Replace says so.
    for (FileChooserKind kind : {kChooseFileToOpen, kChooseFileToSave}) {
        SCOPED_TRACE(int(kind));
        UIFileRequest r;
        r.kind = kind;
        r.folder = folder.c_str();
        r.listed = kind == kChooseFileToOpen ? EndsInM9w : nullptr;
        r.extension = ".m9w";
        r.defaultName = "Dapplix settings.m9w";
        std::string field, asked;
        script.Click(b).Call([&] { field = NameField(); }).Click(b);
        const UIInput replace = ReadAlert(&asked);
        if (kind == kChooseFileToSave) script.Add(replace).Add(Lines("alert ok\n").front());
        std::string out, name;
        ASSERT_TRUE(UIRunFileChooser(r, &out, &name));
        EXPECT_EQ(script.Remaining(), 0u);
        if (kind == kChooseFileToOpen) {
            EXPECT_EQ(out, folder + "/b.m9w");
            continue;
        }
        EXPECT_EQ(field, "b.m9w");
        EXPECT_NE(asked.find("\xE2\x80\x9C" "b.m9w\xE2\x80\x9D already exists"), std::string::npos) << asked;
        EXPECT_EQ(out, folder);
        EXPECT_EQ(name, "b.m9w");
    }

    // The save dialog's arrows walk its folders alone, as before its files
    // could be clicked: the name typed stays.
    UIFileRequest r;
    r.kind = kChooseFileToSave;
    r.folder = folder.c_str();
    r.extension = ".m9w";
    r.defaultName = "Dapplix settings.m9w";
    std::vector<std::string> seen;
    auto look = [&] { seen.push_back(NameField() + ": " + Rows()); };
    script.Add(Key(kUIKeyDown)).Call(look).Add(Key(kUIKeyDown)).Call(look).Add(Answer(kUIAnswerCancel));
    std::string out;
    EXPECT_FALSE(UIRunFileChooser(r, &out));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "Dapplix settings.m9w: A.m9w " + sel + "alpha/ b.m9w C.M9W (notes.txt) Zeta/",
                        "Dapplix settings.m9w: A.m9w alpha/ b.m9w C.M9W (notes.txt) " + sel + "Zeta/"}));
}

// The choose-folder dialog's Choose button: the selected folder row, or
// with none selected the folder shown, entered or where it opened.
TEST_F(FileDialogTest, ChooseTakesTheSelectedFolderRowOrElseTheFolderShown) {
    const int32_t alpha = kFirstRow + 1, zeta = kFirstRow + 5, choose = 1;
    std::ofstream(folder + "/alpha/z.m9w") << "x";
    fs::create_directories(folder + "/alpha/deeper");
    struct Case {
        const char* what;
        std::vector<int32_t> clicks;  // in a row, then Choose
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"nothing selected", {}, folder},
        {"a row selected", {zeta}, folder + "/Zeta"},
        {"another row selected after", {zeta, alpha}, folder + "/alpha"},
        {"entered", {alpha, alpha}, folder + "/alpha"},
        {"entered, then a row inside selected", {alpha, alpha, kFirstRow}, folder + "/alpha/deeper"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        UIFileRequest r;
        r.kind = kChooseFolder;
        r.folder = folder.c_str();
        for (int32_t item : k.clicks) script.Click(item);
        script.Click(choose);
        std::string out;
        ASSERT_TRUE(UIRunFileChooser(r, &out));
        EXPECT_EQ(out, k.chosen);
        EXPECT_EQ(script.Remaining(), 0u);
    }

    // A click on a row of a listing the keys changed under the pointer is a
    // first click, whichever row was clicked before.
    fs::create_directories(folder + "/alpha/next");
    UIFileRequest r;
    r.kind = kChooseFolder;
    r.folder = folder.c_str();
    std::string shown;
    script.Click(alpha).Add(Key(kUIKeyRight)).Click(alpha).Call([&] { shown = Shown() + ": " + Rows(); });
    script.Click(choose);
    std::string out;
    ASSERT_TRUE(UIRunFileChooser(r, &out));
    EXPECT_EQ(shown, folder + "/alpha: deeper/ \xE2\x96\xB6 next/ (z.m9w)");
    EXPECT_EQ(out, folder + "/alpha/next");
}

// Cancel is the replace alert's default: Return, the cancel button, and an
// alert no line answers keep the file; only its Replace button replaces.
TEST_F(FileDialogTest, ASaveAddsTheExtensionAndAsksBeforeReplacingAFile) {
    std::ofstream(folder + "/look.m9w") << "old bytes";
    struct Case {
        const char* what;
        const char* typed;
        bool asks;                       // the alert comes
        std::vector<UIInput> thenAlert;  // what answers it; none: it is left to its default
        bool saved;
        const char* name;
    };
    const std::vector<Case> cases = {
        {"new name", "new", false, {}, true, "new.m9w"},
        {"its own extension", "notes.txt", true, Lines("alert ok\n"), true, "notes.txt"},
        {"a dot inside", "v1.2 soft", false, {}, true, "v1.2 soft.m9w"},
        {"Replace", "look", true, Lines("alert ok\n"), true, "look.m9w"},
        {"a click on Replace", "look", true, ClickOnAlert(1), true, "look.m9w"},
        {"a click on Cancel", "look", true, ClickOnAlert(2), false, ""},
        {"Return", "look", true, {Key(kUIKeyReturn, true)}, false, ""},
        {"alert default", "look", true, Lines("alert default\n"), false, ""},
        {"Escape", "look", true, {Key(kUIKeyEscape, true)}, false, ""},
        {"alert cancel", "look", true, Lines("alert cancel\n"), false, ""},
        {"nothing answers", "look", true, {}, false, ""},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        UIFileRequest r;
        r.kind = kChooseFileToSave;
        r.folder = folder.c_str();
        r.defaultName = "Dapplix settings.m9w";
        r.extension = ".m9w";
        r.clientName = "Dapplix";
        std::string asked;
        script.Add(Answer(kUIAnswerSave, k.typed));
        if (!k.thenAlert.empty()) {
            const UIInput look = ReadAlert(&asked);
            script.Add(look);
            for (const UIInput& in : k.thenAlert) script.Add(in);
        }
        // Declined, the save dialog is still there to cancel.
        if (!k.saved) script.Add(Answer(kUIAnswerCancel));
        std::string where, name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(UIRunFileChooser(r, &where, &name), k.saved);
        // An alert the script does not answer is said on stderr.
        const std::string said = testing::internal::GetCapturedStderr();
        if (k.thenAlert.empty()) asked = said;
        EXPECT_EQ(name, k.name);
        EXPECT_EQ(script.Remaining(), 0u);
        if (k.asks)
            EXPECT_NE(asked.find(std::string("already exists. Do you want to replace it?")), std::string::npos)
                << asked;
        else
            EXPECT_EQ(asked, "");
    }
    std::ifstream in(folder + "/look.m9w");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old bytes");
}

// What a save leads to may refuse the name (here any that starts "bad"),
// having said why in an alert; the save dialog then stays, holding the name,
// for another name or Cancel. Queued answers go the same way: the next one
// is the next choice, and none left cancels.
struct Refusals {
    std::vector<std::string> asked;  // every name the save was asked for
};

bool RefuseBadNames(const char*, const char* name, void* context) {
    static_cast<Refusals*>(context)->asked.push_back(name);
    if (std::string(name).rfind("bad", 0) != 0) return true;
    UIAlertRequest a;
    a.clientName = "Dapplix";
    a.message = "The preset could not be written.";
    UIRunStandardAlert(a);
    return false;
}

// A preset save whose names RefuseBadNames judges; given a folder, the
// dialog opens there on the product's default name.
UIFileRequest JudgedSave(Refusals* refusals, const std::string* folder = nullptr) {
    UIFileRequest r;
    r.kind = kChooseFileToSave;
    r.accept = RefuseBadNames;
    r.context = refusals;
    if (folder) {
        r.folder = folder->c_str();
        r.defaultName = "Dapplix settings.m9w";
        r.extension = ".m9w";
    }
    return r;
}

TEST_F(FileDialogTest, ARefusedNameLeavesTheSaveDialogUpWithTheNameForAnotherChoiceOrCancel) {
    struct Case {
        const char* what;
        std::vector<UIInput> first;  // what asks for the refused name
        std::vector<UIInput> then;   // after the alert, in the save dialog
        bool saved;
        std::vector<std::string> asked;
    };
    const std::vector<Case> cases = {
        {"answered again", {Answer(kUIAnswerSave, "bad")}, {Answer(kUIAnswerSave, "good")}, true,
         {"bad.m9w", "good.m9w"}},
        {"cancelled", {Answer(kUIAnswerSave, "bad")}, {Answer(kUIAnswerCancel)}, false, {"bad.m9w"}},
        // Typed over the selected stem; Return after the alert presses Save
        // again, and Escape cancels the save dialog.
        {"typed, Return again, Escape", {Typed("bad"), Key(kUIKeyReturn)},
         {Key(kUIKeyReturn), Key(kUIKeyReturn, true), Key(kUIKeyEscape)}, false, {"bad.m9w", "bad.m9w"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Refusals refusals;
        UIFileRequest r = JudgedSave(&refusals, &folder);
        std::string alertTitle, front, field;
        UIInput look;
        look.kind = UIInput::kCall;
        look.speaksToAlerts = true;
        look.call = [&] { alertTitle = GetWindowTitle(GetFrontModalWindow()); };
        for (const UIInput& in : k.first) script.Add(in);
        script.Add(look).Add(Key(kUIKeyReturn, true));
        script.Call([&] {
            WindowRef w = GetFrontModalWindow();
            front = w ? GetWindowTitle(w) : "";
            char text[256] = {};
            int32_t n = 0;
            if (w) GetControlData(ui_test::Item(w, 1030), 0, kControlEditTextTextTag, 255, text, &n);
            field.assign(text, size_t(std::clamp(n, 0, 255)));
        });
        for (const UIInput& in : k.then) script.Add(in);
        std::string where, name;
        EXPECT_EQ(UIRunFileChooser(r, &where, &name), k.saved);
        EXPECT_EQ(name, k.saved ? "good.m9w" : "");
        EXPECT_EQ(alertTitle, "Dapplix alert");
        EXPECT_EQ(front, "Save");
        EXPECT_EQ(field, "bad.m9w");
        EXPECT_EQ(refusals.asked, k.asked);
        EXPECT_EQ(script.Remaining(), 0u);
    }

    // Queued answers.
    struct Queued {
        std::vector<const char*> answers;  // null: cancel
        bool saved;
        std::vector<std::string> asked;
    };
    const Queued queued[] = {
        {{"bad.m9w", "good.m9w"}, true, {"bad.m9w", "good.m9w"}},
        {{"bad.m9w"}, false, {"bad.m9w"}},
        {{"bad.m9w", nullptr, "later.m9w"}, false, {"bad.m9w"}},
    };
    for (const Queued& q : queued) {
        SCOPED_TRACE(q.answers.size());
        UIClearAnswers();
        for (const char* a : q.answers) UIPushFileChooserAnswer(a ? (folder + "/" + a).c_str() : nullptr);
        Refusals refusals;
        UIFileRequest r = JudgedSave(&refusals);
        std::string where, name;
        testing::internal::CaptureStderr();
        EXPECT_EQ(UIRunFileChooser(r, &where, &name), q.saved);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(refusals.asked, q.asked);
        if (q.saved) {
            EXPECT_EQ(where, folder);
            EXPECT_EQ(name, "good.m9w");
        }
    }
    UIClearAnswers();
}

// A name that would start with a dot, as typed or once the extension is
// added (a dot that starts a name begins no extension), would be hidden:
// the save refuses it with an alert that says so, before any question about
// replacing (".hidden.m9w" is there), and the dialog stays with the name as
// typed. Nothing of it reaches what the save leads to. Queued answers are
// refused the same way.
TEST_F(FileDialogTest, ANameThatWouldStartWithADotIsRefusedAndTheDialogStaysWithIt) {
    // The alert names the name as typed, before the extension is added.
    struct Case {
        const char* typed;
        const char* named;
    };
    const Case cases[] = {
        {"..", ".."},         {".", "."},           {".hidden", ".hidden"},
        {".m9w", ".m9w"},     {"._look", "._look"}, {".look.m9w", ".look.m9w"},
        {"alpha/..", ".."},  // into "alpha" first, as a script's path goes
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.typed);
        Refusals refusals;
        UIFileRequest r = JudgedSave(&refusals, &folder);
        r.clientName = "Dapplix";
        const std::string typed = std::string(k.typed).find('/') == std::string::npos
                                      ? k.typed
                                      : folder + "/" + k.typed;
        std::string said, front, field;
        const UIInput look = ReadAlert(&said);
        script.Add(Answer(kUIAnswerSave, typed)).Add(look).Add(Key(kUIKeyReturn, true));
        script.Call([&] {
            WindowRef w = GetFrontModalWindow();
            front = w ? GetWindowTitle(w) : "";
            char text[256] = {};
            int32_t n = 0;
            if (w) GetControlData(ui_test::Item(w, 1030), 0, kControlEditTextTextTag, 255, text, &n);
            field.assign(text, size_t(std::clamp(n, 0, 255)));
        });
        script.Add(Answer(kUIAnswerSave, "good"));
        std::string where, name;
        EXPECT_TRUE(UIRunFileChooser(r, &where, &name));
        EXPECT_EQ(name, "good.m9w");
        EXPECT_NE(said.find("A name that begins with a dot"), std::string::npos) << said;
        EXPECT_NE(said.find("\xE2\x80\x9C" + std::string(k.named) + "\xE2\x80\x9D would be a hidden file"),
                  std::string::npos)
            << said;
        EXPECT_EQ(said.find("already exists"), std::string::npos) << said;
        EXPECT_EQ(front, "Dapplix: Save");
        EXPECT_EQ(field, std::string(k.typed).substr(std::string(k.typed).rfind('/') + 1));
        EXPECT_EQ(refusals.asked, std::vector<std::string>{"good.m9w"});
        EXPECT_EQ(script.Remaining(), 0u);
    }

    // Queued answers: the next one is the next choice.
    for (const char* hidden : {".hidden.m9w", "..", "._look.m9w"}) {
        SCOPED_TRACE(hidden);
        UIClearAnswers();
        UIPushFileChooserAnswer((folder + "/" + hidden).c_str());
        UIPushFileChooserAnswer((folder + "/good.m9w").c_str());
        Refusals refusals;
        UIFileRequest r = JudgedSave(&refusals);
        r.clientName = "Dapplix";
        std::string where, name;
        testing::internal::CaptureStderr();
        EXPECT_TRUE(UIRunFileChooser(r, &where, &name));
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_NE(said.find("begins with a dot"), std::string::npos) << said;
        EXPECT_EQ(name, "good.m9w");
        EXPECT_EQ(refusals.asked, std::vector<std::string>{"good.m9w"});
    }
    UIClearAnswers();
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
