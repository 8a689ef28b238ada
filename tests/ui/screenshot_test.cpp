// Screenshots of the alerts and of Dapplix's dialog, written for a person to
// look at and read back by PIL to check what they show.
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

std::string Artifact(const std::string& name) { return std::string(TEST_ARTIFACTS_DIR) + "/" + name; }

std::string Probe(const std::string& png, const std::string& code) { return ui_test::PngProbe(png, code); }

// Pixel colour at the centre of an item, and the count of dark (text) pixels
// in its rectangle, from the written file.
std::string CentreOf(const std::string& png, const Rect& r) {
    return Probe(png, "print(*px[" + std::to_string((r.left + r.right) / 2) + ", " +
                          std::to_string((r.top + r.bottom) / 2) + "])");
}

// Whether the pixel is the toolkit's accent blue (default buttons, filled tracks).
bool IsAccent(const std::string& png, int x, int y) {
    return Probe(png, "r, g, b = px[" + std::to_string(x) + ", " + std::to_string(y) +
                          "]; print(int(b > 180 and r < 90 and g < 140))") == "1";
}

// The number of dark (text) pixels in each rectangle.
std::vector<int> DarkPixelsIn(const std::string& png, const std::vector<Rect>& rects) {
    std::string list;
    for (const Rect& r : rects)
        list += "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
                std::to_string(r.bottom) + "),";
    const std::string code = "print(*[sum(1 for x in range(a, c) for y in range(b, d) if sum(px[x, y]) < 200) "
                             "for a, b, c, d in [" + list + "]])";
    std::vector<int> counts;
    std::istringstream in(Probe(png, code));
    int n = 0;
    while (in >> n) counts.push_back(n);
    return counts;
}

int DarkPixelsIn(const std::string& png, const Rect& r) {
    const std::vector<int> counts = DarkPixelsIn(png, std::vector<Rect>{r});
    return counts.empty() ? -1 : counts[0];
}

class ScreenshotTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        bundle = ui_test::MakeBundle("screens", ui_test::SourcePath("plugins/Dapplix/Resources/dapplix.nib"));
        CFBundleRef b = UICreateBundle(bundle.c_str());
        ASSERT_EQ(CreateNibReferenceWithCFBundle(b, "testcopy", &nib), noErr) << GetNibError();
        CFRelease(b);
    }
    void TearDown() override {
        DisposeNibReference(nib);
        UITest::TearDown();
    }
    WindowRef Make(const char* name) {
        WindowRef w = nullptr;
        EXPECT_EQ(CreateWindowFromNib(nib, name, &w), noErr) << GetNibError();
        return w;
    }
    std::string bundle;
    IBNibRef nib = nullptr;
};

TEST_F(ScreenshotTest, AlertsAreDrawnWithTheirTextAndButtons) {
    struct Case {
        const char* window;
        const char* file;
    };
    for (const Case& k : {Case{"about", "ui-alert-about.png"}, Case{"no multichannel", "ui-alert-no-multichannel.png"}}) {
        SCOPED_TRACE(k.window);
        WindowRef w = Make(k.window);
        ASSERT_NE(w, nullptr);
        const std::string png = Artifact(k.file);
        ASSERT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
        Rect bounds{};
        GetWindowBounds(w, kWindowContentRgn, &bounds);
        EXPECT_EQ(Probe(png, "print(w, h)"),
                  std::to_string(bounds.right - bounds.left) + " " + std::to_string(bounds.bottom - bounds.top));
        // The headline is written, the default button is the blue one, the
        // background is the window's grey.
        EXPECT_GT(DarkPixelsIn(png, UIControlWindowRect(Item(w, 3))), 150);
        const Rect ok = UIControlWindowRect(Item(w, 1));
        EXPECT_TRUE(IsAccent(png, ok.left + 4, ok.top + 4));
        EXPECT_EQ(Probe(png, "print(*px[2, h - 2])"), "236 236 236");
        DisposeWindow(w);
    }
}

TEST_F(ScreenshotTest, DapplixDialogIsLaidOutFromItsNibWithAnEmptyPreview) {
    WindowRef w = Make("xparams");
    ASSERT_NE(w, nullptr);
    // As after the first preview: the memory dots are shown.
    ShowControl(Item(w, 120));
    const std::string png = Artifact("ui-dapplix-dialog.png");
    ASSERT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
    EXPECT_EQ(Probe(png, "print(w, h)"), "1004 648");
    // The preview is an empty white well.
    const Rect preview = UIControlWindowRect(Item(w, 5));
    EXPECT_EQ(CentreOf(png, preview), "255 255 255");
    EXPECT_EQ(DarkPixelsIn(png, Rect{int16_t(preview.top + 2), int16_t(preview.left + 2), int16_t(preview.bottom - 2),
                                     int16_t(preview.right - 2)}),
              0);
    // Every slider's track and every box's number are drawn where the nib puts them.
    const std::vector<int32_t> boxes = {20, 19, 18, 21, 32, 31, 30, 33, 42, 41, 40, 43, 24, 62, 73};
    std::vector<Rect> rects;
    for (int32_t box : boxes) rects.push_back(UIControlWindowRect(Item(w, box)));
    const std::vector<int> counts = DarkPixelsIn(png, rects);
    ASSERT_EQ(counts.size(), boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i) EXPECT_GT(counts[i], 8) << boxes[i];
    // The weight of layer 3 (97 of 0..100) fills its track nearly to the end.
    const Rect slider = UIControlWindowRect(Item(w, 37));
    const int y = (slider.top + slider.bottom) / 2;
    EXPECT_TRUE(IsAccent(png, slider.left + 12, y));
    EXPECT_TRUE(IsAccent(png, slider.left + 60, y));
    EXPECT_FALSE(IsAccent(png, slider.right - 3, y));
    // The glue pop-up shows its first entry; OK is the default button.
    EXPECT_GT(DarkPixelsIn(png, UIControlWindowRect(Item(w, 9))), 20);
    const Rect ok = UIControlWindowRect(Item(w, 1));
    EXPECT_TRUE(IsAccent(png, ok.left + 4, ok.top + 4));
    EXPECT_FALSE(IsAccent(png, UIControlWindowRect(Item(w, 2)).left + 4, UIControlWindowRect(Item(w, 2)).top + 4));
    DisposeWindow(w);
}

}  // namespace
