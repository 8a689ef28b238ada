// Nib files: the format's errors, the windows built from it, the shared and
// the product nib, and the check of a dialog against a control table.
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/nib_check.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

// Per process: tests run in parallel.
std::string Scratch(const std::string& name) {
    // The process id keeps parallel test processes apart; within one process the same name always
    // gives the same path, so each write replaces the last.
    return std::string(TEST_SCRATCH_DIR) + "/" + std::to_string(getpid()) + "-" + name;
}

// Lets a test hand the parser inline text. Every call overwrites the same scratch file before
// opening it.
OSStatus Load(const std::string& text, IBNibRef* nib) {
    const std::string path = Scratch("nib-test.nib");
    ui_test::WriteFile(path, text);
    return CreateNibReferenceFromFile(path.c_str(), nib);
}

// Each malformed snippet must fail with errNibSyntax, leave nib null, and report "path:line:
// reason". The expected text starts at the colon so it matches whatever the scratch path is.
TEST(Nib, AFaultyLineIsRefusedWithItsNumberAndReason) {
    struct Case {
        const char* text;
        const char* says;
    };
    const Case cases[] = {
        {"window \"a\" size=10x10\n  knob id=3 frame=0,0,1,1\n", ":2: unknown control type knob"},
        {"window \"a\" size=10x10\n  button id=3\n", ":2: a control needs a frame"},
        {"window \"a\" size=10x10\n  button id=x frame=0,0,1,1\n", ":2: id needs an integer"},
        {"window \"a\" size=10x10\n  button id=3 frame=0,0,1\n", ":2: frame needs X,Y,W,H"},
        {"window \"a\" size=10x10\n  button id=3 cmd='ok' frame=0,0,1,1\n", ":2: a four-character code"},
        {"window \"a\" size=10x10\n  button id=3 colour=red frame=0,0,1,1\n", ":2: unknown key colour"},
        {"window \"a\" size=10x10\n  button id=3 frame=0,0,1,1 shiny\n", ":2: unknown flag shiny"},
        {"window \"a\" size=10x10\n  button id=3 frame=0,0,1,1 title=\"open\n", ":2: unterminated quote"},
        {"window \"a\" size=10x10\n  button id=3 class=.proxy frame=0,0,1,1\n", ":2: only a view has a class"},
        {"window \"a\"\n", ":1: a window needs size=WxH"},
        {"window \"a\" size=1x1 kind=sheet\n", ":1: unknown window kind sheet"},
        {"window \"a\" size=1x1\nwindow \"a\" size=1x1\n", ":2: window \"a\" twice"},
        {"# a comment\n  button id=3 frame=0,0,1,1\n", ":2: a control outside a window"},
        {"panel \"a\"\n", ":1: unknown block panel"},
        {"menu m\n  \"one\" \"two\"\n", ":2: a menu entry is one quoted string"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        IBNibRef nib = nullptr;
        EXPECT_EQ(Load(k.text, &nib), errNibSyntax);
        EXPECT_EQ(nib, nullptr);
        // A search rather than equality, so the message may carry more around the reason; the full
        // message is printed on failure.
        EXPECT_NE(std::string(GetNibError()).find(k.says), std::string::npos) << GetNibError();
    }
}

// One nib covers the grammar: a menu block, window attributes and flags, nesting by deeper
// indentation, and per-control keys and flags.
TEST_F(UITest, AWindowIsBuiltWithItsControlsIdsCommandsAndLook) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(Load("# sample\n"
                   "menu sizes\n  \"small\"\n  \"large\"\n\n"
                   "window \"w\" kind=alert title=\"T\" size=300x200 at=40,30 resizable\n"
                   "  group id=120 frame=10,10,200,100 hidden\n"
                   "    iconbutton id=121 frame=8,0,12,12 ires=470\n"
                   "  slider id=15 frame=10,120,100,20 min=1 max=200 value=250\n"
                   "  popup id=9 frame=10,150,100,20 menu=sizes value=2\n"
                   "  static id=13 frame=120,120,100,20 text=\"a \\\"b\\\"\"\n"
                   "  button id=1 cmd='ok  ' frame=220,170,70,24 title=\"OK\" default\n"
                   "  button id=7 sig='othr' frame=120,170,70,24 inactive\n",
                   &nib),
              noErr)
        << GetNibError();
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "w", &w), noErr);
    WindowRef none = nullptr;
    // A name the nib lacks gives errNibWindowNotFound, not a syntax error.
    EXPECT_EQ(CreateWindowFromNib(nib, "none", &none), errNibWindowNotFound);
    // The reference is disposed before the window is inspected, and the window stays usable.
    DisposeNibReference(nib);
    Rect bounds{};
    // at=40,30 places the content's top-left corner; right is 40 plus the width of 300, which is
    // 340.
    GetWindowBounds(w, kWindowContentRgn, &bounds);
    EXPECT_EQ(bounds.left, 40);
    EXPECT_EQ(bounds.top, 30);
    EXPECT_EQ(bounds.right, 340);
    EXPECT_EQ(GetWindowKind(w), kAlertWindowKind);
    uint32_t attributes = 0;
    GetWindowAttributes(w, &attributes);
    EXPECT_TRUE(attributes & kWindowResizableAttribute);

    ControlRef dot = Item(w, 121);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(HIViewGetSuperview(dot), Item(w, 120));
    EXPECT_FALSE(IsControlVisible(dot));  // inside a hidden group
    // ires=470 in the nib is read back through the icon resource tag.
    int16_t ires = 0;
    GetControlData(dot, 0, kControlIconResourceIDTag, sizeof ires, &ires, nullptr);
    EXPECT_EQ(ires, 470);

    uint32_t command = 0;
    GetControlCommandID(Item(w, 15), &command);
    EXPECT_EQ(command, FourCC("  15"));  // an item reports its number
    GetControlCommandID(Item(w, 13), &command);
    EXPECT_EQ(command, 0u);  // static texts report nothing
    GetControlCommandID(Item(w, 1), &command);
    EXPECT_EQ(command, FourCC("ok  "));
    EXPECT_EQ(GetControl32BitValue(Item(w, 15)), 200);  // kept within its range
    EXPECT_EQ(GetControl32BitValue(Item(w, 9)), 2);
    EXPECT_EQ(CountPopupEntries(Item(w, 9)), 2);
    char text[32] = {};
    int32_t n = 0;
    GetControlData(Item(w, 13), 0, kControlStaticTextTextTag, sizeof text, text, &n);
    // The C++ literal puts a backslash before each quote in the nib text, and the parser turns
    // each such pair into a plain quote.
    EXPECT_EQ(std::string(text, size_t(n)), "a \"b\"");
    EXPECT_EQ(GetWindowDefaultButton(w), Item(w, 1));
    // Item finds controls under the default signature only, so the control with sig='othr' is
    // reached through HIViewFindByID with that signature and id 7.
    EXPECT_EQ(Item(w, 7), nullptr);  // another signature
    ControlRef other = nullptr;
    EXPECT_EQ(HIViewFindByID(HIViewGetRoot(w), ControlID{FourCC("othr"), 7}, &other), noErr);
    EXPECT_FALSE(IsControlActive(other));
    DisposeWindow(w);
}

