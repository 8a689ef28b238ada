// Drags: items and flavours, promised data, and the scripted places a drop
// lands in.
#include <string>
#include <vector>

#include "tests/ui/ui_support.h"

namespace {

using ui_test::UITest;

// Log shared with the send proc: one "<item> <drop folder>" entry per call. A non-noErr answer is
// returned in place of the data.
struct SendLog {
    std::vector<std::string> calls;
    OSErr answer = noErr;
};

OSErr SendPromised(FlavorType type, void* refCon, DragItemRef item, DragRef drag) {
    auto* log = static_cast<SendLog*>(refCon);
    // Starts as "-" and stays that way when the drag has no drop folder, as the first test's "2 -"
    // entry shows.
    char folder[256] = "-";
    GetDropFolder(drag, folder, sizeof folder);
    log->calls.push_back(std::to_string(item) + " " + folder);
    if (log->answer != noErr) return log->answer;
    const char made[] = "made";
    // Supplies 4 bytes with no terminator at offset 0, which is why the reader builds its string
    // from the returned size.
    return OSErr(SetDragItemFlavorData(drag, item, type, made, 4, 0));
}

TEST_F(UITest, ADragHoldsItemsOfFlavoursAndMakesPromisedOnesOnDemand) {
    DragRef drag = nullptr;
    ASSERT_EQ(NewDrag(&drag), noErr);
    const uint8_t colour[6] = {1, 2, 3, 4, 5, 6};
    SendLog log;
    SetDragSendProc(drag, SendPromised, &log);
    ASSERT_EQ(AddDragItemFlavor(drag, 1, FourCC("TEXT"), "ab", 2, 0), noErr);
    ASSERT_EQ(AddDragItemFlavor(drag, 2, FourCC("colr"), colour, 6, 0), noErr);
    // Null data of size 0 makes fssP a promised flavour, filled on demand by the send proc.
    ASSERT_EQ(AddDragItemFlavor(drag, 2, FourCC("fssP"), nullptr, 0, 0), noErr);
    EXPECT_EQ(AddDragItemFlavor(drag, 2, FourCC("colr"), colour, 6, 0), duplicateFlavorErr);

    uint16_t items = 0, flavors = 0;
    CountDragItems(drag, &items);
    EXPECT_EQ(items, 2);
    DragItemRef second = 0;
    // Index 2 turns into item 2's reference number. Index 3 is past the two items, so it gives
    // badDragItemErr.
    ASSERT_EQ(GetDragItemReferenceNumber(drag, 2, &second), noErr);
    EXPECT_EQ(GetDragItemReferenceNumber(drag, 3, &second), badDragItemErr);
    CountDragItemFlavors(drag, second, &flavors);
    EXPECT_EQ(flavors, 2);
    FlavorType type = 0;
    // Flavour indexes follow the order they were added: colr is 1 and fssP is 2.
    GetFlavorType(drag, second, 2, &type);
    EXPECT_EQ(type, FourCC("fssP"));
    EXPECT_EQ(GetFlavorType(drag, second, 3, &type), badDragFlavorErr);

    int32_t size = 0;
    EXPECT_EQ(GetFlavorDataSize(drag, second, FourCC("colr"), &size), noErr);
    EXPECT_EQ(size, 6);
    uint8_t part[4] = {};
    size = 4;
    // Reading at offset 4 of the 6 colr bytes leaves 2. size is cut to 2, and part[0] is
    // colour[4], which is 5.
    EXPECT_EQ(GetFlavorData(drag, second, FourCC("colr"), part, &size, 4), noErr);
    EXPECT_EQ(size, 2);  // what is left after the offset
    EXPECT_EQ(part[0], 5);
    EXPECT_EQ(GetFlavorDataSize(drag, second, FourCC("hfs "), &size), badDragFlavorErr);

    // The promise is kept once, when first read.
    EXPECT_TRUE(log.calls.empty());
    char made[8] = {};
    size = sizeof made;
    EXPECT_EQ(GetFlavorData(drag, second, FourCC("fssP"), made, &size, 0), noErr);
    EXPECT_EQ(std::string(made, size_t(size)), "made");
    // A second query of the promised flavour must not call the sender again, so the log keeps a
    // single entry.
    GetFlavorDataSize(drag, second, FourCC("fssP"), &size);
    EXPECT_EQ(log.calls, std::vector<std::string>{"2 -"});
    DisposeDrag(drag);

    // A sender that fails leaves the flavour unreadable.
    NewDrag(&drag);
    log.calls.clear();
    log.answer = -43;
    SetDragSendProc(drag, SendPromised, &log);
    // Item reference 7 is used directly with no index lookup. The sender's -43 then comes back
    // from the size query itself.
    AddDragItemFlavor(drag, 7, FourCC("fssP"), nullptr, 0, 0);
    EXPECT_EQ(GetFlavorDataSize(drag, 7, FourCC("fssP"), &size), -43);
    DisposeDrag(drag);
}

TEST_F(UITest, ADragEndsWhereTheScriptDropsIt) {
    const Rect bounds{100, 100, 200, 300};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    ShowWindow(w);
    std::vector<std::string> seen;
    // Has no captures, so it converts to the plain function pointer that InstallReceiveHandler
    // takes.
    auto receive = [](WindowRef, void* refCon, DragRef) -> OSErr {
        static_cast<std::vector<std::string>*>(refCon)->push_back("receive");
        return noErr;
    };
    InstallReceiveHandler(receive, w, &seen);

    struct Case {
        const char* name;
        std::function<void()> answer;
        OSStatus result;
        std::vector<std::string> sends;
        std::vector<std::string> seen;
    };
    const std::string folder = std::string(TEST_SCRATCH_DIR);
    // With nothing queued, TrackDrag acts as if the drop was cancelled.
    const Case cases[] = {
        {"no answer", [] {}, userCanceledErr, {}, {}},
        {"cancelled", [] { UIPushDropAnswerCancel(); }, userCanceledErr, {}, {}},
        {"in a folder", [&] { UIPushDropAnswerToFolder(folder.c_str()); }, noErr, {"3 " + folder}, {}},
        {"on the window", [] { UIPushDropAnswerOnWindow(Point{150, 150}); }, noErr, {}, {"receive"}},
        {"beside the window", [] { UIPushDropAnswerOnWindow(Point{150, 50}); }, dragNotAcceptedErr, {}, {}},
        {"where nothing takes drops", [] { UIPushDropAnswerNowhere(); }, errDragLandedNowhere, {}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        DragRef drag = nullptr;
        NewDrag(&drag);
        SendLog log;
        SetDragSendProc(drag, SendPromised, &log);
        AddDragItemFlavor(drag, 3, FourCC("fssP"), nullptr, 0, 0);
        seen.clear();
        // Each case queues its answer just before its own TrackDrag, so each drag uses up only its
        // own answer.
        k.answer();
        EXPECT_EQ(TrackDrag(drag, Point{150, 150}), k.result);
        EXPECT_EQ(log.calls, k.sends);
        EXPECT_EQ(seen, k.seen);
        DisposeDrag(drag);
    }
    RemoveReceiveHandler(receive, w);
    DisposeWindow(w);
}

// A view that logs its drag events and likes drags holding 'colr'.
OSStatus ViewDragHandler(EventHandlerCallRef, EventRef e, void* refCon) {
    auto* seen = static_cast<std::vector<std::string>*>(refCon);
    DragRef drag = nullptr;
    GetEventParameter(e, kEventParamDragRef, typeDragRef, nullptr, sizeof drag, nullptr, &drag);
    int32_t size = 0;
    // Held as uint8_t because it is stored as a 1-byte typeBoolean. It looks only at item
    // reference 1, where every case puts its flavour.
    const uint8_t likes = GetFlavorDataSize(drag, 1, FourCC("colr"), &size) == noErr;
    const char* names[] = {"enter", "within", "leave", "receive"};
    // Indexes the names by kind minus kEventControlDragEnter, so the four kinds must be
    // consecutive in the order enter, within, leave, receive.
    seen->push_back(names[GetEventKind(e) - kEventControlDragEnter]);
    // A receive returns before 'cldg' is set, so only the tracking events report whether the drag
    // is liked.
    if (GetEventKind(e) == kEventControlDragReceive) return noErr;
    SetEventParameter(e, FourCC("cldg"), typeBoolean, 1, &likes);
    return noErr;
}

TEST_F(UITest, ADropOnAWindowVisitsItsHandlersAndTheViewUnderIt) {
    const Rect bounds{100, 100, 200, 300};
    WindowRef w = UICreateWindow("w", "", &bounds, kDocumentWindowKind, 0);
    ShowWindow(w);
    const Rect frame{10, 10, 50, 50};
    ControlRef well = UICreateControl(HIViewGetRoot(w), kCustomViewControl, &frame, ControlID{kItemSignature, 119}, 0);
    std::vector<std::string> seen;
    const EventTypeSpec kinds[] = {{kEventClassControl, kEventControlDragEnter},
                                   {kEventClassControl, kEventControlDragWithin},
                                   {kEventClassControl, kEventControlDragLeave},
                                   {kEventClassControl, kEventControlDragReceive}};
    InstallEventHandler(GetControlEventTarget(well), ViewDragHandler, 4, kinds, &seen, nullptr);
    auto tracking = [](int16_t message, WindowRef, void* refCon, DragRef) -> OSErr {
        static_cast<std::vector<std::string>*>(refCon)->push_back("window " + std::to_string(message));
        return noErr;
    };
    InstallTrackingHandler(tracking, w, &seen);

    struct Case {
        const char* name;
        bool viewTracks;
        FlavorType flavor;
        Point where;
        OSStatus result;
        std::vector<std::string> seen;
    };
    // The window's tracking messages come before and after the view's events. The view gets
    // receive only when it liked the drag, and gets nothing when its tracking is off or the point
    // is outside it.
    const Case cases[] = {
        {"liked", true, FourCC("colr"), Point{130, 130}, noErr,
         {"window 2", "window 3", "enter", "within", "receive", "leave", "window 4"}},
        {"not liked", true, FourCC("TEXT"), Point{130, 130}, dragNotAcceptedErr,
         {"window 2", "window 3", "enter", "within", "leave", "window 4"}},
        {"the view does not track drags", false, FourCC("colr"), Point{130, 130}, dragNotAcceptedErr,
         {"window 2", "window 3", "window 4"}},
        {"beside the view", true, FourCC("colr"), Point{190, 250}, dragNotAcceptedErr,
         {"window 2", "window 3", "window 4"}},
    };
    // Turned on once for the window. Each case then switches the view's own tracking with
    // SetControlDragTrackingEnabled.
    SetAutomaticControlDragTrackingEnabledForWindow(w, true);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        SetControlDragTrackingEnabled(well, k.viewTracks);
        DragRef drag = nullptr;
        NewDrag(&drag);
        const uint8_t data[6] = {};
        AddDragItemFlavor(drag, 1, k.flavor, data, 6, 0);
        seen.clear();
        EXPECT_EQ(UIDeliverDrop(drag, k.where), k.result);
        EXPECT_EQ(seen, k.seen);
        DisposeDrag(drag);
    }
    RemoveTrackingHandler(tracking, w);
    DisposeWindow(w);
}

}  // namespace
