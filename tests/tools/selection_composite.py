#!/usr/bin/python3
"""Independent check of a filtered selection.

Given the source image, the selection mask and the host's output of the
invert test product (raw interleaved samples), recompute with numpy what the
output must be: colour planes inverted (alpha kept), laid over the source
through the mask with rounding to nearest. Exit 0 when the output matches.

usage: selection_composite.py W H CHANNELS DEPTH src.raw mask.raw out.raw
"""
import sys

import numpy as np


def main():
    w, h, ch, depth = (int(v) for v in sys.argv[1:5])
    dtype = {8: np.uint8, 16: np.uint16, 32: np.float32}[depth]
    src = np.fromfile(sys.argv[5], dtype=dtype).reshape(h, w, ch)
    mask = np.fromfile(sys.argv[6], dtype=np.uint8).reshape(h, w, 1)
    out = np.fromfile(sys.argv[7], dtype=dtype).reshape(h, w, ch)

    colour = 3 if ch >= 3 else 1
    filtered = src.copy()
    full = {8: 255, 16: 32768, 32: 1.0}[depth]
    if depth == 32:
        filtered[..., :colour] = np.float32(1.0) - src[..., :colour]
        m = mask.astype(np.float32) / np.float32(255.0)
        expected = src + (filtered - src) * m
    else:
        filtered[..., :colour] = full - src[..., :colour].astype(np.int64)
        m = mask.astype(np.int64)
        expected = (src.astype(np.int64) * (255 - m) + filtered.astype(np.int64) * m + 127) // 255
        expected = expected.astype(dtype)

    if depth == 32:
        bad = np.abs(out - expected) > 1e-6
    else:
        bad = out != expected
    if bad.any():
        ys, xs, cs = np.nonzero(bad)
        print(f"{bad.sum()} samples differ; first at x={xs[0]} y={ys[0]} c={cs[0]}: "
              f"got {out[ys[0], xs[0], cs[0]]}, expected {expected[ys[0], xs[0], cs[0]]}")
        return 1
    print("selection composite matches")
    return 0


if __name__ == "__main__":
    sys.exit(main())