// Looking a window up through a bundle takes the product's own nib first and falls back to the
// shared nib for names the product nib lacks.
TEST_F(UITest, AProductsNibComesFirstAndTheSharedNibFillsIn) {
    const std::string productNib = Scratch("override.nib");
    ui_test::WriteFile(productNib, "window \"about\" kind=alert size=100x50\n"
                                   "  static id=3 frame=0,0,100,20 text=\"mine\"\n");
    struct Case {
        const char* name;
        std::string bundle;
        const char* window;
        const char* text;  // null: no nib at all
    };
    // Case "both" has the product nib and the shared one; "sharedOnly" has only the shared one.
    const std::string both = ui_test::MakeBundle("both", productNib);
    const std::string sharedOnly = ui_test::MakeBundle("shared");
    const Case cases[] = {
        {"replaced", both, "about", "mine"},
        {"from the shared nib", both, "no multichannel", "This filter does not work on multichannel images."},
        {"no product nib", sharedOnly, "about", "A Gimbalux image filter"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CFBundleRef bundle = UICreateBundle(k.bundle.c_str());
        ASSERT_NE(bundle, nullptr);
        EXPECT_STREQ(GetBundleName(bundle), "TestCopy");
        IBNibRef nib = nullptr;
        ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle, "testcopy", &nib), noErr) << GetNibError();
        WindowRef w = nullptr;
        ASSERT_EQ(CreateWindowFromNib(nib, k.window, &w), noErr);
        char text[256];
        CopyWindowText(w, text, sizeof text);
        // rfind at position 0 is a prefix test, so the window may hold more text after the
        // expected start.
        EXPECT_EQ(std::string(text).rfind(k.text, 0), 0u) << text;
        DisposeWindow(w);
        DisposeNibReference(nib);
        CFRelease(bundle);
    }
    // A bundle whose Resources folder is empty has no nib at all, so the lookup fails with fnfErr.
    // A folder that does not exist gives no bundle.
    const std::string empty = Scratch("empty/TestCopy.plugin");
    std::filesystem::create_directories(empty + "/Resources");
    CFBundleRef bundle = UICreateBundle(empty.c_str());
    IBNibRef nib = nullptr;
    EXPECT_EQ(CreateNibReferenceWithCFBundle(bundle, "testcopy", &nib), fnfErr);
    CFRelease(bundle);
    EXPECT_EQ(UICreateBundle(Scratch("no-such-folder").c_str()), nullptr);
}

