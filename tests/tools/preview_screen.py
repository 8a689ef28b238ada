#!/usr/bin/python3
"""Independent check of a drawn preview.

Recomputes with numpy what the host's screen must show after a one-pass
preview of the unfiltered source at scale S: the image point-sampled every
S pixels from the selection's top-left corner, limited to the 400 x 300
preview area, laid over an 8-pixel checkerboard through the selection mask
(at the image's depth, then brought to 8 bits), centred in the preview item
(10, 20, 318, 428). Exit 0 when the screen matches.

usage: preview_screen.py W H CHANNELS DEPTH S src.raw mask.raw screen.raw
"""
import sys

import numpy as np

SCREEN_W, SCREEN_H = 1200, 900
ITEM_TOP, ITEM_LEFT, ITEM_BOTTOM, ITEM_RIGHT = 10, 20, 318, 428
AREA_W, AREA_H = 400, 300


def main():
    w, h, ch, depth, s = (int(v) for v in sys.argv[1:6])
    dtype = {8: np.uint8, 16: np.uint16, 32: np.float32}[depth]
    src = np.fromfile(sys.argv[6], dtype=dtype).reshape(h, w, ch)
    mask = np.fromfile(sys.argv[7], dtype=np.uint8).reshape(h, w)
    screen = np.fromfile(sys.argv[8], dtype=np.uint8).reshape(SCREEN_H, SCREEN_W, 3)

    ys, xs = np.nonzero(mask)
    top, left, bottom, right = ys.min(), xs.min(), ys.max() + 1, xs.max() + 1
    # The proxy: the selection's rectangle divided by the scale, capped by the area.
    ptop, pleft, pbottom, pright = top // s, left // s, bottom // s, right // s
    ph = min(pbottom - ptop, AREA_H)
    pw = min(pright - pleft, AREA_W)
    rows = (ptop + np.arange(ph)) * s
    cols = (pleft + np.arange(pw)) * s
    psrc = src[np.ix_(rows, cols)]
    pmask = mask[np.ix_(rows, cols)].astype(np.int64)
    # The mask lookup is relative to the selection's rectangle: pixels of the
    # proxy outside it (never here) would count as unselected.
    r = np.arange(ph)[:, None]
    c = np.arange(pw)[None, :]
    dark = ((c ^ r) & 8) != 0
    colour = psrc[..., :3] if ch >= 3 else np.repeat(psrc[..., :1], 3, axis=2)
    if depth == 8:
        wgt = (pmask + (pmask > 127))[..., None]
        chk = np.where(dark, 204, 255)[..., None]
        shown = ((256 - wgt) * chk + wgt * colour.astype(np.int64)) >> 8
    elif depth == 16:
        wgt = pmask[..., None]
        chk = np.where(dark, 26112, 32640)[..., None]
        comp = ((255 - wgt) * chk + wgt * colour.astype(np.int64)) >> 8
        shown = np.minimum(comp >> 7, 255)
    else:
        wgt = (pmask.astype(np.float64) * 0.003921568627451).astype(np.float32)[..., None]
        chk = np.where(dark, np.float32(0.8), np.float32(1.0)).astype(np.float32)[..., None]
        comp = colour * wgt + (np.float32(1.0) - wgt) * chk
        t = np.float32(255.0) * comp.astype(np.float32)
        shown = np.clip(np.trunc(t), 0, 255)
    shown = shown.astype(np.uint8)

    expected = np.zeros_like(screen)
    vh, vw = ITEM_BOTTOM - ITEM_TOP, ITEM_RIGHT - ITEM_LEFT
    dtop = ITEM_TOP + (vh - ph) // 2 if vh > ph else ITEM_TOP
    dleft = ITEM_LEFT + (vw - pw) // 2 if vw > pw else ITEM_LEFT
    expected[dtop:dtop + ph, dleft:dleft + pw] = shown

    bad = np.any(screen != expected, axis=2)
    if bad.any():
        y, x = np.argwhere(bad)[0]
        print(f"{bad.sum()} screen pixels differ; first at x={x} y={y}: "
              f"got {screen[y, x]}, expected {expected[y, x]} (proxy {pw}x{ph} at {dleft},{dtop})")
        return 1
    print(f"preview matches: proxy {pw}x{ph} at {dleft},{dtop}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
