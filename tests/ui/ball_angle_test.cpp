// The ball and angle controls: their data tags and size checks, the pointer
// tracked to a unit direction and an angle (checked against the closed
// form), keyboard focus and the space bar, the command a release reports, the
// angle item of a product's table, and how they look.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Filter/dialog/zudaz.h"
#include "HIFramework/anglecontrol.h"
#include "support/doubles.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

constexpr double kPi = 3.14159265358979323846;

class BallAngleTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        ASSERT_EQ(HIBallControlRegisterType(&ballClass), noErr);
        ASSERT_EQ(HIAngleControlRegisterType(&angleClass), noErr);
    }
    void TearDown() override {
        for (WindowRef w : windows) DisposeWindow(w);
        HIObjectUnregisterClass(ballClass);
        HIObjectUnregisterClass(angleClass);
        UITest::TearDown();
    }
    WindowRef Window(const std::string& nibText) {
        IBNibRef nib = ui_test::NibFromText("ball-angle.nib", nibText);
        WindowRef w = nullptr;
        EXPECT_EQ(CreateWindowFromNib(nib, "w", &w), noErr) << GetNibError();
        DisposeNibReference(nib);
        if (w) {
            ShowWindow(w);
            SelectWindow(w);
            static const EventTypeSpec kinds[] = {{kEventClassCommand, kEventCommandProcess}};
            InstallEventHandler(GetWindowEventTarget(w), RecordCommand, 1, kinds, &commands, nullptr);
            windows.push_back(w);
        }
        return w;
    }
    // A window whose controls draw the bundle's icons.
    WindowRef WindowWithIcons(const std::string& bundleName, const std::string& nibText) {
        const std::string bundle = ui_test::MakeBundle(bundleName);
        ui_test::CopyControlIcons(bundle);
        SetPluginBundleFolderForTesting(bundle.c_str());
        return Window(nibText);
    }
    // Keys typed while w's loop runs, as a script's key lines.
    void TypeKeys(WindowRef w, const std::string& lines) {
        UIScript typed;
        std::string error;
        EXPECT_TRUE(UIParseScript(lines, typed, &error)) << error;
        UISetInputSource(&typed);
        RunAppModalLoopForWindow(w);
        UISetInputSource(&script);
    }
    static OSStatus RecordCommand(EventHandlerCallRef, EventRef e, void* data) {
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        static_cast<std::vector<uint32_t>*>(data)->push_back(c.commandID);
        return eventNotHandledErr;
    }
    static BallControl* Object(ControlRef c) {
        return dynamic_cast<BallControl*>(static_cast<TObject*>(HIObjectDynamicCast(c, nullptr)));
    }
    // A free control of the class (no window), started from sXYZ when given.
    ControlRef Free(const char* cls, const XYZType* start = nullptr) {
        EventRef init = nullptr;
        CreateEvent(kEventClassHIObject, kEventHIObjectInitialize, 0, &init);
        if (start) SetEventParameter(init, FourCC("sXYZ"), FourCC("XYZt"), sizeof *start, start);
        HIObjectRef v = nullptr;
        EXPECT_EQ(HIObjectCreate(cls, init, &v), noErr);
        ReleaseEvent(init);
        return v;
    }
    HIObjectClassRef ballClass = nullptr, angleClass = nullptr;
    std::vector<WindowRef> windows;
    std::vector<uint32_t> commands;
};

XYZType Get(ControlRef c) {
    XYZType d{};
    EXPECT_EQ(HIBallControlGetXYZ(c, &d), noErr);
    return d;
}

float Degrees(ControlRef c) {
    float d = -999;
    EXPECT_EQ(HIBallControlGetDegrees(c, &d), noErr);
    return d;
}