TEST_F(UITest, TheSharedWindowsEndTheirLoopsAndTheProgressWindowHasItsBar) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceFromFile(ui_test::SourcePath("Filter/Resources/gimbalux.nib").c_str(), &nib), noErr)
        << GetNibError();
    // Each of these shared dialogs must be able to end its modal loop.
    for (const char* name : {"about", "no multichannel", "no browser", "iPhoto 32bit", "bad api", "quickinfo"}) {
        SCOPED_TRACE(name);
        WindowRef w = nullptr;
        ASSERT_EQ(CreateWindowFromNib(nib, name, &w), noErr);
        // Every button ends the loop; the default one answers OK.
        int32_t buttons = 0;
        // Only items 0..9 are scanned; a push button numbered higher is not checked.
        for (int32_t item = 0; item < 10; ++item) {
            ControlRef c = Item(w, item);
            if (!c || GetControlType(c) != kPushButtonControl) continue;
            ++buttons;
            uint32_t command = 0;
            GetControlCommandID(c, &command);
            EXPECT_TRUE(command == kCommandOK || command == kCommandCancel || command == kCommandWebButton) << item;
        }
        EXPECT_GE(buttons, 1);
        uint32_t command = 0;
        GetControlCommandID(GetWindowDefaultButton(w), &command);
        EXPECT_EQ(command, kCommandOK);
        DisposeWindow(w);
    }
    WindowRef progress = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "progress", &progress), noErr);
    // Item 1 must be the bar with range 0..1000, and item 2 its static text.
    EXPECT_EQ(GetControlType(Item(progress, 1)), kProgressBarControl);
    EXPECT_EQ(GetControl32BitMinimum(Item(progress, 1)), 0);
    EXPECT_EQ(GetControl32BitMaximum(Item(progress, 1)), 1000);
    EXPECT_EQ(GetControlType(Item(progress, 2)), kStaticTextControl);
    DisposeWindow(progress);
    DisposeNibReference(nib);
}

