// Alerts, the export progress window and button pictures.
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Filter/driver/driver.h"
#include "platform/mac/picture.h"
#include "support/doubles.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

// Each alert test points the plug-in's bundle folder at a bundle made for it, which the alerts are
// loaded from.
class AlertTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        bundle = ui_test::MakeBundle("alerts");
        SetPluginBundleFolderForTesting(bundle.c_str());
    }
    std::string bundle;
};

// Each case scripts one call, which records the front modal window while the alert is up, then a
// click on an item. itemHit starts at 42, so an alert that writes no answer shows.
TEST_F(AlertTest, AnAlertAnswersTheButtonThatClosedIt) {
    struct Case {
        const char* name;
        int32_t click;
        int32_t answer;
    };
    const Case cases[] = {
        {"about", 1, 1},        {"about", 6, 6},        {"no multichannel", 1, 1},
        {"iPhoto 32bit", 2, 2}, {"iPhoto 32bit", 1, 1}, {"no browser", 1, 1},
        {"bad api", 1, 1},      {"quickinfo", 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + std::to_string(k.click));
        UIScript s;
        WindowRef seen = nullptr;
        s.Call([&] { seen = GetFrontModalWindow(); }).Click(k.click);
        UISetInputSource(&s);
        VekZReply reply{};
        reply.itemHit = 42;
        ShowZudazAlertoid(k.name, &reply);
        EXPECT_EQ(reply.itemHit, k.answer);
        EXPECT_EQ(reply.handlerMode, kReplyModeAlert);
        EXPECT_NE(seen, nullptr);
        // Both scripted steps were used: the call ran and the click closed the alert.
        EXPECT_EQ(s.Remaining(), 0u);
        EXPECT_EQ(FrontNonFloatingWindow(), nullptr);  // disposed
    }
}

// Unknown alert names, a bundle folder that does not exist, a null name and a null reply must all
// leave itemHit at 42. No scripted input may be asked for.
TEST_F(AlertTest, AnAlertThatCannotBeMadeLeavesTheReplyAsItWas) {
    for (const char* name : {"no such alert", "progress-less"}) {
        VekZReply reply{};
        reply.itemHit = 42;
        ShowZudazAlertoid(name, &reply);
        EXPECT_EQ(reply.itemHit, 42);
    }
    VekZReply reply{};
    reply.itemHit = 42;
    SetPluginBundleFolderForTesting((std::string(TEST_SCRATCH_DIR) + "/no-such-bundle").c_str());
    ShowZudazAlertoid("about", &reply);
    EXPECT_EQ(reply.itemHit, 42);
    ShowZudazAlertoid(nullptr, &reply);  // nothing, no crash
    ShowZudazAlertoid("about", nullptr);
    EXPECT_FALSE(UITakeInputRanOut());
}

// With no input source an alert prints to stderr instead. GIMBALUX_ALERT_REPLY picks the answer
// when set; otherwise item 1 is taken. "about" asked for 2 still answers 1.
TEST_F(AlertTest, HeadlessAlertsPrintTheirTextAndTakeTheDefaultOrTheScriptedReply) {
    UISetInputSource(nullptr);
    struct Case {
        const char* name;
        const char* env;  // GIMBALUX_ALERT_REPLY, or null
        int32_t answer;
        const char* says;
    };
    const Case cases[] = {
        {"no multichannel", nullptr, 1, "This filter does not work on multichannel images."},
        {"about", "6", 6, "A Gimbalux image filter"},
        {"about", "2", 1, "home page"},  // no Cancel in this alert: its default
        {"iPhoto 32bit", "2", 2, "iPhoto may not understand 32-bit images."},
        {"iPhoto 32bit", nullptr, 1, "iPhoto and 32-bit images"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + " " + (k.env ? k.env : "-"));
        // Set or unset on every case, so a value from the case before does not carry over.
        if (k.env)
            setenv("GIMBALUX_ALERT_REPLY", k.env, 1);
        else
            unsetenv("GIMBALUX_ALERT_REPLY");
        testing::internal::CaptureStderr();
        VekZReply reply{};
        ShowZudazAlertoid(k.name, &reply);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(reply.itemHit, k.answer);
        // The printed text names the alert in double quotes.
        EXPECT_NE(said.find(std::string("alert \"") + k.name + "\""), std::string::npos) << said;
        EXPECT_NE(said.find(k.says), std::string::npos) << said;
        EXPECT_FALSE(UITakeInputRanOut());
    }
    // Unset again so later tests get the default answer.
    unsetenv("GIMBALUX_ALERT_REPLY");
}

