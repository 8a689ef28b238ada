// A small window toolkit standing in for the platform's: events with handler
// chains, object classes, windows and controls, nib files, modal loops,
// timers and mouse tracking, drawn with cairo into each window's ARGB
// surface. Input comes from an injectable source (platform/ui/input.h);
// without one, modal windows answer themselves (headless).
//
// Statuses and four-character codes are the platform's vocabulary; nothing
// here is thread-safe, as the toolkit it stands for was not.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/files/file_types.h"
#include "platform/host/filter_interface.h"
#include "platform/mac/mac_types.h"
#include "platform/mac/quickdraw.h"

// ---------------------------------------------------------------------------
// Statuses.

enum : OSStatus {
    eventNotHandledErr = -9874,
    eventParameterNotFoundErr = -9870,
    eventLoopTimedOutErr = -9875,
    errUnknownControl = -30584,
    errDataNotSupported = -30583,
    errInvalidPartCode = -30588,
    errDataSizeMismatch = -30591,
    errControlPropertyNotFoundErr = -5603,
    badDragRefErr = -1850,
    badDragItemErr = -1851,
    badDragFlavorErr = -1852,
    duplicateFlavorErr = -1853,
    cantGetFlavorErr = -1854,
    dragNotAcceptedErr = -1857,
    hiObjectClassExistsErr = -22080,
    hiObjectClassHasInstancesErr = -22081,
    hiObjectCannotSubclassErr = -22083,
    errNibWindowNotFound = -10962,
    errNibSyntax = -10963,
    // A scripted input source ran out while a modal loop or a mouse
    // tracking loop still wanted input.
    errInputRanOut = -10964,
    // A drag let go where nothing takes drops (or back on the view it
    // started from): the press was a click.
    errDragLandedNowhere = -10970,
};

// ---------------------------------------------------------------------------
// Events.

typedef struct OpaqueEventRef* EventRef;
typedef struct OpaqueEventTargetRef* EventTargetRef;
typedef struct OpaqueEventHandlerRef* EventHandlerRef;
typedef struct OpaqueEventHandlerCallRef* EventHandlerCallRef;
typedef OSStatus (*EventHandlerProcPtr)(EventHandlerCallRef call, EventRef event, void* userData);
typedef EventHandlerProcPtr EventHandlerUPP;
inline EventHandlerUPP NewEventHandlerUPP(EventHandlerProcPtr p) { return p; }

struct EventTypeSpec {
    OSType eventClass;
    uint32_t eventKind;
};

// Event classes.
constexpr OSType kEventClassHIObject = FourCC("hiob");
constexpr OSType kEventClassControl = FourCC("cntl");
constexpr OSType kEventClassCommand = FourCC("cmds");
constexpr OSType kEventClassWindow = FourCC("wind");
constexpr OSType kEventClassMouse = FourCC("mous");
constexpr OSType kEventClassTextInput = FourCC("text");
constexpr OSType kEventClassScrollable = FourCC("scrl");
constexpr OSType kEventClassAccessibility = FourCC("acce");

// Kinds used by the toolkit itself.
enum : uint32_t {
    kEventHIObjectConstruct = 1,
    kEventHIObjectInitialize = 2,
    kEventHIObjectDestruct = 3,
    kEventHIObjectPrintDebugInfo = 5,
    kEventCommandProcess = 1,
    kEventCommandUpdateStatus = 2,
    kEventControlHit = 1,
    kEventControlHitTest = 3,
    kEventControlDraw = 4,
    kEventControlSetFocusPart = 7,
    kEventControlActivate = 9,
    kEventControlDeactivate = 10,
    kEventControlClick = 13,
    kEventControlDragEnter = 18,
    kEventControlDragWithin = 19,
    kEventControlDragLeave = 20,
    kEventControlDragReceive = 21,
    kEventControlTrack = 51,
    kEventControlGetPartRegion = 101,
    kEventControlSetData = 103,
    kEventControlGetData = 104,
    kEventControlGetSizeConstraints = 105,
    kEventControlValueFieldChanged = 151,
    kEventControlBoundsChanged = 154,
    kEventControlVisibilityChanged = 157,
    kEventControlTitleChanged = 158,
    kEventControlOwningWindowChanged = 159,
    kEventControlHiliteChanged = 160,
    kEventControlEnabledStateChanged = 161,
    kEventControlInitialize = 1000,
    kEventControlGetOptimalBounds = 1003,
    kEventMouseMoved = 5,
    kEventTextInputUnicodeForKeyEvent = 2,
    kEventWindowBoundsChanged = 27,
    kEventWindowResizeCompleted = 29,
};