TEST_F(BallAngleTest, DataTagsKeepDirectionAndAngleTogetherAndCheckTheirSizes) {
    for (const char* cls : {kBallControlClassID, kAngleControlClassID}) {
        SCOPED_TRACE(cls);
        ControlRef c = Free(cls);
        ASSERT_NE(c, nullptr);
        // A fresh control points up the view, at angle 0.
        XYZType d = Get(c);
        EXPECT_EQ(d.x, 0);
        EXPECT_EQ(d.y, -1);
        EXPECT_EQ(d.z, 0);
        EXPECT_EQ(Degrees(c), 0);

        struct Case {
            const char* what;
            XYZType xyz;
            double degrees;
        };
        const Case byDirection[] = {
            {"(0.6, 0.8)", {0.6, 0.8, 0}, std::atan2(0.6, 0.8) * 180 / kPi},
            {"(-0.6, -0.8)", {-0.6, -0.8, 0.5}, std::atan2(-0.6, -0.8) * 180 / kPi},
            {"up, an axis", {0, -1, 0}, 0},
            {"right, an axis", {1, 0, 0}, 0},
            {"towards the viewer", {0, 0, 1}, 0},
        };
        for (const Case& k : byDirection) {
            SCOPED_TRACE(k.what);
            ASSERT_EQ(HIBallControlSetXYZ(c, k.xyz), noErr);
            d = Get(c);
            EXPECT_EQ(d.x, k.xyz.x);
            EXPECT_EQ(d.y, k.xyz.y);
            EXPECT_EQ(d.z, k.xyz.z);
            EXPECT_NEAR(Degrees(c), k.degrees, 2e-5);
        }
        // An angle sets x = sin, y = cos and z = 0.
        for (double degrees : {90.0, -135.0, 36.87, 0.0, 180.0}) {
            SCOPED_TRACE(degrees);
            ASSERT_EQ(HIBallControlSetDegrees(c, float(degrees)), noErr);
            d = Get(c);
            EXPECT_NEAR(d.x, std::sin(degrees * kPi / 180), 1e-6);
            EXPECT_NEAR(d.y, std::cos(degrees * kPi / 180), 1e-6);
            EXPECT_EQ(d.z, 0);
            EXPECT_NEAR(Degrees(c), degrees, 2e-5);
        }
        const float zero = 0;
        ASSERT_EQ(SetControlData(c, 0, FourCC("cRad"), 4, &zero), noErr);
        d = Get(c);
        EXPECT_EQ(d.x, 0);
        EXPECT_EQ(d.y, 1);

        // Sizes: another size is refused and changes nothing; no data changes nothing.
        const double eight = 45;
        EXPECT_EQ(SetControlData(c, 0, FourCC("cDeg"), 8, &eight), errDataSizeMismatch);
        EXPECT_EQ(SetControlData(c, 0, FourCC("cDeg"), 4, nullptr), noErr);
        EXPECT_EQ(SetControlData(c, 0, FourCC("cXYZ"), 16, &d), errDataSizeMismatch);
        EXPECT_EQ(Get(c).y, 1);
        BallControl* object = Object(c);
        ASSERT_NE(object, nullptr);
        int16_t two = 0;
        int32_t outSize = 0;
        EXPECT_EQ(object->GetData(FourCC("cDeg"), 0, 2, &outSize, &two), errDataSizeMismatch);
        EXPECT_EQ(outSize, 4);
        EXPECT_EQ(object->GetData(FourCC("cXYZ"), 0, 0, &outSize, nullptr), noErr);
        EXPECT_EQ(outSize, 24);
        EXPECT_EQ(object->SetData(FourCC("cXXX"), 0, 4, &zero), eventNotHandledErr);
        ControlKind kind{};
        int32_t size = 0;
        ASSERT_EQ(GetControlData(c, 0, FourCC("kind"), sizeof kind, &kind, &size), noErr);
        const OSType expected = std::string(cls) == kBallControlClassID ? FourCC("Ball") : FourCC("Angl");
        EXPECT_EQ(kind.signature, expected);
        EXPECT_EQ(kind.kind, expected);
        EXPECT_EQ(object->GetBehaviors(), 0x21044u);
        DisposeControl(c);
    }
    // A starting direction from the creation parameter.
    const XYZType start{0.6, 0.8, 0};
    ControlRef c = Free(kAngleControlClassID, &start);
    EXPECT_EQ(Get(c).x, 0.6);
    EXPECT_NEAR(Degrees(c), 36.8699, 1e-4);
    DisposeControl(c);
}

// Where a press lands in the view, relative to the item's centre as the
// script addresses it.
struct Press {
    int16_t dx, dy;
};

