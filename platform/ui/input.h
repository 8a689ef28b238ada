// Where the toolkit's modal loops take their input from. A test installs a
// script that addresses the controls of the front window by item number;
// without a source, each modal window answers itself once (headless): an
// alert prints its text on stderr and its default button is pressed, or the
// button whose reply GIMBALUX_ALERT_REPLY names (1 'ok  ', 2 'not!', 6 TWWB).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "platform/ui/toolkit.h"

struct UIInput {
    enum Kind : uint8_t {
        kMouseDown,
        kMouseDrag,
        kMouseUp,
        kMouseMove,
        kText,    // one keystroke's text into the focused control
        kChoose,  // a pop-up entry chosen (item, choice)
        kWait,    // time passes
        kCall,    // run code inside the loop (checks in the middle of a script)
        kClearText,  // erases the focused field: select all, then delete
        kAnswer,     // a file chooser's answer (choice: kUIAnswerOpen …, text: the path)
    };
    Kind kind = kMouseMove;
    // Where: an item of the front window (centre plus offset), or a global
    // point when item is 0.
    int32_t item = 0;
    int16_t dx = 0, dy = 0;
    Point global{};
    uint32_t modifiers = 0;
    std::string text;
    int32_t choice = 0;
    double seconds = 0;
    std::function<void()> call;
    // Slider presses and drags: 1 presses on the thumb (the value stays),
    // 2 drags the thumb to value.
    int8_t slide = 0;
    int32_t value = 0;
    // A 'shot' or 'alert' line: an alert that appears takes the script's
    // input only when its next line is one of these.
    bool speaksToAlerts = false;
    // The line of the script file it came from (0: built in code).
    int32_t line = 0;
    // Where, instead of an item: an entry of the open menu (from 1), or
    // the pointer's present place.
    int32_t menuEntry = 0;
    bool atPointer = false;
    // A step of a resize (kCall): it leaves a resize under way unsettled.
    bool resizeStep = false;
};

enum : int32_t { kUIAnswerOpen = 1, kUIAnswerSave = 2, kUIAnswerCancel = 3 };

// A drag started here, as a front-end carries it to other programs.
class UIOutgoingDrag {
public:
    virtual ~UIOutgoingDrag() = default;
    // The name of the file it promises; "" when it promises none.
    virtual std::string PromisedFileName() = 0;
    // Makes the promised file in the folder, once (later calls answer the
    // same file): its path, "" when it could not be made.
    virtual std::string MakePromisedFile(const std::string& folder) = 0;
};

struct UIDragLanding {
    enum Kind : uint8_t {
        kNowhere,    // let go where nothing takes drops
        kCancelled,  // called off (Escape)
        kOurWindow,  // over one of the toolkit's windows, at global
        kTaken,      // another program took it
        kRefused,    // another program would not take it
    };
    Kind kind = kNowhere;
    Point global{};
};

class UIInputSource {
public:
    virtual ~UIInputSource() = default;
    // The next input without taking it; false when there is none left.
    virtual bool Peek(UIInput& out) = 0;
    virtual void Pop() = 0;
    // Carries a drag whose press is under way until it is let go; false
    // when this source has no screen to carry it on (scripts).
    virtual bool CarryDrag(UIOutgoingDrag&, UIDragLanding*) { return false; }
    // A source whose Peek may wait for input (a display) says so, and
    // whether input has arrived that Peek answers without waiting.
    virtual bool MayWait() const { return false; }
    virtual bool Arrived() { return false; }
};

// A script of inputs, built step by step.
class UIScript : public UIInputSource {
public:
    UIScript& Click(int32_t item, uint32_t modifiers = 0);
    UIScript& Press(int32_t item, uint32_t modifiers = 0, int16_t dx = 0, int16_t dy = 0);
    UIScript& DragTo(int32_t item, int16_t dx, int16_t dy = 0);
    UIScript& Release(int32_t item, int16_t dx = 0, int16_t dy = 0);
    UIScript& MoveTo(int32_t item, int16_t dx = 0, int16_t dy = 0);
    UIScript& ClickAt(Point global, uint32_t modifiers = 0);
    // Clicks the item to focus it (a nib's number box then has its value
    // selected), then one text input per character ('\b' deletes).
    UIScript& Type(int32_t item, const std::string& text);
    UIScript& Choose(int32_t item, int32_t entry);
    UIScript& Wait(double seconds);
    UIScript& Call(std::function<void()> f);
    UIScript& Add(const UIInput& in);

    bool Peek(UIInput& out) override;
    void Pop() override;
    size_t Remaining() const { return inputs_.size(); }

private:
    std::deque<UIInput> inputs_;
};

// The source the loops read; null returns to the headless answerer, or to
// the script file the environment names (below).
void UISetInputSource(UIInputSource* source);
UIInputSource* UIGetInputSource();
// Set when a source ran out while a loop wanted input; cleared by the call.
bool UITakeInputRanOut();
// Work that runs on the loop's thread under a modal window of its own (an
// export's progress window) lets that window take the input that is there,
// without waiting: all a display sent so far; from a script, only a click
// on one of the window's push buttons (its later steps are for later
// windows). Nothing without a source, and nothing while w is not in front.
void UIDispatchArrivedInput(WindowRef w);