// Parameter names and types.
constexpr OSType kEventParamDirectObject = FourCC("----");
constexpr OSType kEventParamHIObjectInstance = FourCC("hioi");
constexpr OSType kEventParamControlPart = FourCC("cprt");
constexpr OSType kEventParamKeyModifiers = FourCC("kmod");
constexpr OSType kEventParamMouseLocation = FourCC("mloc");
constexpr OSType kEventParamCGContextRef = FourCC("cntx");
constexpr OSType kEventParamRgnHandle = FourCC("rgnh");
constexpr OSType kEventParamDragRef = FourCC("drag");
constexpr OSType kEventParamTextInputSendText = FourCC("tstx");
constexpr OSType kEventParamControlFeatures = FourCC("cftr");
constexpr OSType kEventParamWindowRef = FourCC("wind");
constexpr OSType kEventParamControlRef = FourCC("ctrl");
// A window's bounds before and after a change, as window events carry them.
constexpr OSType kEventParamPreviousBounds = FourCC("prct");
constexpr OSType kEventParamCurrentBounds = FourCC("crct");

constexpr OSType typeWildCard = FourCC("****");
constexpr OSType typeBoolean = FourCC("bool");
constexpr OSType typeQDRectangle = FourCC("qdrt");
constexpr OSType typeQDPoint = FourCC("QDpt");
constexpr OSType typeHIPoint = FourCC("hipt");
constexpr OSType typeHISize = FourCC("hisz");
constexpr OSType typeHIRect = FourCC("hirc");
constexpr OSType typeUInt32 = FourCC("magn");
constexpr OSType typeSInt16 = FourCC("shor");
constexpr OSType typeSInt32 = FourCC("long");
constexpr OSType typeEnumeration = FourCC("enum");
constexpr OSType typePtr = FourCC("ptr ");
constexpr OSType typeVoidPtr = FourCC("void");
constexpr OSType typeHIObjectRef = FourCC("hiob");
constexpr OSType typeControlRef = FourCC("ctrl");
constexpr OSType typeWindowRef = FourCC("wind");
constexpr OSType typeControlPartCode = FourCC("cprt");
constexpr OSType typeCGContextRef = FourCC("cntx");
constexpr OSType typeQDRgnHandle = FourCC("rgnh");
constexpr OSType typeDragRef = FourCC("drag");
constexpr OSType typeHICommand = FourCC("hcmd");
constexpr OSType typeUnicodeText = FourCC("utxt");

OSStatus CreateEvent(OSType eventClass, uint32_t kind, double when, EventRef* out);
EventRef RetainEvent(EventRef e);
void ReleaseEvent(EventRef e);
OSType GetEventClass(EventRef e);
uint32_t GetEventKind(EventRef e);
double GetEventTime(EventRef e);

OSStatus SetEventParameter(EventRef e, OSType name, OSType type, uint32_t size, const void* data);
// A point is converted between 'hipt' and 'QDpt' when asked for as the other;
// any other type must match (or be '****'). Copies at most bufferSize bytes.
OSStatus GetEventParameter(EventRef e, OSType name, OSType desiredType, OSType* actualType, uint32_t bufferSize,
                           uint32_t* actualSize, void* data);

EventTargetRef GetApplicationEventTarget();
OSStatus InstallEventHandler(EventTargetRef target, EventHandlerUPP proc, uint32_t count, const EventTypeSpec* types,
                             void* userData, EventHandlerRef* out);
OSStatus AddEventTypesToHandler(EventHandlerRef h, uint32_t count, const EventTypeSpec* types);
OSStatus RemoveEventHandler(EventHandlerRef h);
// Handlers see an event newest first; one that answers eventNotHandledErr
// passes it on, as does CallNextEventHandler. After a view's own handlers
// come its class's handler and the toolkit's standard behaviour; commands
// then go on to the enclosing view, the window and the application.
OSStatus CallNextEventHandler(EventHandlerCallRef call, EventRef event);
OSStatus SendEventToEventTarget(EventRef event, EventTargetRef target);
// The number of handlers installed on a target (for tests of tear-down).
int32_t CountEventHandlers(EventTargetRef target);

// ---------------------------------------------------------------------------
// Regions (rectangles only), graphics contexts.

typedef struct OpaqueRgnHandle* RgnHandle;
RgnHandle NewRgn();
void DisposeRgn(RgnHandle r);
void RectRgn(RgnHandle r, const Rect* bounds);
Rect* GetRegionBounds(RgnHandle r, Rect* bounds);

typedef struct CGContext* CGContextRef;

typedef struct OpaqueDragRef* DragRef;

// ---------------------------------------------------------------------------
// Object classes.

typedef struct OpaqueControlRef* ControlRef;
typedef ControlRef HIViewRef;
typedef ControlRef HIObjectRef;
typedef struct OpaqueHIObjectClassRef* HIObjectClassRef;

// Every view class here is a subclass of this one.
constexpr const char* kHIViewClassID = "com.apple.hiview";

OSStatus HIObjectRegisterSubclass(const char* classID, const char* baseClassID, uint32_t options,
                                  EventHandlerUPP handler, uint32_t count, const EventTypeSpec* types,
                                  void* constructData, HIObjectClassRef* out);
