// The control class framework: a view class's life cycle and the tables that
// route each platform event to a virtual operation and write its results
// back into the event.
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "HIFramework/TView.h"
#include "tests/ui/ui_support.h"

namespace {

using ui_test::UITest;

// Tests the view class framework by registering ProbeView as a subclass of the HIView class,
// creating instances through HIObjectCreate, adding them to a window and then sending platform
// events to them. Each overridden virtual operation passes its name and decoded arguments to Note,
// which appends them to a static log the fixture owns, and returns the status the test stored in
// answer, so a test can check both the call that ran and what dispatch wrote back into the event.
// ProbeView::last gives the test the C++ object behind each platform object just made, and Put and
// Take wrap event parameters named by four-character strings. Code packs such a string big-endian
// into an OSType, so "test" becomes 0x74657374.
OSType Code(const char* s) {
    return (OSType(uint8_t(s[0])) << 24) | (OSType(uint8_t(s[1])) << 16) | (OSType(uint8_t(s[2])) << 8) |
           OSType(uint8_t(s[3]));
}


// Class id registered in SetUp and unregistered in TearDown; HIObjectCreate and
// HIObjectDynamicCast find the probe by this string.
constexpr const char* kProbeClass = "org.gimbalux.test.probe";

// Records each virtual operation with its arguments; answers what the test sets.
class ProbeView : public TView {
public:
    // Points at the fixture's vector only while a fixture runs; when it is null, Note still sets
    // lastCall but logs nothing.
    static std::vector<std::string>* log;
    // Counts destructor runs; SetUp resets it so each test counts only the views it disposes.
    static int32_t destroyed;
    // Set by every constructor, so it always names the newest instance; tests read it right after
    // creating a view to reach the object the platform built.
    static ProbeView* last;

    // Sets the activate, hilite and enable bits and clears none; the redraw test reads these back
    // as 7 and expects exactly those three state changes to mark the view for display.
    explicit ProbeView(HIViewRef v) : TView(v) {
        last = this;
        ChangeAutoInvalidateFlags(kAutoInvalidateOnActivate | kAutoInvalidateOnHilite | kAutoInvalidateOnEnable, 0);
    }
    ~ProbeView() override { ++destroyed; }
    // Factory handed to RegisterSubclass; the platform calls it for each HIObjectCreate, and
    // disposing the owning window later runs vekdestruct and the destructor, as the life-cycle
    // test counts.
    static OSStatus Construct(HIObjectRef object, TObject** out) {
        *out = new ProbeView(object);
        return noErr;
    }

    // Status most operations return; the table test sets it from each row's probeAnswer before
    // sending the event.
    OSStatus answer = noErr;
    std::string lastCall;
    // Keeps the latest call even without a log so a test could still inspect it.
    void Note(const std::string& s) {
        lastCall = s;
        if (log) log->push_back(s);
    }

