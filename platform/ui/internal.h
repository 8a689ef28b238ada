// The toolkit's own records, shared by its source files only.
#pragma once

#include <cairo.h>

#include <functional>
#include <list>
#include <map>
#include <memory>
#include <new>
#include <stdexcept>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/files/macroman.h"
#include "platform/ui/input.h"
#include "platform/ui/presenter.h"
#include "platform/ui/toolkit.h"

struct OpaqueEventRef {
    struct Param {
        OSType type;
        std::vector<uint8_t> bytes;
    };
    OSType eventClass = 0;
    uint32_t kind = 0;
    double time = 0;
    int32_t refCount = 1;
    std::map<OSType, Param> params;
};

struct OpaqueEventHandlerRef {
    EventTargetRef target = nullptr;
    EventHandlerUPP proc = nullptr;
    void* userData = nullptr;
    std::vector<EventTypeSpec> types;
    bool Wants(OSType c, uint32_t k) const;
};

struct OpaqueEventTargetRef {
    virtual ~OpaqueEventTargetRef() = default;
    // Newest first.
    std::list<std::unique_ptr<OpaqueEventHandlerRef>> handlers;
    // Where commands go on to; null at the application.
    virtual EventTargetRef NextTarget() { return nullptr; }
    // The class handler and the toolkit's standard behaviour of this target.
    virtual void AppendBuiltIns(std::vector<std::pair<EventHandlerUPP, void*>>&, OSType, uint32_t) {}
};

struct OpaqueHIObjectClassRef {
    std::string id;
    EventHandlerUPP handler = nullptr;
    std::vector<EventTypeSpec> types;
    void* constructData = nullptr;
    int32_t instances = 0;
};

struct OpaqueRgnHandle {
    Rect bounds{};
};

struct OpaqueIconRef {
    cairo_surface_t* surface = nullptr;
    OSType creator = 0, type = 0;
    int32_t refCount = 1;
};

// A pop-up's menu: the icons of its entries (each a reference it holds)
// and the entries that cannot be chosen.
struct OpaqueMenuRef {
    std::map<int16_t, IconRef> icons;
    std::set<int16_t> disabled;
};

// A number no other control of this process has had: events that arrive
// later (a paste from another program, a menu's choice) find their control
// by it, or find it gone.
uint64_t NextControlSerial();

struct CGContext {
    cairo_t* cr = nullptr;
    double fill[4] = {0, 0, 0, 1};
    double stroke[4] = {0, 0, 0, 1};
    struct Colours {
        double fill[4], stroke[4];
    };
    std::vector<Colours> saved;
};

struct OpaqueControlRef : OpaqueEventTargetRef {
    ControlType type = kCustomViewControl;
    WindowRef window = nullptr;
    ControlRef parent = nullptr;
    std::vector<ControlRef> children;
    Rect frame{};  // in the parent's coordinates
    ControlID id{};
    uint32_t command = 0;
    int32_t value = 0, minimum = 0, maximum = 0;
    std::string title;
    std::string text;
    std::vector<std::string> entries;
    bool active = true, enabled = true, visible = true, needsDisplay = true;
    int16_t hilite = 0;
    int16_t focusPart = 0;
    ControlActionUPP action = nullptr;
    std::map<std::pair<OSType, OSType>, std::vector<uint8_t>> properties;
    ControlButtonContentInfo content{};
    OpaqueMenuRef menu;
    int16_t iconResourceID = 0;
    uint32_t features = 0;
    // Look: text size, bold, alignment (0 left, 1 centre, 2 right), framed group.
    double textSize = 12;
    bool bold = false, framed = false;
    int8_t align = 0;
    bool dragTracking = false;
    uint8_t bindings = kUIBindLeft | kUIBindTop;  // the edges it follows (layout.cpp)
    // A view of a registered class.
    HIObjectClassRef objectClass = nullptr;
    void* instance = nullptr;
    uint64_t serial = NextControlSerial();
    // An edit field: the caret and the other end of the selection (byte
    // offsets on character boundaries), how far its text is scrolled, and
    // whether a click that gives it the focus selects all of it.
    size_t caret = 0, anchor = 0;
    double scroll = 0;
    bool selectsAllOnClick = false;