// What a keyboard and a window manager do besides typing and clicking; a
// front-end calls these from inside a loop (as a kCall input).
enum UIKey : uint8_t {
    kUIKeyReturn,
    kUIKeyEscape,
    kUIKeyTab,
    kUIKeyLeft,
    kUIKeyRight,
    kUIKeyUp,
    kUIKeyDown,
    kUIKeyHome,
    kUIKeyEnd,
    kUIKeyDelete,  // forward delete
    kUIKeyPageUp,
    kUIKeyPageDown,
};
// Return presses the default button and Escape the cancel button of the
// front window; Tab moves the focus to the next enabled control in reading
// order (with shift, the previous); an arrow, Home, End, Delete, Page Up and
// Page Down reach the focused control as the platform's characters (0x1C
// left, 0x1D right, 0x1E up, 0x1F down, 0x01 home, 0x04 end, 0x7F delete,
// 0x0B page up, 0x0C page down): a focused slider moves one step. While a pop-up's menu is open the keys go to the menu.
// (Escape closes a modal window without a Cancel button as its close box.)
void UIPressKey(UIKey key, uint32_t modifiers);
// The open pop-up menu's window (null when no menu is open), the global
// centre of one of its entries (false when there is none), and the screen
// the windows live on, in global coordinates (the display's, or 1440 × 900
// without one).
WindowRef OpenMenuWindow();
bool MenuEntryCentre(int32_t entry, Point* out);
Rect UIScreenRect();
// The close box: the window answers as its Cancel button would, or with
// the Cancel command when it has no such button.
void UICloseWindow(WindowRef w);
// The user gave the window a new size: its bounds change (the top left
// stays), then it hears bounds-changed and resize-completed. The size is
// kept between the one the window was made with and the screen's.
void UIResizeWindow(WindowRef w, int32_t width, int32_t height);
// One step of a resize under way (a corner drag sends many): bounds-changed
// now, resize-completed once the size settles, when no step follows for a
// fifth of a second or an input that acts on a window (not a wait, a
// pointer move or another step) comes first.
void UIResizeWindowStep(WindowRef w, int32_t width, int32_t height);

// Script files. The host hands a dialog its user's actions as a script file
// named by GIMBALUX_UI_SCRIPT (read afresh whenever it or GIMBALUX_UI_RUN
// changes), one action a line:
//   click N [DX DY]        press and release item N (at its centre, or offset)
//   drag-slider N V        press slider N's thumb, drag it to value V, release
//   type N TEXT            click box N (a click that gives a nib's box the
//                          focus selects its value), erase its text (Ctrl+A,
//                          Backspace), type TEXT key by key
//   append N TEXT          click box N, press End, type TEXT after its text
//   keys TEXT              TEXT key by key to the focused control or the
//                          open menu
//   choose N ENTRY         choose pop-up entry ENTRY (from 1) of item N, as
//                          its menu does
//   press N [DX DY]        press the mouse on item N (a pop-up opens its menu)
//   drag-to N [DX DY]      move there with the button down
//   release                let the button go where the pointer is
//   double-click N [DX DY] two clicks in a row
//   menu-move ENTRY        move over entry ENTRY of the open menu
//   menu-click ENTRY       click entry ENTRY of the open menu
//   pan N DX DY            drag inside item N by DX, DY points
//   move N [DX DY]         move the pointer over item N
//   key NAME               a key: return, escape, tab, shift-tab (the focus),
//                          space (to the focused control), left, right, up,
//                          down, home, end, page-up, page-down, delete,
//                          backspace, shift-left, shift-right, shift-home,
//                          shift-end, ctrl-a, ctrl-c, ctrl-x, ctrl-v
//   drop-files X Y PATH…   files dropped from outside at X, Y of the front
//                          window (paths without spaces; "-" is an item
//                          carrying text and no file)
//   drag-out N FOLDER      press item N, move 12 points and let go: a drag
//                          it starts is dropped into FOLDER
//   drag-nowhere N         the same, let go where nothing takes drops
//   pick-color R G B       what the next colour picker answers (or: cancel)
//   wait SECONDS           let time pass (a virtual clock: timers fire in order)
//   shot NAME              write the front window as NAME.png into the
//                          screenshot folder (GIMBALUX_SCREENSHOTS), if any
//   alert default|cancel   the alert in front: its default or cancel button
//                          (an alert that appears when the next line is
//                          neither this nor 'shot' takes its default answer)
//   resize W H             the user gives the front window a new size (a
//                          step of a drag: completed as it settles)
//   answer-open PATH       the open (or folder) dialog in front: choose PATH
//   answer-save PATH       the save dialog in front: save as PATH (a name
//                          alone: in the folder the dialog shows)
//   answer-cancel          the file dialog in front: Cancel
// click and move take the modifier words option, control, shift and
// command after the item (and offset): "click 121 option".
// Blank lines and lines starting with # are skipped. A line that does not
// parse, or that names an item the front window lacks, stops the script
// with a message naming the line: every loop then ends as if it ran out.
// A script that runs out ends every loop waiting for input.
//
// Parses script text into inputs; false with "LINE: why" in error.
bool UIParseScript(const std::string& text, UIScript& out, std::string* error);
// The script file the environment names, loaded; null when none is named.
UIInputSource* UIEnvironmentScript();
// Stops the environment's script with a message naming its line.
void UIFailScriptLine(int32_t line, const std::string& why);
// The screenshot folder the environment names; null when none.
const char* UIScreenshotFolder();
// Writes the window into the screenshot folder as NAME.png.
void UIWriteScreenshot(WindowRef w, const std::string& name);

// The local files a text/uri-list names ("file:///a%20b" or
// "file://localhost/..."), decoded; comments, other schemes, other hosts
// and names with a NUL are passed over.
std::vector<std::string> UIFilePathsOfURIList(const std::string& list);
