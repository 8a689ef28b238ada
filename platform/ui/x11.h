// The toolkit on an X display. Each shown window becomes an X window of its
// size and title showing its port; the pointer, the keys, the close box and
// resizes come back as the toolkit's input, so the same events reach the
// same handlers as in a scripted run. Timers run on the wall clock while the
// loop waits on the connection.
//
// The host makes the choice (GIMBALUX_UI=x11 in the environment of the
// process); a program may also open one itself and install it as both the
// input source and the presenter.
//
// When the display cannot be opened or goes away, the front-end says so on
// stderr and answers every modal window as its close box would (Cancel); so
// it does after Ctrl-C, SIGTERM or SIGHUP that the program handles (its
// handler still runs), waking from its wait at once.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/input.h"
#include "platform/ui/presenter.h"

class UIX11FrontEnd : public UIInputSource, public UIPresenter {
public:
    // displayName null: $DISPLAY.
    explicit UIX11FrontEnd(const char* displayName);
    ~UIX11FrontEnd() override;
    UIX11FrontEnd(const UIX11FrontEnd&) = delete;
    UIX11FrontEnd& operator=(const UIX11FrontEnd&) = delete;

    bool Connected() const;
    // Why it is not connected ("" while it is).
    const std::string& Problem() const;
    // Handles what the display sent so far and shows windows that changed,
    // without waiting for input; for windows shown outside a modal loop.
    void Pump();
    // The X window that shows w; 0 when none.
    unsigned long XWindowOf(WindowRef w) const;

    bool Peek(UIInput& out) override;
    void Pop() override;
    // Drags to other programs over XDND (version 5), files by the Direct
    // Save protocol or as a text/uri-list.
    bool CarryDrag(UIOutgoingDrag& drag, UIDragLanding* landing) override;
    bool MayWait() const override { return true; }
    bool Arrived() override;

    void WindowShown(WindowRef w) override;
    void WindowHidden(WindowRef w) override;
    void WindowDisposed(WindowRef w) override;
    void PortFlushed(WindowRef w, const Rect& r) override;
    void CursorChanged(int32_t themeCursor) override;
    void ShowNow() override;
    bool ScreenBounds(Rect* out) override;
    bool OwnSelection(bool clipboard, const std::string& text) override;
    bool RequestClipboardText(std::function<void(const std::string&)> deliver) override;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The host's choice: true when GIMBALUX_UI is "x11".
bool UIHostChoseDisplay();