    // Reads three doubles from the 'sXYZ' parameter and prints only the middle one: SetUp passes
    // {0, -1, 0} and expects "Initialize sXYZ -1", while a creation with no event logs a bare
    // "Initialize".
    OSStatus Initialize(TCarbonEvent& e) override {
        double xyz[3] = {};
        const bool has = e.GetParameter(FourCC("sXYZ"), FourCC("XYZt"), sizeof xyz, xyz) == noErr;
        Note("Initialize" + std::string(has ? " sXYZ " + std::to_string(int(xyz[1])) : ""));
        return noErr;
    }
    // Not logged, so the kind-data test can query it without disturbing the log.
    ControlKind GetKind() override { return ControlKind{FourCC("Prob"), FourCC("Prob")}; }
    // The dispatch writes this value into the 'cftr' parameter, which the "initialise control" row
    // reads back as 0x21044.
    uint32_t GetBehaviors() override {
        Note("GetBehaviors");
        return 0x21044;
    }
    void ActiveStateChanged() override { Note("ActiveStateChanged"); }
    // Logs the attributes and the right edges of the previous and current rectangles: the row's
    // 10-wide and 30-wide rects give "BoundsChanged 2 10 30".
    void BoundsChanged(uint32_t a, const Rect& p, const Rect& c) override {
        Note("BoundsChanged " + std::to_string(a) + " " + std::to_string(p.right) + " " + std::to_string(c.right));
    }
    void EnabledStateChanged() override { Note("EnabledStateChanged"); }
    void HiliteChanged(int16_t p, int16_t c) override {
        Note("HiliteChanged " + std::to_string(p) + " " + std::to_string(c));
    }
    void OwningWindowChanged(WindowRef p, WindowRef c) override {
        Note(std::string("OwningWindowChanged ") + (p ? "w" : "0") + " " + (c ? "w" : "0"));
    }
    void VisibilityChanged() override { Note("VisibilityChanged"); }
    void TitleChanged() override { Note("TitleChanged"); }
    void ValueChanged() override { Note("ValueChanged"); }
    OSStatus ControlHit(int16_t part, uint32_t m) override {
        Note("ControlHit " + std::to_string(part) + " " + std::to_string(m));
        return answer;
    }
    void Draw(RgnHandle r, CGContextRef c) override {
        Note(std::string("Draw ") + (r ? "r" : "0") + " " + (c ? "c" : "0"));
    }
    // A 'kind' request goes to the base class so the kind-data test sees the framework's own
    // answer; any other tag writes 77 to out, which reaches the event only when answer is noErr,
    // as the two get-data rows show.
    OSStatus GetData(OSType tag, int16_t part, int32_t size, int32_t* out, void* buffer) override {
        if (tag == FourCC("kind")) return TView::GetData(tag, part, size, out, buffer);
        Note("GetData " + std::to_string(part) + " " + std::to_string(size));
        *out = 77;
        return answer;
    }
    OSStatus GetRegion(int16_t part, RgnHandle r) override {
        Note("GetRegion " + std::to_string(part) + " " + (r ? "r" : "0"));
        return answer;
    }
    // Coordinates are truncated to ints, so {3.9, 4.2} logs "HitTest 3 4"; the returned part 26 is
    // what the dispatch stores in 'cprt'.
    int16_t HitTest(const CGPoint& p) override {
        Note("HitTest " + std::to_string(int(p.x)) + " " + std::to_string(int(p.y)));
        return 26;
    }
    OSStatus SetData(OSType, int16_t part, int32_t size, const void*) override {
        Note("SetData " + std::to_string(part) + " " + std::to_string(size));
        return answer;
    }
    // Writes part 10, which the event carries after success; with answer -3 the refused row
    // expects the event to keep its own -2.
    OSStatus SetFocusPart(int16_t part, Boolean all, int16_t* out) override {
        Note("SetFocusPart " + std::to_string(part) + " " + std::to_string(int(all)));
        *out = 10;
        return answer;
    }
    OSStatus TextInput(TCarbonEvent&) override {
        Note("TextInput");
        return answer;
    }
    // Writes part 10; when answer is -5 the failed row expects no 'cprt' parameter at all.
    OSStatus Track(TCarbonEvent&, int16_t* part) override {
        Note("Track");
        *part = 10;
        return answer;
    }
    OSStatus GetSizeConstraints(CGSize* mn, CGSize* mx) override {
        Note("GetSizeConstraints");
        *mn = CGSize{4, 5};
        *mx = CGSize{20, 20};
        return answer;
    }
    // The fractional values let the "optimal bounds" row check truncation into the integer
    // rectangle and the short baseline.
    OSStatus GetOptimalSizeSelf(CGSize* s, float* b) override {
        Note("GetOptimalSizeSelf");
        *s = CGSize{33.9f, 21.2f};
        *b = 15.7f;
        return answer;
    }
    // The three drag answers differ (true, false, true) so each row can tell its own answer in the
    // 'cldg' parameter.
    Boolean DragEnter(DragRef) override {
        Note("DragEnter");
        return true;
    }
    Boolean DragWithin(DragRef) override {
        Note("DragWithin");
        return false;
    }
    Boolean DragLeave(DragRef) override {
        Note("DragLeave");
        return true;
    }
    OSStatus DragReceive(DragRef) override {
        Note("DragReceive");
        return answer;
    }
    // Distinct numbers for each output so the scroll-information row can tell which parameter got
    // which value.
    OSStatus ScrollableGetInfo(CGSize* i, CGSize* v, CGSize* l, CGPoint* o) override {
        Note("ScrollableGetInfo");
        *i = CGSize{100, 200};
        *v = CGSize{10, 20};
        *l = CGSize{1, 2};
        *o = CGPoint{3, 4};
        return answer;
    }
    OSStatus ScrollableScrollTo(CGPoint o) override {
        Note("ScrollableScrollTo " + std::to_string(int(o.x)));
        return answer;
    }
    OSStatus ProcessCommand(const HICommandExtended& c) override {
        Note("ProcessCommand " + std::to_string(c.commandID));
        return answer;
    }
    OSStatus UpdateCommandStatus(const HICommandExtended& c) override {
        Note("UpdateCommandStatus " + std::to_string(c.commandID));
        return answer;
    }
    // The row passes the address of a std::vector as the names array and expects exactly one entry
    // after the call.
    OSStatus GetAccessibleAttributeNames(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t id,
                                         CFMutableArrayRef names) override {
        Note("GetAccessibleAttributeNames " + std::to_string(id));
        if (names) names->push_back("AXRole");
        return answer;
    }
    OSStatus IsAccessibleNamedAttributeSettable(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                                CFStringRef name, Boolean* settable) override {
        Note(std::string("IsAccessibleNamedAttributeSettable ") + name);
        *settable = true;
        return answer;
    }
    // Answers the element whose identifier is one more than the one asked for, so element 41
    // yields 42; the extra retain keeps it alive for the row's check until the table test releases
    // keptChild.
    OSStatus CopyAccessibleFocusedChild(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t id,
                                        AXUIElementRef* child) override {
        Note("CopyAccessibleFocusedChild " + std::to_string(id));
        *child = AXUIElementCreateWithHIObjectAndIdentifier(GetObjectRef(), id + 1);
        AXUIElementRetain(*child);  // one for the test to look at
        keptChild = *child;
        return answer;
    }
    OSStatus CopyAccessibleNamedActionDescription(EventHandlerCallRef, TCarbonEvent&, AXUIElementRef, uint64_t,
                                                  CFStringRef name, std::string* description) override {
        Note(std::string("CopyAccessibleNamedActionDescription ") + name);
        *description = "presses it";
        return answer;
    }
    // The life-cycle tests expect this to be the only operation logged when a destruct event
    // arrives.
    OSStatus vekdestruct() override {
        Note("vekdestruct");
        return noErr;
    }
    AXUIElementRef keptChild = nullptr;
};

// Definitions of the shared statics; each starts empty and the fixture sets log and destroyed
// before every test.
std::vector<std::string>* ProbeView::log = nullptr;
int32_t ProbeView::destroyed = 0;
ProbeView* ProbeView::last = nullptr;

class HIFrameworkTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // Must precede creation so the Initialize, GetBehaviors and OwningWindowChanged calls of
        // the new view are recorded.
        ProbeView::log = &log;
        ProbeView::destroyed = 0;
        // Fails if the class id is still registered, which TearDown prevents by unregistering
        // after every test.
        ASSERT_EQ(TObject::RegisterSubclass(kProbeClass, kHIViewClassID, ProbeView::Construct, &cls), noErr);
        const Rect bounds{50, 50, 250, 350};
        window = UICreateWindow("probe", "", &bounds, kDocumentWindowKind, 0);
        EventRef init = nullptr;
        // The initialise event carries the 'sXYZ' parameter that Initialize decodes.
        CreateEvent(kEventClassHIObject, kEventHIObjectInitialize, 0, &init);
        const double xyz[3] = {0, -1, 0};
        SetEventParameter(init, FourCC("sXYZ"), FourCC("XYZt"), sizeof xyz, xyz);
        ASSERT_EQ(HIObjectCreate(kProbeClass, init, &view), noErr);
        ReleaseEvent(init);
        const Rect frame{10, 20, 70, 120};
        // Adding to the window's root is what triggers OwningWindowChanged with a null previous
        // window.
        HIViewAddSubview(HIViewGetRoot(window), view, &frame);
        probe = ProbeView::last;
        // Checks that the platform object and ProbeView::last are the same instance before any
        // test relies on probe.
        ASSERT_EQ(HIObjectDynamicCast(view, kProbeClass), static_cast<TObject*>(probe));
        // Turns on the focus, drag, scrollable, accessibility and command events that the table
        // test sends; without them those rows would reach no operation.
        for (const char* code : {"focu", "drag", "scro", "acce", "cmds"})
            ASSERT_EQ(probe->ActivateInterface(Code(code)), noErr) << code;
        // Made, initialised with its creation parameter, told its features and window.
        EXPECT_EQ(log, (std::vector<std::string>{"Initialize sXYZ -1", "GetBehaviors", "OwningWindowChanged 0 w"}));
        // Clears the creation calls so each test's log starts empty.
        log.clear();
    }
    void TearDown() override {
        // Disposing the window first destroys the fixture's views; unregistering while instances
        // exist answers hiObjectClassHasInstancesErr, as the life-cycle test shows.
        DisposeWindow(window);
        EXPECT_EQ(HIObjectUnregisterClass(cls), noErr);
        // The fixture's vector dies with the fixture, so the static must not keep pointing at it.
        ProbeView::log = nullptr;
        UITest::TearDown();
    }
    // Goes through the platform's event dispatch to the control's target, unlike the direct
    // HandleEvent call used for accessibility rows.
    OSStatus Send(EventRef e) { return SendEventToEventTarget(e, GetControlEventTarget(view)); }

    std::vector<std::string> log;
    HIObjectClassRef cls = nullptr;
    WindowRef window = nullptr;
    ControlRef view = nullptr;
    ProbeView* probe = nullptr;
};

