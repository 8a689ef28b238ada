// The presenter the toolkit reports to, and flushed port rectangles passed
// on to it.
#include "platform/ui/internal.h"

namespace {

UIPresenter* gPresenter = nullptr;

void PortFlushed(GrafPtr port, const Rect* r) {
    UIPresenter* p = UIGetPresenter();
    WindowRef w = p ? GetWindowFromPort(port) : nullptr;
    if (w && w->visible) p->PortFlushed(w, *r);
}

}  // namespace

void UISetPresenter(UIPresenter* presenter) { gPresenter = presenter; }

UIPresenter* UIGetPresenter() { return gPresenter ? gPresenter : HostChosenPresenter(); }

void UIShowWindowsNow() {
    if (UIPresenter* p = UIGetPresenter()) p->ShowNow();
}

void WatchPortFlushes() { QDSetFlushHook(PortFlushed); }