OSStatus HIObjectUnregisterClass(HIObjectClassRef c);
// A registered class whose id equals classID, or ends with it when classID
// starts with '.'; null otherwise.
HIObjectClassRef FindRegisteredClass(const char* classID);
// Makes a view of a registered class (construct, then initialise with the
// parameters of initEvent when given); it belongs to no window yet.
OSStatus HIObjectCreate(const char* classID, EventRef initEvent, HIObjectRef* out);
// The instance data the class's construct handler stored.
void* HIObjectDynamicCast(HIObjectRef object, const char* classID);

// ---------------------------------------------------------------------------
// Windows.

enum : uint32_t {
    kWindowResizableAttribute = 1u << 4,
};

enum WindowKind : uint8_t {
    kDocumentWindowKind,
    kAlertWindowKind,
    kProgressWindowKind,
    kMenuWindowKind,  // a pop-up's open menu: no frame, above its window
};

enum WindowRegionCode : uint16_t {
    kWindowStructureRgn = 32,
    kWindowContentRgn = 33,
};

// bounds: the content rectangle in global coordinates.
WindowRef UICreateWindow(const char* name, const char* title, const Rect* bounds, WindowKind kind,
                         uint32_t attributes);
void DisposeWindow(WindowRef w);
void ShowWindow(WindowRef w);
void HideWindow(WindowRef w);
Boolean IsWindowVisible(WindowRef w);
void SelectWindow(WindowRef w);
WindowRef FrontNonFloatingWindow();
WindowRef ActiveNonFloatingWindow();
EventTargetRef GetWindowEventTarget(WindowRef w);
GrafPtr GetWindowPort(WindowRef w);
// The window whose port this is; null for another port.
WindowRef GetWindowFromPort(GrafPtr port);
// Structure and content are the same rectangle here: windows have no frame.
OSStatus GetWindowBounds(WindowRef w, WindowRegionCode region, Rect* out);
OSStatus SetWindowBounds(WindowRef w, WindowRegionCode region, const Rect* bounds);
OSStatus GetWindowAttributes(WindowRef w, uint32_t* out);
OSStatus ChangeWindowAttributes(WindowRef w, uint32_t set, uint32_t clear);
const char* GetWindowName(WindowRef w);
const char* GetWindowTitle(WindowRef w);
WindowKind GetWindowKind(WindowRef w);
// The push button pressed by Return (default) and by Escape (cancel).
void SetWindowDefaultButton(WindowRef w, ControlRef c);
void SetWindowCancelButton(WindowRef w, ControlRef c);
ControlRef GetWindowDefaultButton(WindowRef w);
ControlRef GetWindowCancelButton(WindowRef w);
// Texts of the window's static texts, in nib order, joined as
// JoinAsSentences joins them.
int32_t CopyWindowText(WindowRef w, char* out, int32_t capacity);
// Two texts as one line: a heading or message without a closing mark of its
// own (. ! ? … :, before any closing quote or bracket) gets a full stop, so
// that it does not run into the text after it. Either may be empty.
std::string JoinAsSentences(const std::string& first, const std::string& then);

// ---------------------------------------------------------------------------
// Controls.

struct ControlID {
    OSType signature;
    int32_t id;
};

enum ControlType : uint8_t {
    kRootControl,
    kPushButtonControl,
    kBevelButtonControl,
    kIconButtonControl,  // an icon chosen by resource id ('ires')
    kCheckBoxControl,
    kSliderControl,
    kEditTextControl,
    kStaticTextControl,
    kPopupButtonControl,
    kProgressBarControl,
    kGroupBoxControl,
    kCustomViewControl,  // a view of a registered class, or a plain pane
};

typedef void (*ControlActionProcPtr)(ControlRef control, int16_t part);
typedef ControlActionProcPtr ControlActionUPP;
inline ControlActionUPP NewControlActionUPP(ControlActionProcPtr p) { return p; }

// Part codes.
enum : int16_t {
    kControlNoPart = 0,
    kControlButtonPart = 10,
    kControlCheckBoxPart = 11,
    kControlIndicatorPart = 129,
    kControlEditTextPart = 5,
    kControlFocusNextPart = -1,
    kControlFocusPrevPart = -2,
};

// Key modifier bits as the events carry them.
enum : uint32_t {
    cmdKey = 1u << 8,
    shiftKey = 1u << 9,
    optionKey = 1u << 11,
    controlKey = 1u << 12,
};

// Control data tags the standard controls answer.
constexpr OSType kControlEditTextTextTag = FourCC("text");
constexpr OSType kControlStaticTextTextTag = FourCC("text");
constexpr OSType kControlBevelButtonContentTag = FourCC("cont");
constexpr OSType kControlIconResourceIDTag = FourCC("ires");
// An edit field's selection, in bytes from the start of its text (start ==
// end: the caret alone).
constexpr OSType kControlEditTextSelectionTag = FourCC("sele");
struct ControlEditTextSelectionRec {
    int16_t selStart;
    int16_t selEnd;
};