Press ToViewPoint(ControlRef c, double x, double y) {
    const Rect r = UIControlWindowRect(c);
    const int cx = (r.left + r.right) / 2 - r.left, cy = (r.top + r.bottom) / 2 - r.top;
    return Press{int16_t(std::lround(x) - cx), int16_t(std::lround(y) - cy)};
}

// The ball's direction for a pointer, from its definition: the offset from
// the tracking centre in sphere radii, kept within the rim, lifted onto the
// front of the sphere.
XYZType BallDirection(double w, double h, double x, double y) {
    const double s = (std::min(w, h) - 5) / 128, cx = w * 0.4921875, cy = h * 0.47265625;
    double ux = (x - cx) / (57 * s), uy = (y - cy) / (57 * s);
    const double r = std::hypot(ux, uy);
    if (r > 1) ux /= r, uy /= r;
    return XYZType{ux, uy, std::sqrt(std::max(0.0, 1 - ux * ux - uy * uy))};
}

TEST_F(BallAngleTest, APressTracksThePointerToAUnitDirectionAndTheReleaseReportsTheItem) {
    WindowRef w = Window(
        "window \"w\" kind=dialog size=800x400\n"
        "  view id=29 class=.ballcontrol frame=272,20,256,256\n"
        "  view id=30 class=.anglecontrol frame=272,20,256,256 hidden\n");
    ASSERT_NE(w, nullptr);
    ControlRef ball = Item(w, 29);
    ASSERT_NE(Object(ball), nullptr);
    // In a 256 × 256 view the tracking centre is (126, 121) and the radius 57 × 251 / 128.
    const double radius = 57 * 251.0 / 128;
    struct Case {
        const char* what;
        double x, y;
    };
    const Case cases[] = {
        {"the tracking centre", 126, 121},
        {"50 right", 176, 121},
        {"80 up", 126, 41},
        {"down and left", 96, 161},
        {"twice the radius to the left", 126 - 2 * radius, 121},
        {"twice the radius diagonally", 126 + std::sqrt(2.0) * radius, 121 + std::sqrt(2.0) * radius},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        commands.clear();
        const Press start = ToViewPoint(ball, 126, 121), end = ToViewPoint(ball, k.x, k.y);
        // Pressed at the centre, dragged through a point, released at the case's point.
        script.Press(29, 0, start.dx, start.dy).DragTo(29, 10, -20).Release(29, end.dx, end.dy);
        RunAppModalLoopForWindow(w);
        const XYZType want = BallDirection(256, 256, double(std::lround(k.x)), double(std::lround(k.y)));
        const XYZType got = Get(ball);
        EXPECT_NEAR(got.x, want.x, 1e-6);
        EXPECT_NEAR(got.y, want.y, 1e-6);
        EXPECT_NEAR(got.z, want.z, 2e-3);  // a square root near the rim
        EXPECT_NEAR(std::hypot(got.x, got.y, got.z), 1.0, 1e-6);
        EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("  29")}));
    }
    // A press outside the icon square (the view's corner) tracks nothing.
    commands.clear();
    const XYZType before = Get(ball);
    const Press corner = ToViewPoint(ball, 1, 1);
    script.Press(29, 0, corner.dx, corner.dy).DragTo(29, 0, 0).Release(29, 0, 0);
    RunAppModalLoopForWindow(w);
    EXPECT_EQ(Get(ball).x, before.x);
    EXPECT_TRUE(commands.empty());

    // The angle control: the direction in the plane, and its angle, measured
    // from the same tracking centre (126, 121), within a fifth of a point of
    // its dial's drawn face (126.04, 121.14).
    HideControl(ball);
    ControlRef angle = Item(w, 30);
    ShowControl(angle);
    struct AngleCase {
        const char* what;
        double x, y;
        double dx, dy, degrees;
    };
    const AngleCase angles[] = {
        {"the tracking centre: straight up", 126, 121, 0, -1, 180},
        {"right", 176, 121, 1, 0, 90},
        {"down", 126, 171, 0, 1, 0},
        {"left, beyond the view", 126 - 300, 121, -1, 0, -90},
        // A 3-4-5 triangle: sin 0.6, cos 0.8, 36.87 degrees from down.
        {"(30, 40)", 156, 161, 0.6, 0.8, 36.8698976},
        {"(-30, -40)", 96, 81, -0.6, -0.8, -143.1301024},
        {"10 right, level", 136, 121, 1, 0, 90},
        // The view's middle lies 2 right and 7 below the tracking centre:
        // (2, 7) / 7.2801, 15.95 degrees from down.
        {"the view's middle", 128, 128, 0.2747211, 0.9615239, 15.9453959},
    };
    for (const AngleCase& k : angles) {
        SCOPED_TRACE(k.what);
        commands.clear();
        const Press start = ToViewPoint(angle, 60, 200), end = ToViewPoint(angle, k.x, k.y);
        script.Press(30, 0, start.dx, start.dy).Release(30, end.dx, end.dy);
        RunAppModalLoopForWindow(w);
        const XYZType got = Get(angle);
        EXPECT_NEAR(got.x, k.dx, 1e-6);
        EXPECT_NEAR(got.y, k.dy, 1e-6);
        EXPECT_EQ(got.z, 0);
        EXPECT_NEAR(Degrees(angle), k.degrees, 2e-5);
        EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("  30")}));
    }
}