    EventTargetRef NextTarget() override;
    void AppendBuiltIns(std::vector<std::pair<EventHandlerUPP, void*>>&, OSType, uint32_t) override;
};

struct OpaqueWindowPtr : OpaqueEventTargetRef {
    uint64_t serial = 0;  // never reused, unlike the address
    std::string name, title;
    WindowKind kind = kDocumentWindowKind;
    Rect bounds{};
    // The least size a user's resize may give it: the size it was made with.
    int32_t minWidth = 1, minHeight = 1;
    uint32_t attributes = 0;
    bool visible = false;
    ControlRef root = nullptr;
    ControlRef focus = nullptr;
    ControlRef defaultButton = nullptr, cancelButton = nullptr;
    std::string bundleName;
    std::string bundleFolder;  // where its nib came from: icons by resource id
    bool autoDragTracking = false;
    uint64_t ownerSerial = 0;  // the window it was placed over (UIPlaceWindowOver)
    std::vector<std::pair<DragTrackingHandlerProcPtr, void*>> trackingHandlers;
    std::vector<std::pair<DragReceiveHandlerProcPtr, void*>> receiveHandlers;
    // Modal state.
    int32_t modalDepth = 0;
    bool quitRequested = false;
    // The port: ARGB pixels that cairo draws into.
    GrafPort port{};
    cairo_surface_t* surface = nullptr;

    EventTargetRef NextTarget() override;
    void AppendBuiltIns(std::vector<std::pair<EventHandlerUPP, void*>>&, OSType, uint32_t) override;
};

// events.cpp
OSStatus DispatchEvent(EventRef e, EventTargetRef target);

void UIReportHandlerFailure(const char* what);

// Calls a handler of the plug-in's: nothing it throws goes on into the
// toolkit. A refused allocation answers memFullErr; anything else is said on
// stderr and answers an error; the dialog goes on.
template <typename Call>
OSStatus UICallGuarded(Call call) {
    try {
        return call();
    } catch (const std::bad_alloc&) {
        UIReportHandlerFailure(nullptr);
        return -108;
    } catch (const std::exception& e) {
        UIReportHandlerFailure(e.what());
        return -50;
    } catch (...) {
        UIReportHandlerFailure("an unknown failure");
        return -50;
    }
}

// An event of the given class and kind, sent to the control and released.
EventRef NewControlEvent(uint32_t kind);
template <typename T>
void SetParam(EventRef e, OSType name, OSType type, const T& v) {
    SetEventParameter(e, name, type, sizeof(T), &v);
}

// views.cpp
std::vector<WindowRef>& WindowList();  // front first
void ForgetWindow(WindowRef w);
OSStatus StandardControlHandler(EventHandlerCallRef, EventRef, void* control);
Point WindowOrigin(WindowRef w);
// The view's bounds in window content coordinates.
Rect WindowRectOf(ControlRef c);
void EnsurePort(WindowRef w);
// Standard controls that take the keyboard focus (Tab, a click in a field).
bool TakesKeyboardFocus(ControlRef c);

// keys.cpp
// When changed (greyed, disabled or hidden) held the keyboard focus, or
// enclosed the control that did, which can no longer take keys: the focus
// passes on to the next control Tab would reach from it, as desktop
// toolkits do; none left, no control has it.
void PassFocusOnFrom(ControlRef changed);

// loop.cpp
// Clicks in the window at a window-local point: hit test, track, hit.
void HandleMouseDownInWindow(WindowRef w, Point local, uint32_t modifiers);
// The standard tracking of a press: answers the part hit in 'cprt'.
OSStatus StandardTrack(ControlRef c, EventRef e);
bool PullInput(UIInput& out);
// Hands a drag under way to the input source's screen; false when it has
// none (the scripted answers decide then).
bool CarryDragOnScreen(UIOutgoingDrag& drag, UIDragLanding* landing);

// loop.cpp: the visible window at a global point, front first.
WindowRef WindowAt(Point global);

// Two clicks on one thing within this many seconds are a double-click.
constexpr double kDoubleClickSeconds = 0.5;

