// Modal loops, timers on the virtual clock, scripted input and the standard
// controls' behaviour under it.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/doubles.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::Item;
using ui_test::UITest;

// A window of a few controls whose commands are logged; 'ok  ' ends its loop.
class LoopTest : public UITest {
protected:
    // Builds one window of five controls, logs every command the window handles into commands, and
    // hooks the slider's live action; tests then queue steps on script and run the window's modal
    // loop until the OK command quits it.
    void SetUp() override {
        UITest::SetUp();
        const Rect bounds{100, 100, 300, 500};
        window = UICreateWindow("controls", "", &bounds, kDocumentWindowKind, 0);
        ControlRef root = HIViewGetRoot(window);
        // Each control goes on the window's root under kItemSignature with its item number, which
        // is what script steps such as Click(56) or Press(15) address, and carries its own command
        // code.
        auto make = [&](ControlType type, int32_t item, Rect frame, uint32_t command) {
            return UICreateControl(root, type, &frame, ControlID{kItemSignature, item}, command);
        };
        ok = make(kPushButtonControl, 1, Rect{160, 300, 184, 380}, FourCC("ok  "));
        slider = make(kSliderControl, 15, Rect{10, 10, 30, 126}, FourCC("  15"));  // travel 100 points: 8 .. 108
        box = make(kEditTextControl, 20, Rect{10, 140, 30, 190}, FourCC("  20"));
        check = make(kCheckBoxControl, 56, Rect{40, 10, 60, 120}, FourCC("  56"));
        popup = make(kPopupButtonControl, 9, Rect{70, 10, 92, 160}, FourCC("   9"));
        const char* entries[] = {"normal", "procedural +", "procedural -"};
        SetPopupEntries(popup, entries, 3);
        // With a maximum of 100 over 100 points of travel, one point of drag is one unit of value,
        // which the drag offsets in the controls test rely on.
        SetControl32BitMaximum(slider, 100);
        const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
        InstallEventHandler(GetWindowEventTarget(window), LogCommand, 1, &command, this, nullptr);
        SetControlAction(slider, SliderAction);
        // actions is static and so shared by every test of this fixture, which is why it is
        // emptied on each set-up.
        actions.clear();
        ShowWindow(window);
    }
    void TearDown() override {
        DisposeWindow(window);
        UITest::TearDown();
    }
    // Spells the command code as four characters, high byte first, and appends "+opt" when the
    // Option key was held, so a Click(56, optionKey) logs "  56+opt". The 'ok  ' command quits the
    // loop, so a script that should end cleanly ends with Click(1).
    static OSStatus LogCommand(EventHandlerCallRef, EventRef e, void* self) {
        auto* t = static_cast<LoopTest*>(self);
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        uint32_t modifiers = 0;
        GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, sizeof modifiers, nullptr, &modifiers);
        char four[5] = {char(c.commandID >> 24), char(c.commandID >> 16), char(c.commandID >> 8), char(c.commandID),
                        0};
        t->commands.push_back(std::string(four) + (modifiers & optionKey ? "+opt" : ""));
        if (c.commandID == FourCC("ok  ")) QuitAppModalLoopForWindow(t->window);
        return noErr;
    }
    // Packs value and part into one number, value times 1000 plus part: a value of 50 with part
    // 129 logs 50129, and a value of 0 logs just the part, 129.
    static void SliderAction(ControlRef c, int16_t part) {
        actions.push_back(GetControl32BitValue(c) * 1000 + part);
    }
    // Static because a control action gets no user data to reach the fixture through.
    static std::vector<int32_t> actions;
    WindowRef window = nullptr;
    ControlRef ok = nullptr, slider = nullptr, box = nullptr, check = nullptr, popup = nullptr;
    std::vector<std::string> commands;
};
std::vector<int32_t> LoopTest::actions;

