// Keys that act on a window, the close box and a resize by the user, as a
// real window's front-end reports them, without a display.
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"

namespace {

using ui_test::UITest;

struct Heard {
    std::vector<std::string> what;  // commands ("ok  from 1") and window events ("wind 27")
    std::vector<double> when;       // on the toolkit's clock, one for each
    Rect previous{}, current{};
};

OSStatus Note(EventHandlerCallRef, EventRef e, void* data) {
    auto* heard = static_cast<Heard*>(data);
    if (GetEventClass(e) == kEventClassCommand) {
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        ControlID id{};
        if (c.control) GetControlID(c.control, &id);
        const char code[5] = {char(c.commandID >> 24), char(c.commandID >> 16), char(c.commandID >> 8),
                              char(c.commandID), 0};
        heard->what.push_back(std::string(code) + " from " + std::to_string(id.id));
        heard->when.push_back(GetCurrentEventTime());
    } else {
        heard->what.push_back("wind " + std::to_string(GetEventKind(e)));
        heard->when.push_back(GetCurrentEventTime());
        GetEventParameter(e, FourCC("prct"), typeQDRectangle, nullptr, sizeof(Rect), nullptr, &heard->previous);
        GetEventParameter(e, FourCC("crct"), typeQDRectangle, nullptr, sizeof(Rect), nullptr, &heard->current);
    }
    return noErr;
}

// A window with OK and Cancel buttons (when asked for) and three edit
// fields, the second hidden.
class KeysTest : public UITest {
protected:
    WindowRef Make(bool withButtons) {
        const Rect bounds{100, 100, 300, 400};
        WindowRef w = UICreateWindow("keys", "Keys", &bounds, kDocumentWindowKind, kWindowResizableAttribute);
        const Rect f1{10, 10, 30, 90}, f2{40, 10, 60, 90}, f3{70, 10, 90, 90}, ok{150, 200, 176, 290},
            cancel{150, 100, 176, 190};
        ControlRef root = HIViewGetRoot(w);
        UICreateControl(root, kEditTextControl, &f1, ControlID{0, 21}, 0);
        HideControl(UICreateControl(root, kEditTextControl, &f2, ControlID{0, 22}, 0));
        UICreateControl(root, kEditTextControl, &f3, ControlID{0, 23}, 0);
        if (withButtons) {
            SetWindowDefaultButton(w, UICreateControl(root, kPushButtonControl, &ok, ControlID{0, 1}, FourCC("ok  ")));
            SetWindowCancelButton(w,
                                  UICreateControl(root, kPushButtonControl, &cancel, ControlID{0, 2}, FourCC("not!")));
        }
        const EventTypeSpec kinds[] = {{kEventClassCommand, kEventCommandProcess},
                                       {kEventClassWindow, kEventWindowBoundsChanged},
                                       {kEventClassWindow, kEventWindowResizeCompleted}};
        InstallEventHandler(GetWindowEventTarget(w), Note, 3, kinds, &heard, nullptr);
        ShowWindow(w);
        return w;
    }
    int32_t Focused(WindowRef w) {
        ControlRef c = nullptr;
        GetKeyboardFocus(w, &c);
        ControlID id{};
        if (c) GetControlID(c, &id);
        return id.id;
    }
    Heard heard;
};

// Return presses the focused button, else the default one.
TEST_F(KeysTest, ReturnAndEscapePressTheWindowsButtonsAndTheCloseBoxCancels) {
    struct Case {
        bool buttons;
        const char* action;
        std::vector<std::string> heard;
    };
    const Case cases[] = {
        {true, "return", {"ok   from 1"}},
        {true, "return in a field", {"ok   from 1"}},
        {true, "return on Cancel", {"not! from 2"}},  // the focused button, not the default
        {true, "escape", {"not! from 2"}},
        {true, "close", {"not! from 2"}},
        {false, "return", {}},
        {false, "escape", {}},
        {false, "close", {"not! from 0"}},  // the command alone, from no control
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.action) + (k.buttons ? " with buttons" : ""));
        heard = Heard{};
        WindowRef w = Make(k.buttons);
        const std::string a = k.action;
        if (a == "return in a field") UIPressKey(kUIKeyTab, 0);
        if (a == "return on Cancel")
            for (int i = 0; i < 3; ++i) UIPressKey(kUIKeyTab, 0);  // 21, 23, then Cancel
        if (a.starts_with("return")) UIPressKey(kUIKeyReturn, 0);
        if (a == "escape") UIPressKey(kUIKeyEscape, 0);
        if (a == "close") UICloseWindow(w);
        EXPECT_EQ(heard.what, k.heard);
        DisposeWindow(w);
    }
    // A disabled Cancel button is not pressed by Escape.
    heard = Heard{};
    WindowRef w = Make(true);
    DeactivateControl(GetWindowCancelButton(w));
    UIPressKey(kUIKeyEscape, 0);
    EXPECT_TRUE(heard.what.empty());
    DisposeWindow(w);
}

