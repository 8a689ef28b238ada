#!/usr/bin/python3
"""Independent reference of Dapplix's pattern generator.

Computes, from the effect's formulas alone, what Dapplix writes over a whole
W x H image with glue mode 1 (the effect's colour unchanged) and compares it
with the plug-in's output. Nothing of the plug-in's code is used: the sine
colour maps, the palette pyramid's levels, its ramped sampler, the
pixel-centre and polar utilities and the output scaling are written out here
again (the sine maps from their closed form, shared in sine_maps.py).

Precision, as the effect fixes it: single-float variables (every single
operation here is rounded to float32 with f32(); an operation on two floats
carried out in double and rounded once equals the float operation), sines,
powers and logarithms in double precision on single-float arguments through
the C library (ctypes, the same libm a C program calls: numpy's own sin may
differ in the last bit), inline constants in double precision, constants
held in a variable (the coordinate factor k) in single precision, and every
conversion to an integer truncating toward zero. The polar utilities use
the single-precision atanf, cosf and sinf.

usage: dapplix_reference.py W H CHANNELS DEPTH words.txt output.raw
  words.txt: one "word value" pair per line, every word of the product
  output.raw: the plug-in's output, interleaved, 8-bit, 16-bit (0..32768)
  or float32 samples
Exit 0 when every sample matches.
"""
import ctypes
import math
import struct
import sys

import numpy as np

from sine_maps import sine_map_of_words

libm = ctypes.CDLL("libm.so.6")
for name in ("sin", "pow", "log", "exp2"):
    fn = getattr(libm, name)
    fn.restype = ctypes.c_double
    fn.argtypes = [ctypes.c_double] * (2 if name == "pow" else 1)
for name in ("atanf", "sinf", "cosf"):
    fn = getattr(libm, name)
    fn.restype = ctypes.c_float
    fn.argtypes = [ctypes.c_float]


def f32(x):
    return float(np.float32(x))


def trunc(x):
    return int(x)  # toward zero


# --- pixel centres, polar coordinates, fast square root -----------------------

def sqrt_quakey(x):
    i = struct.unpack("<i", struct.pack("<f", x))[0]
    y = struct.unpack("<f", struct.pack("<I", (0x5F375A86 - (i >> 1)) & 0xFFFFFFFF))[0]
    half = f32(0.5 * x)
    y = f32(y * f32(1.5 - f32(f32(half * y) * y)))
    return f32(f32(x * y) * f32(1.5 - f32(f32(half * y) * y)))


def weird_rectangular_to_polar(x, y):
    if y != 0.0:
        a = float(libm.atanf(f32(x / y)))
        if y < 0.0:
            angle = a if x < 0.0 else f32(a + f32(6.2831855))
        else:
            angle = f32(a + f32(3.1415927))
    else:
        angle = f32(4.712389) if x > 0.0 else f32(1.5707964)
    return angle, sqrt_quakey(f32(f32(x * x) + f32(y * y)))


# --- sine colour maps ---------------------------------------------------------

# From their closed form, in sine_maps.py: two readings that differ only
# where the exact value lies next to an integer.


# --- the palette pyramid: levels and the ramped sampler -----------------------

TAPS = [1, 16, 64, 64, 16, 1]


def level_sizes(w, h):
    sizes = [(w, h)]
    while sizes[-1] != (1, 1) and len(sizes) < 20:
        pw, ph = sizes[-1]
        nw, nh = (pw + 1) // 2, (ph + 1) // 2
        if nw % 2 == 1 and nw >= 3:
            nw += 1
        if nh % 2 == 1 and nh >= 3:
            nh += 1
        sizes.append((nw, nh))
    return sizes


def build_levels(level0):
    """level0: array (h, w, 4) of ints 0..255; returns the list of levels."""
    sizes = level_sizes(level0.shape[1], level0.shape[0])
    levels = [level0]
    scale = f32(1.0 / 1630.0)
    for (nw, nh) in sizes[1:]:
        src = levels[-1]
        sh, sw = src.shape[:2]
        out = np.zeros((nh, nw, 4), dtype=np.int64)
        for Y in range(nh):
            for X in range(nw):
                acc = np.zeros(4, dtype=np.int64)
                for j in range(6):
                    for i in range(6):
                        if (i in (0, 5)) and (j in (0, 5)):
                            continue
                        wgt = TAPS[i] * TAPS[j] // 16
                        yy = min(max(2 * Y - 2 + j, 0), sh - 1)
                        xx = min(max(2 * X - 2 + i, 0), sw - 1)
                        acc += wgt * src[yy, xx]
                for c in range(4):
                    v = f32(f32(float(acc[c])) * scale)
                    out[Y, X, c] = trunc(min(v, 255.0))
        levels.append(out)
    return levels