template <typename T>
void Put(EventRef e, const char* name, const char* type, const T& v) {
    // Stores sizeof v bytes of v, so the C++ type chosen at the call must match the size the
    // dispatch reads.
    SetEventParameter(e, Code(name), Code(type), sizeof v, &v);
}

template <typename T>
T Take(EventRef e, const char* name, const char* type, OSStatus* status = nullptr) {
    // Value-initialised so a missing parameter yields zero; the optional status lets a row assert
    // that the parameter is absent.
    T v{};
    const OSStatus s = GetEventParameter(e, Code(name), Code(type), nullptr, sizeof v, nullptr, &v);
    if (status) *status = s;
    return v;
}

TEST_F(HIFrameworkTest, LifeCycleConstructsInitialisesAndDestructs) {
    // SetUp made one: constructed, initialised with its creation parameter,
    // told its features and its window.
    const Rect bounds{0, 0, 10, 10};
    // A second window so the new view's disposal can be observed apart from the fixture's view.
    WindowRef other = UICreateWindow("other", "", &bounds, kDocumentWindowKind, 0);
    log.clear();
    HIObjectRef v2 = nullptr;
    // A null initialise event, so Initialize logs no 'sXYZ' value.
    ASSERT_EQ(HIObjectCreate(kProbeClass, nullptr, &v2), noErr);
    HIViewAddSubview(HIViewGetRoot(other), v2, &bounds);
    EXPECT_EQ(log, (std::vector<std::string>{"Initialize", "GetBehaviors", "OwningWindowChanged 0 w"}));
    log.clear();
    // Both the fixture's view and v2 still exist, so unregistering is refused.
    EXPECT_EQ(HIObjectUnregisterClass(cls), hiObjectClassHasInstancesErr);
    // Only v2 lives in this window, so exactly one destructor runs and the fixture's view remains
    // for TearDown.
    DisposeWindow(other);
    EXPECT_EQ(log, (std::vector<std::string>{"vekdestruct"}));
    EXPECT_EQ(ProbeView::destroyed, 1);
    // A class id can be registered once at a time.
    HIObjectClassRef again = nullptr;
    EXPECT_EQ(TObject::RegisterSubclass(kProbeClass, kHIViewClassID, ProbeView::Construct, &again),
              hiObjectClassExistsErr);
    // Registration also fails when the base class id is not one the framework can subclass.
    EXPECT_EQ(TObject::RegisterSubclass("org.gimbalux.test.x", "com.example.other", ProbeView::Construct, &again),
              hiObjectCannotSubclassErr);
}