// draw.cpp
void DrawStandardControl(ControlRef c, CGContextRef cg);
void SetUITextFont(cairo_t* cr, double size, bool bold);
// The lines static text wraps into at this width, in the font set on cr:
// words kept whole, a line break in the text always breaking.
std::vector<std::string> WrapText(cairo_t* cr, const std::string& text, double width);
// A context for measuring text without a window, given back when the
// library goes (a plug-in unloaded and loaded again leaves nothing behind).
struct MeasuringContext {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(surface);
    MeasuringContext() = default;
    MeasuringContext(const MeasuringContext&) = delete;
    MeasuringContext& operator=(const MeasuringContext&) = delete;
    ~MeasuringContext() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
};
// A PNG of the surface at path, written only into a regular file that is no
// link; says on stderr why not otherwise.
OSStatus UIWriteSurfacePNG(cairo_surface_t* surface, const char* path);
// Text (valid UTF-8) that fits the width in the font set on cr: as it is,
// or its middle replaced by an ellipsis, so that both its start and its
// end (a file name's extension) show.
std::string ElideMiddle(cairo_t* cr, const std::string& text, double width);
// A row of a list (the control's title): the whole row in the accent
// colour when selected, the title from its left, elided in the middle.
void DrawListRow(ControlRef c, cairo_t* cr, bool selected);

// script.cpp
void ScreenshotClosingWindow(WindowRef w);

// objects.cpp
void ObjectDisposed(HIObjectClassRef c);

// loop.cpp: the earliest deadline of a running timer or of a resize that
// settles, on the toolkit's clock; < 0 when none will come.
double NextTimerDeadline();
// keys.cpp: when the earliest resize under way settles (< 0: none is), and
// resize-completed for those that settle by upTo (of one window, or of all
// when onlyWindow is 0).
double NextResizeSettle();
void SettleResizes(double upTo, uint64_t onlyWindow = 0);
// Sends a hit on the control's part, as a click that ends inside it does.
void SendControlHit(ControlRef c, int16_t part, uint32_t modifiers);
// The alert's first button (OK, Replace), whether or not it is the default.
void PressAlertFirstButton(WindowRef alert);

// layout.cpp: moves and sizes the controls inside parent, which grew by
// dw, dh, as their bindings say.
void LayOutForNewSize(ControlRef parent, int32_t dw, int32_t dh);

// presenter.cpp: flushed port rectangles reach the presenter.
void WatchPortFlushes();

// x11.cpp: the real display when the host chose it (GIMBALUX_UI=x11): its
// input source and presenter; null when the host chose headless.
UIInputSource* HostChosenSource();
UIPresenter* HostChosenPresenter();

// loop.cpp: the source when it is a script (a file or a UIScript); null for
// a display or the headless answerer.
UIInputSource* ScriptSource();
// edit.cpp: the edit field's behaviour.
OSStatus EditFieldKeys(ControlRef c, EventRef e);
void EditFieldTextReplaced(ControlRef c);
void EditFieldFocused(ControlRef c, bool focused);
// A press in the field (view coordinates): places the caret, selects by
// dragging, a word on a double click; the whole text when the press gave
// a field that asks for it the focus.
void EditFieldTrack(ControlRef c, CGPoint p, uint32_t modifiers, bool gaveFocus);
void DrawEditField(ControlRef c, cairo_t* cr, bool active);
// The live control with this serial; null once it is gone.
ControlRef FindLiveControl(uint64_t serial);

// menu.cpp: pop-up menus.
// Opens the pop-up's menu and tracks it until an entry is chosen or it is
// dismissed; a chosen entry goes the way a scripted choice does. The press
// that opened it is still down when byMouse.
void RunPopupMenu(ControlRef popup, bool byMouse);
// A key while a menu is open goes to it (true), not to the window.
bool MenuTakesKey(UIKey key, uint32_t modifiers);
void DrawMenuWindow(WindowRef w, cairo_t* cr);
// The same choice a script's `choose` makes: the value, then a hit.
void ChoosePopupEntry(ControlRef popup, int32_t entry, uint32_t modifiers);

// loop.cpp: what a loop of the toolkit's own (a menu) does with an input
// it does not handle itself, and the pointer as it saw it.
void DispatchInputNow(const UIInput& in);
void SetMouseState(Point global, bool down);

// chooser.cpp: hands a scripted answer to the file chooser in front; false
// when none is.
bool UIAnswerFileChooser(const UIInput& in);
