// Bundle icons on buttons: content icons on bevel and push buttons (beside
// the title when both fit), the drag button's kept icon, icons on pop-up
// entries, what is skipped silently, and that every reference is let go
// with the window.
#include <filesystem>
#include <string>

#include "Filter/dialog/bundle_icons.h"
#include "HIFramework/control_common.h"
#include "HIFramework/dragbutton.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

// The icon: opaque pure green (no face or text of the toolkit's is green).
constexpr uint32_t kGreen = 0xFF00C800u;

class ButtonIconsTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        folder = ui_test::MakeBundle("button-icons");
        const std::string make = "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (32, 32), (0, 200, 0, "
                                 "255)).save('" + folder + "/Resources/mark.png')\"";
        ASSERT_EQ(std::system(make.c_str()), 0);
        bundle = UICreateBundle(folder.c_str());
        ASSERT_EQ(HIDragButtonRegisterType(&buttonClass), noErr);
        IBNibRef nib = ui_test::NibFromText("button-icons.nib",
                                            "menu three\n  \"one\"\n  \"two\"\n  \"three\"\n"
                                            "window \"w\" kind=dialog size=400x200\n"
                                            "  bevel id=6 frame=10,10,84,24 title=\"Save…\"\n"
                                            "  bevel id=7 frame=100,10,30,30 title=\"Factory settings\"\n"
                                            "  button id=8 frame=140,10,96,24 title=\"Load\"\n"
                                            "  view id=117 class=.dragbutton frame=10,50,84,24 title=\"Layered\"\n"
                                            "  popup id=9 frame=140,50,160,22 menu=three value=2\n"
                                            "  checkbox id=20 frame=10,90,100,20 title=\"box\"\n");
        ASSERT_EQ(CreateWindowFromNib(nib, "w", &w), noErr) << GetNibError();
        DisposeNibReference(nib);
        liveBefore = CountLiveIcons();
    }
    void TearDown() override {
        if (w) DisposeWindow(w);
        // Every reference the controls and menus took went with them.
        EXPECT_EQ(CountLiveIcons(), liveBefore);
        CFRelease(bundle);
        HIObjectUnregisterClass(buttonClass);
        UITest::TearDown();
    }
    void Put(int16_t item, const char* name, bool keep, int16_t entry, int32_t mode) {
        PutIconRefOnSomething(w, bundle, item, name, FourCC("Test"), keep, entry, mode);
    }
    ControlButtonContentInfo Content(int32_t item) {
        ControlButtonContentInfo content{};
        int32_t size = 0;
        GetControlData(Item(w, item), 0, kControlBevelButtonContentTag, sizeof content, &content, &size);
        return content;
    }
    // Green pixels, and dark (text) ones, in an item's rectangle.
    std::pair<int, int> GreenAndDark(int32_t item) {
        const Rect r = UIControlWindowRect(Item(w, item));
        GrafPtr port = GetWindowPort(w);
        int green = 0, dark = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                const uint32_t p = port->pixels[int64_t(y) * port->rowPixels + x];
                green += p == kGreen;
                dark += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 200;
            }
        return {green, dark};
    }
    std::string folder;
    CFBundleRef bundle = nullptr;
    HIObjectClassRef buttonClass = nullptr;
    WindowRef w = nullptr;
    int32_t liveBefore = 0;
};

TEST_F(ButtonIconsTest, ButtonsShowTheirIconBesideTheTitleWhenBothFit) {
    for (int16_t item : {6, 7, 8}) Put(item, "mark", false, 0, 0);
    for (int32_t item : {6, 7, 8}) {
        SCOPED_TRACE(item);
        EXPECT_EQ(Content(item).contentType, kControlContentIconRef);
        EXPECT_NE(Content(item).u.iconRef, nullptr);
    }
    // One reference in all: the buttons hold the icon, ours was let go.
    EXPECT_EQ(CountLiveIcons(), liveBefore + 3);
    UIRenderWindow(w);
    // 84 x 24 and 96 x 24: an 18-point icon and the title beside it;
    // 30 x 30 is too narrow for its title: a 24-point icon alone.
    const auto [saveGreen, saveDark] = GreenAndDark(6);
    const auto [narrowGreen, narrowDark] = GreenAndDark(7);
    const auto [loadGreen, loadDark] = GreenAndDark(8);
    EXPECT_NEAR(saveGreen, 18 * 18, 4);
    EXPECT_GT(saveDark, 30);
    EXPECT_NEAR(narrowGreen, 24 * 24, 4);
    EXPECT_EQ(narrowDark, 0);
    EXPECT_NEAR(loadGreen, 18 * 18, 4);
    EXPECT_GT(loadDark, 30);
    // A new content lets the old icon go.
    Put(6, "mark", false, 0, 0);
    EXPECT_EQ(CountLiveIcons(), liveBefore + 3);
}