// A small product's control table, to show what the check finds.
void FixtureTable(int16_t item, int16_t* partner, int16_t* main, int32_t* kind, int32_t* s1, int32_t* s2,
                  int32_t* s3, int32_t* s4, int32_t* extra, int32_t* min, int32_t* max) {
    *partner = *main = -1;
    *kind = *s1 = *s2 = *s3 = *s4 = -1;
    *extra = 0;
    *min = 0;
    *max = 100;
    // An unpaired item is its own main item; its partner stays -1.
    auto single = [&](int32_t k) {
        *kind = k;
        *main = item;
    };
    // Pair 15/20: slider 15 keeps the default range 0..100, and 20 is its edit box.
    if (item == 15 || item == 20) *kind = 0, *main = 15, *partner = 20;
    // Pair 22/21 has the range 1..200; here the partner has the lower number than the slider.
    if (item == 21 || item == 22) *kind = 0, *main = 22, *partner = 21, *min = 1, *max = 200;
    if (item == 56) single(3);
    if (item == 9) single(13);
    if (item == 54) single(18);
    if (item == 6) single(7);
    // The static text gets kind 1 only; the check reads nothing else for it.
    if (item == 13) *kind = 1;
    // The 25 dots and the view 119 sit inside group 120. Item 120 has no entry, so only the fixed
    // list covers it.
    if (item >= 121 && item <= 145) single(25);
    if (item == 119) single(26);
}

// The nib matches FixtureTable exactly: each listed item has its expected type, along with the
// fixed items 1, 2, 5 and 120 and the group's children, so the unedited case finds nothing.
std::string FixtureNib() {
    std::ostringstream nib;
    nib << "menu glue\n  \"normal\"\n  \"add\"\n"
        << "window \"xparams\" size=600x400\n"
        << "  view id=5 frame=10,10,200,200\n"
        << "  slider id=15 frame=220,10,100,20 min=0 max=100\n"
        << "  edittext id=20 frame=330,10,40,20\n"
        << "  slider id=22 frame=220,40,100,20 min=1 max=200\n"
        << "  edittext id=21 frame=330,40,40,20\n"
        << "  checkbox id=56 frame=220,70,100,20\n"
        << "  popup id=9 frame=220,100,100,20 menu=glue\n"
        << "  button id=54 frame=220,130,80,20\n"
        << "  bevel id=6 frame=220,160,80,20\n"
        << "  static id=13 frame=220,190,200,20\n"
        << "  button id=1 cmd='ok  ' frame=500,360,80,24\n"
        << "  button id=2 cmd='not!' frame=400,360,80,24\n"
        << "  group id=120 frame=10,220,160,152 hidden\n"
        << "    view id=119 frame=26,11,96,96\n";
    // The dots share one frame; the check looks only at type, command and parent. With no cmd key
    // they report their own number.
    for (int32_t i = 121; i <= 145; ++i) nib << "    iconbutton id=" << i << " frame=0,0,12,12\n";
    return nib.str();
}

