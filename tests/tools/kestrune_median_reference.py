#!/usr/bin/python3
"""Circular-window medians placed inside their histogram bin, computed with
numpy and scipy from the definition: for every pixel, the samples of the
circle of radius r (row dy spans |dx| <= trunc(sqrt((r + 0.4)^2 - dy^2))),
borders repeated; each sample binned (8-bit: the byte; 16-bit: v >> 7, with
32768 in the last bin); b the bin of the e-th smallest sample, e = s // 2;
g, below and above the counts in, under and over b; the result
b * 256 + trunc((g + above - below) / (2g) * 256) in single precision.

usage: kestrune_median_reference.py heights.u16 width height depth r1,r2,... out
writes out.r<radius> for every radius.
"""
import math
import sys

import numpy as np
from scipy import ndimage


def footprint(r):
    size = 2 * r + 1
    fp = np.zeros((size, size), dtype=bool)
    for dy in range(-r, r + 1):
        w = int(math.sqrt((r + 0.4) ** 2 - dy * dy))
        fp[dy + r, r - w:r + w + 1] = True
    return fp


def medians(heights, depth, r):
    if depth == 8:
        bins = heights.astype(np.int32)
    else:
        bins = np.minimum(heights.astype(np.int32) >> 7, 255)
    fp = footprint(r)
    s = int(fp.sum())
    e = s // 2
    b = ndimage.rank_filter(bins, rank=e - 1, footprint=fp, mode="nearest")
    padded = np.pad(bins, r, mode="edge")
    h, w = bins.shape
    below = np.zeros(bins.shape, dtype=np.int64)
    equal = np.zeros(bins.shape, dtype=np.int64)
    for dy, dx in zip(*np.nonzero(fp)):
        shifted = padded[dy:dy + h, dx:dx + w]
        below += shifted < b
        equal += shifted == b
    g = equal.astype(np.float32)
    above = np.float32(s) - g - below.astype(np.float32)
    fraction = (g + above - below.astype(np.float32)) / (np.float32(2) * g) * np.float32(256)
    return (b * 256 + np.trunc(fraction).astype(np.int64)).astype(np.uint16)


def main():
    path, width, height, depth, radii, out = sys.argv[1:7]
    heights = np.fromfile(path, dtype="<u2").reshape(int(height), int(width))
    for r in radii.split(","):
        medians(heights, int(depth), int(r)).astype("<u2").tofile(out + ".r" + r)


if __name__ == "__main__":
    main()