TEST_F(HIFrameworkTest, LifeCycleEdgeCasesOfTheClassHandler) {
    // A construct without an instance parameter makes nothing and answers the read's failure.
    int32_t constructs = 0;
    // Static because a captureless lambda cannot reach the local count, and only a captureless
    // lambda converts to the function pointer passed as user data below.
    static int32_t* counter = nullptr;
    counter = &constructs;
    auto construct = [](HIObjectRef, TObject**) -> OSStatus {
        ++*counter;
        return noErr;
    };
    EventRef e = nullptr;
    CreateEvent(kEventClassHIObject, kEventHIObjectConstruct, 0, &e);
    // The construct function is the handler's user data; with no instance parameter in the event
    // the handler returns the parameter read's error and never calls it.
    EXPECT_EQ(TObject::ObjectEventHandler(nullptr, e, reinterpret_cast<void*>(+construct)), eventParameterNotFoundErr);
    EXPECT_EQ(constructs, 0);
    ReleaseEvent(e);

    // Another class of event: not handled.
    CreateEvent(kEventClassControl, kEventControlDraw, 0, &e);
    // A control draw event has a class this handler does not take, so it answers not handled even
    // with a live object as user data.
    EXPECT_EQ(TObject::ObjectEventHandler(nullptr, e, probe), eventNotHandledErr);
    ReleaseEvent(e);

    // A destruct naming another object's instance: vekdestruct, but the object stays.
    const Rect frame{0, 0, 5, 5};
    // A real control of another class whose reference the destruct event will name in 'hioi'.
    ControlRef stranger = UICreateControl(HIViewGetRoot(window), kStaticTextControl, &frame, ControlID{}, 0);
    CreateEvent(kEventClassHIObject, kEventHIObjectDestruct, 0, &e);
    Put(e, "hioi", "hiob", stranger);
    EXPECT_EQ(TObject::ObjectEventHandler(nullptr, e, probe), eventNotHandledErr);
    ReleaseEvent(e);
    EXPECT_EQ(log, (std::vector<std::string>{"vekdestruct"}));
    // The probe's destructor did not run, so a mismatched instance only reaches vekdestruct.
    EXPECT_EQ(ProbeView::destroyed, 0);
}