// Each case changes the fixture nib by one text replacement and expects the named problem among
// those found. An empty "from" leaves the nib as it is.
TEST_F(UITest, TheControlTableCheckFindsWhatTheDialogLacks) {
    struct Case {
        const char* name;
        std::string from, to;  // an edit of the fixture nib
        const char* finds;     // null: no problem
    };
    const Case cases[] = {
        {"as it is", "", "", nullptr},
        {"a slider of another range", "min=1 max=200", "min=1 max=100", "item 22: slider range 1..100, table 1..200"},
        {"a box that is a slider", "edittext id=20", "slider id=20", "item 20: kind 0 but control type"},
        {"a missing check box", "  checkbox id=56 frame=220,70,100,20\n", "", "item 56: kind 3 in the table but no control"},
        {"a command of its own", "bevel id=6 ", "bevel id=6 cmd='save' ", "item 6: command is not the item's"},
        {"no OK", "cmd='ok  '", "cmd='done'", "item 1: missing or wrong"},
        {"a dot outside the group", "    iconbutton id=145", "  iconbutton id=145", "item 145: not in the memory group"},
        {"a static text for a pop-up", "popup id=9 frame=220,100,100,20 menu=glue", "static id=9 frame=220,100,100,20",
         "item 9: kind 13 but control type"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string text = FixtureNib();
        if (!k.from.empty()) {
            // The edit text must occur, and only its first occurrence is replaced. "min=1 max=200"
            // first matches slider 22.
            const size_t at = text.find(k.from);
            ASSERT_NE(at, std::string::npos);
            text.replace(at, k.from.size(), k.to);
        }
        IBNibRef nib = nullptr;
        ASSERT_EQ(Load(text, &nib), noErr) << GetNibError();
        WindowRef w = nullptr;
        ASSERT_EQ(CreateWindowFromNib(nib, "xparams", &w), noErr);
        const std::vector<std::string> problems = nib_check::CheckWindowAgainstTable(w, FixtureTable);
        if (!k.finds) {
            EXPECT_TRUE(problems.empty()) << problems.front();
        } else {
            bool found = false;
            // Any line containing the expected text counts, so an edit that causes several
            // problems passes as long as the named one is among them.
            for (const std::string& p : problems) found |= p.find(k.finds) != std::string::npos;
            EXPECT_TRUE(found) << (problems.empty() ? "no problem found" : problems.front());
        }
        DisposeWindow(w);
        DisposeNibReference(nib);
    }
}

// The memory dots of Dapplix's dialog sit where the framework will place them.
TEST_F(UITest, DapplixDialogPlacesTheMemoryDotsAndWellLikeTheFramework) {
    IBNibRef nib = nullptr;
    ASSERT_EQ(CreateNibReferenceFromFile(ui_test::SourcePath("plugins/Dapplix/Resources/dapplix.nib").c_str(), &nib),
              noErr)
        << GetNibError();
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "xparams", &w), noErr) << GetNibError();
    // Row 0 is view 119 at 26,11 with size 96; rows 1..25 are the dots, each 12 square, at the
    // frames listed.
    const int32_t layout[26][2] = {{26, 11}, {8, 0},    {12, 12},   {12, 24},   {8, 37},    {4, 50},   {0, 63},
                                   {0, 76},  {4, 88},   {11, 99},   {19, 109},  {30, 117},  {42, 126}, {55, 132},
                                   {70, 136}, {85, 136}, {99, 132},  {112, 126}, {124, 117}, {133, 105}, {139, 92},
                                   {143, 77}, {143, 62}, {139, 48},  {133, 35},  {124, 23}};
    for (int32_t i = 0; i < 26; ++i) {
        // Row 0 maps to 119 and row i to 120+i, so the group 120 itself is skipped: row 1 is 121
        // and row 25 is 145.
        const int32_t item = i == 0 ? 119 : 120 + i;
        const int32_t size = i == 0 ? 96 : 12;
        Rect r{};
        ASSERT_NE(Item(w, item), nullptr) << item;
        GetControlBounds(Item(w, item), &r);
        EXPECT_EQ(r.left, layout[i][0]) << item;
        EXPECT_EQ(r.top, layout[i][1]) << item;
        EXPECT_EQ(r.right - r.left, size) << item;
        EXPECT_EQ(r.bottom - r.top, size) << item;
    }
    EXPECT_FALSE(IsControlVisible(Item(w, 120)));  // shown after the first preview
    // Entries are counted from 1, so entry 1 is the first and entry 62 the last.
    EXPECT_EQ(CountPopupEntries(Item(w, 9)), 62);
    EXPECT_STREQ(GetPopupEntry(Item(w, 9), 1), "normal");
    EXPECT_STREQ(GetPopupEntry(Item(w, 9), 62), "screendim");
    DisposeWindow(w);
    DisposeNibReference(nib);
}

}  // namespace
