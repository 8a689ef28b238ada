// Drawing into a window's port: custom views through Core Graphics, icons
// from PNG files on buttons, QuickDraw painting, and the scripted answers of
// the colour picker and the file chooser.
#include <unistd.h>

#include <string>
#include <vector>

#include "HIFramework/TView.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::UITest;

uint32_t PixelAt(WindowRef w, int x, int y) {
    GrafPtr port = GetWindowPort(w);
    return port->pixels[int64_t(y) * port->rowPixels + x];
}

// Fills itself red and draws a blue diagonal, inside a saved state.
class PaintedView : public TView {
public:
    explicit PaintedView(HIViewRef v) : TView(v) {}
    static OSStatus Construct(HIObjectRef o, TObject** out) {
        *out = new PaintedView(o);
        return noErr;
    }
    ControlKind GetKind() override { return ControlKind{FourCC("Pain"), FourCC("Pain")}; }
    void Draw(RgnHandle, CGContextRef c) override {
        const CGRect b = Bounds();
        CGContextSaveGState(c);
        CGContextSetRGBFillColor(c, 1, 0, 0, 1);
        CGContextFillRect(c, b);
        CGContextSetRGBStrokeColor(c, 0, 0, 1, 1);
        CGContextSetLineWidth(c, 4);
        CGContextBeginPath(c);
        CGContextMoveToPoint(c, 0, 0);
        CGContextAddLineToPoint(c, b.size.width, b.size.height);
        CGContextStrokePath(c);
        CGContextRestoreGState(c);
        // A restore brings back the colour set before the save.
        CGContextSetRGBFillColor(c, 0, 1, 0, 1);
        CGContextSaveGState(c);
        CGContextSetRGBFillColor(c, 0, 0, 0, 1);
        CGContextRestoreGState(c);
        CGContextFillRect(c, CGRect{{b.size.width - 5, 0}, {5, 5}});
    }
};

TEST_F(UITest, CustomViewsDrawThroughCoreGraphicsInTheirOwnCoordinates) {
    HIObjectClassRef cls = nullptr;
    ASSERT_EQ(TObject::RegisterSubclass("org.gimbalux.test.painted", kHIViewClassID, PaintedView::Construct, &cls),
              noErr);
    const Rect bounds{0, 0, 100, 100};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    HIObjectRef v = nullptr;
    ASSERT_EQ(HIObjectCreate(".painted", nullptr, &v), noErr);  // found by its suffix
    const Rect frame{20, 30, 60, 70};
    HIViewAddSubview(HIViewGetRoot(w), v, &frame);
    UIRenderWindow(w);
    EXPECT_EQ(PixelAt(w, 10, 10), 0xFFECECECu);  // the window's background
    EXPECT_EQ(PixelAt(w, 60, 25), 0xFFFF0000u);  // red, away from the diagonal
    EXPECT_EQ(PixelAt(w, 50, 40), 0xFF0000FFu);  // on the diagonal (view 20, 20)
    EXPECT_EQ(PixelAt(w, 68, 21), 0xFF00FF00u);  // the corner drawn after the restore
    EXPECT_EQ(PixelAt(w, 75, 30), 0xFFECECECu);  // nothing outside the view
    EXPECT_FALSE(HIViewGetNeedsDisplay(v));
    DisposeWindow(w);
    EXPECT_EQ(HIObjectUnregisterClass(cls), noErr);
}

TEST_F(UITest, IconsFromPNGFilesAreDrawnOnButtonsFadedWhenInactive) {
    const std::string png = std::string(TEST_SCRATCH_DIR) + "/icon-" + std::to_string(getpid()) + ".png";
    // The icon file is made by PIL: opaque green.
    const std::string make = "/usr/bin/python3 -c \"from PIL import Image; Image.new('RGBA', (16, 16), (0, 200, 0, "
                             "255)).save('" + png + "')\"";
    ASSERT_EQ(std::system(make.c_str()), 0);
    const int32_t before = CountLiveIcons();
    IconRef icon = nullptr;
    ASSERT_EQ(RegisterIconRefFromPNG(png.c_str(), FourCC("TWPP"), FourCC("save"), &icon), noErr);
    IconRef missing = nullptr;
    EXPECT_EQ(RegisterIconRefFromPNG("/no/such.png", 0, 0, &missing), fnfErr);
    EXPECT_EQ(CountLiveIcons(), before + 1);

    const Rect bounds{0, 0, 100, 100};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    const Rect frame{10, 10, 50, 50};
    ControlRef bevel = UICreateControl(HIViewGetRoot(w), kBevelButtonControl, &frame, ControlID{kItemSignature, 6}, 0);
    ControlButtonContentInfo content{};
    content.contentType = kControlContentIconRef;
    content.u.iconRef = icon;
    ASSERT_EQ(SetControlData(bevel, 0, kControlBevelButtonContentTag, sizeof content, &content), noErr);
    EXPECT_EQ(SetControlData(bevel, 0, kControlBevelButtonContentTag, 4, &content), errDataSizeMismatch);
    UIRenderWindow(w);
    EXPECT_EQ(PixelAt(w, 30, 30), 0xFF00C800u);
    DeactivateControl(bevel);
    UIRenderWindow(w);
    const uint32_t faded = PixelAt(w, 30, 30);
    // Half the icon over the inactive face (245 grey).
    EXPECT_NEAR(int((faded >> 16) & 0xFF), 122, 2);
    EXPECT_NEAR(int((faded >> 8) & 0xFF), 222, 2);
    DisposeWindow(w);

    AcquireIconRef(icon);
    ReleaseIconRef(icon);
    EXPECT_EQ(CountLiveIcons(), before + 1);
    ReleaseIconRef(icon);
    EXPECT_EQ(CountLiveIcons(), before);
}

