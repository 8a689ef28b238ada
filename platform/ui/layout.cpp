// Controls that follow the edges of the view around them as it changes
// size: a control bound left and right grows with it, one bound right only
// moves with its right edge; the same downwards.
#include "platform/ui/internal.h"

void UISetControlBindings(ControlRef c, uint8_t bindings) {
    if (c) c->bindings = bindings;
}

uint8_t UIGetControlBindings(ControlRef c) { return c ? c->bindings : uint8_t(kUIBindLeft | kUIBindTop); }

void LayOutForNewSize(ControlRef parent, int32_t dw, int32_t dh) {
    if (!parent || (dw == 0 && dh == 0)) return;
    for (ControlRef c : parent->children) {
        Rect r = c->frame;
        int32_t grewW = 0, grewH = 0;
        if (c->bindings & kUIBindRight) {
            if (c->bindings & kUIBindLeft) {
                grewW = dw;
            } else {
                r.left = int16_t(r.left + dw);
            }
            r.right = int16_t(r.right + dw);
        }
        if (c->bindings & kUIBindBottom) {
            if (c->bindings & kUIBindTop) {
                grewH = dh;
            } else {
                r.top = int16_t(r.top + dh);
            }
            r.bottom = int16_t(r.bottom + dh);
        }
        if (r.left != c->frame.left || r.top != c->frame.top || r.right != c->frame.right ||
            r.bottom != c->frame.bottom)
            SetControlBounds(c, &r);
        LayOutForNewSize(c, grewW, grewH);
    }
}