TEST_F(LoopTest, TimersFireAtTheirVirtualTimes) {
    struct Log {
        std::vector<double> times;
    } hover, typing;
    auto record = [](EventLoopTimerRef, void* log) { static_cast<Log*>(log)->times.push_back(GetCurrentEventTime()); };
    EventLoopTimerRef hoverTimer = nullptr, typingTimer = nullptr;
    // Fires at once, then every 0.1 s; the other is dormant until armed.
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0, 0.1, record, &hover, &hoverTimer), noErr);
    // A delay and interval of kEventDurationForever leave the timer installed but not firing until
    // SetEventLoopTimerNextFireTime arms it.
    ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), kEventDurationForever, kEventDurationForever, record, &typing,
                                    &typingTimer),
              noErr);
    // The waits add up: the first arming lands at 0.35, the second at 0.85, and the last two waits
    // carry the clock to 5.05 before the OK click, well past any pending fire.
    script.Wait(0.35)
        .Call([&] { SetEventLoopTimerNextFireTime(typingTimer, 1.0); })  // armed at 0.35
        .Wait(0.5)
        .Call([&] { SetEventLoopTimerNextFireTime(typingTimer, 1.0); })  // moved at 0.85
        .Call([&] { RemoveEventLoopTimer(hoverTimer); })
        .Wait(1.2)
        .Wait(3)
        .Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    // Nine fires from 0 to 0.8 in steps of 0.1; the one due at 0.9 never comes because the timer
    // is removed at 0.85.
    const std::vector<double> hoverExpected = {0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8};
    ASSERT_EQ(hover.times.size(), hoverExpected.size());
    for (size_t i = 0; i < hoverExpected.size(); ++i) EXPECT_NEAR(hover.times[i], hoverExpected[i], 1e-9) << i;
    // Once, a second after the last arming, and then dormant again.
    ASSERT_EQ(typing.times.size(), 1u);
    // 0.85 plus the 1.0 delay; the earlier arming, which would have fired at 1.35, was replaced
    // before it came due.
    EXPECT_NEAR(typing.times[0], 1.85, 1e-9);
    // The typing timer only went dormant after firing, so it is still installed and must be
    // removed here.
    RemoveEventLoopTimer(typingTimer);
}

// A plug-in called again in one process: each run's script file starts its
// clock when the run sets its first timer (a dialog sets them as it opens,
// before its first event), so the second run's timers fire at the times the
// first run's did, not on the clock the first run left.
TEST_F(LoopTest, EachRunsScriptStartsItsClockBeforeTheRunsFirstTimer) {
    // The process id keeps the file name apart from other runs sharing the scratch folder.
    const std::string file = std::string(TEST_SCRATCH_DIR) + "/clock-script-" + std::to_string(getpid()) + ".txt";
    ui_test::WriteFile(file, "wait 0.35\nclick 1\n");
    // Drops the fixture's script as the input source, so the loop's input comes from the file
    // named by GIMBALUX_UI_SCRIPT.
    UISetInputSource(nullptr);
    setenv("GIMBALUX_UI_SCRIPT", file.c_str(), 1);
    std::vector<double> setAt;
    std::vector<std::vector<double>> fired;
    // Each run's timer fires at 0.1, 0.2 and 0.3 on its own clock, and its 0.35 wait then ends
    // with the OK click.
    for (const char* run : {"first", "second"}) {
        setenv("GIMBALUX_UI_RUN", run, 1);
        std::vector<double> times;
        auto record = [](EventLoopTimerRef, void* log) {
            static_cast<std::vector<double>*>(log)->push_back(GetCurrentEventTime());
        };
        EventLoopTimerRef timer = nullptr;
        ASSERT_EQ(InstallEventLoopTimer(GetMainEventLoop(), 0.1, 0.1, record, &times, &timer), noErr);
        setAt.push_back(GetCurrentEventTime());
        EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
        RemoveEventLoopTimer(timer);
        fired.push_back(times);
    }
    unsetenv("GIMBALUX_UI_SCRIPT");
    unsetenv("GIMBALUX_UI_RUN");
    EXPECT_EQ(UIEnvironmentScript(), nullptr);
    // Puts back the fixture's script and the virtual clock that the rest of the fixture expects.
    UISetInputSource(&script);
    UIUseVirtualClock(true);
    unlink(file.c_str());
    // Both runs installed their timer at time 0, so the second run's clock was reset rather than
    // left at the first run's end.
    EXPECT_EQ(setAt, (std::vector<double>{0, 0}));
    for (const std::vector<double>& times : fired) {
        ASSERT_EQ(times.size(), 3u);
        for (size_t i = 0; i < times.size(); ++i) EXPECT_NEAR(times[i], 0.1 * double(i + 1), 1e-9) << i;
    }
}