// Button content (bevel and push buttons): an icon or a picture. Pointers
// keep their real size. A button holds its own reference to an icon content.
typedef struct OpaqueIconRef* IconRef;
enum : int16_t {
    kControlContentTextOnly = 0,
    kControlContentPictHandle = 131,
    kControlContentIconRef = 132,
};
struct ControlButtonContentInfo {
    int16_t contentType;
    union {
        IconRef iconRef;
        PicHandle picture;
    } u;
};

struct HICommandExtended {
    uint32_t attributes;
    uint32_t commandID;
    ControlRef control;
};
enum : uint32_t { kHICommandFromControl = 1 };

WindowRef GetControlOwner(ControlRef c);
ControlRef HIViewGetRoot(WindowRef w);
ControlRef HIViewGetSuperview(ControlRef c);
EventTargetRef GetControlEventTarget(ControlRef c);
OSStatus HIViewFindByID(ControlRef start, ControlID id, ControlRef* out);
OSStatus GetControlByID(WindowRef w, const ControlID* id, ControlRef* out);
OSStatus GetControlID(ControlRef c, ControlID* out);
ControlType GetControlType(ControlRef c);
const char* GetControlClassID(ControlRef c);  // "" for standard controls
// Makes a standard control inside parent (frame relative to it).
ControlRef UICreateControl(ControlRef parent, ControlType type, const Rect* frame, ControlID id, uint32_t command);
// Puts a free view (HIObjectCreate) into parent at frame.
OSStatus HIViewAddSubview(ControlRef parent, ControlRef child, const Rect* frame);
void DisposeControl(ControlRef c);

OSStatus GetControlCommandID(ControlRef c, uint32_t* out);
OSStatus SetControlCommandID(ControlRef c, uint32_t command);

int16_t GetControlValue(ControlRef c);
void SetControlValue(ControlRef c, int16_t v);
int32_t GetControl32BitValue(ControlRef c);
void SetControl32BitValue(ControlRef c, int32_t v);
int32_t GetControl32BitMinimum(ControlRef c);
int32_t GetControl32BitMaximum(ControlRef c);
void SetControl32BitMinimum(ControlRef c, int32_t v);
void SetControl32BitMaximum(ControlRef c, int32_t v);

void SetControlTitleWithCString(ControlRef c, const char* title);
int32_t GetControlTitleAsCString(ControlRef c, char* out, int32_t capacity);
// Pop-up entries, numbered from 1 as the value is.
void SetPopupEntries(ControlRef c, const char* const* entries, int32_t count);
int32_t CountPopupEntries(ControlRef c);
const char* GetPopupEntry(ControlRef c, int32_t number);
// A pop-up's menu: its entries can carry icons (kMenuIconRefType, the icon
// cast to a Handle), drawn before the entry's text. The menu holds its own
// reference to each icon. Non-pop-ups have no menu.
typedef struct OpaqueMenuRef* MenuRef;
enum : uint8_t { kMenuNoIcon = 0, kMenuIconRefType = 5 };
MenuRef GetControlPopupMenuHandle(ControlRef c);
OSStatus SetMenuItemIconHandle(MenuRef menu, int16_t item, uint8_t type, Handle icon);
OSStatus GetMenuItemIconHandle(MenuRef menu, int16_t item, uint8_t* type, Handle* icon);
// A disabled entry is shown greyed and cannot be chosen, by the menu or by
// a script.
void DisableMenuItem(MenuRef menu, int16_t item);
void EnableMenuItem(MenuRef menu, int16_t item);
Boolean IsMenuItemEnabled(MenuRef menu, int16_t item);

// The clipboard edit fields copy to and paste from: the display's
// CLIPBOARD selection when one is up, else one kept in this process.
void UISetClipboardText(const std::string& text);
std::string UIGetClipboardText();

OSStatus SetControlData(ControlRef c, int16_t part, OSType tag, int32_t size, const void* data);
OSStatus GetControlData(ControlRef c, int16_t part, OSType tag, int32_t bufferSize, void* buffer, int32_t* actualSize);
OSStatus GetControlDataSize(ControlRef c, int16_t part, OSType tag, int32_t* size);

OSStatus SetControlProperty(ControlRef c, OSType creator, OSType tag, uint32_t size, const void* data);
OSStatus GetControlProperty(ControlRef c, OSType creator, OSType tag, uint32_t bufferSize, uint32_t* actualSize,
                            void* data);
OSStatus GetControlPropertySize(ControlRef c, OSType creator, OSType tag, uint32_t* size);
OSStatus RemoveControlProperty(ControlRef c, OSType creator, OSType tag);

void SetControlAction(ControlRef c, ControlActionUPP action);
ControlActionUPP GetControlAction(ControlRef c);

