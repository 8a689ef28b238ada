#!/usr/bin/python3
"""Kestrune's relief of an 8-bit RGB image with median radius 0 and glue
mode 1, computed with numpy from the definition: heights (77 R + 150 G +
28 B) >> 8, folded by the triangle wave of period 512 of fold x height,
the 3 x 3 Prewitt gradient with edges repeated (gx = left column - right
column, gy = lower row - upper row), shaded as a matte surface,
255.9 * max(0, n . l), under the light of the words, truncated. The
square root is exact here; the plug-in's fast one lies a hair below, so
single values may differ by 1.

usage: kestrune_shade_reference.py in.png out.png elevation depth fold angle
prints "mismatches N of M, max difference D"; exits 1 when D > 1 or more
than 1 % of the samples differ.
"""
import math
import sys

import numpy as np
from PIL import Image


def relief(rgb, elevation, depth, fold, angle):
    r, g, b = (rgb[..., k].astype(np.int32) for k in range(3))
    heights = ((77 * r + 150 * g + 28 * b) >> 8).astype(np.float32)
    f = np.float32(fold * 0.05 + 1.0)
    u = f * np.clip(heights, 0, 255)
    t = u * np.float32(0.001953125)
    t = t - np.floor(t)
    t = np.float32(2) * t
    t = np.where(t > 1, np.float32(2) - t, t)
    h = np.pad(np.float32(256) * t, 1, mode="edge")
    H, W = heights.shape
    at = lambda dy, dx: h[1 + dy:1 + dy + H, 1 + dx:1 + dx + W]
    gx = (at(-1, -1) + at(0, -1) + at(1, -1)) - (at(-1, 1) + at(0, 1) + at(1, 1))
    gy = (at(1, -1) + at(1, 0) + at(1, 1)) - (at(-1, -1) + at(-1, 0) + at(-1, 1))
    azimuth = (angle + 270) % 360
    el = math.radians(elevation * 90 // 100)
    x = np.float32(depth * 0.01)
    factor = min(max(int(float(x + x * x) * 100.0), 1), 200)
    az2 = math.atan2(-math.sin(math.radians(azimuth)), math.cos(math.radians(azimuth)))
    lx, ly = 255.9 * math.cos(az2) * math.cos(el), 255.9 * math.cos(el) * math.sin(az2)
    flat = 255.9 * math.sin(el)
    d = 1530.0 / factor
    gx, gy = gx.astype(np.float64), gy.astype(np.float64)
    dot = lx * gx + ly * gy + d * flat
    shade = np.where((gx == 0) & (gy == 0), flat, np.maximum(dot, 0) / np.sqrt(gx * gx + gy * gy + d * d))
    return np.trunc(shade).astype(np.int32)


def main():
    src, out = sys.argv[1:3]
    elevation, depth, fold, angle = (int(v) for v in sys.argv[3:7])
    want = relief(np.asarray(Image.open(src).convert("RGB")), elevation, depth, fold, angle)
    got = np.asarray(Image.open(out).convert("RGB")).astype(np.int32)
    diff = np.abs(got - want[..., None])
    bad = int((diff != 0).sum())
    print(f"mismatches {bad} of {diff.size}, max difference {int(diff.max())}")
    sys.exit(1 if diff.max() > 1 or bad > diff.size // 100 else 0)


if __name__ == "__main__":
    main()
