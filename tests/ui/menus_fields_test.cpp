// Pop-up menus, edit fields and the keyboard as a person uses them, driven
// by script lines: a menu opened by a press or a click and chosen by mouse
// or keys, fields edited at a caret and through the clipboard, Tab over
// every control, and input that arrives for controls already gone.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/presenter.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

std::string NibText() {
    std::string nib = "menu long\n  \"normal\"\n  \"procedural +\"\n  \"procedural -\"\n  \"difference\"\n"
                      "  \"lighten\"\n  \"darken\"\n  \"add\"\n";
    for (int i = 8; i <= 62; ++i) nib += "  \"mode " + std::to_string(i) + "\"\n";
    nib += "menu short\n  \"one\"\n  \"two\"\n  \"three\"\n";
    nib += R"(window "t" kind=dialog title="T" size=500x300 at=100,100
  popup id=9 frame=20,20,200,22 menu=long value=1
  edittext id=20 frame=250,20,40,20 align=right text="71"
  edittext id=21 frame=300,20,40,20 align=right text="33"
  popup id=77 frame=20,60,120,22 menu=short value=2
  checkbox id=56 frame=250,60,120,20 title="mirror"
  edittext id=30 frame=20,100,200,20 text="random settings"
  slider id=15 frame=250,100,116,20 min=0 max=100 value=33
  button id=3 frame=20,260,90,24 title="Off" disabled
  button id=2 frame=300,260,90,24 title="Cancel" cmd='not!' cancel
  button id=1 frame=400,260,90,24 title="OK" cmd='ok  ' default
)";
    return nib;
}

class MenusFieldsTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        nib = ui_test::NibFromText("menus.nib", NibText());
        ASSERT_NE(nib, nullptr);
        ASSERT_EQ(CreateWindowFromNib(nib, "t", &window), noErr) << GetNibError();
        const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
        InstallEventHandler(GetWindowEventTarget(window), Log, 1, &command, this, nullptr);
        SetControlAction(Item(window, 15), SliderAction);
        // The third entry of the long menu cannot be chosen.
        DisableMenuItem(GetControlPopupMenuHandle(Item(window, 9)), 3);
        ShowWindow(window);
        UISetClipboardText("");
        actions.clear();
    }
    void TearDown() override {
        if (window) DisposeWindow(window);
        DisposeNibReference(nib);
        EXPECT_EQ(OpenMenuWindow(), nullptr);
        UITest::TearDown();
    }
    static OSStatus Log(EventHandlerCallRef, EventRef e, void* self) {
        auto* t = static_cast<MenusFieldsTest*>(self);
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        const char four[5] = {char(c.commandID >> 24), char(c.commandID >> 16), char(c.commandID >> 8),
                              char(c.commandID), 0};
        t->commands.push_back(four);
        if (c.commandID == FourCC("ok  ")) QuitAppModalLoopForWindow(t->window);
        return noErr;
    }
    static void SliderAction(ControlRef c, int16_t) { actions.push_back(GetControl32BitValue(c)); }
    // Adds script lines; Run adds them and runs the window's modal loop.
    void Add(const std::string& lines) {
        std::string error;
        EXPECT_TRUE(UIParseScript(lines, script, &error)) << error;
    }
    OSStatus Run(const std::string& lines) {
        Add(lines);
        return RunAppModalLoopForWindow(window);
    }
    std::string Text(int32_t item) {
        char text[64] = {};
        int32_t n = 0;
        GetControlData(Item(window, item), 0, kControlEditTextTextTag, sizeof text - 1, text, &n);
        return std::string(text, size_t(std::clamp(n, 0, 63)));
    }
    int32_t Focused() {
        ControlRef c = nullptr;
        GetKeyboardFocus(window, &c);
        ControlID id{};
        if (c) GetControlID(c, &id);
        return id.id;
    }
    static Point Centre(ControlRef c) {
        const Rect r = UIControlWindowRect(c);
        Rect w{};
        GetWindowBounds(GetControlOwner(c), kWindowContentRgn, &w);
        return Point{int16_t(w.top + (r.top + r.bottom) / 2), int16_t(w.left + (r.left + r.right) / 2)};
    }
    IBNibRef nib = nullptr;
    WindowRef window = nullptr;
    std::vector<std::string> commands;
    static std::vector<int32_t> actions;
};
std::vector<int32_t> MenusFieldsTest::actions;