OSStatus ActivateControl(ControlRef c);
OSStatus DeactivateControl(ControlRef c);
Boolean IsControlActive(ControlRef c);
OSStatus HIViewSetEnabled(ControlRef c, Boolean enabled);
Boolean IsControlEnabled(ControlRef c);
OSStatus SetControlVisibility(ControlRef c, Boolean visible, Boolean draw);
void ShowControl(ControlRef c);
void HideControl(ControlRef c);
Boolean IsControlVisible(ControlRef c);
void HiliteControl(ControlRef c, int16_t part);
int16_t GetControlHilite(ControlRef c);

// Bounds relative to the enclosing view; HIViewGetBounds in the view's own
// coordinates (origin 0, 0); HIViewConvertPoint between two views (null: the
// window's content).
Rect* GetControlBounds(ControlRef c, Rect* out);
void SetControlBounds(ControlRef c, const Rect* bounds);
OSStatus HIViewGetBounds(ControlRef c, CGRect* out);
OSStatus HIViewGetFrame(ControlRef c, CGRect* out);
OSStatus HIViewConvertPoint(CGPoint* p, ControlRef from, ControlRef to);
// The control's rectangle in its window's content coordinates.
Rect UIControlWindowRect(ControlRef c);

OSStatus HIViewSetNeedsDisplay(ControlRef c, Boolean needs);
Boolean HIViewGetNeedsDisplay(ControlRef c);
// The edges of the enclosing view a control keeps its distance to when that
// view (or the window) changes size; left and top unless told otherwise.
// Bound left and right it grows; bound right alone it moves.
enum : uint8_t { kUIBindLeft = 1, kUIBindTop = 2, kUIBindRight = 4, kUIBindBottom = 8 };
void UISetControlBindings(ControlRef c, uint8_t bindings);
uint8_t UIGetControlBindings(ControlRef c);
// Draws the control (and what it holds) into its window's port now.
void Draw1Control(ControlRef c);

OSStatus SetKeyboardFocus(WindowRef w, ControlRef c, int16_t part);
OSStatus GetKeyboardFocus(WindowRef w, ControlRef* out);
// The deepest visible control under a point in window coordinates, asking
// custom views for their part; null (part 0) when none.
ControlRef FindControlUnderMouse(Point where, WindowRef w, int16_t* part);
// Sends the command a hit on this control reports ('cmds' 1 from the control).
OSStatus SendControlCommand(ControlRef c, uint32_t modifiers);
// A click on the part as if the user made it (the space bar on a focused
// control): the part is hilited, released and hit; outPart is the part.
OSStatus HIViewSimulateClick(ControlRef c, int16_t part, uint32_t modifiers, int16_t* outPart);

// ---------------------------------------------------------------------------
// Modal loops, timers, mouse and cursor.

OSStatus RunAppModalLoopForWindow(WindowRef w);
OSStatus QuitAppModalLoopForWindow(WindowRef w);
OSStatus BeginAppModalStateForWindow(WindowRef w);
OSStatus EndAppModalStateForWindow(WindowRef w);
// The window of the innermost modal loop or state; null when none.
WindowRef GetFrontModalWindow();

typedef struct OpaqueEventLoopRef* EventLoopRef;
typedef void (*EventLoopTimerProcPtr)(EventLoopTimerRef timer, void* userData);
typedef EventLoopTimerProcPtr EventLoopTimerUPP;
inline EventLoopTimerUPP NewEventLoopTimerUPP(EventLoopTimerProcPtr p) { return p; }
constexpr double kEventDurationForever = -1.0;
constexpr double kEventDurationSecond = 1.0;

EventLoopRef GetMainEventLoop();
// delay: seconds until the first firing (forever: dormant); interval: then
// every so many seconds (0: once).
OSStatus InstallEventLoopTimer(EventLoopRef loop, double delay, double interval, EventLoopTimerUPP proc,
                               void* userData, EventLoopTimerRef* out);
OSStatus SetEventLoopTimerNextFireTime(EventLoopTimerRef t, double fromNow);
OSStatus RemoveEventLoopTimer(EventLoopTimerRef t);
int32_t CountEventLoopTimers();

// Seconds on the toolkit's clock: the wall clock, or in tests a virtual one
// that only scripted waits move.
double GetCurrentEventTime();
void UIUseVirtualClock(bool on);

enum MouseTrackingResult : uint16_t {
    kMouseTrackingMouseReleased = 2,
    kMouseTrackingMouseDragged = 6,
};
Boolean Button();
Boolean StillDown();
void GetGlobalMouse(Point* p);
// In the local coordinates of the current port's window.
void GetMouse(Point* p);
uint32_t GetCurrentKeyModifiers();
// Waits for the next drag or release of the pressed button (port null:
// global coordinates; else the port's window's).
OSStatus TrackMouseLocation(GrafPtr port, Point* where, MouseTrackingResult* result);
// True once the pressed mouse moves more than a few points from start
// (global); false when it is released first, the release left for the caller.
Boolean WaitMouseMoved(Point start);