// Said on stderr, an alert's message and explanation stay apart: a message
// without a closing mark of its own ends with a full stop.
TEST_F(AlertTest, AHeadlessAlertKeepsItsMessageAndExplanationApart) {
    UISetInputSource(nullptr);
    struct Case {
        const char* message;
        const char* explanation;
        const char* says;
    };
    // The client name and a colon come first. A message ending in its own mark (full stop, "!",
    // "?", ellipsis, colon, or one of these before a closing quote or parenthesis) keeps it. Any
    // other message gets a full stop before the explanation: "Saved as 'a'" becomes "Saved as 'a'.
    // Then.". A null or empty explanation prints the message alone with no mark added; a null
    // message prints the explanation alone.
    const Case cases[] = {
        {"Can\u2019t handle multichannel images", "This plug-in only understands grayscale and RGB images.",
         "Kestrune: Can\u2019t handle multichannel images. This plug-in only understands grayscale and RGB images.\n"},
        {"Replace it?", "A file of that name exists.", "Kestrune: Replace it? A file of that name exists.\n"},
        {"Stop!", "Now.", "Kestrune: Stop! Now.\n"},
        {"Working\u2026", "Wait.", "Kestrune: Working\u2026 Wait.\n"},
        {"The reason:", "none.", "Kestrune: The reason: none.\n"},
        {"The preset \u201ca.m9w\u201d could not be written.", "Why.",
         "Kestrune: The preset \u201ca.m9w\u201d could not be written. Why.\n"},
        {"It said \u201cno.\u201d", "Then.", "Kestrune: It said \u201cno.\u201d Then.\n"},
        {"(Cancelled.)", "Then.", "Kestrune: (Cancelled.) Then.\n"},
        {"Saved as \u201ca\u201d", "Then.", "Kestrune: Saved as \u201ca\u201d. Then.\n"},
        {"Saved as 'a'", "Then.", "Kestrune: Saved as 'a'. Then.\n"},
        {"A message alone", nullptr, "Kestrune: A message alone\n"},
        {"A message alone", "", "Kestrune: A message alone\n"},
        {nullptr, "An explanation alone", "Kestrune: An explanation alone\n"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.says);
        UIAlertRequest a;
        a.clientName = "Kestrune";
        a.message = k.message;
        a.explanation = k.explanation;
        testing::internal::CaptureStderr();
        // A headless standard alert answers item 1.
        EXPECT_EQ(UIRunStandardAlert(a), 1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), k.says);
    }
}

// The progress window of an export: a Globals with a parameter block in
// export mode.
class ProgressTest : public AlertTest {
protected:
    // The parameter block is reached through a handle: handle points at the block and
    // record.parameters points at handle. This lets Word read and set the invocation mode.
    void SetUp() override {
        AlertTest::SetUp();
        params = std::make_unique<TParameters>();
        handle = reinterpret_cast<char*>(params.get());
        record.parameters = &handle;
        g.filterRecord = &record;
        Word(&g, kWordInvocationMode) = kModeExportRendering;
    }
    // Item 1 is the bar and item 2 the status text.
    int16_t Bar() { return GetControlValue(Item(g.progressWindow, 1)); }
    std::string Text() {
        char text[64] = {};
        int32_t n = 0;
        // At most sizeof text - 1 bytes are asked for, so the buffer stays zero-terminated; n says
        // how many came.
        GetControlData(Item(g.progressWindow, 2), 0, kControlStaticTextTextTag, sizeof text - 1, text, &n);
        return std::string(text, size_t(n));
    }
    std::unique_ptr<TParameters> params;
    char* handle = nullptr;
    FilterRecord record{};
    Globals g{};
};

