// The drag button and the colour swatch: a click is one command, a press
// that moves is one drag and no command, the rim only clicks; the swatch's
// colour picker, its colour dragged onto another swatch, the drops it takes
// and refuses, and their data and looks.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "Filter/dialog/drag_and_drop.h"
#include "HIFramework/ColorSwatchView.h"
#include "HIFramework/dragbutton.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

class ControlsTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        ASSERT_EQ(HIDragButtonRegisterType(&buttonClass), noErr);
        ASSERT_EQ(HIColorSwatchRegisterType(&swatchClass), noErr);
        IBNibRef nib = ui_test::NibFromText("controls.nib",
                                            "window \"w\" kind=dialog size=400x200\n"
                                            "  view id=117 class=.dragbutton frame=10,10,84,40 title=\"Layered\"\n"
                                            "  view id=30 class=.colorswatch frame=110,10,40,30 sClr=65535,0,0\n"
                                            "  view id=31 class=.colorswatch frame=170,10,40,30\n"
                                            "  view id=32 class=.colorswatch frame=230,10,40,30 inactive\n");
        ASSERT_EQ(CreateWindowFromNib(nib, "w", &w), noErr) << GetNibError();
        DisposeNibReference(nib);
        ShowWindow(w);
        SelectWindow(w);
        SetAutomaticControlDragTrackingEnabledForWindow(w, true);
        static const EventTypeSpec kinds[] = {{kEventClassCommand, kEventCommandProcess}};
        InstallEventHandler(GetWindowEventTarget(w), RecordCommand, 1, kinds, &commands, nullptr);
        // The button drags for a dialog: its reply, without a product.
        VekZReply* r = &reply;
        SetControlProperty(Item(w, 117), FourCC("Tlwk"), FourCC("Zuzr"), sizeof r, &r);
    }
    void TearDown() override {
        DisposeWindow(w);
        HIObjectUnregisterClass(buttonClass);
        HIObjectUnregisterClass(swatchClass);
        UITest::TearDown();
    }
    static OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void* data) {
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        static_cast<std::vector<uint32_t>*>(data)->push_back(c.commandID);
        return eventNotHandledErr;
    }
    ColorSwatch* Swatch(int32_t item) {
        return dynamic_cast<ColorSwatch*>(static_cast<TObject*>(HIObjectDynamicCast(Item(w, item), nullptr)));
    }
    RGBColor ColourOf(int32_t item) {
        RGBColor c{};
        EXPECT_EQ(GetControlData(Item(w, item), 0, FourCC("colr"), sizeof c, &c, nullptr), noErr);
        return c;
    }
    void Run() { RunAppModalLoopForWindow(w); }
    HIObjectClassRef buttonClass = nullptr, swatchClass = nullptr;
    WindowRef w = nullptr;
    VekZReply reply{};
    std::vector<uint32_t> commands;
};

bool Same(const RGBColor& a, const RGBColor& b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

TEST_F(ControlsTest, TheDragButtonClicksOnceOrDragsOnceAndItsRimOnlyClicks) {
    struct Case {
        const char* what;
        int16_t pressX, pressY;  // from the centre (84 × 40: the rim is 5 wide)
        int16_t moveX;           // then a move by so many points, 0 for none
        uint32_t commands;
        bool dragged;
    };
    const Case cases[] = {
        {"a click", 0, 0, 0, 1, false},
        {"a small tremble is still a click", 0, 0, 2, 1, false},
        {"a press that moves", 0, 0, 12, 0, true},
        {"a press on the rim that moves clicks", 39, 0, 12, 1, false},
        {"a press on the top rim", 0, -17, 0, 1, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        commands.clear();
        reply.dragSendMode = 0;
        script.Press(117, 0, k.pressX, k.pressY);
        if (k.moveX) script.DragTo(117, int16_t(k.moveX), k.pressY);
        // Released over the button, where a press that moved began.
        script.Release(117, k.pressX, k.pressY);
        Run();
        EXPECT_EQ(commands.size(), k.commands);
        if (k.commands) {
            EXPECT_EQ(commands[0], FourCC(" 117"));
        }
        EXPECT_EQ(reply.dragSendMode == kDragSendLayeredImage, k.dragged);
        EXPECT_EQ(GetControlHilite(Item(w, 117)), 0);
    }
    // The space bar on the focused button clicks it.
    commands.clear();
    SetKeyboardFocus(w, Item(w, 117), kControlButtonPart);
    UIScript keys;
    ASSERT_TRUE(UIParseScript("key space\n", keys, nullptr));
    UISetInputSource(&keys);
    Run();
    UISetInputSource(&script);
    EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC(" 117")}));
    // Its colour: 6 bytes; nothing can be dropped on it.
    const uint32_t four = 0;
    EXPECT_EQ(SetControlData(Item(w, 117), 0, FourCC("colr"), 4, &four), errDataSizeMismatch);
    int32_t size = 0;
    EXPECT_EQ(GetControlDataSize(Item(w, 117), 0, FourCC("colr"), &size), noErr);
    EXPECT_EQ(size, 6);
}

