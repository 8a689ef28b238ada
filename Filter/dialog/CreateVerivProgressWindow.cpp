// The export progress window, in an object of its own: a product may
// replace it.
#include "Filter/dialog/UIMac2.h"

void CreateVerivProgressWindow(Globals* g) {
    if (!g) return;
    WindowRef window = CreateWindowFromProductNib("progress");
    if (!window) return;
    InstallOKCancelWindowEventHandler(window, &g->progressReply, kReplyModeProgress);
    UIPlaceWindowOver(window, UIWindowInFront());
    ShowWindow(window);
    SelectWindow(window);
    SetArrowCursor();
    // No loop runs: the export goes on on this thread and updates the window.
    BeginAppModalStateForWindow(window);
    g->progressWindow = window;
}