// One row per event the view's dispatch knows: what is put into the event,
// which operation must run, the answer, and what must be written back.
struct Row {
    const char* name;
    OSType eventClass;
    uint32_t kind;
    std::function<void(EventRef)> fill;
    std::string call;  // empty when no operation may run
    // Copied into the probe's answer before the event is sent.
    OSStatus probeAnswer;
    // Status the send or HandleEvent call must return, which can differ from probeAnswer when
    // dispatch fails before the operation runs.
    OSStatus expected;
    // Runs after dispatch, before the event is released, to read parameters written back.
    std::function<void(EventRef)> check;
};

TEST_F(HIFrameworkTest, EveryEventReachesItsOperationWithDecodedArguments) {
    // Static so the captureless fill lambdas can name it; the row only checks that the drag passes
    // through.
    static DragRef drag = reinterpret_cast<DragRef>(0x1234);
    const CGContextRef context = reinterpret_cast<CGContextRef>(0x10);
    RgnHandle region = NewRgn();
    // Static for the same reason: the check lambdas have no captures yet must inspect these after
    // dispatch.
    static std::vector<std::string> names;
    static std::string description = "old";
    // Identifier 41 appears in the logged accessibility calls, and the focused child is expected
    // as 42.
    AXUIElementRef element = AXUIElementCreateWithHIObjectAndIdentifier(view, 41);
    const HICommandExtended command{kHICommandFromControl, FourCC("  15"), view};
    auto none = [](EventRef) {};
    const std::vector<Row> rows = {
        {"hit", kEventClassControl, 1,
         [](EventRef e) {
             // optionKey shows up in the log as 2048, the modifiers value the operation receives.
             Put(e, "cprt", "cprt", int16_t(10));
             Put(e, "kmod", "magn", uint32_t(optionKey));
         },
         "ControlHit 10 2048", noErr, noErr, none},
        {"hit test", kEventClassControl, 3, [](EventRef e) { Put(e, "mloc", "hipt", CGPoint{3.9f, 4.2f}); },
         "HitTest 3 4", noErr, noErr, [](EventRef e) { EXPECT_EQ((Take<int16_t>(e, "cprt", "cprt")), 26); }},
        {"draw", kEventClassControl, 4,
         [&](EventRef e) {
             Put(e, "rgnh", "rgnh", region);
             Put(e, "cntx", "cntx", context);
         },
         "Draw r c", noErr, noErr, none},
        {"set focus part", kEventClassControl, 7,
         [](EventRef e) {
             Put(e, "cprt", "cprt", int16_t(-1));
             // With 'cfev' set the operation receives all as 1; the refused row omits it and logs
             // 0.
             Put(e, "cfev", "bool", uint8_t(1));
         },
         "SetFocusPart -1 1", noErr, noErr, [](EventRef e) { EXPECT_EQ((Take<int16_t>(e, "cprt", "cprt")), 10); }},
        {"set focus part, no part", kEventClassControl, 7, none, "", noErr, eventParameterNotFoundErr, none},
        {"set focus part, refused", kEventClassControl, 7, [](EventRef e) { Put(e, "cprt", "cprt", int16_t(-2)); },
         "SetFocusPart -2 0", -3, -3, [](EventRef e) { EXPECT_EQ((Take<int16_t>(e, "cprt", "cprt")), -2); }},
        {"activate", kEventClassControl, 9, none, "ActiveStateChanged", noErr, noErr, none},
        {"deactivate", kEventClassControl, 10, none, "ActiveStateChanged", noErr, noErr, none},
        {"drag enter", kEventClassControl, 18, [](EventRef e) { Put(e, "drag", "drag", drag); }, "DragEnter", noErr,
         noErr, [](EventRef e) { EXPECT_EQ((Take<uint8_t>(e, "cldg", "bool")), 1); }},
        {"drag within", kEventClassControl, 19, [](EventRef e) { Put(e, "drag", "drag", drag); }, "DragWithin", noErr,
         noErr, [](EventRef e) { EXPECT_EQ((Take<uint8_t>(e, "cldg", "bool")), 0); }},
        {"drag leave", kEventClassControl, 20, none, "DragLeave", noErr, noErr,
         [](EventRef e) { EXPECT_EQ((Take<uint8_t>(e, "cldg", "bool")), 1); }},
        {"drag receive", kEventClassControl, 21, none, "DragReceive", dragNotAcceptedErr, dragNotAcceptedErr, none},
        {"track", kEventClassControl, 51, none, "Track", noErr, noErr,
         [](EventRef e) { EXPECT_EQ((Take<int16_t>(e, "cprt", "cprt")), 10); }},
        {"track, failed", kEventClassControl, 51, none, "Track", -5, -5,
         [](EventRef e) {
             // A failed track must leave no part parameter, so the read's status is checked, not
             // the zero value.
             OSStatus s = noErr;
             Take<int16_t>(e, "cprt", "cprt", &s);
             EXPECT_EQ(s, eventParameterNotFoundErr);
         }},
        {"get part region", kEventClassControl, 101,
         [&](EventRef e) {
             Put(e, "cprt", "cprt", int16_t(26));
             Put(e, "crgn", "rgnh", region);
         },
         "GetRegion 26 r", noErr, noErr, none},
        {"set data", kEventClassControl, 103,
         [](EventRef e) {
             Put(e, "cprt", "cprt", int16_t(2));
             // The tag is passed but SetData does not log it, so only part 2 and size 6 appear.
             Put(e, "cdtg", "enum", FourCC("colr"));
             Put(e, "cdbs", "long", int32_t(6));
         },
         "SetData 2 6", noErr, noErr, none},
        {"get data", kEventClassControl, 104,
         [](EventRef e) {
             // No part parameter is given, so the operation receives part 0.
             Put(e, "cdtg", "enum", FourCC("colr"));
             Put(e, "cdbs", "long", int32_t(6));
         },
         "GetData 0 6", noErr, noErr, [](EventRef e) { EXPECT_EQ((Take<int32_t>(e, "cdbs", "long")), 77); }},
        {"get data, failed", kEventClassControl, 104,
         [](EventRef e) {
             Put(e, "cdtg", "enum", FourCC("colr"));
             Put(e, "cdbs", "long", int32_t(6));
         },
         "GetData 0 6", errDataSizeMismatch, errDataSizeMismatch,
         [](EventRef e) { EXPECT_EQ((Take<int32_t>(e, "cdbs", "long")), 6); }},
        {"size constraints", kEventClassControl, 105, none, "GetSizeConstraints", noErr, noErr,
         [](EventRef e) {
             EXPECT_EQ((Take<CGSize>(e, "mnsz", "hisz").width), 4);
             EXPECT_EQ((Take<CGSize>(e, "mxsz", "hisz").height), 20);
         }},
        {"value changed", kEventClassControl, 151, none, "ValueChanged", noErr, noErr, none},
        {"bounds changed", kEventClassControl, 154,
         [](EventRef e) {
             Put(e, "attr", "magn", uint32_t(2));
             Put(e, "ocrt", "qdrt", Rect{0, 0, 10, 10});
             Put(e, "ccrt", "qdrt", Rect{0, 0, 10, 30});
         },
         "BoundsChanged 2 10 30", noErr, noErr, none},
        {"visibility changed", kEventClassControl, 157, none, "VisibilityChanged", noErr, noErr, none},
        {"title changed", kEventClassControl, 158, none, "TitleChanged", noErr, noErr, none},
        {"owning window changed", kEventClassControl, 159, [&](EventRef e) { Put(e, "ccow", "wind", window); },
         "OwningWindowChanged 0 w", noErr, noErr, none},
        {"hilite changed", kEventClassControl, 160,
         [](EventRef e) {
             Put(e, "cpoc", "cprt", int16_t(0));
             Put(e, "cpnc", "cprt", int16_t(10));
         },
         "HiliteChanged 0 10", noErr, noErr, none},
        {"enabled changed", kEventClassControl, 161, none, "EnabledStateChanged", noErr, noErr, none},
        {"initialise control", kEventClassControl, 1000, none, "GetBehaviors", noErr, noErr,
         [](EventRef e) { EXPECT_EQ((Take<uint32_t>(e, "cftr", "magn")), 0x21044u); }},
        {"optimal bounds", kEventClassControl, 1003, none, "GetOptimalSizeSelf", noErr, noErr,
         [](EventRef e) {
             const Rect r = Take<Rect>(e, "cobn", "qdrt");
             // Same corner as the control's bounds (20, 10), the optimal size truncated.
             EXPECT_EQ(r.left, 20);
             EXPECT_EQ(r.top, 10);
             // 53 is 20 plus 33 from 33.9 and 31 is 10 plus 21 from 21.2, while the baseline 15.7
             // becomes 15.
             EXPECT_EQ(r.right, 53);
             EXPECT_EQ(r.bottom, 31);
             EXPECT_EQ((Take<int16_t>(e, "cobo", "shor")), 15);
         }},
        {"unknown control kind", kEventClassControl, 999, none, "", noErr, eventNotHandledErr, none},
        {"scroll information", kEventClassScrollable, 1, none, "ScrollableGetInfo", noErr, noErr,
         [](EventRef e) {
             EXPECT_EQ((Take<CGSize>(e, "imsz", "hisz").height), 200);
             EXPECT_EQ((Take<CGSize>(e, "vwsz", "hisz").width), 10);
             EXPECT_EQ((Take<CGSize>(e, "lnsz", "hisz").height), 2);
             EXPECT_EQ((Take<CGPoint>(e, "orgn", "hipt").y), 4);
         }},
        {"scroll to", kEventClassScrollable, 10, [](EventRef e) { Put(e, "orgn", "hipt", CGPoint{7, 8}); },
         "ScrollableScrollTo 7", noErr, noErr, none},
        {"scroll to, no origin", kEventClassScrollable, 10, none, "", noErr, eventParameterNotFoundErr, none},
        {"text", kEventClassTextInput, 2, none, "TextInput", noErr, noErr, none},
        {"process command", kEventClassCommand, 1, [&](EventRef e) { Put(e, "----", "hcmd", command); },
         "ProcessCommand " + std::to_string(FourCC("  15")), noErr, noErr, none},
        {"update command status", kEventClassCommand, 2, [&](EventRef e) { Put(e, "----", "hcmd", command); },
         "UpdateCommandStatus " + std::to_string(FourCC("  15")), noErr, noErr, none},
        {"process command, no record", kEventClassCommand, 1, none, "", noErr, eventParameterNotFoundErr, none},
        {"attribute names", kEventClassAccessibility, 21,
         [&](EventRef e) {
             Put(e, "aobj", "cfty", element);
             // The address of the static vector travels as the mutable names array, which the
             // operation appends to.
             Put(e, "atns", "cfma", &names);
         },
         "GetAccessibleAttributeNames 41", noErr, noErr, [](EventRef) { EXPECT_EQ(names.size(), 1u); }},
        {"attribute names, no element", kEventClassAccessibility, 21, none, "", noErr, eventParameterNotFoundErr,
         none},
        {"settable, failed", kEventClassAccessibility, 24,
         [&](EventRef e) {
             Put(e, "aobj", "cfty", element);
             Put(e, "atnm", "cfst", CFStringRef("AXValue"));
         },
         "IsAccessibleNamedAttributeSettable AXValue", -4, -4,
         [](EventRef e) { EXPECT_EQ((Take<uint8_t>(e, "atst", "bool")), 1); }},
        {"focused child", kEventClassAccessibility, 2, [&](EventRef e) { Put(e, "aobj", "cfty", element); },
         "CopyAccessibleFocusedChild 41", noErr, noErr,
         [](EventRef e) { EXPECT_EQ((Take<AXUIElementRef>(e, "achl", "cfty")->identifier), 42u); }},
        {"action description", kEventClassAccessibility, 44,
         [&](EventRef e) {
             Put(e, "aobj", "cfty", element);
             Put(e, "acnm", "cfst", CFStringRef("AXPress"));
             // The operation overwrites the string "old", so the check proves it was written
             // through this pointer.
             Put(e, "acds", "cfms", &description);
         },
         "CopyAccessibleNamedActionDescription AXPress", noErr, noErr,
         [](EventRef) { EXPECT_EQ(description, "presses it"); }},
        {"unknown accessibility kind", kEventClassAccessibility, 3,
         [&](EventRef e) { Put(e, "aobj", "cfty", element); }, "", noErr, noErr, none},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        log.clear();
        probe->answer = r.probeAnswer;
        EventRef e = nullptr;
        CreateEvent(r.eventClass, r.kind, 0, &e);
        r.fill(e);
        // Accessibility events are handed straight to the base class's HandleEvent with the event
        // wrapped; every other row goes through the platform's dispatch.
        const OSStatus s = r.eventClass == kEventClassAccessibility ? [&] {
            TCarbonEvent wrapped(e);
            return probe->TObject::HandleEvent(nullptr, wrapped);
        }()
                                                                    : Send(e);
        EXPECT_EQ(s, r.expected);
        // Each row allows exactly one logged call, or none when dispatch must fail before any
        // operation runs.
        if (!r.call.empty())
            EXPECT_EQ(log, std::vector<std::string>{r.call});
        else
            EXPECT_TRUE(log.empty()) << log.front();
        r.check(e);
        ReleaseEvent(e);
    }
    // Balances the extra retain made in CopyAccessibleFocusedChild.
    if (probe->keptChild) AXUIElementRelease(probe->keptChild);
    AXUIElementRelease(element);
    DisposeRgn(region);
}

