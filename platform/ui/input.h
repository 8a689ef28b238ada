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
};

class UIInputSource {
public:
    virtual ~UIInputSource() = default;
    // The next input without taking it; false when there is none left.
    virtual bool Peek(UIInput& out) = 0;
    virtual void Pop() = 0;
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
    // Clicks the item to focus it, then one text input per character
    // ('\b' deletes the last character).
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

// The source the loops read; null returns to the headless answerer.
void UISetInputSource(UIInputSource* source);
UIInputSource* UIGetInputSource();
// Set when a source ran out while a loop wanted input; cleared by the call.
bool UITakeInputRanOut();

// What a keyboard and a window manager do besides typing and clicking; a
// front-end calls these from inside a loop (as a kCall input).
enum UIKey : uint8_t { kUIKeyReturn, kUIKeyEscape, kUIKeyTab, kUIKeyLeft, kUIKeyRight, kUIKeyUp, kUIKeyDown };
// Return presses the default button and Escape the cancel button of the
// front window; Tab moves the focus to the next edit field (with shift, the
// previous); an arrow reaches the focused control as the platform's arrow
// character (0x1C left, 0x1D right, 0x1E up, 0x1F down).
void UIPressKey(UIKey key, uint32_t modifiers);
// The close box: the window answers as its Cancel button would, or with
// the Cancel command when it has no such button.
void UICloseWindow(WindowRef w);
// The user gave the window a new size: its bounds change (the top left
// stays), then it hears bounds-changed and resize-completed.
void UIResizeWindow(WindowRef w, int32_t width, int32_t height);