TEST_F(ButtonIconsTest, TheKeptIconIsTheDragButtonsPropertyAndItDrawsIt) {
    UIRenderWindow(w);
    EXPECT_EQ(GreenAndDark(117).first, 0);
    Put(117, "mark", true, 0, 0);
    ASSERT_NE(ButtonContentIcon(Item(w, 117)), nullptr);
    Put(117, "mark", true, 0, 0);  // again: the first goes
    EXPECT_EQ(CountLiveIcons(), liveBefore + 1);
    UIRenderWindow(w);
    // Drawn inside its face (2 points in from the bounds) with a bevel's
    // margin of 3 points: in 84 x 24, a 14-point icon clear of the border.
    const auto [green, dark] = GreenAndDark(117);
    EXPECT_NEAR(green, 14 * 14, 4);
    EXPECT_GT(dark, 30);
    // Kept on a bevel, it is a property, not the content.
    Put(6, "mark", true, 0, 0);
    EXPECT_EQ(Content(6).contentType, kControlContentTextOnly);
    ReleaseButtonContentIcon(Item(w, 6));
}

TEST_F(ButtonIconsTest, AnIconGoesOnAPopUpEntryAndShowsWhileItIsChosen) {
    Put(9, "mark", false, 3, 1);
    MenuRef menu = GetControlPopupMenuHandle(Item(w, 9));
    ASSERT_NE(menu, nullptr);
    for (int16_t entry : {1, 2, 3}) {
        uint8_t type = 99;
        Handle icon = nullptr;
        ASSERT_EQ(GetMenuItemIconHandle(menu, entry, &type, &icon), noErr);
        EXPECT_EQ(type, entry == 3 ? kMenuIconRefType : kMenuNoIcon) << entry;
        EXPECT_EQ(icon != nullptr, entry == 3) << entry;
    }
    EXPECT_EQ(CountLiveIcons(), liveBefore + 1);
    UIRenderWindow(w);
    EXPECT_EQ(GreenAndDark(9).first, 0);  // entry 2 is shown
    SetControl32BitValue(Item(w, 9), 3);
    UIRenderWindow(w);
    EXPECT_NEAR(GreenAndDark(9).first, 16 * 16, 4);
    // Kept or not, the menu's own reference is the only one left.
    Put(9, "mark", true, 3, 1);
    EXPECT_EQ(CountLiveIcons(), liveBefore + 1);
}

TEST_F(ButtonIconsTest, WhatIsMissingIsSkippedSilently) {
    struct Case {
        const char* what;
        WindowRef window;
        bool bundle;
        int16_t item;
        const char* name;
        int32_t mode;
    };
    const Case cases[] = {
        {"no window", nullptr, true, 6, "mark", 0},
        {"no bundle", w, false, 6, "mark", 0},
        {"no such item", w, true, 999, "mark", 0},
        {"no such icon", w, true, 6, "nothing-here", 0},
        {"no name", w, true, 6, nullptr, 0},
        {"no menu on a bevel", w, true, 6, "mark", 1},
        {"not a button", w, true, 20, "mark", 0},
        {"no such mode", w, true, 6, "mark", 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        PutIconRefOnSomething(k.window, k.bundle ? bundle : nullptr, k.item, k.name, FourCC("Test"), false, 1, k.mode);
        EXPECT_EQ(Content(6).contentType, kControlContentTextOnly);
        EXPECT_EQ(CountLiveIcons(), liveBefore);
    }
    UIRenderWindow(w);
    EXPECT_EQ(GreenAndDark(6).first, 0);
}

}  // namespace