TEST_F(KeysTest, TabMovesTheFocusOverEveryUsableControlInReadingOrderAndArrowsTypeNothing) {
    WindowRef w = Make(true);
    EXPECT_EQ(Focused(w), 0);
    // 22 is hidden; the buttons share a row, Cancel on the left.
    const std::vector<std::pair<uint32_t, int32_t>> steps = {
        {0, 21}, {0, 23}, {0, 2}, {0, 1}, {0, 21}, {shiftKey, 1}, {shiftKey, 2}, {shiftKey, 23},
    };
    for (const auto& [modifiers, expected] : steps) {
        UIPressKey(kUIKeyTab, modifiers);
        EXPECT_EQ(Focused(w), expected);
    }
    script.Type(21, "7").Call([] {
        for (UIKey k : {kUIKeyLeft, kUIKeyRight, kUIKeyUp, kUIKeyDown}) UIPressKey(k, 0);
    });
    UIInput eight;
    eight.kind = UIInput::kText;
    eight.text = "8";
    script.Add(eight);
    script.Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(w), errInputRanOut);  // nobody quits it
    char text[16] = {};
    ControlRef field = nullptr;
    HIViewFindByID(HIViewGetRoot(w), ControlID{0, 21}, &field);
    GetControlData(field, 0, kControlEditTextTextTag, sizeof text - 1, text, nullptr);
    EXPECT_STREQ(text, "78");
    DisposeWindow(w);
}

TEST_F(KeysTest, AResizeKeepsTheTopLeftAndIsHeardOnceAsChangedThenCompleted) {
    WindowRef w = Make(false);
    UIResizeWindow(w, 500, 260);
    EXPECT_EQ(heard.what, (std::vector<std::string>{"wind 27", "wind 29"}));
    Rect b{};
    GetWindowBounds(w, kWindowContentRgn, &b);
    EXPECT_EQ(b.top, 100);
    EXPECT_EQ(b.left, 100);
    EXPECT_EQ(b.bottom, 360);
    EXPECT_EQ(b.right, 600);
    EXPECT_EQ(heard.previous.bottom, 300);
    EXPECT_EQ(heard.current.right, 600);
    CGRect root{};
    HIViewGetBounds(HIViewGetRoot(w), &root);
    EXPECT_EQ(root.size.width, 500);
    // The same size again, or none: nothing happens.
    heard.what.clear();
    UIResizeWindow(w, 500, 260);
    UIResizeWindow(w, 0, 260);
    EXPECT_TRUE(heard.what.empty());
    DisposeWindow(w);
}

// A corner drag's steps: each is heard as bounds-changed; the burst is heard
// completed once, when no step came for a fifth of a second or when an
// input that acts on the window (a click) comes first, and the completion
// spans the whole burst.
TEST_F(KeysTest, ABurstOfResizeStepsIsHeardCompletedOnceWhenItsSizeSettles) {
    auto step = [](WindowRef w, int32_t width) {
        UIInput in;
        in.kind = UIInput::kCall;
        in.resizeStep = true;
        in.call = [w, width] { UIResizeWindowStep(w, width, 200 + (width - 300) / 4); };
        return in;
    };
    struct Case {
        const char* name;
        std::vector<double> pauses;  // a wait after each step (-1: a click on item 21 after the last)
        double completedAt;
    };
    const Case cases[] = {
        {"six steps, then a pause", {0, 0, 0, 0, 0, 1}, 0.2},
        {"a pause shorter than the settling restarts it", {0.15, 0.15, 0.19, 1}, 0.69},
        {"a click before it settles", {0, 0, -1}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        heard = Heard{};
        UIUseVirtualClock(true);
        WindowRef w = Make(false);
        int32_t width = 300;
        for (double pause : k.pauses) {
            width += 40;
            script.Add(step(w, width));
            // A pointer move waits too.
            script.MoveTo(21);
            if (pause >= 0) script.Wait(pause);
            if (pause < 0) script.Click(21);
        }
        EXPECT_EQ(RunAppModalLoopForWindow(w), errInputRanOut);
        UITakeInputRanOut();
        std::vector<std::string> expected(k.pauses.size(), "wind 27");
        expected.push_back("wind 29");
        EXPECT_EQ(heard.what, expected);
        ASSERT_EQ(heard.when.size(), expected.size());
        EXPECT_NEAR(heard.when.back(), k.completedAt, 1e-9);
        // Completed: from the size before the first step to the last.
        EXPECT_EQ(heard.previous.right - heard.previous.left, 300);
        EXPECT_EQ(heard.current.right - heard.current.left, width);
        EXPECT_EQ(heard.current.bottom - heard.current.top, 200 + (width - 300) / 4);
        DisposeWindow(w);
    }
}

// The user's resize keeps the window between the size it was made with and
// the screen's (without a display, 1440 × 900): a window made larger than
// the screen keeps its size.
TEST_F(KeysTest, AUsersResizeKeepsTheWindowBetweenItsMadeSizeAndTheScreen) {
    struct Case {
        int16_t madeWidth, madeHeight;
        int32_t width, height;
        int32_t gotWidth, gotHeight;
    };
    const Case cases[] = {
        {300, 200, 500, 260, 500, 260},     {300, 200, 100, 50, 300, 200},   {300, 200, 1, 1, 300, 200},
        {300, 200, 299, 900, 300, 900},     {300, 200, 32767, 32767, 1440, 900},
        {300, 200, 2000, 100, 1440, 200},   {1600, 1000, 3000, 3000, 1600, 1000},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.width) + " x " + std::to_string(k.height));
        const Rect made{100, 100, int16_t(100 + k.madeHeight), int16_t(100 + k.madeWidth)};
        WindowRef w = UICreateWindow("sizes", "Sizes", &made, kDocumentWindowKind, kWindowResizableAttribute);
        // From another size, so that every case changes it.
        UIResizeWindow(w, k.madeWidth + 7, k.madeHeight + 5);
        UIResizeWindow(w, k.width, k.height);
        Rect b{};
        GetWindowBounds(w, kWindowContentRgn, &b);
        EXPECT_EQ(b.right - b.left, k.gotWidth);
        EXPECT_EQ(b.bottom - b.top, k.gotHeight);
        EXPECT_EQ(b.top, 100);
        EXPECT_EQ(b.left, 100);
        DisposeWindow(w);
    }
}

}  // namespace