enum : int32_t {
    kThemeArrowCursor = 0,
    kThemeCopyArrowCursor = 1,
    kThemeClosedHandCursor = 8,
    kThemeOpenHandCursor = 9,
    kThemeNotAllowedCursor = 18,
};
OSStatus SetThemeCursor(int32_t cursor);
int32_t UIGetThemeCursor();

// ---------------------------------------------------------------------------
// Icons (PNG files), the colour picker and file choosers.

// Registers the PNG at path as an icon; null when it cannot be read.
OSStatus RegisterIconRefFromPNG(const char* path, OSType creator, OSType type, IconRef* out);
OSStatus AcquireIconRef(IconRef icon);
OSStatus ReleaseIconRef(IconRef icon);
int32_t CountLiveIcons();

// Asks for a colour: the next scripted answer, or cancel without one.
Boolean GetColor(Point where, const unsigned char* prompt, const RGBColor* in, RGBColor* out);
void UIPushColorPickerAnswer(bool confirm, RGBColor color);

// File choosers (platform/ui/chooser.cpp). An answer queued by code is
// taken first, without a window; otherwise, when the loops have input (a
// script, a real display), a modal chooser window asks; with neither, the
// chooser answers cancel.
enum FileChooserKind : uint8_t { kChooseFileToOpen, kChooseFolder, kChooseFileToSave };
struct UIFileRequest {
    FileChooserKind kind = kChooseFileToOpen;
    const char* prompt = nullptr;       // the message shown above the listing
    const char* defaultName = nullptr;  // save: the name offered
    const char* folder = nullptr;       // where it opens; null: the last folder chosen, else HOME
    const char* clientName = nullptr;   // the window title's product name
    WindowRef parent = nullptr;         // the window it is placed over
    // Open: whether a file is listed (folders always are); null lists all.
    bool (*listed)(const char* path, void* context) = nullptr;
    // Open: the preview pane's picture of a selected file, null for none;
    // the chooser kills it.
    PicHandle (*picture)(const char* path, void* context) = nullptr;
    void* context = nullptr;
    // Save: the extension given to a typed name that has none (".m9w");
    // the listing's files without it are greyed.
    const char* extension = nullptr;
    // Run on the user's choice while the dialog is still up, so that what it
    // reports (an alert) shows over the dialog; the path is the file to
    // open, the folder chosen, or a save's folder with name the typed name.
    // False refuses the choice (having told why): the dialog stays, as the
    // user left it, for another choice or Cancel; for queued answers the
    // next one is that choice, and none left cancels.
    bool (*accept)(const char* path, const char* name, void* context) = nullptr;
};
// True with the chosen path: the file to open or the folder; for a save,
// the folder, and the name as typed (unchecked: it may hold anything) in
// *name.
bool UIRunFileChooser(const UIFileRequest& request, std::string* out, std::string* name = nullptr);
// The same for a kind and a prompt alone, copied into out (a save's folder
// and name joined by '/').
bool UIChooseFile(FileChooserKind kind, const char* prompt, char* out, size_t capacity);
// Queues an answer (a path, or a name alone for a save; null cancels).
void UIPushFileChooserAnswer(const char* pathOrNull);
// Whether a chooser window would have input to answer it.
bool UIFileChooserHasInput();
void UIClearAnswers();

// Standard alerts: a message, its explanation and one or two buttons in a
// modal window placed over the window in front. Answers 1 for the first
// button (OK, Replace), 2 for the cancel button, Escape, the close box, or a
// display that went away. With no input for windows (no script, no display) the alert is
// said on stderr and takes its default answer (1, or 2 when Cancel is the
// default); so it does when a script's next line does not speak to it (a
// 'shot' or an 'alert' line).
enum UIAlertType : uint8_t { kUIAlertStop, kUIAlertNote, kUIAlertCaution };
struct UIAlertRequest {
    UIAlertType type = kUIAlertNote;
    const char* clientName = nullptr;  // the product's name: the title, and the stderr line's start
    const char* message = nullptr;
    const char* explanation = nullptr;
    const char* okText = "OK";  // the first button: OK, Replace
    const char* cancelText = nullptr;  // null: the first button alone
    // With a cancel button: Cancel is the default, so Return, a held key or
    // an alert nobody answers leaves things as they are (a replace).
    bool cancelIsDefault = false;
};
int16_t UIRunStandardAlert(const UIAlertRequest& request);
// Between these, alerts with only an OK are kept (each answered OK) and
// shown at the last UIShowHeldAlerts: a drop target waiting for its answer
// gets it before the person reads why.
void UIHoldAlerts();
void UIShowHeldAlerts();
// Whether windows have input (a script or a display): alerts are windows then.
bool UIWindowsHaveInput();
// The modal window in front, else the front visible window; null when none.
WindowRef UIWindowInFront();
// Centres w over parent and makes it parent's: transient for it and typed
// as a dialog on a display.
void UIPlaceWindowOver(WindowRef w, WindowRef parent);