// once has an interval of 0, so it fires once at 0.5 and then rearms itself twice, 0.25 apart:
// 0.5, 0.75 and 1.0; on its third call the count reaches 3 and it stops rearming. selfRemoving
// fires at 0.2 and removes itself before its 0.4 fire.
TEST_F(LoopTest, ATimerMayRearmOrRemoveItselfWhileItFires) {
    struct State {
        int32_t fired = 0;
        EventLoopTimerRef self = nullptr;
        std::vector<double> times;
    } once, selfRemoving;
    auto rearm = [](EventLoopTimerRef t, void* p) {
        auto* s = static_cast<State*>(p);
        s->times.push_back(GetCurrentEventTime());
        if (++s->fired < 3) SetEventLoopTimerNextFireTime(t, 0.25);
    };
    auto remove = [](EventLoopTimerRef t, void* p) {
        auto* s = static_cast<State*>(p);
        s->times.push_back(GetCurrentEventTime());
        RemoveEventLoopTimer(t);
    };
    EventLoopTimerRef a = nullptr, b = nullptr;
    InstallEventLoopTimer(GetMainEventLoop(), 0.5, 0, rearm, &once, &a);
    InstallEventLoopTimer(GetMainEventLoop(), 0.2, 0.2, remove, &selfRemoving, &b);
    script.Wait(2).Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    ASSERT_EQ(once.times.size(), 3u);
    EXPECT_NEAR(once.times[2], 1.0, 1e-9);
    EXPECT_EQ(selfRemoving.times, std::vector<double>{0.2});
    // once is still installed after its last fire, so it is removed here; selfRemoving already
    // removed itself.
    RemoveEventLoopTimer(a);
}

TEST_F(LoopTest, StandardControlsAnswerClicksDragsTypingAndChoices) {
    // Offsets are measured from the slider's middle: -58 reaches its left end, 0 is value 50, 200
    // clamps at 100, and 20 points right of the middle gives 50 + 20 = 70. The typed text "250"
    // loses two characters to the backspaces and gains "0", leaving "20".
    script.Press(15, 0, -58)         // the track's left end: value 0
        .DragTo(15, 0)                // the middle: 50
        .DragTo(15, 200)              // beyond the end: 100
        .DragTo(15, 20)               // 70
        .Release(15, 20)
        .Click(56, optionKey)
        .Press(56)
        .Release(56, 300)             // let go elsewhere: no toggle, no command
        .Type(20, "250\b\b0")
        .Choose(9, 3)
        .Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    // The press and each of its three drags call the action once; the release at the spot of the
    // last drag adds no call.
    EXPECT_EQ(actions, (std::vector<int32_t>{129, 50129, 100129, 70129}));
    EXPECT_EQ(GetControl32BitValue(slider), 70);
    EXPECT_EQ(GetControlValue(check), 1);
    char text[16] = {};
    int32_t n = 0;
    // Asks for at most 15 bytes so the buffer keeps its terminating zero; n gives the length read.
    GetControlData(box, 0, kControlEditTextTextTag, sizeof text - 1, text, &n);
    EXPECT_EQ(std::string(text, size_t(n)), "20");
    EXPECT_EQ(GetControl32BitValue(popup), 3);
    EXPECT_STREQ(GetPopupEntry(popup, 3), "procedural -");
    // One command per hit; none for keystrokes or a click let go elsewhere.
    EXPECT_EQ(commands, (std::vector<std::string>{"  15", "  56+opt", "   9", "ok  "}));
    // The loop ended through the OK click, not because the script ran out.
    EXPECT_FALSE(UITakeInputRanOut());
}

TEST_F(LoopTest, InactiveAndHiddenControlsTakeNoClicks) {
    DeactivateControl(check);
    HideControl(popup);
    // Choose on the hidden pop-up and Click on the inactive check box change nothing and send no
    // command.
    script.Click(56).Choose(9, 2).Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    EXPECT_EQ(GetControlValue(check), 0);
    EXPECT_EQ(commands, std::vector<std::string>{"ok  "});
}