TEST_F(MenusFieldsTest, APopUpsMenuChoosesByMouseOrKeysTheWayAScriptedChoiceDoes) {
    struct Case {
        const char* name;
        const char* lines;
        int32_t value;
        bool chosen;  // the pop-up's command was sent, once
    };
    const Case cases[] = {
        {"opened by a click, Down twice passes over the disabled 3, Return", "click 9\nkey down\nkey down\nkey return\n",
         4, true},
        {"pressed, dragged to an entry and released", "press 9\nmenu-move 5\nrelease\n", 5, true},
        {"a click leaves it open for a second click", "click 9\nmenu-click 7\n", 7, true},
        {"End, then Up", "click 9\nkey end\nkey up\nkey return\n", 61, true},
        {"Home after End", "click 9\nkey end\nkey home\nkey return\n", 1, true},
        {"letters typed name an entry by its start", "click 9\nkeys pro\nkey return\n", 2, true},
        {"one letter again goes on to the next with it", "click 9\nkeys dd\nkey return\n", 6, true},
        {"Space chooses too", "click 9\nkey down\nkey space\n", 2, true},
        {"Right goes to the next column", "click 9\nkey right\nkey return\n", 32, true},
        {"Escape chooses nothing", "click 9\nkey down\nkey escape\n", 1, false},
        {"released away from the menu after a drag", "press 9\nmenu-move 5\ndrag-to 1\nrelease\n", 1, false},
        {"released on the disabled entry", "press 9\nmenu-move 3\nrelease\n", 1, false},
        {"a press outside dismisses it and is taken", "click 9\nclick 1 80 0\n", 1, false},
        {"a script cannot choose the disabled entry either", "choose 9 3\n", 1, false},
        {"the script's own choice", "choose 9 5\n", 5, true},
        {"Tab to the pop-up, Space opens it", "key tab\nkey space\nkey down\nkey return\n", 2, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetControl32BitValue(Item(window, 9), 1);
        commands.clear();
        EXPECT_EQ(Run(std::string(k.lines) + "click 1\n"), noErr);
        EXPECT_EQ(GetControl32BitValue(Item(window, 9)), k.value);
        const std::vector<std::string> expected =
            k.chosen ? std::vector<std::string>{"   9", "ok  "} : std::vector<std::string>{"ok  "};
        EXPECT_EQ(commands, expected);
        EXPECT_EQ(OpenMenuWindow(), nullptr);
        EXPECT_EQ(FrontNonFloatingWindow(), window);
        SetKeyboardFocus(window, nullptr, kControlNoPart);
    }
}

TEST_F(MenusFieldsTest, AMenuOpensWithItsEntryOverTheControlAndALongOneFlowsIntoColumnsOnScreen) {
    const Rect screen = UIScreenRect();
    Rect shortMenu{}, longMenu{};
    Point shortEntry{}, first{}, last{};
    bool opened = false;
    SetControl32BitValue(Item(window, 9), 5);
    Point longEntry{};
    Add("click 77\n");  // the short menu stays open after the click
    script.Call([&] {
        opened = OpenMenuWindow() != nullptr;
        if (!opened) return;
        GetWindowBounds(OpenMenuWindow(), kWindowContentRgn, &shortMenu);
        MenuEntryCentre(2, &shortEntry);
    });
    script.Call([] { UIPressKey(kUIKeyEscape, 0); });
    Add("click 9\n");
    script.Call([&] {
        if (!OpenMenuWindow()) return;
        GetWindowBounds(OpenMenuWindow(), kWindowContentRgn, &longMenu);
        MenuEntryCentre(5, &longEntry);
        MenuEntryCentre(1, &first);
        MenuEntryCentre(62, &last);
        UIPressKey(kUIKeyReturn, 0);  // the entry it opened on
    });
    script.Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    ASSERT_TRUE(opened);
    // The chosen entry ("two") lies where the control's middle is.
    const Point popup = Centre(Item(window, 77));
    EXPECT_EQ(shortEntry.v, popup.v);
    EXPECT_EQ(longEntry.v, Centre(Item(window, 9)).v);
    EXPECT_LE(std::abs(shortMenu.left - UIControlWindowRect(Item(window, 77)).left - 100), 1);
    // 62 entries do not fit one column on the screen: they flow into more,
    // and the menu stays inside the screen.
    EXPECT_GT(longMenu.bottom, longMenu.top);
    EXPECT_GE(longMenu.top, screen.top);
    EXPECT_LE(longMenu.bottom, screen.bottom);
    EXPECT_GE(longMenu.left, screen.left);
    EXPECT_LE(longMenu.right, screen.right);
    EXPECT_GT(last.h, first.h);
    EXPECT_LT(last.v, longMenu.bottom);
    // Return on the entry it opened on chooses that entry again.
    EXPECT_EQ(GetControl32BitValue(Item(window, 9)), 5);
    EXPECT_EQ(commands, (std::vector<std::string>{"   9", "ok  "}));
}

TEST_F(MenusFieldsTest, FieldsEditAtTheCaretSelectAndCopyThroughTheClipboard) {
    struct Case {
        const char* name;
        const char* lines;
        const char* box20;
        const char* box21;
    };
    const Case cases[] = {
        {"a click that gives the box the focus selects its value: typing replaces it", "click 20\nkeys 20\n", "20",
         "33"},
        {"type replaces", "type 20 5\n", "5", "33"},
        {"append adds at the end", "append 20 5\n", "715", "33"},
        {"Home, then typing inserts at the caret", "click 20\nkey home\nkeys 5\n", "571", "33"},
        {"Shift+Left selects the last digit", "click 20\nkey end\nkey shift-left\nkeys 9\n", "79", "33"},
        {"Shift+Home from the end selects all", "click 20\nkey end\nkey shift-home\nkeys 4\n", "4", "33"},
        {"Delete after Home", "click 20\nkey home\nkey delete\n", "1", "33"},
        {"Backspace on the selected value", "click 20\nkey backspace\n", "", "33"},
        {"Backspace takes a whole character", "type 20 7\xC3\xA9\nclick 20\nkey end\nkey backspace\n", "7", "33"},
        {"Left steps over whole characters",
         "type 20 \xC3\xA9\xE2\x82\xAC\nclick 20\nkey end\nkey left\nkey left\nkeys 5\n", "5\xC3\xA9\xE2\x82\xAC", "33"},
        {"Left ends the selection at its start", "click 20\nkey left\nkeys 4\n", "471", "33"},
        {"Right ends it at its end", "click 20\nkey right\nkeys 4\n", "714", "33"},
        {"Ctrl+A selects all", "click 20\nkey end\nkey ctrl-a\nkeys 8\n", "8", "33"},
        {"copy one box, paste into another", "click 20\nkey ctrl-c\nclick 21\nkey ctrl-v\n", "71", "71"},
        {"cut, then paste after the other's value", "click 20\nkey ctrl-x\nclick 21\nkey end\nkey ctrl-v\n", "",
         "3371"},
        {"a second click places the caret, a drag selects", "click 20\npress 20 6 0\ndrag-to 20 18 0\nrelease\nkeys 6\n",
         "76", "33"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetControlData(Item(window, 20), 0, kControlEditTextTextTag, 2, "71");
        SetControlData(Item(window, 21), 0, kControlEditTextTextTag, 2, "33");
        SetKeyboardFocus(window, nullptr, kControlNoPart);
        // A second apart: no click makes a double click with the last case's.
        EXPECT_EQ(Run(std::string("wait 1\n") + k.lines + "click 1\n"), noErr);
        EXPECT_EQ(Text(20), k.box20);
        EXPECT_EQ(Text(21), k.box21);
    }
    // A double click selects a word.
    SetKeyboardFocus(window, nullptr, kControlNoPart);
    EXPECT_EQ(Run("wait 1\ndouble-click 30 -30 0\nkeys look\nclick 1\n"), noErr);
    EXPECT_EQ(Text(30), "random look");
    // And the selection as the toolkit's data says.
    EXPECT_EQ(Run("wait 1\nclick 20\nkey end\nkey shift-left\nclick 1\n"), noErr);
    ControlEditTextSelectionRec sel{};
    ASSERT_EQ(GetControlData(Item(window, 20), 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr), noErr);
    EXPECT_EQ(sel.selStart, 1);
    EXPECT_EQ(sel.selEnd, 2);
}

TEST_F(MenusFieldsTest, TheSaveDialogsNameFieldStartsWithTheStemSelected) {
    const std::string folder = std::string(TEST_SCRATCH_DIR) + "/save-stem-" + std::to_string(getpid());
    std::filesystem::create_directories(folder);
    ControlEditTextSelectionRec sel{-1, -1};
    script.Call([&] {
        ControlRef field = FindControlUnderMouse(Point{345, 315}, GetFrontModalWindow(), nullptr);
        ASSERT_NE(field, nullptr);
        ASSERT_EQ(GetControlType(field), kEditTextControl);
        GetControlData(field, 0, kControlEditTextSelectionTag, sizeof sel, &sel, nullptr);
    });
    Add("keys look\nkey return\n");
    UIFileRequest request;
    request.kind = kChooseFileToSave;
    request.defaultName = "random settings.m9w";
    request.folder = folder.c_str();
    std::string chosen, name;
    ASSERT_TRUE(UIRunFileChooser(request, &chosen, &name));
    EXPECT_EQ(sel.selStart, 0);
    EXPECT_EQ(sel.selEnd, 15);
    EXPECT_EQ(name, "look.m9w");
    EXPECT_EQ(chosen, folder);
    std::filesystem::remove_all(folder);
}

TEST_F(MenusFieldsTest, TabVisitsEveryEnabledControlInReadingOrderAndKeysWorkEachOne) {
    std::vector<int32_t> forward, backward;
    for (int i = 0; i < 10; ++i) {
        UIPressKey(kUIKeyTab, 0);
        forward.push_back(Focused());
    }
    for (int i = 0; i < 3; ++i) {
        UIPressKey(kUIKeyTab, shiftKey);
        backward.push_back(Focused());
    }
    // Rows from the top, each from the left; the disabled "Off" is passed over.
    EXPECT_EQ(forward, (std::vector<int32_t>{9, 20, 21, 77, 56, 30, 15, 2, 1, 9}));
    EXPECT_EQ(backward, (std::vector<int32_t>{1, 2, 15}));
    // The focused control shows a ring.
    SetKeyboardFocus(window, Item(window, 2), kControlButtonPart);
    UIRenderWindow(window);
    const GrafPtr port = GetWindowPort(window);
    const Rect ok = UIControlWindowRect(Item(window, 2));
    auto pixel = [&](int x, int y) { return port->pixels[int64_t(y) * port->rowPixels + x]; };
    const uint32_t ringed = pixel(ok.left + 2, (ok.top + ok.bottom) / 2);
    SetKeyboardFocus(window, nullptr, kControlNoPart);
    UIRenderWindow(window);
    EXPECT_NE(ringed, pixel(ok.left + 2, (ok.top + ok.bottom) / 2));

    // The slider moves one step per arrow, through its live action, and
    // each step is a hit; Space presses the check box.
    SetKeyboardFocus(window, Item(window, 15), kControlButtonPart);
    EXPECT_EQ(Focused(), 15);
    EXPECT_EQ(Run("key right\nkey right\nkey left\nkey up\nkey down\nkey down\nkey home\nkey end\n"
                  "key shift-tab\nkey shift-tab\nkey space\nclick 1\n"),
              noErr);
    EXPECT_EQ(actions, (std::vector<int32_t>{34, 35, 34, 35, 34, 33, 0, 100}));
    EXPECT_EQ(GetControl32BitValue(Item(window, 56)), 1);
    EXPECT_EQ(commands, (std::vector<std::string>{"  15", "  15", "  15", "  15", "  15", "  15", "  15", "  15",
                                                  "  56", "ok  "}));
    // Tab reaches OK, and Space presses it.
    commands.clear();
    SetKeyboardFocus(window, nullptr, kControlNoPart);
    EXPECT_EQ(Run("key shift-tab\nkey space\n"), noErr);
    EXPECT_EQ(commands, (std::vector<std::string>{"ok  "}));
    // A click on the slider takes the keys from the field; a page is a
    // tenth of its range, and stops at its end.
    SetKeyboardFocus(window, Item(window, 20), kControlEditTextPart);
    EXPECT_EQ(Run("click 15\nclick 1\n"), noErr);
    EXPECT_EQ(Focused(), 15);
    const int32_t clicked = GetControl32BitValue(Item(window, 15));
    ASSERT_GE(clicked, 10);
    std::vector<int32_t> expected{clicked - 10};
    for (int32_t v = clicked; v < 100; v += 10) expected.push_back(v);
    expected.push_back(100);
    // One more page up than the steps to the end: it moves nothing.
    std::string keys = "key page-down\n";
    for (size_t i = 0; i < expected.size(); ++i) keys += "key page-up\n";
    actions.clear();
    EXPECT_EQ(Run(keys + "click 1\n"), noErr);
    EXPECT_EQ(actions, expected) << clicked;
}

// A focused control that greys, is disabled or hidden passes the focus on
// to the next control Tab reaches from it (round to the first after the
// last), so that the next Tab goes on from there; one that greys by its own
// press (the check box here, greyed by its command as a zoom button is)
// does the same. A control greyed without the focus moves nothing.
TEST_F(MenusFieldsTest, AFocusedControlThatGreysPassesTheFocusOn) {
    enum How { kDeactivate, kDisable, kHide };
    struct Case {
        int32_t focused;
        int32_t changed;
        How how;
        int32_t then, afterTab;
    };
    // The order Tab visits: 9, 20, 21, 77, 56, 30, 15, 2, 1.
    const Case cases[] = {
        {77, 77, kDeactivate, 56, 30}, {21, 21, kDisable, 77, 56}, {56, 56, kHide, 30, 15},
        {1, 1, kDeactivate, 9, 20},    {20, 21, kDeactivate, 20, 77}, {15, 15, kDisable, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.focused) + " " + std::to_string(k.changed) + " " + std::to_string(k.how));
        ControlRef c = Item(window, k.focused);
        const bool field = k.focused == 20 || k.focused == 21;
        SetKeyboardFocus(window, c, field ? kControlEditTextPart : kControlButtonPart);
        ASSERT_EQ(Focused(), k.focused);
        ControlRef changed = Item(window, k.changed);
        if (k.how == kDeactivate) DeactivateControl(changed);
        if (k.how == kDisable) HIViewSetEnabled(changed, false);
        if (k.how == kHide) HideControl(changed);
        EXPECT_EQ(Focused(), k.then);
        UIPressKey(kUIKeyTab, 0);
        EXPECT_EQ(Focused(), k.afterTab);
        ActivateControl(changed);
        HIViewSetEnabled(changed, true);
        ShowControl(changed);
        SetKeyboardFocus(window, nullptr, kControlNoPart);
    }

    // Space on the focused check box, whose command greys it.
    static const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
    auto greysItself = [](EventHandlerCallRef, EventRef e, void* data) -> OSStatus {
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        if (c.commandID == FourCC("  56")) DeactivateControl(Item(static_cast<WindowRef>(data), 56));
        return eventNotHandledErr;
    };
    EventHandlerRef handler = nullptr;
    InstallEventHandler(GetWindowEventTarget(window), greysItself, 1, &command, window, &handler);
    SetKeyboardFocus(window, Item(window, 56), kControlButtonPart);
    std::vector<int32_t> seen;
    UIInput look;
    look.kind = UIInput::kCall;
    look.call = [&] { seen.push_back(Focused()); };
    Add("key space\n");
    script.Add(look);
    Add("key tab\n");
    script.Add(look);
    EXPECT_EQ(Run("click 1\n"), noErr);
    RemoveEventHandler(handler);
    EXPECT_FALSE(IsControlActive(Item(window, 56)));
    EXPECT_EQ(seen, (std::vector<int32_t>{30, 15}));
}

// What a display would do with the clipboard: it keeps the paste requests
// to answer them later.
class LatePresenter : public UIPresenter {
public:
    void WindowShown(WindowRef) override {}
    void WindowHidden(WindowRef) override {}
    void WindowDisposed(WindowRef) override {}
    void PortFlushed(WindowRef, const Rect&) override {}
    void CursorChanged(int32_t) override {}
    bool RequestClipboardText(std::function<void(const std::string&)> deliver) override {
        requests.push_back(std::move(deliver));
        return true;
    }
    std::vector<std::function<void(const std::string&)>> requests;
};

TEST_F(MenusFieldsTest, HugeOrBinaryPastesAndEventsForControlsThatWentAwayAreSafe) {
    // 10 MB of text: the field keeps its limit's worth, and still draws.
    UISetClipboardText(std::string(10 << 20, '9'));
    EXPECT_EQ(Run("click 20\nkey ctrl-v\nclick 1\n"), noErr);
    EXPECT_EQ(Text(20).size(), 63u);  // what the reader here asked for
    int32_t size = 0;
    GetControlDataSize(Item(window, 20), 0, kControlEditTextTextTag, &size);
    EXPECT_EQ(size, 32767);
    // Up to the 32,767-byte limit and not a byte past it, with text already
    // in the field, and never half a character.
    auto times = [](const std::string& unit, size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i) out += unit;
        return out;
    };
    struct Paste {
        const char* what;
        const char* lines;  // once the field has the focus (its "71" selected)
        std::string clipboard;
        size_t size;
        std::string end;  // what the field ends in
    };
    const Paste pastes[] = {
        {"after the text there", "key end\n", std::string(40000, '8'), 32767, "88"},
        {"a byte short of the limit", "key end\n", std::string(32764, '8'), 32766, "88"},
        {"up to the limit", "key end\n", std::string(32765, '8'), 32767, "88"},
        {"one byte past it", "key end\n", std::string(32765, '8') + "9", 32767, "88"},
        {"before the text there", "key home\n", std::string(32766, '8'), 32767, "871"},
        {"two-byte characters", "", times("\xC3\xA9", 20000), 32766, "\xC3\xA9"},
        {"three-byte characters", "", times("\xE2\x82\xAC", 11000), 32766, "\xE2\x82\xAC"},
        {"a two-byte character across the limit", "key end\n", std::string(32764, '8') + "\xC3\xA9", 32766, "88"},
    };
    for (const Paste& k : pastes) {
        SCOPED_TRACE(k.what);
        SetControlData(Item(window, 20), 0, kControlEditTextTextTag, 2, "71");
        SetKeyboardFocus(window, nullptr, kControlNoPart);
        SetKeyboardFocus(window, Item(window, 20), kControlEditTextPart);
        UISetClipboardText(k.clipboard);
        EXPECT_EQ(Run(std::string(k.lines) + "key ctrl-v\nclick 1\n"), noErr);
        std::string text(40000, '\0');
        GetControlData(Item(window, 20), 0, kControlEditTextTextTag, int32_t(text.size()), text.data(), &size);
        text.resize(size_t(std::max(size, 0)));
        EXPECT_EQ(text.size(), k.size);
        EXPECT_EQ(text.substr(text.size() - std::min(text.size(), k.end.size())), k.end);
    }
    // Bytes that are not text: a byte outside valid UTF-8 shows as its Latin-1 character, control characters
    // and NULs are left out, and cairo keeps drawing the boxes after it.
    UISetClipboardText(std::string("\xFF\xFE\x00\x01" "4\xC3\x28" "2\n\x7F", 11));
    SetKeyboardFocus(window, nullptr, kControlNoPart);
    EXPECT_EQ(Run("wait 1\nclick 20\nkey ctrl-v\nclick 1\n"), noErr);
    EXPECT_EQ(Text(20), "\xC3\xBF\xC3\xBE" "4\xC3\x83(2");
    const std::string png = std::string(TEST_SCRATCH_DIR) + "/" + std::to_string(getpid()) + "-pasted.png";
    ASSERT_EQ(UIWriteWindowPNG(window, png.c_str()), noErr);
    const Rect box21 = UIControlWindowRect(Item(window, 21)), ok = UIControlWindowRect(Item(window, 1));
    const std::string dark = ui_test::PngProbe(
        png, "print(sum(1 for x in range(" + std::to_string(box21.left) + ", " + std::to_string(box21.right) +
                 ") for y in range(" + std::to_string(box21.top) + ", " + std::to_string(box21.bottom) +
                 ") if sum(px[x, y]) < 300), sum(1 for x in range(" + std::to_string(ok.left) + ", " +
                 std::to_string(ok.right) + ") for y in range(" + std::to_string(ok.top) + ", " +
                 std::to_string(ok.bottom) + ") if px[x, y][2] > 180 and px[x, y][0] < 90))");
    int textPixels = 0, okPixels = 0;
    ASSERT_EQ(std::sscanf(dark.c_str(), "%d %d", &textPixels, &okPixels), 2) << dark;
    EXPECT_GT(textPixels, 10);  // "33" is drawn after the pasted box
    EXPECT_GT(okPixels, 500);   // and the default button's blue
    std::remove(png.c_str());

    // A paste answered after its field went away, or lost the focus, types
    // nothing anywhere.
    LatePresenter late;
    UISetPresenter(&late);
    EXPECT_EQ(Run("wait 1\nclick 20\nkey ctrl-v\nclick 21\nkey ctrl-v\nclick 1\n"), noErr);
    ASSERT_EQ(late.requests.size(), 2u);
    DisposeControl(Item(window, 21));
    late.requests[1]("55");  // box 21 is gone
    late.requests[0]("66");  // box 20 no longer has the focus
    UISetPresenter(nullptr);
    EXPECT_EQ(Text(20).substr(0, 4), "\xC3\xBF\xC3\xBE");

    // A pop-up that goes away while its menu is open: the menu closes and
    // nothing is chosen; input that runs out with a menu open ends the loop.
    commands.clear();
    EXPECT_EQ(Run("click 9\nkey down\n"), errInputRanOut);
    EXPECT_EQ(OpenMenuWindow(), nullptr);
    Add("click 9\n");
    script.Call([this] { DisposeControl(Item(window, 9)); });
    Add("key down\nclick 1\n");
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    EXPECT_EQ(commands, (std::vector<std::string>{"ok  "}));
}