def ramp_floor(x):
    return trunc(x) if x >= 0.0 else -trunc(f32(1.0 - x))


def ramped_point(levels, L, x, y):
    lv = levels[L]
    h, w = lv.shape[:2]
    x0, y0 = ramp_floor(x), ramp_floor(y)
    fx, fy = f32(x - x0), f32(y - y0)

    def corner(cx, cy):
        return lv[min(max(cy, 0), h - 1), min(max(cx, 0), w - 1)]

    a, b, c, d = corner(x0, y0), corner(x0 + 1, y0), corner(x0, y0 + 1), corner(x0 + 1, y0 + 1)
    out = []
    for k in range(4):
        top = f32(int(a[k]) + f32(int(b[k] - a[k]) * fx))
        bottom = f32(int(c[k]) + f32(int(d[k] - c[k]) * fx))
        out.append(trunc(f32(top + f32(f32(bottom - top) * fy))))
    return out


def ramped_between(levels, level, fraction, u, v):
    last = len(levels) - 1
    L = min(level, last - 1)

    def at(lv):
        h, w = levels[lv].shape[:2]
        return ramped_point(levels, lv, f32(f32(w * u) - 0.5), f32(f32(h * v) - 0.5))

    a = at(L)
    if fraction == 0.0:
        return a
    b = at(L + 1)
    return [trunc(f32(a[k] + f32((b[k] - a[k]) * fraction))) for k in range(4)]


# --- the pattern --------------------------------------------------------------

def render(width, height, words, reading=0):
    wd = lambda n: words[n]
    for n in (113, 117, 121):
        words[n] = words[127]  # at the start of every run
    weight, on, hard, fx, fy = [], [], [], [], []
    for n in range(3):
        wt = f32(wd(95 + n) * 0.01)
        on.append(wt > 0.0)
        weight.append(-wt if wd(107 + n) != 0 else wt)
        hard.append(f32(wd(98 + n) * -0.01))
        fx.append(f32(wd(101 + n) * 0.1))
        fy.append(f32(wd(104 + n) * 0.1))
    h0 = f32(wd(111) * -0.01)
    if h0 > 0.99:
        h0 = f32(0.99)
    s = f32(libm.exp2(f32(2.0 - f32(wd(128) * 0.06))))
    mirror, additive, square, symmetry = wd(110) != 0, wd(112) != 0, wd(129) != 0, wd(130)
    antialias = wd(48) != 0
    W, H = f32(width), f32(height)
    aspect = f32(H / W)
    k = f32(1.5707963265) if additive else f32(3.141592653)
    inv2w, inv2h = f32(1.0 / f32(2.0 * W)), f32(1.0 / f32(2.0 * H))

    maps = []
    for ch in range(3):
        b = 113 + 4 * ch
        maps.append(sine_map_of_words(wd(b), wd(b + 1), wd(b + 2), wd(b + 3))[reading].tolist())
    level0 = np.array([[[maps[0][i], maps[1][i], maps[2][i], 255] for i in range(256)]], dtype=np.int64)
    levels = build_levels(level0)
    last = len(levels) - 1

    def position(x, y):
        u = f32(f32(2 * x + 1) * inv2w)
        v = f32(f32(2 * y + 1) * inv2h)
        X, Y = f32((u - 0.5) * 2), f32((v - 0.5) * 2)
        if square:
            Y = f32(Y * aspect)
        X, Y = f32(X * s), f32(Y * s)
        if symmetry in (2, 3, 4):
            a, r = weird_rectangular_to_polar(X, Y)
            if symmetry == 2:
                if additive:
                    a = f32(a * 2)
                a = f32(a * 1.5)
            elif symmetry == 3:
                a = f32(a * 2)
            else:
                if additive:
                    a = f32(a * 2)
                a = f32(a * 2.5)
            X = f32(float(libm.cosf(a)) * r)
            Y = f32(r * float(libm.sinf(a)))
        if mirror:
            X, Y = abs(X), abs(Y)
        X, Y = f32(X * k), f32(Y * k)
        value = [0.0, 0.0, 0.0]
        for n in range(3):
            if not on[n]:
                continue
            sa, sb = libm.sin(f32(X * fx[n])), libm.sin(f32(Y * fy[n]))
            sc, sd = libm.sin(f32(X * fy[n])), libm.sin(f32(Y * fx[n]))
            m = f32(0.25 * (sa + sb + sc + sd)) if additive else f32(0.5 * (sa * sb + sc * sd))
            if hard[n] != 0.0:
                q = 0.0 if m == 0.0 else f32(m * libm.pow(abs(m), hard[n]))
            else:
                q = m
            value[n] = f32(q * weight[n])
        t = f32(f32(value[2] + f32(value[0] + value[1])) * 0.3333333333333333)
        if h0 != 0.0 and t != 0.0:
            t = f32(t * libm.pow(abs(t), h0))
        return f32(f32(t + 1.0) * 0.5)

    out = np.zeros((height, width, 3), dtype=np.int64)
    history = [-1.0] * (width + 2)
    for y in range(height):
        prev = -1.0
        for x in range(width):
            p = position(x, y)
            index = trunc(f32(p * 255)) & 255
            colour = [maps[0][index], maps[1][index], maps[2][index]]
            if antialias:
                f = f32(abs(f32(p - prev)) * 255) if prev != -1.0 else 0.0
                g = f32(abs(f32(p - history[x])) * 255) if history[x] != -1.0 else 0.0
                e = f32(max(f, g) * 0.707106781186548)
                d = f32(libm.log(e) * 1.442695040888964) if e > 1.0 else 0.0
                level = min(float(last), d)
                L = trunc(level)
                colour = ramped_between(levels, L, f32(level - L), p, 0.0)[:3]
                history[x] = prev
                prev = p
            out[y, x] = colour
    return out