TEST_F(ControlsTest, TheSwatchPicksTakesAndDragsColours) {
    EXPECT_TRUE(Same(ColourOf(30), RGBColor{65535, 0, 0}));
    EXPECT_TRUE(Same(ColourOf(31), RGBColor{0, 0, 0}));
    // A click opens the picker: confirmed, the colour and one command;
    // cancelled, nothing; the same colour confirmed still reports.
    UIPushColorPickerAnswer(true, RGBColor{100, 200, 300});
    script.Click(31);
    Run();
    EXPECT_TRUE(Same(ColourOf(31), RGBColor{100, 200, 300}));
    EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("  31")}));
    commands.clear();
    UIPushColorPickerAnswer(false, RGBColor{1, 2, 3});
    script.Click(31);
    Run();
    EXPECT_TRUE(Same(ColourOf(31), RGBColor{100, 200, 300}));
    EXPECT_TRUE(commands.empty());
    UIPushColorPickerAnswer(true, RGBColor{100, 200, 300});
    script.Click(31);
    Run();
    EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("  31")}));
    // Data: 6 bytes; setting it reports nothing.
    commands.clear();
    const RGBColor blue{0, 0, 65535};
    EXPECT_EQ(SetControlData(Item(w, 31), 0, FourCC("colr"), 4, &blue), errDataSizeMismatch);
    EXPECT_EQ(SetControlData(Item(w, 31), 0, FourCC("colr"), 6, &blue), noErr);
    EXPECT_TRUE(Same(ColourOf(31), blue));
    EXPECT_TRUE(commands.empty());

    // Swatch 30's colour dragged onto swatch 31: 31 takes it and reports.
    const Rect target = UIControlWindowRect(Item(w, 31));
    Rect content{};
    GetWindowBounds(w, kWindowContentRgn, &content);
    UIPushDropAnswerOnWindow(Point{int16_t(content.top + (target.top + target.bottom) / 2),
                                   int16_t(content.left + (target.left + target.right) / 2)});
    script.Press(30).DragTo(30, 15, 0).Release(30, 15, 0);
    Run();
    EXPECT_TRUE(Same(ColourOf(31), RGBColor{65535, 0, 0}));
    EXPECT_TRUE(Same(ColourOf(30), RGBColor{65535, 0, 0}));
    EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("  31")}));
}

TEST_F(ControlsTest, TheSwatchTakesOnlyASixByteColourAndShowsWhenOneIsOverIt) {
    ColorSwatch* swatch = Swatch(31);
    ASSERT_NE(swatch, nullptr);
    struct Flavour {
        DragItemRef item;
        FlavorType type;
        std::vector<uint8_t> bytes;
    };
    auto drag = [](const std::vector<Flavour>& flavours) {
        DragRef d = nullptr;
        NewDrag(&d);
        for (const Flavour& f : flavours) AddDragItemFlavor(d, f.item, f.type, f.bytes.data(), int32_t(f.bytes.size()), 0);
        return d;
    };
    const RGBColor green{1, 65535, 2};
    const auto* g = reinterpret_cast<const uint8_t*>(&green);
    const std::vector<uint8_t> six(g, g + 6), eight = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        const char* what;
        std::vector<Flavour> flavours;
        bool taken;
    };
    const Case cases[] = {
        {"a colour", {{1, FourCC("colr"), six}}, true},
        {"eight bytes only", {{1, FourCC("colr"), eight}}, false},
        {"the second item's colour", {{1, FourCC("TEXT"), {65, 66}}, {2, FourCC("colr"), six}}, true},
        {"text only", {{1, FourCC("TEXT"), {65}}}, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        const RGBColor before{7, 7, 7};
        SetControlData(Item(w, 31), 0, FourCC("colr"), 6, &before);
        commands.clear();
        DragRef d = drag(k.flavours);
        EXPECT_EQ(bool(swatch->DragEnter(d)), k.taken);
        EXPECT_EQ(swatch->DragHilite(), k.taken);  // the focus ring while it is over
        EXPECT_EQ(swatch->DragReceive(d), k.taken ? OSStatus(noErr) : OSStatus(dragNotAcceptedErr));
        swatch->DragLeave(d);
        EXPECT_FALSE(swatch->DragHilite());
        EXPECT_TRUE(Same(ColourOf(31), k.taken ? green : before));
        EXPECT_EQ(commands.size(), k.taken ? 1u : 0u);
        DisposeDrag(d);
    }
    // A new drag is looked at afresh, even where an old one's address comes
    // back: a colour first, then none.
    DragRef first = drag({{1, FourCC("colr"), six}});
    RGBColor seen{};
    EXPECT_TRUE(ColorSwatch::GetColorFromDrag(first, &seen));
    DisposeDrag(first);
    DragRef second = drag({{1, FourCC("TEXT"), {1}}});
    EXPECT_FALSE(ColorSwatch::GetColorFromDrag(second, &seen));
    DisposeDrag(second);
}

