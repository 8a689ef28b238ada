// Events and handler chains: parameters, the order handlers see an event,
// passing it on, and commands travelling up to the window and application.
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"

namespace {

using ui_test::UITest;

// Handler state passed as userData to Record. The log pointer is not owned and is shared by every
// Recorder in a test, so the log shows the order handlers ran in. answer is what the handler
// returns. callNext makes it pass the event on first.
struct Recorder {
    std::string name;
    OSStatus answer;
    bool callNext = false;
    std::vector<std::string>* log;
};

// Appends its name, then, if callNext is set, runs the rest of the chain and appends "<name> after
// <status>". It returns its own answer whatever the rest returned. For example, when newer calls
// the next handler and older answers -7, the log reads newer, older, "newer after -7", and the
// send returns newer's noErr.
OSStatus Record(EventHandlerCallRef call, EventRef e, void* userData) {
    auto* r = static_cast<Recorder*>(userData);
    r->log->push_back(r->name);
    if (r->callNext) {
        const OSStatus next = CallNextEventHandler(call, e);
        r->log->push_back(r->name + " after " + std::to_string(next));
    }
    return r->answer;
}

TEST(Events, ParametersKeepTheirTypeAndConvertPointsOnly) {
    EventRef e = nullptr;
    ASSERT_EQ(CreateEvent(kEventClassControl, kEventControlTrack, 0, &e), noErr);
    const CGPoint where{12.75f, -3.5f};
    SetEventParameter(e, kEventParamMouseLocation, typeHIPoint, sizeof where, &where);
    Point qd{};
    // The point is stored as typeHIPoint and read back as typeQDPoint, so it is converted: 12.75
    // and -3.5 become 12 and -3.
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeQDPoint, nullptr, sizeof qd, nullptr, &qd), noErr);
    EXPECT_EQ(qd.h, 12);  // truncated toward zero
    EXPECT_EQ(qd.v, -3);
    uint32_t size = 0;
    OSType type = 0;
    // With typeWildCard, a zero buffer and null data, the call copies nothing and reports only the
    // stored type and full size.
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeWildCard, &type, 0, &size, nullptr), noErr);
    EXPECT_EQ(type, typeHIPoint);
    EXPECT_EQ(size, sizeof(CGPoint));
    uint32_t modifiers = 0;
    // The only conversion expected is point to point: a point asked for as a UInt32 reports not
    // found, just as a parameter that was never set does on the next call.
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeUInt32, nullptr, 4, nullptr, &modifiers),
              eventParameterNotFoundErr);
    EXPECT_EQ(GetEventParameter(e, kEventParamKeyModifiers, typeUInt32, nullptr, 4, nullptr, &modifiers),
              eventParameterNotFoundErr);
    // A short buffer takes what fits.
    uint8_t first = 0;
    // The size reported is the full stored size, not the one byte copied into first.
    EXPECT_EQ(GetEventParameter(e, kEventParamMouseLocation, typeHIPoint, nullptr, 1, &size, &first), noErr);
    EXPECT_EQ(size, sizeof(CGPoint));
    ReleaseEvent(e);
}