TEST_F(LoopTest, AScriptThatRunsOutEndsTheLoopWithAFailure) {
    struct Case {
        const char* name;
        std::function<void(UIScript&)> build;
        std::vector<std::string> commands;
    };
    // When the script runs out, the loop returns errInputRanOut, the flag read by
    // UITakeInputRanOut is set, and no mouse button is left down.
    const Case cases[] = {
        {"empty", [](UIScript&) {}, {}},
        {"after a click", [](UIScript& s) { s.Click(56); }, {"  56"}},
        // The press is never let go: tracking ends, no hit is reported.
        {"in the middle of a press", [](UIScript& s) { s.Press(56).DragTo(56, 1); }, {}},
        {"in the middle of a slider drag", [](UIScript& s) { s.Press(15).DragTo(15, 3); }, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        commands.clear();
        // A fresh script per case, so steps left over from one case cannot feed the next; the
        // fixture's own script is put back after the loop.
        UIScript s;
        k.build(s);
        UISetInputSource(&s);
        EXPECT_EQ(RunAppModalLoopForWindow(window), errInputRanOut);
        EXPECT_TRUE(UITakeInputRanOut());
        EXPECT_EQ(commands, k.commands);
        EXPECT_FALSE(Button());
    }
    UISetInputSource(&script);
}

// A script file that is a pipe by the time it is read (swapped after the
// host looked) is said of the file as a whole, never of a line 0.
TEST_F(LoopTest, AScriptFileThatIsNoRegularFileIsSaidOfTheFileNotOfALine) {
    const std::string pipe = std::string(TEST_SCRATCH_DIR) + "/script-pipe-" + std::to_string(getpid());
    // Removes any leftover from an earlier run with the same name, since mkfifo fails on an
    // existing path.
    unlink(pipe.c_str());
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    setenv("GIMBALUX_UI_SCRIPT", pipe.c_str(), 1);
    setenv("GIMBALUX_UI_RUN", "pipe", 1);
    testing::internal::CaptureStderr();
    UIInputSource* source = UIEnvironmentScript();
    const std::string said = testing::internal::GetCapturedStderr();
    unsetenv("GIMBALUX_UI_SCRIPT");
    unsetenv("GIMBALUX_UI_RUN");
    UIInput next;
    ASSERT_NE(source, nullptr);
    // The pipe yields no input at all.
    EXPECT_FALSE(source->Peek(next));
    EXPECT_NE(said.find("ui script " + pipe + ": cannot be read: not a regular file"), std::string::npos) << said;
    EXPECT_EQ(said.find(":0:"), std::string::npos) << said;
    // Once the environment variables are gone, there is no environment script to read.
    EXPECT_EQ(UIEnvironmentScript(), nullptr);
    unlink(pipe.c_str());
}

// A press that stays put is a click; one that moves is the view's own (a drag).
class DragOrClickView {
public:
    // Handles only the track event. When the mouse has not moved, it returns eventNotHandledErr so
    // the standard tracking takes the press as a click and sends the command. Otherwise it counts
    // a drag, follows the mouse until release, and reports part 0, so no hit and no command
    // follow.
    static OSStatus Handler(EventHandlerCallRef, EventRef e, void*) {
        if (GetEventKind(e) != kEventControlTrack) return eventNotHandledErr;
        Point start{};
        GetGlobalMouse(&start);
        if (!WaitMouseMoved(start)) return eventNotHandledErr;
        ++drags;
        while (Button()) {
            Point where{};
            MouseTrackingResult r{};
            TrackMouseLocation(nullptr, &where, &r);
        }
        const int16_t none = 0;
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof none, &none);
        return noErr;
    }
    static int32_t drags;
};
int32_t DragOrClickView::drags = 0;

TEST_F(LoopTest, APressThatDoesNotMoveIsLeftToTheStandardTrackingAsOneClick) {
    const Rect frame{120, 10, 150, 60};
    ControlRef view = UICreateControl(HIViewGetRoot(window), kCustomViewControl, &frame,
                                      ControlID{kItemSignature, 117}, FourCC(" 117"));
    const EventTypeSpec track{kEventClassControl, kEventControlTrack};
    InstallEventHandler(GetControlEventTarget(view), DragOrClickView::Handler, 1, &track, nullptr, nullptr);
    DragOrClickView::drags = 0;
    // A move of 2 stays under the threshold WaitMouseMoved applies; moves of 10 and 20 do not.
    script.Press(117).DragTo(117, 2).Release(117, 2)  // within the threshold: a click
        .Press(117).DragTo(117, 10).DragTo(117, 20).Release(117, 20)  // a drag
        .Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(window), noErr);
    // The drag ended with part 0, so only the click sent " 117".
    EXPECT_EQ(commands, (std::vector<std::string>{" 117", "ok  "}));
    EXPECT_EQ(DragOrClickView::drags, 1);
}

