#!/usr/bin/python3
"""Kestrune's relief of an RGB image in glue mode 1, computed with numpy from
the definition, for comparison sample for sample.

Heights from the red, green, blue channels c1, c2, c3 (signed integer
arithmetic, divisions truncated toward zero):
  1 luminance        (77 c1 + 150 c2 + 28 c3) >> 8
  2, 3, 4            c1, c2, c3
  5 colour           three fields: red, green and blue
  6 centred product  8-bit: (c1-128)(c2-128)(c3-128) / 16384 + 128
                     16-bit: ((c1-16384)(c2-16384) / 16384)(c3-16384) / 16384 + 16384
Smoothed heights in 8.8 fixed point: radius 0 copies (8-bit v * 256,
16-bit 65535 above 32766 else v * 2); a larger radius takes the circular
median of kestrune_median_reference.py (checked against scipy's rank
filter).

Shading, single precision throughout: each 8.8 sample / 256, clamped to
0..255, times the fold 1 + 0.05 fold, folded by a triangle wave of period
512 to 0..256; 3 x 3 Prewitt sums with the edges repeated, added top to
bottom and left to right (gx = left column - right column, gy = lower row
- upper row); the light (255.9 cos az cos el, 255.9 cos el sin az, 255.9
sin el) for az = atan2(-sin a, cos a), a = (angle + 270) mod 360 degrees,
el = elevation * 90 // 100 degrees, the depth 1530 / clamp(trunc((x +
x^2) * 100), 1, 200), x = depth / 100; the shade max(0, lx gx + (ly gy +
lz)) times the fast inverse square root (0x5F375A86 less half the bit
pattern, two Newton steps) of gx^2 + gy^2 + depth^2, the flat shade where
gx = gy = 0. With antialias on, a pixel whose folded centre stands more
than 1 above or below both neighbours in a row or a column is shaded at
the four points (x +- 0.5, y +- 0.5) from the means of 2 x 2 smoothed
heights and the four shades averaged. A channel is trunc(m * shade), m 1
for 8-bit and 128 for 16-bit. With the colour source the red output is
the relief of the blue heights and the blue output that of the red.

A grey document is shaded as RGB with three equal channels and written as
the luma of the result, (77 R + 150 G + 28 B) >> 8 (so white becomes 254).

usage: kestrune_shade_reference.py in.raw out.raw width height depth
           elevation relief fold angle source radius antialias [grey]
in.raw and out.raw hold interleaved RGB samples (uint8, or uint16 on the
0..32768 scale; a grey document's samples repeated three times). Prints
the mismatches; exits 1 unless all samples agree.
"""
import math
import os
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kestrune_median_reference import medians  # noqa: E402

F = np.float32