TEST_F(UITest, HandlersSeeEventsNewestFirstAndPassThemOn) {
    const Rect bounds{100, 100, 200, 300};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    const Rect frame{10, 10, 30, 90};
    ControlRef c = UICreateControl(HIViewGetRoot(w), kStaticTextControl, &frame, ControlID{FourCC("TWPP"), 3}, 0);
    const EventTypeSpec hit{kEventClassControl, kEventControlHit};
    const EventTypeSpec other{kEventClassControl, kEventControlDraw};
    // One row per handler chain: the two hit handlers' answers, whether the newer one calls the
    // next, the log expected and the status SendEventToEventTarget should return.
    struct Case {
        const char* name;
        OSStatus olderAnswer, newerAnswer;
        bool newerCallsNext;
        std::vector<std::string> expected;
        OSStatus result;
    };
    const Case cases[] = {
        {"newer handles", noErr, noErr, false, {"newer"}, noErr},
        {"newer passes on", -7, eventNotHandledErr, false, {"newer", "older"}, -7},
        {"newer calls the next", -7, noErr, true, {"newer", "older", "newer after -7"}, noErr},
        // Nobody handles it: the standard behaviour of a static text ignores hits.
        {"nobody", eventNotHandledErr, eventNotHandledErr, false, {"newer", "older"}, noErr},
    };
    // Each case installs all three handlers and removes them again, so the next case starts with
    // an empty target; the count after the loop checks this.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> log;
        Recorder older{"older", k.olderAnswer, false, &log}, newer{"newer", k.newerAnswer, k.newerCallsNext, &log};
        Recorder unrelated{"unrelated", noErr, false, &log};
        EventHandlerRef h1 = nullptr, h2 = nullptr, h3 = nullptr;
        // older is installed before newer, yet newer runs first.
        InstallEventHandler(GetControlEventTarget(c), Record, 1, &hit, &older, &h1);
        InstallEventHandler(GetControlEventTarget(c), Record, 1, &hit, &newer, &h2);
        // This handler listens for draw only, so "unrelated" must never appear in a log of a hit.
        InstallEventHandler(GetControlEventTarget(c), Record, 1, &other, &unrelated, &h3);
        EventRef e = nullptr;
        CreateEvent(kEventClassControl, kEventControlHit, 0, &e);
        const int16_t part = 0;
        SetEventParameter(e, kEventParamControlPart, typeControlPartCode, sizeof part, &part);
        EXPECT_EQ(SendEventToEventTarget(e, GetControlEventTarget(c)), k.result);
        EXPECT_EQ(log, k.expected);
        ReleaseEvent(e);
        RemoveEventHandler(h1);
        RemoveEventHandler(h2);
        RemoveEventHandler(h3);
    }
    EXPECT_EQ(CountEventHandlers(GetControlEventTarget(c)), 0);
    DisposeWindow(w);
}

TEST_F(UITest, CommandsTravelFromTheControlToItsWindowAndTheApplication) {
    const Rect bounds{100, 100, 200, 300};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    const Rect groupFrame{0, 0, 100, 200}, frame{10, 10, 30, 90};
    // The button sits inside the group, so a command leaving the button reaches the group's
    // handler before the window's.
    ControlRef group = UICreateControl(HIViewGetRoot(w), kGroupBoxControl, &groupFrame, ControlID{FourCC("TWPP"), 120}, 0);
    ControlRef button =
        UICreateControl(group, kPushButtonControl, &frame, ControlID{FourCC("TWPP"), 15}, FourCC("  15"));
    std::vector<std::string> log;
    // The group and window recorders answer eventNotHandledErr so the command keeps climbing; the
    // application's noErr ends it.
    Recorder atGroup{"group", eventNotHandledErr, false, &log}, atWindow{"window", eventNotHandledErr, false, &log},
        atApp{"application", noErr, false, &log};
    const EventTypeSpec command{kEventClassCommand, kEventCommandProcess};
    const EventTypeSpec draw{kEventClassControl, kEventControlDraw};
    EventHandlerRef h[4] = {};
    InstallEventHandler(GetControlEventTarget(group), Record, 1, &command, &atGroup, &h[0]);
    InstallEventHandler(GetWindowEventTarget(w), Record, 1, &command, &atWindow, &h[1]);
    InstallEventHandler(GetApplicationEventTarget(), Record, 1, &command, &atApp, &h[2]);
    // This reuses the window recorder for draws, so any draw that climbed from the button to the
    // window would show up in the log as "window".
    InstallEventHandler(GetWindowEventTarget(w), Record, 1, &draw, &atWindow, &h[3]);

    EXPECT_EQ(SendControlCommand(button, optionKey), noErr);
    EXPECT_EQ(log, (std::vector<std::string>{"group", "window", "application"}));

    // Other classes stay with the control they were sent to.
    log.clear();
    EventRef e = nullptr;
    CreateEvent(kEventClassControl, kEventControlDraw, 0, &e);
    SendEventToEventTarget(e, GetControlEventTarget(button));
    ReleaseEvent(e);
    EXPECT_TRUE(log.empty());
    // All four handlers are removed before the window is disposed, including the one on the
    // application target, which outlives the window.
    for (EventHandlerRef each : h) RemoveEventHandler(each);
    DisposeWindow(w);
}

}  // namespace