TEST_F(BallAngleTest, TabGivesTheControlsTheFocusAndTheSpaceBarClicksThem) {
    WindowRef w = Window(
        "window \"w\" kind=dialog size=400x200\n"
        "  edittext id=3 frame=10,10,60,20\n"
        "  view id=29 class=.ballcontrol frame=80,10,100,100\n"
        "  view id=30 class=.anglecontrol frame=200,10,100,60\n");
    ASSERT_NE(w, nullptr);
    BallControl* ball = Object(Item(w, 29));
    BallControl* angle = Object(Item(w, 30));
    ASSERT_TRUE(ball && angle);
    ControlRef focus = nullptr;
    auto focused = [&] {
        GetKeyboardFocus(w, &focus);
        return focus;
    };
    UIPressKey(kUIKeyTab, 0);
    EXPECT_EQ(focused(), Item(w, 3));
    UIPressKey(kUIKeyTab, 0);
    EXPECT_EQ(focused(), Item(w, 29));
    EXPECT_EQ(ball->FocusPart(), kControlButtonPart);
    // The space bar is a click: one command, no change of direction.
    const XYZType before = Get(Item(w, 29));
    TypeKeys(w, "key space\n");
    EXPECT_EQ(commands, (std::vector<uint32_t>{FourCC("  29")}));
    EXPECT_EQ(Get(Item(w, 29)).y, before.y);
    UIPressKey(kUIKeyTab, 0);
    EXPECT_EQ(focused(), Item(w, 30));
    EXPECT_EQ(ball->FocusPart(), 0);
    EXPECT_EQ(angle->FocusPart(), kControlButtonPart);
    UIPressKey(kUIKeyTab, 0);
    EXPECT_EQ(focused(), Item(w, 3));
    EXPECT_EQ(angle->FocusPart(), 0);
    UIPressKey(kUIKeyTab, shiftKey);
    EXPECT_EQ(focused(), Item(w, 30));

    // The focus rules one by one.
    struct Case {
        int16_t focusBefore, part;
        bool everything;
        int16_t after;
    };
    const Case cases[] = {
        {0, kControlFocusNextPart, false, 0}, {0, kControlFocusNextPart, true, 10},
        {10, kControlFocusNextPart, true, 0}, {10, kControlFocusPrevPart, false, 0},
        {0, kControlFocusPrevPart, true, 10}, {0, 10, false, 10},
        {10, 5, false, 0},                    {10, 0, true, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.focusBefore) + " " + std::to_string(k.part) + " " + std::to_string(k.everything));
        int16_t out = -9;
        ball->SetFocusPart(k.focusBefore, false, &out);
        ASSERT_EQ(ball->SetFocusPart(k.part, k.everything, &out), noErr);
        EXPECT_EQ(out, k.after);
        EXPECT_EQ(ball->FocusPart(), k.after);
    }
}