// The nested loop: a button of a dialog shows an alert, whose own loop must
// end without ending the dialog's, and the other way round.
class NestedAlertTest : public UITest {
protected:
    // Runs the alert's own loop to its end inside the command handler, then records the item that
    // answered it; -1 marks an alert that was never answered. Other commands are passed on, so the
    // OK and Cancel handler still sees them.
    static OSStatus ShowAboutOn54(EventHandlerCallRef, EventRef e, void* self) {
        HICommandExtended c{};
        GetEventParameter(e, kEventParamDirectObject, typeHICommand, nullptr, sizeof c, nullptr, &c);
        if (c.commandID != FourCC("  54")) return eventNotHandledErr;
        auto* t = static_cast<NestedAlertTest*>(self);
        t->alertReply.itemHit = -1;
        ShowZudazAlertoid("about", &t->alertReply);
        t->answers.push_back(t->alertReply.itemHit);
        return noErr;
    }
    VekZReply alertReply{};
    std::vector<int32_t> answers;
};

TEST_F(NestedAlertTest, ANestedAlertLoopEndsWithoutEndingTheDialogsLoop) {
    const std::string nib = std::string(TEST_SCRATCH_DIR) + "/nested-dialog-" + std::to_string(getpid()) + ".nib";
    ui_test::WriteFile(nib,
                       "window \"xparams\" title=\"Dialog\" size=300x120\n"
                       "  button id=54 frame=10,80,80,24 title=\"About\"\n"
                       "  button id=2 cmd='not!' frame=110,80,80,24 title=\"Cancel\"\n"
                       "  button id=1 cmd='ok  ' frame=210,80,80,24 title=\"OK\" default\n");
    SetPluginBundleFolderForTesting(ui_test::MakeBundle("nested", nib).c_str());
    CFBundleRef bundle = CreateTWBundle();
    IBNibRef ref = nullptr;
    ASSERT_EQ(CreateNibReferenceWithCFBundle(bundle, "testcopy", &ref), noErr);
    WindowRef dialog = nullptr;
    ASSERT_EQ(CreateWindowFromNib(ref, "xparams", &dialog), noErr);
    DisposeNibReference(ref);
    CFRelease(bundle);
    VekZReply reply{};
    InstallOKCancelWindowEventHandler(dialog, &reply, kReplyModeDialog);
    const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
    InstallEventHandler(GetWindowEventTarget(dialog), ShowAboutOn54, 1, &command, this, nullptr);
    ShowWindow(dialog);

    // Item 1 means the alert's OK while the alert is in front, then the dialog's.
    script.Click(54)
        .Call([&] { EXPECT_STREQ(GetWindowName(GetFrontModalWindow()), "about"); })
        .Click(1)
        .Call([&] {
            EXPECT_EQ(GetFrontModalWindow(), dialog);
            EXPECT_EQ(reply.itemHit, 0);
        })
        .Click(54)
        .Click(6)
        .Click(1);
    EXPECT_EQ(RunAppModalLoopForWindow(dialog), noErr);
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 6}));
    EXPECT_EQ(reply.itemHit, 1);
    EXPECT_EQ(FrontNonFloatingWindow(), dialog);  // the alerts are gone
    EXPECT_FALSE(UITakeInputRanOut());

    // A script that runs out inside the alert ends both loops, the alert's
    // as Cancel.
    UIScript shortScript;
    shortScript.Click(54);
    UISetInputSource(&shortScript);
    answers.clear();
    // The second alert's loop ends as Cancel (answer 2), and the dialog's loop then ends with
    // errInputRanOut too.
    EXPECT_EQ(RunAppModalLoopForWindow(dialog), errInputRanOut);
    EXPECT_EQ(answers, std::vector<int32_t>{2});
    EXPECT_TRUE(UITakeInputRanOut());
    UISetInputSource(&script);
    DisposeWindow(dialog);
}

}  // namespace