TEST_F(UITest, QuickDrawPaintsIntoTheWindowsPort) {
    const Rect bounds{200, 300, 260, 380};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    GrafPtr port = GetWindowPort(w);
    ASSERT_NE(port, nullptr);
    EXPECT_EQ(port->width, 80);
    EXPECT_EQ(port->height, 60);
    EXPECT_EQ(GetWindowFromPort(port), w);
    SetPort(port);
    const Rect r{10, 20, 12, 25};
    PaintRectColour(&r, 0xFF123456u);
    EXPECT_EQ(PixelAt(w, 20, 10), 0xFF123456u);
    EXPECT_EQ(PixelAt(w, 25, 10), 0u);
    DisposeWindow(w);
    GrafPtr current = reinterpret_cast<GrafPtr>(1);
    GetPort(&current);
    EXPECT_EQ(current, nullptr);  // a disposed window's port is no longer current
}

TEST_F(UITest, ThePickerAndTheChooserAnswerFromTheScript) {
    RGBColor out{1, 2, 3};
    const RGBColor start{0, 0, 0};
    EXPECT_FALSE(GetColor(Point{-1, -1}, nullptr, &start, &out));  // no answer: cancelled
    UIPushColorPickerAnswer(true, RGBColor{100, 200, 300});
    UIPushColorPickerAnswer(false, RGBColor{9, 9, 9});
    EXPECT_TRUE(GetColor(Point{-1, -1}, nullptr, &start, &out));
    EXPECT_EQ(out.blue, 300);
    EXPECT_FALSE(GetColor(Point{-1, -1}, nullptr, &start, &out));
    EXPECT_EQ(out.red, 100);  // a cancel leaves it

    char path[64] = "unchanged";
    EXPECT_FALSE(UIChooseFile(kChooseFileToOpen, "Load", path, sizeof path));
    UIPushFileChooserAnswer("/tmp/preset.m9w");
    UIPushFileChooserAnswer(nullptr);
    EXPECT_TRUE(UIChooseFile(kChooseFileToOpen, "Load", path, sizeof path));
    EXPECT_STREQ(path, "/tmp/preset.m9w");
    EXPECT_FALSE(UIChooseFile(kChooseFolder, "Folder", path, sizeof path));
}

}  // namespace

namespace {

// Text that is not UTF-8 (a Latin-1 file name, a byte typed as 0xE9) shows
// as its Latin-1 characters, drawn exactly as the same text in UTF-8 is; the
// window is never blanked by a drawing error.
TEST_F(UITest, TextThatIsNotUTF8ShowsAsLatin1AndNeverBlanksTheWindow) {
    const Rect bounds{0, 0, 60, 220};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    const Rect textFrame{5, 5, 25, 215}, boxFrame{30, 5, 52, 215};
    ControlRef text = UICreateControl(HIViewGetRoot(w), kStaticTextControl, &textFrame, ControlID{0, 1}, 0);
    ControlRef box = UICreateControl(HIViewGetRoot(w), kEditTextControl, &boxFrame, ControlID{0, 2}, 0);
    auto pixels = [&](const std::string& shown) {
        SetControlData(text, 0, kControlStaticTextTextTag, int32_t(shown.size()), shown.data());
        SetControlData(box, 0, kControlEditTextTextTag, int32_t(shown.size()), shown.data());
        UIRenderWindow(w);
        GrafPtr port = GetWindowPort(w);
        return std::vector<uint32_t>(port->pixels, port->pixels + int64_t(port->rowPixels) * 60);
    };
    const std::vector<uint32_t> blank = pixels("");
    const std::vector<uint32_t> utf8 = pixels("caf\xC3\xA9 \xC3\xA9t\xC3\xA9");
    const std::vector<uint32_t> latin1 = pixels("caf\xE9 \xE9t\xE9");
    EXPECT_NE(utf8, blank);
    EXPECT_TRUE(latin1 == utf8);
    // A stray continuation byte and a cut sequence draw too, and text after
    // them stays on the screen.
    EXPECT_NE(pixels("\x80 ok \xC3"), blank);
    EXPECT_TRUE(pixels("caf\xC3\xA9 \xC3\xA9t\xC3\xA9") == utf8);
    DisposeWindow(w);
}

// A text one line high that is too wide (a long file name under the
// preview) keeps its end in sight, inside its frame; a frame two lines high
// wraps the same text instead.
TEST_F(UITest, AOneLineTextTooWideKeepsItsEndAndATallerFrameWrapsIt) {
    const Rect bounds{0, 0, 80, 220};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    const Rect oneLine{5, 5, 21, 215}, twoLines{5, 5, 45, 215};
    ControlRef text = UICreateControl(HIViewGetRoot(w), kStaticTextControl, &oneLine, ControlID{0, 1}, 0);
    GrafPtr port = GetWindowPort(w);
    auto rows = [&](const std::string& shown, int from, int to) {
        SetControlData(text, 0, kControlStaticTextTextTag, int32_t(shown.size()), shown.data());
        UIRenderWindow(w);
        return std::vector<uint32_t>(port->pixels + int64_t(port->rowPixels) * from,
                                     port->pixels + int64_t(port->rowPixels) * to);
    };
    const std::string start(120, 'a');
    const std::string x = start + " name x.m9w", y = start + " name y.m9w";
    EXPECT_NE(rows(x, 5, 21), rows(y, 5, 21));
    EXPECT_TRUE(rows(x, 21, 80) == rows("", 21, 80));
    SetControlBounds(text, &twoLines);
    EXPECT_NE(rows(x, 21, 45), rows("", 21, 45));
    DisposeWindow(w);
}

}  // namespace