TEST_F(BallAngleTest, AnAngleItemOfTheTableHoldsItsValueInDegrees) {
    // The test product's table makes item 29 an angle (kind 17).
    WindowRef w = Window(
        "window \"w\" kind=dialog size=300x200\n"
        "  view id=29 class=.ballcontrol frame=10,10,150,150\n");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(GetStrictItemType(29), kKindAngle);
    // Whole degrees go in and come back whole: a word holding them
    // truncates what it reads back.
    int32_t drifted = 0;
    for (int32_t degrees = -360; degrees <= 360; ++degrees) {
        StashValue_core(w, 29, float(degrees));
        const double back = UnStashValue_core(w, 29);
        if (int32_t(back) != degrees) ++drifted;
        EXPECT_NEAR(Get(Item(w, 29)).x, std::sin(degrees * kPi / 180), 1e-6);
    }
    EXPECT_EQ(drifted, 0);
    StashValue_core(w, 29, 36.87f);
    EXPECT_NEAR(UnStashValue_core(w, 29), 36.87, 1e-9);
    EXPECT_EQ(UnStashValue_core(nullptr, 29), 0.0);
}

TEST_F(BallAngleTest, TheControlsAreDrawnWithTheirIconsNeedleAndKnob) {
    WindowRef w = WindowWithIcons("ball-looks",
        "window \"w\" kind=dialog size=700x200\n"
        "  view id=29 class=.ballcontrol frame=10,10,133,133 sXYZ=0.6,0.48,0.64\n"
        "  view id=30 class=.ballcontrol frame=150,10,133,133 sXYZ=-0.8,0.6,0 vari=1\n"
        "  view id=31 class=.anglecontrol frame=290,10,133,133 sXYZ=0.6,0.8,0\n"
        "  view id=32 class=.anglecontrol frame=430,10,133,133 sXYZ=0,-1,0 inactive\n"
        "  view id=33 class=.ballcontrol frame=570,10,133,133 sXYZ=0,-1,0 vari=7\n");
    ASSERT_NE(w, nullptr);
    const std::string png = std::string(TEST_ARTIFACTS_DIR) + "/ball-and-angle-controls.png";
    ASSERT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
    // In a 133-point view the scale is 1: the centre of both looks is
    // (63, 60.5) within the icon square's inset of 2.5, the sphere's radius 57.
    auto at = [&](int32_t item, double fx, double fy) {
        const Rect r = UIControlWindowRect(Item(w, item));
        return std::to_string(int(r.left + 2.5 + 63 + fx)) + ", " + std::to_string(int(r.top + 2.5 + 60.5 + fy));
    };
    // Each point read back by PIL: "blue" for the needle's blue (its
    // antialiased edge included), else the pixel's RGB.
    const std::vector<std::string> points = {
        at(29, 0.6 * 30, 0.48 * 30),  at(29, -0.6 * 30, -0.48 * 30),  // ball: needle from a third of the radius
        at(30, -0.8 * 40, 0.6 * 40),  at(30, 0, 45),                  // dial: needle; a star point (down)
        at(31, 0.6 * 45, 0.8 * 45),   at(31, -0.6 * 45, -0.8 * 45),   // angle: the needle, none opposite
        at(32, 0, -45),                                                // inactive: a grey needle
        at(33, 0, 0),                                                  // an unknown look draws nothing
    };
    std::string list;
    for (const std::string& p : points) list += "(" + p + "),";
    const std::string seen = ui_test::PngProbe(
        png, "print(';'.join('blue' if b > 140 and r < 90 and b - r > 60 else '%d %d %d' % (r, g, b) for r, g, b in "
             "[px[p] for p in [" + list + "]]))");
    std::vector<std::string> got;
    for (size_t from = 0; from <= seen.size();) {
        const size_t to = std::min(seen.find(';', from), seen.size());
        got.push_back(seen.substr(from, to - from));
        from = to + 1;
    }
    ASSERT_EQ(got.size(), points.size()) << seen;
    EXPECT_EQ(got[0], "blue");
    EXPECT_NE(got[1], "blue");
    EXPECT_EQ(got[2], "blue");
    EXPECT_EQ(got[3], "204 204 204");
    EXPECT_EQ(got[4], "blue");
    EXPECT_NE(got[5], "blue");
    int r = 0, g = 0, b = 0;
    ASSERT_EQ(std::sscanf(got[6].c_str(), "%d %d %d", &r, &g, &b), 3) << got[6];
    EXPECT_TRUE(std::abs(r - g) < 8 && std::abs(g - b) < 8 && r < 200) << got[6];
    EXPECT_EQ(got[7], "236 236 236");
}