TEST_F(MenusFieldsTest, ScreenshotsOfAnOpenMenuAndASelectionInDapplixsDialog) {
    const std::string bundle =
        ui_test::MakeBundle("menu-shots", ui_test::SourcePath("plugins/Dapplix/Resources/dapplix.nib"));
    CFBundleRef b = UICreateBundle(bundle.c_str());
    IBNibRef dapplix = nullptr;
    ASSERT_EQ(CreateNibReferenceWithCFBundle(b, "testcopy", &dapplix), noErr) << GetNibError();
    CFRelease(b);
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(dapplix, "xparams", &w), noErr) << GetNibError();
    ShowWindow(w);
    setenv("GIMBALUX_SCREENSHOTS", TEST_ARTIFACTS_DIR, 1);
    UIScript parsed;
    std::string error;
    ASSERT_TRUE(UIParseScript("click 9\nkey home\nkey down\nkey down\nshot ui-menu-open\n", parsed, &error)) << error;
    Point third{};
    Rect menuBounds{};
    parsed.Call([&] {
        MenuEntryCentre(3, &third);
        if (OpenMenuWindow()) GetWindowBounds(OpenMenuWindow(), kWindowContentRgn, &menuBounds);
    });
    ASSERT_TRUE(UIParseScript("key escape\nclick 32\nkey end\nkey shift-left\nshot ui-field-selection\n", parsed,
                              &error))
        << error;
    UIInput in;
    while (parsed.Peek(in)) {
        script.Add(in);
        parsed.Pop();
    }
    script.Call([w] { QuitAppModalLoopForWindow(w); });
    EXPECT_EQ(RunAppModalLoopForWindow(w), noErr);
    unsetenv("GIMBALUX_SCREENSHOTS");
    const std::string menu = std::string(TEST_ARTIFACTS_DIR) + "/ui-menu-open.png";
    const std::string field = std::string(TEST_ARTIFACTS_DIR) + "/ui-field-selection.png";
    // The menu's picture: the dialog with a white menu over it whose third
    // row is the accent blue (Home, then Down twice).
    const Rect glue = UIControlWindowRect(Item(w, 9));
    const std::string probe = ui_test::PngProbe(
        menu, "print(w, h, *px[" + std::to_string(glue.left + 60) + ", " + std::to_string(glue.top + 11) + "])");
    int width = 0, height = 0, r = 0, g = 0, bl = 0;
    ASSERT_EQ(std::sscanf(probe.c_str(), "%d %d %d %d %d", &width, &height, &r, &g, &bl), 5) << probe;
    EXPECT_GE(width, 1004);
    EXPECT_GE(height, 648);
    // Over the control sits the menu's first row now, not the control.
    EXPECT_GT(r + g + bl, 3 * 200);
    Rect wb{};
    GetWindowBounds(w, kWindowContentRgn, &wb);
    const int x = third.h - std::min(wb.left, menuBounds.left), y = third.v - std::min(wb.top, menuBounds.top);
    EXPECT_EQ(ui_test::PngProbe(menu, "r, g, b = px[" + std::to_string(x) + ", " + std::to_string(y) +
                                          "]; print(int(b > 180 and r < 90 and g < 140))"),
              "1");
    // The field: "71" with its 1 selected, a light blue band behind it.
    const Rect box = UIControlWindowRect(Item(w, 32));
    const std::string selected = ui_test::PngProbe(
        field, "print(sum(1 for x in range(" + std::to_string(box.left) + ", " + std::to_string(box.right) +
                   ") for y in range(" + std::to_string(box.top) + ", " + std::to_string(box.bottom) +
                   ") if px[x, y][2] > 230 and px[x, y][0] < 200 and px[x, y][0] > 150))");
    EXPECT_GT(std::atoi(selected.c_str()), 20) << selected;
    DisposeWindow(w);
    DisposeNibReference(dapplix);
}

}  // namespace