def to_document(entries, channels, depth):
    """Pixel output with glue mode 1: the unit colour scaled, truncated, grey by luma."""
    if depth == 8:
        unit, mult, top = f32(0.003921569), 1, 255.0
    else:
        unit, mult, top = f32(2.0 ** -15), 128, 32768.0 if depth == 16 else 1.0
    h, w = entries.shape[:2]
    res = np.zeros((h, w, channels), dtype=np.float64)
    for y in range(h):
        for x in range(w):
            c = [f32(f32(float(entries[y, x, k] * mult)) * unit) for k in range(3)]
            if depth == 32:
                if channels == 1:
                    g = f32(f32(f32(f32(77.0 * c[0]) + f32(150.0 * c[1])) + f32(28.0 * c[2])) * f32(1.0 / 255.0))
                    res[y, x, 0] = g
                else:
                    res[y, x, :3] = c
                continue
            v = [trunc(f32(ck * top)) for ck in c]
            if channels == 1:
                res[y, x, 0] = (77 * v[0] + 150 * v[1] + 28 * v[2]) >> 8
            else:
                res[y, x, :3] = v
    return res


def main():
    w, h, ch, depth = (int(v) for v in sys.argv[1:5])
    words = {}
    with open(sys.argv[5]) as f:
        for line in f:
            if line.strip():
                n, v = line.split()
                words[int(n)] = int(v)
    dtype = {8: np.uint8, 16: np.uint16, 32: np.float32}[depth]
    got = np.fromfile(sys.argv[6], dtype=dtype).reshape(h, w, ch).astype(np.float64)
    for reading in (0, 1):
        expected = to_document(render(w, h, dict(words), reading), ch, depth)
        bad = np.any(got[..., :min(ch, 3)] != expected[..., :min(ch, 3)], axis=2)
        if not bad.any():
            break
    if bad.any():
        y, x = np.argwhere(bad)[0]
        print(f"{int(bad.sum())} of {w * h} pixels differ; first at x={x} y={y}: "
              f"got {got[y, x]}, expected {expected[y, x]}")
        return 1
    print(f"all {w * h} pixels match the reference")
    return 0


if __name__ == "__main__":
    sys.exit(main())