// ---------------------------------------------------------------------------
// Drags: items holding flavours of data. Where a drag started here is dropped
// is the next scripted answer (cancelled without one); a drop from outside
// is delivered by UIDeliverDrop.

typedef uint32_t DragItemRef;
typedef OSType FlavorType;
typedef OSErr (*DragSendDataProcPtr)(FlavorType type, void* refCon, DragItemRef item, DragRef drag);
typedef OSErr (*DragTrackingHandlerProcPtr)(int16_t message, WindowRef window, void* refCon, DragRef drag);
typedef OSErr (*DragReceiveHandlerProcPtr)(WindowRef window, void* refCon, DragRef drag);

enum : int16_t {
    kDragTrackingEnterWindow = 2,
    kDragTrackingInWindow = 3,
    kDragTrackingLeaveWindow = 4,
};

OSStatus NewDrag(DragRef* out);
// A number no other drag of this process has had or will have (a disposed
// drag's address may come back for the next one).
uint64_t GetDragSerialNumber(DragRef drag);
OSStatus DisposeDrag(DragRef drag);
// Null data promises the flavour: the send proc supplies it when a drop needs it.
OSStatus AddDragItemFlavor(DragRef drag, DragItemRef item, FlavorType type, const void* data, int32_t size,
                           uint32_t flags);
OSStatus SetDragItemFlavorData(DragRef drag, DragItemRef item, FlavorType type, const void* data, int32_t size,
                               uint32_t offset);
OSStatus CountDragItems(DragRef drag, uint16_t* count);
// Items and flavours are counted from 1.
OSStatus GetDragItemReferenceNumber(DragRef drag, uint16_t index, DragItemRef* item);
OSStatus CountDragItemFlavors(DragRef drag, DragItemRef item, uint16_t* count);
OSStatus GetFlavorType(DragRef drag, DragItemRef item, uint16_t index, FlavorType* type);
OSStatus GetFlavorDataSize(DragRef drag, DragItemRef item, FlavorType type, int32_t* size);
OSStatus GetFlavorData(DragRef drag, DragItemRef item, FlavorType type, void* data, int32_t* size, uint32_t offset);
OSStatus SetDragSendProc(DragRef drag, DragSendDataProcPtr proc, void* refCon);
// The name (UTF-8, one path component) of the file the drag promises, for
// receivers that choose the folder before the file is made.
OSStatus SetDragPromisedFileName(DragRef drag, const char* name);
// The folder a drop on the file system landed in; fnfErr for any other drop.
OSStatus GetDropFolder(DragRef drag, char* path, size_t capacity);
// Drags from this view are offered to its drag events.
OSStatus SetControlDragTrackingEnabled(ControlRef c, Boolean enabled);
OSStatus SetAutomaticControlDragTrackingEnabledForWindow(WindowRef w, Boolean enabled);
OSStatus InstallTrackingHandler(DragTrackingHandlerProcPtr proc, WindowRef w, void* refCon);
OSStatus RemoveTrackingHandler(DragTrackingHandlerProcPtr proc, WindowRef w);
OSStatus InstallReceiveHandler(DragReceiveHandlerProcPtr proc, WindowRef w, void* refCon);
OSStatus RemoveReceiveHandler(DragReceiveHandlerProcPtr proc, WindowRef w);

// Where the drag is now (the drop's point once dropped), global.
OSStatus GetDragMouse(DragRef drag, Point* mouse, Point* pinnedMouse);
// The picture that follows the pointer: an icon (held by the drag until it
// is disposed of), its top left at offset from the pointer.
OSStatus SetDragImageIcon(DragRef drag, IconRef icon, Point offset);
IconRef GetDragImageIcon(DragRef drag);

// File items: the platform's 80-byte 'hfs ' record (type, creator, Finder
// flags, then the file's FSSpec), and beside it the file's path ('furl',
// UTF-8): a folder id of an FSSpec cannot be turned back into a path here.
constexpr FlavorType kDragFlavorTypeHFS = FourCC("hfs ");
constexpr FlavorType kDragFlavorTypeFilePath = FourCC("furl");
constexpr int32_t kHFSFlavorSize = 80;
// Files dropped from outside (a file manager, a script) at a global point:
// one item per path, numbered from 1, each with both flavours (a name too
// long for an FSSpec is cut to 63 bytes); a null path is an item carrying
// text and no file, as a dragged text clipping does. Delivered as
// UIDeliverDrop does.
OSStatus UIDropFiles(Point global, const char* const* paths, int32_t count);

