// Controls bound to the edges of the view around them, as a nib says
// (bind=…): bound left and right a control grows with the window, bound
// right alone it moves; inside a group that grew the same holds again.
#include <string>

#include "tests/ui/ui_support.h"

namespace {

using ui_test::UITest;

class LayoutTest : public UITest {};

// Gives left, top, width and height in the same order as a nib's frame=, so that a Rect with top
// 10, left 150, bottom 30 and right 190 reads "150,10,40,20".
std::string FrameOf(ControlRef c) {
    Rect r{};
    GetControlBounds(c, &r);
    return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right - r.left) + "," +
           std::to_string(r.bottom - r.top);
}

TEST_F(LayoutTest, BoundControlsFollowTheWindowsEdgesAndComeBackWhenItShrinks) {
    // Indentation nests items 7 and 8 inside group 6, and their frames are relative to the group.
    IBNibRef nib = ui_test::NibFromText("layout.nib", R"(window "w" size=200x100 resizable
  static id=1 frame=10,10,20,20 text="stays"
  button id=2 frame=150,10,40,20 bind=right
  static id=3 frame=10,40,100,20 bind=left,right
  button id=4 frame=150,70,40,20 bind=right,bottom
  static id=5 frame=10,70,20,20 bind=bottom
  group id=6 frame=40,60,100,30 bind=left,top,right,bottom
    button id=7 frame=70,5,20,20 bind=right,bottom
    static id=8 frame=5,5,20,20
)");
    ASSERT_NE(nib, nullptr);
    WindowRef w = nullptr;
    ASSERT_EQ(CreateWindowFromNib(nib, "w", &w), noErr);
    DisposeNibReference(nib);
    struct Case {
        int32_t item;
        const char* atFirst;
        // The grown frames are for the window after it goes from 200×100 to 260×130.
        const char* grown;  // by 60 × 30
    };
    // Bound right, item 2 moves from 150 to 210. Bound left and right, item 3 widens from 100 to
    // 160. Group 6 is bound on every edge, so it grows to 160×60. Item 7 then moves by the group's
    // own growth, from 70,5 to 130,35, and unbound item 8 stays where it is.
    const Case cases[] = {
        {1, "10,10,20,20", "10,10,20,20"},   {2, "150,10,40,20", "210,10,40,20"}, {3, "10,40,100,20", "10,40,160,20"},
        {4, "150,70,40,20", "210,100,40,20"}, {5, "10,70,20,20", "10,100,20,20"}, {6, "40,60,100,30", "40,60,160,60"},
        {7, "70,5,20,20", "130,35,20,20"},    {8, "5,5,20,20", "5,5,20,20"},
    };
    for (const Case& k : cases) EXPECT_EQ(FrameOf(ui_test::Item(w, k.item)), k.atFirst) << k.item;
    UIResizeWindow(w, 260, 130);
    for (const Case& k : cases) EXPECT_EQ(FrameOf(ui_test::Item(w, k.item)), k.grown) << k.item;
    // After the shrink back to the made size every frame must equal its first value again.
    UIResizeWindow(w, 200, 100);
    for (const Case& k : cases) EXPECT_EQ(FrameOf(ui_test::Item(w, k.item)), k.atFirst) << k.item;
    DisposeWindow(w);

    // Only the four edges may be named.
    const std::string path = std::string(TEST_SCRATCH_DIR) + "/" + std::to_string(getpid()) + "-badbind.nib";
    // The bind list names middle, which is not an edge.
    ui_test::WriteFile(path, "window \"w\" size=10x10\n  static id=1 frame=0,0,5,5 bind=left,middle\n");
    IBNibRef bad = nullptr;
    // The bad bind is refused when the file is read, before any window exists.
    EXPECT_EQ(CreateNibReferenceFromFile(path.c_str(), &bad), errNibSyntax);
    EXPECT_NE(std::string(GetNibError()).find("bind lists edges"), std::string::npos) << GetNibError();
}

// Every product's dialog made larger: the preview grows by as much as the
// window, OK and Cancel move with its corner, and no two controls that were
// apart come to overlap.
TEST_F(LayoutTest, EveryProductsDialogGrowsItsPreviewAndKeepsItsControlsApart) {
    for (const char* product : {"dapplix", "rolvane", "kestrune", "velmora"}) {
        SCOPED_TRACE(product);
        std::string name = product;
        // The directory name is the product with a capital first letter, so dapplix becomes
        // Dapplix.
        name[0] = char(std::toupper(uint8_t(name[0])));
        IBNibRef nib = nullptr;
        const std::string path = ui_test::SourcePath("plugins/" + name + "/Resources/" + product + ".nib");
        ASSERT_EQ(CreateNibReferenceFromFile(path.c_str(), &nib), noErr) << GetNibError();
        WindowRef w = nullptr;
        ASSERT_EQ(CreateWindowFromNib(nib, "xparams", &w), noErr) << GetNibError();
        DisposeNibReference(nib);
        ControlRef root = HIViewGetRoot(w);
        // Gathers the bounds of items 1 to 999 that sit directly in the root view, in id order.
        // The lists taken before and after the resize therefore pair by index, and nested controls
        // are left out.
        auto frames = [&] {
            std::vector<Rect> out;
            for (int32_t item = 1; item < 1000; ++item) {
                ControlRef c = ui_test::Item(w, item);
                Rect r{};
                if (c && HIViewGetSuperview(c) == root) out.push_back(*GetControlBounds(c, &r));
            }
            return out;
        };
        auto overlap = [](const Rect& a, const Rect& b) {
            return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
        };
        const std::vector<Rect> before = frames();
        // Items 5, 1 and 2 are the preview, OK and Cancel. Their rects are in window coordinates,
        // so whatever view holds them does not matter.
        const Rect preview = UIControlWindowRect(ui_test::Item(w, 5)), ok = UIControlWindowRect(ui_test::Item(w, 1)),
                   cancel = UIControlWindowRect(ui_test::Item(w, 2));
        Rect bounds{};
        GetWindowBounds(w, kWindowContentRgn, &bounds);
        // The content region grows by 296 × 252.
        UIResizeWindow(w, bounds.right - bounds.left + 296, bounds.bottom - bounds.top + 252);
        const std::vector<Rect> after = frames();
        const Rect grown = UIControlWindowRect(ui_test::Item(w, 5));
        EXPECT_EQ(grown.right - grown.left, preview.right - preview.left + 296);
        EXPECT_EQ(grown.bottom - grown.top, preview.bottom - preview.top + 252);
        for (const auto& [was, is] : {std::pair{ok, UIControlWindowRect(ui_test::Item(w, 1))},
                                      std::pair{cancel, UIControlWindowRect(ui_test::Item(w, 2))}}) {
            EXPECT_EQ(is.left, was.left + 296);
            EXPECT_EQ(is.top, was.top + 252);
        }
        // Equal counts keep the index pairing between before and after valid.
        ASSERT_EQ(before.size(), after.size());
        for (size_t i = 0; i < after.size(); ++i)
            for (size_t j = i + 1; j < after.size(); ++j) {
                // Pairs that already overlapped before the resize are not checked.
                if (!overlap(before[i], before[j])) {
                    EXPECT_FALSE(overlap(after[i], after[j])) << i << " and " << j;
                }
            }
        DisposeWindow(w);
    }
}

}  // namespace