TEST_F(HIFrameworkTest, KindDataAnswersItsSizeAndRefusesOtherSizes) {
    // Through the platform: the kind, or only its size.
    uint8_t buffer[8] = {};
    int32_t size = -1;
    // The 8-byte buffer matches the kind's size, so the data and the size both come back.
    EXPECT_EQ(GetControlData(view, 0, FourCC("kind"), 8, buffer, &size), noErr);
    EXPECT_EQ(size, 8);
    ControlKind kind{};
    std::memcpy(&kind, buffer, sizeof kind);
    EXPECT_EQ(kind.kind, FourCC("Prob"));
    size = -1;
    // Asks for the size alone, which must equal the size the full request reported.
    EXPECT_EQ(GetControlDataSize(view, 0, FourCC("kind"), &size), noErr);
    EXPECT_EQ(size, 8);
    // A wrong size is refused, and the operation names the right one; the
    // event keeps the size it was given, as only a success writes it back.
    int32_t out = -1;
    // Called on the base class directly to see the size it reports through out.
    EXPECT_EQ(probe->TView::GetData(FourCC("kind"), 0, 4, &out, buffer), errDataSizeMismatch);
    EXPECT_EQ(out, 8);
    size = -1;
    EXPECT_EQ(GetControlData(view, 0, FourCC("kind"), 4, buffer, &size), errDataSizeMismatch);
    // Through the platform, the failed request leaves the caller's size at 4.
    EXPECT_EQ(size, 4);
}