// Runs a drag that starts here: userCanceledErr when it is not dropped; a
// drop in a folder asks the send proc for every promised flavour; a drop on
// a window is delivered as from outside. With no scripted answer queued,
// an input source on a real screen carries it to other programs:
// errDragLandedNowhere when it was let go where nothing takes drops.
OSStatus TrackDrag(DragRef drag, Point start);
// A drop at a global point: the window's tracking handlers see it enter and
// leave; the view under it (when it tracks drags) gets enter, within,
// receive when it likes the drag, and leave; then the window's receive
// handlers. dragNotAcceptedErr when nobody took it.
OSStatus UIDeliverDrop(DragRef drag, Point global);
void UIPushDropAnswerCancel();
void UIPushDropAnswerToFolder(const char* path);
void UIPushDropAnswerOnWindow(Point global);
void UIPushDropAnswerNowhere();

// ---------------------------------------------------------------------------
// Nib files and bundles.

typedef struct OpaqueCFBundleRef* CFBundleRef;
typedef struct OpaqueIBNibRef* IBNibRef;

// The nib every bundle carries beside its product's own.
constexpr const char* kSharedNibName = "gimbalux";

// A bundle folder (holding Resources/); null when it is not a folder.
CFBundleRef UICreateBundle(const char* folder);
void CFRelease(CFBundleRef bundle);
// The bundle folder's name without ".plugin" ("Dapplix").
const char* GetBundleName(CFBundleRef bundle);
// Path of Resources/<name>.<ext>; false when the file does not exist.
bool GetBundleResourcePath(CFBundleRef bundle, const char* name, const char* ext, char* out, size_t capacity);

// Opens Resources/<name>.nib together with the bundle's shared nib; windows
// are looked up in the named nib first. Fails when neither exists or either
// does not parse.
OSStatus CreateNibReferenceWithCFBundle(CFBundleRef bundle, const char* name, IBNibRef* out);
OSStatus CreateNibReferenceFromFile(const char* path, IBNibRef* out);
void DisposeNibReference(IBNibRef nib);
OSStatus CreateWindowFromNib(IBNibRef nib, const char* windowName, WindowRef* out);
// The message of the last nib that failed to load or build.
const char* GetNibError();

// ---------------------------------------------------------------------------
// Drawing.

// Renders the window (every visible control) into its port.
void UIRenderWindow(WindowRef w);
// Shows the windows as they are now on a display, also what a window that
// went away uncovered, while no loop runs (before a long piece of work).
void UIShowWindowsNow();
// Renders it and writes the port as a PNG file.
OSStatus UIWriteWindowPNG(WindowRef w, const char* path);

// A little of Core Graphics, on cairo.
void CGContextSaveGState(CGContextRef c);
void CGContextRestoreGState(CGContextRef c);
void CGContextSetRGBFillColor(CGContextRef c, float r, float g, float b, float a);
void CGContextSetRGBStrokeColor(CGContextRef c, float r, float g, float b, float a);
void CGContextSetLineWidth(CGContextRef c, float w);
void CGContextBeginPath(CGContextRef c);
void CGContextMoveToPoint(CGContextRef c, float x, float y);
void CGContextAddLineToPoint(CGContextRef c, float x, float y);
void CGContextClosePath(CGContextRef c);
void CGContextFillPath(CGContextRef c);
void CGContextStrokePath(CGContextRef c);
void CGContextFillRect(CGContextRef c, CGRect r);
void CGContextStrokeRect(CGContextRef c, CGRect r);
void CGContextTranslateCTM(CGContextRef c, float tx, float ty);
void CGContextScaleCTM(CGContextRef c, float sx, float sy);

enum : int32_t {
    kAlignAbsoluteCenter = 5,
    kTransformNone = 0,
    kTransformDisabled = 1,
    kTransformSelected = 0x4000,
};
// Draws the icon scaled into r (centred), faded when disabled and darkened
// when selected.
OSStatus PlotIconRefInContext(CGContextRef c, const CGRect* r, int32_t align, int32_t transform,
                              const RGBColor* label, uint32_t flags, IconRef icon);
// The theme's buttons: the small bevel (8) and the rounded bevel (15),
// pressed (value on) or not, with the focus adornment; the focus ring; a
// label centred in r.
enum : uint16_t { kThemeSmallBevelButton = 8, kThemeRoundedBevelButton = 15 };
void DrawThemeButtonInContext(CGContextRef c, CGRect r, uint16_t kind, bool active, bool pressed, bool focused);
void DrawThemeFocusRectInContext(CGContextRef c, CGRect r);
void DrawLabelInContext(CGContextRef c, CGRect r, const char* text, bool active);
// A button's icon content in r: as tall as r allows (at most 32 points,
// 3 points of margin), with the title beside it when both fit across r,
// else the icon alone, centred.
void DrawIconAndLabelInContext(CGContextRef c, CGRect r, IconRef icon, const char* text, int32_t transform,
                               bool active);

// Draws a picture scaled into r.
void DrawPictureInContext(CGContextRef c, const CGRect* r, PicHandle picture);