TEST_F(ProgressTest, TheBarFollowsTheStepsOfEveryLayerAndShowsCancelling) {
    CreateVerivProgressWindow(&g);
    ASSERT_NE(g.progressWindow, nullptr);
    EXPECT_EQ(GetFrontModalWindow(), g.progressWindow);
    EXPECT_EQ(g.progressReply.handlerMode, kReplyModeProgress);
    EXPECT_EQ(GetControl32BitMaximum(Item(g.progressWindow, 1)), 1000);
    struct Case {
        int32_t layer, step, steps, layers, bar;
    };
    // The expected bars fit 1000 × (layer + step / steps) / layers, rounded down. Layer 1 of 3 at
    // 50/100 gives 1.5 / 3 → 500; 50/101 of one layer gives 495; layer 2 of 3 at 50/100 gives 833.
    // A total of 0 steps leaves the bar at 833.
    const Case cases[] = {
        {1, 50, 100, 3, 500}, {0, 50, 101, 1, 495}, {0, 0, 100, 1, 0},
        {2, 50, 100, 3, 833}, {0, 7, 0, 1, 833},  // an empty total changes nothing
    };
    for (const Case& k : cases) {
        g.exportLayerIndex = k.layer;
        VerivProgressUpdate(&g, k.step, k.steps, k.layers);
        EXPECT_EQ(Bar(), k.bar) << k.step << "/" << k.steps << " layer " << k.layer;
    }
    // Cancelling fills the bar for the layer at hand; later layers stay full.
    for (int32_t layer : {0, 2}) {
        g.exportLayerIndex = layer;
        VerivProgressUpdate(&g, 0, 100, 1);
        VerivProgressShowCancelling(&g);
        EXPECT_EQ(Bar(), 1000) << layer;
        EXPECT_EQ(Text(), "Cancelling...");
    }
    // Destroying clears the window pointer and leaves no modal window up; the calls after it run
    // on the null window.
    DestroyVerivProgress(&g);
    EXPECT_EQ(g.progressWindow, nullptr);
    EXPECT_EQ(GetFrontModalWindow(), nullptr);
    // Without the window everything is quiet.
    VerivProgressUpdate(&g, 1, 2, 1);
    VerivProgressShowCancelling(&g);
    DestroyVerivProgress(&g);
}

// With the bundle folder pointing nowhere, no window is made, and the update and destroy that
// follow must still return normally.
TEST_F(ProgressTest, WithoutItsNibThereIsNoProgressWindow) {
    SetPluginBundleFolderForTesting((std::string(TEST_SCRATCH_DIR) + "/no-such-bundle").c_str());
    CreateVerivProgressWindow(&g);
    EXPECT_EQ(g.progressWindow, nullptr);
    VerivProgressUpdate(&g, 1, 2, 1);
    DestroyVerivProgress(&g);
}