TEST_F(ControlsTest, TheButtonAndTheSwatchesAreDrawn) {
    // The button pressed, a swatch focused and one with a colour over it.
    HiliteControl(Item(w, 117), kControlButtonPart);
    int16_t out = 0;
    Swatch(30)->SetFocusPart(kControlButtonPart, false, &out);
    DragRef d = nullptr;
    NewDrag(&d);
    const RGBColor green{0, 40000, 0};
    AddDragItemFlavor(d, 1, FourCC("colr"), &green, 6, 0);
    Swatch(31)->DragEnter(d);
    const std::string png = std::string(TEST_ARTIFACTS_DIR) + "/drag-button-and-swatches.png";
    ASSERT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
    Swatch(31)->DragLeave(d);
    DisposeDrag(d);
    HiliteControl(Item(w, 117), 0);
    auto at = [&](int32_t item, int dx, int dy) {
        const Rect r = UIControlWindowRect(Item(w, item));
        return std::to_string(r.left + dx) + ", " + std::to_string(r.top + dy);
    };
    // Inside the rim, each swatch's colour; the one under a drag has its ring
    // at 2 points in; the button's label is drawn.
    const std::string seen = ui_test::PngProbe(
        png, "print(px[" + at(30, 20, 15) + "], px[" + at(31, 20, 15) + "], px[" + at(32, 20, 15) + "], px[" +
                 at(31, 1, 15) + "] != px[" + at(30, 1, 15) + "], sum(1 for x in range(10, 94) for y in range(20, 40) "
                 "if sum(px[x, y]) < 300) > 20)");
    EXPECT_EQ(seen, "(255, 0, 0) (0, 0, 0) (0, 0, 0) True True");
}

}  // namespace

namespace {

// The test product's dialog through filterhost: its ball and swatch, set
// with the mouse, the keyboard and the picker, on the screenshot.
TEST(TestProductDialog, TheBallAndTheSwatchAreSetInTheDialog) {
    const std::string shots = std::string(TEST_ARTIFACTS_DIR) + "/test-product-dialog";
    std::filesystem::create_directories(shots);
    const std::string script = std::string(TEST_SCRATCH_DIR) + "/controls-" + std::to_string(getpid()) + ".txt";
    ui_test::WriteFile(script,
                       "shot test-product-controls-before\n"
                       "click 29 40 30\n"
                       "key tab\n"
                       "pick-color 0 40000 0\n"
                       "key tab\n"
                       "key space\n"
                       "shot test-product-controls-after\n"
                       "click 1\n");
    const std::string out = std::string(TEST_SCRATCH_DIR) + "/controls-out-" + std::to_string(getpid()) + ".png";
    // Drawing text makes fontconfig keep its configuration for the life of
    // the process: a sanitizer build of filterhost must not call it a leak.
    const std::string suppressions = script + ".lsan";
    ui_test::WriteFile(suppressions, "leak:libfontconfig.so\n");
    const char* lsan = std::getenv("LSAN_OPTIONS");
    const std::string cmd = "LSAN_OPTIONS='" + std::string(lsan && *lsan ? std::string(lsan) + ":" : "") +
                            "suppressions=" + suppressions + "' " + FILTERHOST_EXE + " --plugin " + TEST_COPY_PLUGIN +
                            " --dialog --ui-script " + script + " --screenshots " + shots + " " +
                            GIMBALUX_SOURCE_DIR + "/samples/astronaut.png " + out + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    // The swatch (470,206,40,28): red before, the picked green after; the
    // ball's needle (470,36,133,133) now points down and right.
    const std::string before = shots + "/test-product-controls-before.png", after = shots + "/test-product-controls-after.png";
    EXPECT_EQ(ui_test::PngProbe(before, "print(*px[490, 220])"), "255 128 0");
    EXPECT_EQ(ui_test::PngProbe(after, "print(*px[490, 220])"), "0 156 0");
    // (A click 40, 30 from the item's centre is 0.71, 0.58 of the radius
    // from the tracking centre; the needle passes 38 points out along it.)
    const std::string blueNear = "print(int(any(px[x, y][2] > 140 and px[x, y][0] < 90 for x in range(%d - 1, %d + 2) "
                                 "for y in range(%d - 1, %d + 2))))";
    auto near = [&](const std::string& png, int x, int y) {
        char code[256];
        std::snprintf(code, sizeof code, blueNear.c_str(), x, x, y, y);
        return ui_test::PngProbe(png, code);
    };
    EXPECT_EQ(near(after, 470 + 92, 36 + 85), "1");
    EXPECT_EQ(near(before, 470 + 92, 36 + 85), "0");
}

}  // namespace