// Keys to a focused dial: a turn by a whole number of degrees, kept within
// -180 … 180 as the pointer leaves the angle, each reporting the item. The
// test product's table makes item 29 an angle.
TEST_F(BallAngleTest, KeysTurnAFocusedDialByDegreesAndWrapAsThePointerDoes) {
    WindowRef w = Window(
        "window \"w\" kind=dialog size=400x200\n"
        "  view id=29 class=.anglecontrol frame=10,10,130,130\n"
        "  view id=30 class=.ballcontrol frame=200,10,100,100\n");
    ASSERT_NE(w, nullptr);
    ControlRef angle = Item(w, 29);
    UIPressKey(kUIKeyTab, 0);
    ControlRef focus = nullptr;
    GetKeyboardFocus(w, &focus);
    ASSERT_EQ(focus, angle);
    auto press = [&](const std::string& keys) { TypeKeys(w, keys); };
    struct Case {
        float start;
        const char* keys;
        double after;
        size_t commands;
    };
    const Case cases[] = {
        {45, "key right\n", 46, 1},
        {45, "key up\n", 46, 1},
        {45, "key left\n", 44, 1},
        {45, "key down\n", 44, 1},
        {45, "key page-up\n", 60, 1},
        {45, "key page-down\n", 30, 1},
        {0, "key left\n", -1, 1},
        {-1, "key right\n", 0, 1},
        {180, "key right\n", -179, 1},  // straight up, then on through -180
        {-180, "key left\n", 179, 1},
        {170, "key page-up\n", -175, 1},
        {-170, "key page-down\n", 175, 1},
        {179, "key right\nkey right\nkey left\n", 180, 3},
        {50, "key right\nkey right\nkey right\nkey right\nkey right\nkey right\nkey right\n", 57, 7},
        {83.66f, "key right\n", 84.66, 1},  // a dragged angle turns by a degree too
        {45, "key home\nkey end\nkey delete\n", 45, 0},  // other keys leave it
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.start) + " " + k.keys);
        ASSERT_EQ(HIBallControlSetDegrees(angle, k.start), noErr);
        commands.clear();
        press(k.keys);
        EXPECT_NEAR(UnStashValue_core(w, 29), k.after, 1e-9);
        const XYZType d = Get(angle);
        EXPECT_NEAR(d.x, std::sin(k.after * kPi / 180), 1e-5);
        EXPECT_NEAR(d.y, std::cos(k.after * kPi / 180), 1e-5);
        EXPECT_EQ(d.z, 0);
        EXPECT_EQ(commands, std::vector<uint32_t>(k.commands, FourCC("  29")));
    }
    // Many turns each way leave whole degrees whole: 100 × 16 degrees on
    // from 45 is -155 within one turn, and as many back is 45 again.
    ASSERT_EQ(HIBallControlSetDegrees(angle, 45), noErr);
    std::string on, back;
    for (int i = 0; i < 100; ++i) {
        on += "key page-up\nkey right\n";
        back += "key page-down\nkey left\n";
    }
    press(on);
    EXPECT_EQ(UnStashValue_core(w, 29), -155);
    press(back);
    EXPECT_EQ(UnStashValue_core(w, 29), 45);

    // A focused dial that greys passes the focus on to the ball, and keeps
    // its angle; the ball takes no arrows.
    DeactivateControl(angle);
    GetKeyboardFocus(w, &focus);
    ASSERT_EQ(focus, Item(w, 30));
    EXPECT_EQ(Object(angle)->FocusPart(), 0);
    EXPECT_EQ(Object(Item(w, 30))->FocusPart(), kControlButtonPart);
    commands.clear();
    const XYZType ballBefore = Get(Item(w, 30));
    press("key right\nkey up\nkey page-up\nkey page-down\n");
    EXPECT_EQ(UnStashValue_core(w, 29), 45);
    EXPECT_EQ(Get(Item(w, 30)).x, ballBefore.x);
    EXPECT_EQ(Get(Item(w, 30)).y, ballBefore.y);
    EXPECT_TRUE(commands.empty());
}