// With true the picture goes into the button's content property and the button is marked for
// redrawing, while its content data stays empty. With false it goes into the content data.
TEST_F(AlertTest, PicturesGoOnButtonsAsContentOrAsAProperty) {
    const Rect bounds{0, 0, 200, 200};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    const Rect frame{10, 10, 110, 110};
    ControlRef bevel =
        UICreateControl(HIViewGetRoot(w), kBevelButtonControl, &frame, ControlID{kItemSignature, 119}, 0);
    const Rect picFrame{0, 0, 4, 4};
    PicHandle picture = OpenPicture(&picFrame);
    ClosePicture();
    ASSERT_NE(picture, nullptr);

    auto property = [&] {
        ControlButtonContentInfo info{};
        uint32_t size = 0;
        if (GetControlProperty(bevel, kPropertyCreator, kPropertyButtonContent, sizeof info, &size, &info) != noErr)
            return ControlButtonContentInfo{-1, {}};
        EXPECT_EQ(size, sizeof info);
        return info;
    };
    auto content = [&] {
        ControlButtonContentInfo info{};
        GetControlData(bevel, 0, kControlBevelButtonContentTag, sizeof info, &info, nullptr);
        return info;
    };
    AttachPICTHandleToBevelButton(picture, 119, w, true);
    EXPECT_EQ(property().contentType, kControlContentPictHandle);
    EXPECT_EQ(property().u.picture, picture);
    EXPECT_TRUE(HIViewGetNeedsDisplay(bevel));
    EXPECT_EQ(content().u.picture, nullptr);

    AttachPICTHandleToBevelButton(picture, 119, w, false);
    EXPECT_EQ(content().contentType, kControlContentPictHandle);
    EXPECT_EQ(content().u.picture, picture);

    DetachPICTHandleFromBevelButton(119, w, true);
    EXPECT_EQ(property().u.picture, nullptr);
    DetachPICTHandleFromBevelButton(119, w, false);
    EXPECT_EQ(content().u.picture, nullptr);

    // No such item, no window, no picture: nothing changes.
    AttachPICTHandleToBevelButton(picture, 118, w, false);
    AttachPICTHandleToBevelButton(picture, 119, nullptr, false);
    AttachPICTHandleToBevelButton(nullptr, 119, w, false);
    EXPECT_EQ(content().u.picture, nullptr);
    KillPicture(picture);
    DisposeWindow(w);
}

TEST_F(AlertTest, ItemsAreFoundByNumberWithTheirBoundsInWindowCoordinates) {
    const Rect bounds{40, 50, 240, 350};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    // The dot sits inside the group, so its window rect is the group's origin plus its own frame:
    // top 100 + 11 = 111, left 12 + 26 = 38, bottom 100 + 23 = 123, right 12 + 38 = 50. The
    // window's own bounds are not added.
    const Rect groupFrame{100, 12, 250, 172}, dotFrame{11, 26, 23, 38};
    ControlRef group =
        UICreateControl(HIViewGetRoot(w), kGroupBoxControl, &groupFrame, ControlID{kItemSignature, 120}, 0);
    UICreateControl(group, kIconButtonControl, &dotFrame, ControlID{kItemSignature, 121}, 0);
    UICreateControl(group, kIconButtonControl, &dotFrame, ControlID{FourCC("othr"), 122}, 0);
    // Preset so a failing lookup can be seen to leave the rect unchanged.
    Rect r{1, 2, 3, 4};
    EXPECT_TRUE(GetZudazItemRect(w, 121, &r));
    EXPECT_EQ(r.top, 111);
    EXPECT_EQ(r.left, 38);
    EXPECT_EQ(r.bottom, 123);
    EXPECT_EQ(r.right, 50);
    const Rect untouched{1, 2, 3, 4};
    r = untouched;
    EXPECT_FALSE(GetZudazItemRect(w, 122, &r));  // another signature is not an item
    EXPECT_FALSE(GetZudazItemRect(nullptr, 121, &r));
    EXPECT_EQ(r.right, untouched.right);
    Globals globals{};
    Globals* pointer = &globals;
    // Preset to a non-null value, so a group with no globals property is seen to set it to null.
    Globals* fetched = reinterpret_cast<Globals*>(1);
    FetchGlobalsFromControl(group, &fetched);
    EXPECT_EQ(fetched, nullptr);
    // The property holds a pointer to the Globals, and fetching it gives that same pointer back.
    SetControlProperty(group, kPropertyCreator, kPropertyGlobals, sizeof pointer, &pointer);
    FetchGlobalsFromControl(group, &fetched);
    EXPECT_EQ(fetched, &globals);
    DisposeWindow(w);
}

}  // namespace
