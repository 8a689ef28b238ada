// What shows the toolkit's windows on a screen. Headless there is none; the
// X11 front-end (platform/ui/x11.h) is one. The toolkit tells it when a
// window appears, changes or goes, when a port's pixels were flushed, and
// when the cursor changes; it draws nothing of its own.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/ui/toolkit.h"

class UIPresenter {
public:
    virtual ~UIPresenter() = default;
    // Shown, brought to the front, or given new bounds while shown.
    virtual void WindowShown(WindowRef w) = 0;
    virtual void WindowHidden(WindowRef w) = 0;
    // Called before the window is freed.
    virtual void WindowDisposed(WindowRef w) = 0;
    // Pixels the program wrote straight into the port (a preview render in
    // progress): shown at once, without redrawing the window.
    virtual void PortFlushed(WindowRef w, const Rect& r) = 0;
    virtual void CursorChanged(int32_t themeCursor) = 0;
    // Shows now, with no loop running, what changed and what a window that
    // went away uncovered (before a long piece of work starts).
    virtual void ShowNow() {}
    // The screen's rectangle; false when the presenter has none.
    virtual bool ScreenBounds(Rect*) { return false; }
    // Text the user copied (clipboard) or selected (primary) is offered to
    // other programs; false when the presenter has no selections.
    virtual bool OwnSelection(bool /*clipboard*/, const std::string& /*text*/) { return false; }
    // Asks for the clipboard's text: deliver runs later inside a loop, with
    // the text (empty when there is none); false when there is no clipboard.
    virtual bool RequestClipboardText(std::function<void(const std::string&)> /*deliver*/) { return false; }
};

// The presenter the toolkit reports to; null returns to the host's choice
// (UIHostPresenter). Not owned.
void UISetPresenter(UIPresenter* presenter);
// The presenter in use: the one set, else the real display when the host
// chose it, else none.
UIPresenter* UIGetPresenter();