// A press on the dial gives it the keys, as a press on a slider does. The
// test product's table makes item 29 an angle.
TEST_F(BallAngleTest, AClickedDialTakesTheKeys) {
    WindowRef w = Window(
        "window \"w\" kind=dialog size=800x400\n"
        "  view id=29 class=.anglecontrol frame=10,20,256,256\n"
        "  view id=30 class=.ballcontrol frame=300,20,256,256\n");
    ASSERT_NE(w, nullptr);
    ControlRef angle = Item(w, 29);
    ControlRef focus = nullptr;
    ASSERT_EQ(GetKeyboardFocus(w, &focus), noErr);
    ASSERT_NE(focus, angle);
    // In a 256-point view the tracking centre is (126, 121): a press 50 to
    // its right points the dial at 90 degrees, one 50 below it at 0.
    struct Case {
        double x, y;
        const char* keys;
        double after;
    };
    const Case cases[] = {
        {176, 121, "key right\n", 91},
        {126, 171, "key left\nkey left\n", -2},
        {76, 121, "key page-up\n", -75},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.keys);
        // The focus elsewhere first: Tab gives it to the ball.
        for (int n = 0; n < 3 && focus != Item(w, 30); ++n) {
            UIPressKey(kUIKeyTab, 0);
            ASSERT_EQ(GetKeyboardFocus(w, &focus), noErr);
        }
        ASSERT_EQ(focus, Item(w, 30));
        const Press at = ToViewPoint(angle, k.x, k.y);
        script.Press(29, 0, at.dx, at.dy).Release(29, at.dx, at.dy);
        RunAppModalLoopForWindow(w);
        ASSERT_EQ(GetKeyboardFocus(w, &focus), noErr);
        EXPECT_EQ(focus, angle);
        TypeKeys(w, k.keys);
        EXPECT_NEAR(UnStashValue_core(w, 29), k.after, 1e-9);
    }
}

// A focused ball or dial shows the ring around its face; an unfocused one
// none. Read back by PIL: the accent blue on the ring's line, left of the
// face and above it.
TEST_F(BallAngleTest, TheFocusedControlShowsARing) {
    WindowRef w = WindowWithIcons("ball-focus",
        "window \"w\" kind=dialog size=400x200\n"
        "  view id=29 class=.ballcontrol frame=10,10,133,133\n"
        "  view id=30 class=.anglecontrol frame=200,10,133,133\n");
    ASSERT_NE(w, nullptr);
    // The ring's line lies 61 points (the scale is 1) and one more from the
    // face's centre, (65.5, 63) in both.
    auto ringPoints = [&](int32_t item) {
        const Rect r = UIControlWindowRect(Item(w, item));
        const double cx = r.left + 65.5, cy = r.top + 63;
        return "(" + std::to_string(int(cx - 62)) + ", " + std::to_string(int(cy)) + "), (" +
               std::to_string(int(cx)) + ", " + std::to_string(int(cy - 62)) + ")";
    };
    auto ringsShown = [&](const std::string& name) {
        const std::string png = std::string(TEST_ARTIFACTS_DIR) + "/" + name + ".png";
        EXPECT_EQ(UIWriteWindowPNG(w, png.c_str()), noErr);
        return ui_test::PngProbe(png, "print(''.join('R' if all(b > 150 and r < 120 for r, g, b in [px[p] for p in "
                                      "pts]) else '-' for pts in [[" + ringPoints(29) + "], [" + ringPoints(30) +
                                      "]]))");
    };
    EXPECT_EQ(ringsShown("ball-and-dial-unfocused"), "--");
    UIPressKey(kUIKeyTab, 0);
    EXPECT_EQ(ringsShown("ball-focused"), "R-");
    UIPressKey(kUIKeyTab, 0);
    EXPECT_EQ(ringsShown("dial-focused"), "-R");
}

}  // namespace