def heights(rgb, depth, source):
    c1, c2, c3 = (rgb[..., k].astype(np.int64) for k in range(3))

    def quo(a, b):  # division truncated toward zero
        return np.sign(a) * (np.abs(a) // b)

    if source == 1:
        return (77 * c1 + 150 * c2 + 28 * c3) >> 8
    if source in (2, 3, 4):
        return (c1, c2, c3)[source - 2]
    if source == 6:
        if depth == 8:
            return (quo((c1 - 128) * (c2 - 128) * (c3 - 128), 16384) + 128) & 0xFF
        return quo(quo((c1 - 16384) * (c2 - 16384), 16384) * (c3 - 16384), 16384) + 16384
    raise ValueError(source)


def smoothed(h, depth, radius):
    if radius == 0:
        if depth == 8:
            return (h * 256).astype(np.int64)
        return np.where(h > 32766, 65535, h * 2).astype(np.int64)
    return medians(h.astype(np.uint16), depth, radius).astype(np.int64)


def inv_sqrt(x):
    x = x.astype(F)
    half = F(0.5) * x
    i = np.int32(0x5F375A86) - (x.view(np.int32) >> 1)
    y = i.view(F)
    for _ in range(2):
        y = y * (F(1.5) - half * y * y)
    return y


def fold_of(v, fold):
    u = fold * np.clip(v, F(0), F(255))
    t = u * F(0.001953125)
    t = t - np.floor(t)
    t = F(2) * t
    t = np.where(t > 1, F(2) - t, t)
    return F(256) * t


class Light:
    def __init__(self, elevation, relief, fold, angle):
        rad = 0.017453292516666667
        az = math.fmod(angle + 270, 360) * rad
        el = (elevation * 90 // 100 if elevation >= 0 else -((-elevation * 90) // 100)) * rad
        az2 = math.atan2(-math.sin(az), math.cos(az))
        x = F(relief * 0.01)
        factor = min(max(int(float(x + x * x) * 100.0), 1), 200)
        self.x = F(255.9 * math.cos(az2) * math.cos(el))
        self.y = F(255.9 * math.cos(el) * math.sin(az2))
        flat = 255.9 * math.sin(el)
        depth = (1.0 / factor) * 1530.0
        self.flat = F(flat)
        self.z = F(depth * flat)
        self.depth2 = F(depth * depth)
        self.fold = F(fold * 0.05 + 1.0)

    def shade(self, gx, gy):
        d = self.x * gx + (self.y * gy + self.z)
        lit = np.where(d < 0, F(0), d * inv_sqrt(gx * gx + gy * gy + self.depth2))
        return np.where((gx == 0) & (gy == 0), self.flat, lit).astype(F)


def gradients(at):
    """at(dx, dy) -> folded heights at that offset; each sum adds top to
    bottom or left to right."""
    left = at(-1, -1) + at(-1, 0) + at(-1, 1)
    right = at(1, -1) + at(1, 0) + at(1, 1)
    lower = at(-1, 1) + at(0, 1) + at(1, 1)
    upper = at(-1, -1) + at(0, -1) + at(1, -1)
    return left - right, lower - upper


def relief(m88, light, antialias):
    H, W = m88.shape
    samples = (m88.astype(np.float64) * 0.00390625).astype(F)
    folded = np.pad(fold_of(samples, light.fold), 1, mode="edge")
    at = lambda dx, dy: folded[1 + dy:1 + dy + H, 1 + dx:1 + dx + W]
    gx, gy = gradients(at)
    shade = light.shade(gx, gy)
    if not antialias:
        return shade
    c, up, down, left, right = at(0, 0), at(0, -1), at(0, 1), at(-1, 0), at(1, 0)
    crease = ((c - np.maximum(up, down) > 1.0) | (np.minimum(up, down) - c > 1.0) |
              (c - np.maximum(left, right) > 1.0) | (np.minimum(left, right) - c > 1.0))
    # Means of 2 x 2 smoothed heights: half[p, q] is the mean around
    # (q - P + 0.5, p - P + 0.5), coordinates clamped to the image.
    P = 3
    m = np.pad(m88.astype(np.float64), P, mode="edge")
    half = ((m[:-1, :-1] / 256 + m[:-1, 1:] / 256 + m[1:, :-1] / 256 + m[1:, 1:] / 256) / 4).astype(F)
    half = fold_of(half, light.fold)
    total = np.zeros((H, W), dtype=F)
    for ox in (0, 1):
        for oy in (0, 1):
            # Stencil centre (x + ox - 0.5, y + oy - 0.5): halfway pixels
            # x + ox - 2 + i, y + oy - 2 + j.
            def hat(dx, dy):
                i, j = dx + 1, dy + 1
                r0, c0 = P + oy - 2 + j, P + ox - 2 + i
                return half[r0:r0 + H, c0:c0 + W]
            sgx, sgy = gradients(hat)
            total = total + light.shade(sgx, sgy)
    return np.where(crease, total * F(0.25), shade)


def render(rgb, depth, elevation, relief_depth, fold, angle, source, radius, antialias):
    light = Light(elevation, relief_depth, fold, angle)
    mult = F(1 if depth == 8 else 128)
    if source == 5:
        fields = [heights(rgb, depth, s) for s in (4, 3, 2)]  # blue, green, red
    else:
        fields = [heights(rgb, depth, source)] * 3
    out = []
    cache = {}
    for h in fields:
        key = id(h)
        if key not in cache:
            cache[key] = np.trunc(mult * relief(smoothed(h, depth, radius), light, antialias)).astype(np.int64)
        out.append(cache[key])
    return np.stack(out, axis=-1)


def main():
    src, got, width, height, depth = sys.argv[1:6]
    elevation, relief_depth, fold, angle, source, radius, antialias = (int(v) for v in sys.argv[6:13])
    width, height, depth = int(width), int(height), int(depth)
    dtype = np.uint8 if depth == 8 else "<u2"
    rgb = np.fromfile(src, dtype=dtype).reshape(height, width, 3)
    want = render(rgb, depth, elevation, relief_depth, fold, angle, source, radius, antialias)
    if sys.argv[13:] == ["grey"]:
        luma = (77 * want[..., 0] + 150 * want[..., 1] + 28 * want[..., 2]) >> 8
        want = np.stack([luma] * 3, axis=-1)
    have = np.fromfile(got, dtype=dtype).reshape(height, width, 3).astype(np.int64)
    diff = np.abs(have - want)
    bad = np.argwhere(diff != 0)
    msg = f"mismatches {len(bad)} of {diff.size}, max difference {int(diff.max())}"
    if len(bad):
        y, x, c = bad[0]
        msg += f"; first at x {x} y {y} channel {c}: {have[y, x, c]} want {want[y, x, c]}"
    print(msg)
    sys.exit(1 if len(bad) else 0)


if __name__ == "__main__":
    main()