TEST_F(HIFrameworkTest, AutoInvalidateFlagsDecideWhatRedrawsTheView) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool redraws;
    };
    const Case cases[] = {
        {"deactivate", [&] { DeactivateControl(view); }, true},
        {"activate", [&] { ActivateControl(view); }, true},
        {"hilite", [&] { HiliteControl(view, 10); }, true},
        {"disable", [&] { HIViewSetEnabled(view, false); }, true},
        {"title", [&] { SetControlTitleWithCString(view, "x"); }, false},
        {"value", [&] { SetControl32BitMaximum(view, 10), SetControl32BitValue(view, 5); }, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // Cleared before each change so only that change can set the needs-display state.
        HIViewSetNeedsDisplay(view, false);
        k.change();
        EXPECT_EQ(bool(HIViewGetNeedsDisplay(view)), k.redraws);
    }
    // 7 is the three bits the constructor set.
    EXPECT_EQ(probe->GetAutoInvalidateFlags(), 7u);
    probe->ChangeAutoInvalidateFlags(16, 2);
    // Adding 16 and clearing 2 turns 7 into 21.
    EXPECT_EQ(probe->GetAutoInvalidateFlags(), 21u);
}

TEST_F(HIFrameworkTest, ActivatedInterfacesAddTheirEventsAndUnknownOnesNothing) {
    // A fresh view has the 21 kinds of every view, not yet focus or drags.
    const Rect frame{0, 0, 40, 40};
    HIObjectRef fresh = nullptr;
    // Created without an initialise event and without the interfaces SetUp activates.
    ASSERT_EQ(HIObjectCreate(kProbeClass, nullptr, &fresh), noErr);
    HIViewAddSubview(HIViewGetRoot(window), fresh, &frame);
    ProbeView* p = ProbeView::last;
    auto focus = [&] {
        EventRef e = nullptr;
        CreateEvent(kEventClassControl, kEventControlSetFocusPart, 0, &e);
        Put(e, "cprt", "cprt", int16_t(10));
        const OSStatus s = SendEventToEventTarget(e, GetControlEventTarget(fresh));
        ReleaseEvent(e);
        return s;
    };
    log.clear();
    // The focus event is sent before any interface is on, so no operation runs.
    focus();
    EXPECT_TRUE(log.empty());
    // An unknown interface code is refused with paramErr and, as the next send shows, enables
    // nothing.
    EXPECT_EQ(p->ActivateInterface(FourCC("zzzz")), paramErr);
    focus();
    EXPECT_TRUE(log.empty());
    // Only after 'focu' does the set-focus event reach SetFocusPart, with all 0 because no 'cfev'
    // was put.
    EXPECT_EQ(p->ActivateInterface(FourCC("focu")), noErr);
    EXPECT_EQ(focus(), noErr);
    EXPECT_EQ(log, std::vector<std::string>{"SetFocusPart 10 0"});
}

}  // namespace
