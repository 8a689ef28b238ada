#!/usr/bin/python3
"""Independent references for the glue modes and the colour conversions.

blend GLUE8 GLUE16 LABTABLES
    GLUE8 and GLUE16 hold int32 rows: effect c (3), source s (3), then the
    result of glue modes 1..62 (3 each). Every mode is compared with the
    well-known blend formula it matches, or with the unit-range formula it
    stands for, computed here in float64 (HSL through colorsys). The Lab
    modes are computed exactly by their integer definition (tetrahedral
    lookup with integer weights, integer L, a, b arithmetic) on the program's
    own tables (LABTABLES: RGB->Lab then Lab->RGB, 12288 bytes each), which
    are in turn checked by `colour`. Prints one line per mode and depth; exit 1 when
    any mode is outside its tolerance.

colour FORWARD INVERSE LABTABLES SINEPARAMS SINEMAPS
    FORWARD holds float32 rows r g b | H S L | H S L' (perceptual); INVERSE
    rows H S L | r g b | r g b (from perceptual L'). Checks them against
    colorsys, the Lab tables against a CIELAB computation of the gamma-1.8 RGB
    space they are made from (Apple RGB primaries, D65), and the sine maps
    (float64 parameter quadruples, 256-byte maps) against their closed form
    (sine_maps.py).
"""
import colorsys
import math
import sys

import numpy as np

import sine_maps

NAMES = [None, "normal", "procedural +", "procedural -", "difference", "lighten", "darken", "add",
         "subtract", "multiply", "screen", "hard light", "overlay", "superlay", "exclusion", "color",
         "luminance", "linear light", "pin light", "spin light", "vivid a", "vivid b", "saturation",
         "hue", "similarity", "cross", "hard diff", "soft light", "bright", "dim", "dodge", "burn",
         "ace", "king", "queen", "jack", "and", "or", "xor", "multibright", "hot", "cold", "wet",
         "dry", "up", "down", "wax", "wane", "north", "south", "east", "west", "hard mix", "frontal",
         "parietal", "temporal", "occipital", "limbic", "dextrous", "sinister", "anterior",
         "posterior", "screendim"]


# --- the well-known separable formulas, on unit values (W3C compositing names
# where they exist; u is the effect's value, v the source's) -----------------

def pin_light(a, b):
    return np.where(a > 0.5, np.maximum(b, 2 * a - 1), np.minimum(b, 2 * a))


def hard_light(a, b):  # W3C hard-light with a as the blend ("source") layer
    return np.where(a > 0.5, 1 - 2 * (1 - a) * (1 - b), 2 * a * b)


def soft_light(u, v):
    # W3C soft-light with the backdrop curve D(v) = v(2 - v) in place of sqrt(v).
    return np.where(u <= 0.5, 2 * u * v + v * v * (1 - 2 * u),
                    1 - (2 * (1 - u) * (1 - v) + (1 - v) ** 2 * (2 * u - 1)))


def vivid_light(u, v):
    with np.errstate(divide="ignore", invalid="ignore"):
        r = np.where(u > 0.5, v / (2 * (1 - u)), 1 - (1 - v) / (2 * u))
    return np.clip(np.nan_to_num(r, nan=0.0, posinf=1.0, neginf=0.0), 0, 1)


def weird_ratio(a, b):
    with np.errstate(divide="ignore", invalid="ignore"):
        ge = np.where(a > 0, np.minimum(1, 1 - b / (2 * a)), 1.0)
        lt = np.where(b > 0, np.where(a / (2 * b) > 1, 1.0, a / (2 * b)), 1.0)
    return np.where(a >= b, ge, lt)


def cross_weighted(u, v, w):  # lerp from the effect to the source by w
    return u + w * (v - u)


def procedural_plus(u, v, depth):
    w = np.where(v <= 0.5, 2 * v, 2 * (1 - v)) if depth == 8 else np.where(v <= 0.5, v, 1 - v)
    return v + w * (u - v)


SEPARABLE = {
    2: None,  # depth-dependent, below
    3: lambda u, v: np.minimum(1, u * (1 + v)),
    4: lambda u, v: u + v - 2 * u * v,              # W3C exclusion, despite the name
    5: np.maximum,
    6: np.minimum,
    7: lambda u, v: np.minimum(1, u + v),
    8: lambda u, v: np.maximum(0, u - v),          # effect minus source
    9: lambda u, v: u * v,
    10: lambda u, v: 1 - (1 - u) * (1 - v),
    11: lambda u, v: hard_light(u, v),
    12: lambda u, v: hard_light(v, u),             # W3C overlay: the backdrop decides
    13: lambda u, v: hard_light(1 - (1 - u * v) ** 2, 1 - ((1 - u) * (1 - v)) ** 2),
    14: lambda u, v: u + v - 2 * u * v,
    17: lambda u, v: np.clip(v + 2 * u - 1, 0, 1),
    18: pin_light,
    19: lambda u, v: pin_light(v, u),
    20: vivid_light,
    21: lambda u, v: np.clip(2 * u - v, 0, 1),
    24: lambda u, v: 1 - np.abs(u + v - 1),        # "negation"
    25: lambda u, v: np.maximum(0, 1 - 4 * np.abs((u - 0.5) ** 2 - (v - 0.5) ** 2)),
    26: lambda u, v: np.abs(u - v),                # W3C difference
    27: soft_light,
    30: lambda u, v: np.minimum(1, v / np.maximum(1 - u, 1e-300)),   # W3C color-dodge
    31: lambda u, v: np.maximum(0, 1 - (1 - v) / np.maximum(u, 1e-300)),  # W3C color-burn
    32: lambda u, v: (1 - u) * v + u * u,
    33: lambda u, v: v * (1 + u - v),
    34: lambda u, v: u * (1 + v - u),
    35: lambda u, v: v * v + u * (1 - v),
    39: lambda u, v: (u * v) * (2 - u * v),        # screen(p, p), p = multiply
    40: lambda u, v: pin_light(pin_light(v, u), pin_light(v, 1 - u)),
    41: lambda u, v: pin_light(pin_light(u, v), pin_light(u, 1 - v)),
    42: lambda u, v: pin_light(hard_light(v, u), hard_light(1 - u, v)),
    43: lambda u, v: pin_light(hard_light(v, 1 - u), hard_light(u, v)),
    44: lambda u, v: pin_light(hard_light(u, v), hard_light(v, u)),
    45: lambda u, v: pin_light(hard_light(v, u), hard_light(u, v)),
    52: lambda u, v: np.where(u + v > 1, 1.0, 0.0),
    58: lambda u, v: weird_ratio(v, u),
    62: lambda u, v: (1 - (1 - v) * (1 - u)) ** 2,  # screen squared
}

# Largest distance allowed, in steps of the depth. The integer forms truncate
# and divide by 256 where the maximum is 255, which costs up to about two
# steps; compositions of them up to five. The 16-bit forms of "vivid a" and
# the upper half of "soft light" run at 8-bit precision (128 steps each).
TOLERANCE = {8: {}, 16: {}}
for m in SEPARABLE:
    TOLERANCE[8][m] = 2
    TOLERANCE[16][m] = 2
for m in (13, 25, 40, 41, 42, 43, 44, 45):
    TOLERANCE[8][m] = TOLERANCE[16][m] = 5
TOLERANCE[8][2] = 3
TOLERANCE[8][27] = 3
TOLERANCE[16][27] = 3 * 128
TOLERANCE[8][20] = 4
TOLERANCE[16][20] = 8 * 128
# Exact: selections, clamped sums, bitwise and thresholds.
for m in (5, 6, 7, 8, 18, 19, 21, 24, 26, 52):
    TOLERANCE[8][m] = TOLERANCE[16][m] = 0

# Where the well-known formula is singular the integer forms take their own
# limits (dodge divides by 256 - c, burn by c + 1, vivid a by 511 - 2c or
# 2c + 1); compare away from those ends.
# The gap grows like c / (255 - c) for dodge and (255 - c) / (c + 1) for
# burn: within a quarter of the range from the singular end it stays under
# four steps.
DOMAIN = {
    20: lambda u, v: (u > 0.125) & (u < 0.875),
    30: lambda u, v: u < 0.75,
    31: lambda u, v: u > 0.25,
}
TOLERANCE[8][30] = TOLERANCE[8][31] = TOLERANCE[16][30] = TOLERANCE[16][31] = 5


# --- HSL through colorsys, and the perceptual lightness -------------------

def hsl(r, g, b):
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    return h, s, l


def from_hsl(h, s, l):
    return colorsys.hls_to_rgb(h % 1.0, l, s)


def pure_luma(h, s):
    r, g, b = from_hsl(h, s, 0.5)
    return 0.28 * r + 0.52 * g + 0.20 * b


def kyoto(r, g, b):
    h, s, l = hsl(r, g, b)
    q = pure_luma(h, s)
    return h, s, (q + 2 * (l - 0.5) * (1 - q) if l > 0.5 else 2 * l * q)


def from_kyoto(h, s, lp):
    q = min(max(pure_luma(h, s), 0.0), 1.0)
    if lp >= 1:
        l = 1.0
    elif lp <= 0:
        l = 0.0
    elif lp <= q:
        l = lp / q * 0.5
    else:
        l = (lp - q) / (1 - q) * 0.5 + 0.5
    return from_hsl(h, s, l)


def luma(p):
    return (77 * p[0] + 150 * p[1] + 28 * p[2]) // 256


def nonseparable(mode, c, s, M):
    """Reference of a cross-channel mode for one pixel, as unit values."""
    u = [x / M for x in c]
    v = [x / M for x in s]
    if mode in (15, 16, 22, 23, 59, 60, 61):
        hc, sc, lc = kyoto(*u)
        hs, ss, ls = kyoto(*v)
        if mode == 15:
            return from_kyoto(hc, sc, luma(s) / M)
        if mode == 16:
            return from_kyoto(hs, ss, luma(c) / M)
        if mode == 22:
            return from_kyoto(hs, sc, ls)
        if mode == 23:
            return from_kyoto(hc, ss, ls)
        if mode == 59:
            return from_kyoto(hc, sc, float(weird_ratio(np.float64(luma(s) / M), np.float64(lc))))
        p = lc * ls
        m = p * (2 - p)
        g = lc if mode == 60 else ls
        if g > 0.8:
            m += (g - 0.8) * (g - m) * 5
        if not g >= 0.2:
            m += (0.2 - g) * (g - m) * 5
        m = min(max(m, 0.0), 1.0)
        return from_kyoto(hc, sc, m) if mode == 60 else from_kyoto(hs, ss, m)
    if mode in (46, 47):
        h, sat, l = hsl(*u)
        k = (1 - abs(2 * l - 1) ** 4) * (sat if mode == 46 else 1 - sat)
        return [k * a + (1 - k) * b for a, b in zip(u, v)]
    if mode == 53:
        h1, s1, l1 = hsl(*u)
        h2, s2, l2 = hsl(*v)
        p = complex(s1 * math.cos(2 * math.pi * h1), s1 * math.sin(2 * math.pi * h1))
        r = complex(s2 * math.cos(2 * math.pi * h2), s2 * math.sin(2 * math.pi * h2))
        w = (1 - abs(2 * l2 - 1) ** 4) * (1 - abs(2 * l1 - 1) ** 4)
        q = p + w * (r - p)
        return from_hsl((math.atan2(q.imag, q.real) / (2 * math.pi)) % 1.0, abs(q), min(l1, l2))
    raise ValueError(mode)


CROSSED = {  # mode: weight of each channel as (from effect?, channel)
    48: ((True, 1), (True, 2), (True, 0)),
    49: ((True, 2), (True, 0), (True, 1)),
    50: ((False, 1), (False, 2), (False, 0)),
    51: ((False, 2), (False, 0), (False, 1)),
}


def tetrahedral_int(table, v, M):
    """The integer lookup the Lab modes are defined with: lattice index and
    fraction per channel in single precision, the four nodes of the
    tetrahedron along the falling fractions with integer weights (summing to
    17, or 2184 at 16 bits), and the weighted sum divided by 17."""
    t = table.reshape(16, 16, 16, 3).transpose(2, 1, 0, 3).astype(np.int64)  # [i][j][k]
    cell = np.float32(17) if M == 255 else np.float32(32768) / np.float32(15)
    vf = v.astype(np.float32)
    n = np.minimum(np.trunc(vf / cell).astype(np.int64), 15)
    f = np.trunc(vf - n.astype(np.float32) * cell).astype(np.int64)
    f = np.where(n == 15, 0, np.maximum(f, 0))
    order = np.argsort(-f, axis=1, kind="stable")
    fs = np.take_along_axis(f, order, axis=1)
    w0 = np.trunc(cell - fs[:, 0].astype(np.float32)).astype(np.int64)
    weights = (w0, fs[:, 0] - fs[:, 1], fs[:, 1] - fs[:, 2], fs[:, 2])
    rows = np.arange(len(v))
    idx = n.copy()
    out = weights[0][:, None] * t[idx[:, 0], idx[:, 1], idx[:, 2]]
    for step in range(3):
        idx = idx.copy()
        idx[rows, order[:, step]] += 1
        idx = np.minimum(idx, 15)  # only ever reached with weight 0
        out += weights[step + 1][:, None] * t[idx[:, 0], idx[:, 1], idx[:, 2]]
    return out // 17


def hard_light_int(a, b, M):
    half, shift = (127, 7) if M == 255 else (16383, 14)
    return np.where(a > half, M - (((M - a) * (M - b)) >> shift), (a * b) >> shift)


def pin_light_int(a, b, M):
    half = 127 if M == 255 else 16383
    return np.where(a > half, np.maximum(b, 2 * a - M), np.minimum(b, 2 * a))


def lab_mode(mode, c, s, M, to_lab, to_rgb):
    """Lab modes exactly as defined in integers: both colours through the
    RGB->Lab table, L, a and b combined, back through the Lab->RGB table."""
    shift = 8 if M == 255 else 15
    lc = tetrahedral_int(to_lab, c, M)
    ls = tetrahedral_int(to_lab, s, M)
    out = np.empty_like(lc)
    if mode == 54:
        out[:, 0] = (lc[:, 0] * ls[:, 0]) >> shift
    elif mode == 55:
        out[:, 0] = M - (((M - lc[:, 0]) * (M - ls[:, 0])) >> shift)
    if mode in (54, 55):
        out[:, 1:] = hard_light_int(ls[:, 1:], lc[:, 1:], M)
    elif mode == 56:
        out[:, 0] = pin_light_int(lc[:, 0], ls[:, 0], M)
        out[:, 1] = pin_light_int(lc[:, 1], ls[:, 1], M)
        out[:, 2] = lc[:, 2]
    else:
        out[:, 0] = pin_light_int(ls[:, 0], lc[:, 0], M)
        out[:, 1] = pin_light_int(ls[:, 1], lc[:, 1], M)
        out[:, 2] = lc[:, 2]
    return tetrahedral_int(to_rgb, out, M)


def check_blend(path, depth, tables):
    M = 255 if depth == 8 else 32768
    rows = np.fromfile(path, dtype="<i4").reshape(-1, 6 + 62 * 3).astype(np.int64)
    c, s = rows[:, 0:3], rows[:, 3:6]
    got = rows[:, 6:].reshape(-1, 62, 3)
    u, v = c / M, s / M
    failures = 0
    print(f"{depth}-bit, {len(rows)} pixel pairs: mode, name, largest distance / allowed (steps), compared")
    for mode in range(1, 63):
        g = got[:, mode - 1, :]
        mask = np.ones(len(rows), dtype=bool)
        if mode == 1:
            ref = c.astype(np.float64)
            tol = 0
        elif mode in SEPARABLE:
            f = SEPARABLE[mode]
            ref = (procedural_plus(u, v, depth) if mode == 2 else f(u, v)) * M
            tol = TOLERANCE[depth][mode]
            if mode in DOMAIN:
                mask = DOMAIN[mode](u[:, 0], v[:, 0])
                mask = mask & DOMAIN[mode](u[:, 1], v[:, 1]) & DOMAIN[mode](u[:, 2], v[:, 2])
        elif mode in (36, 37, 38):
            ref = {36: c & s, 37: c | s, 38: c ^ s}[mode].astype(np.float64)
            ref = np.minimum(ref, M)  # 16-bit results are kept within 0..32768
            tol = 0
        elif mode in (28, 29):
            yc = (77 * c[:, 0] + 150 * c[:, 1] + 28 * c[:, 2]) // 256
            ys = (77 * s[:, 0] + 150 * s[:, 1] + 28 * s[:, 2]) // 256
            keep = yc >= ys if mode == 28 else ys >= yc
            ref = np.where(keep[:, None], c, s).astype(np.float64)
            tol = 0
        elif mode in CROSSED:
            w = np.stack([(c if fromc else s)[:, ch] for fromc, ch in CROSSED[mode]], axis=1) / M
            ref = cross_weighted(u, v, w) * M
            tol = 2
        elif mode in (54, 55, 56, 57):
            ref = lab_mode(mode, c, s, M, *tables).astype(np.float64)
            tol = 0
        else:
            n = 4000
            mask = np.zeros(len(rows), dtype=bool)
            mask[:n] = True
            ref = np.zeros((len(rows), 3))
            for i in range(n):
                ref[i] = np.array(nonseparable(mode, list(c[i]), list(s[i]), M)) * M
            tol = HSL_TOLERANCE[depth]
        dist = np.abs(g - ref)[mask]
        worst = float(dist.max()) if dist.size else 0.0
        ok = worst <= tol + 1e-9
        if not ok:
            failures += 1
            i = np.argmax(np.abs(g - ref).max(axis=1) * mask)
            print(f"  FAIL at c={c[i].tolist()} s={s[i].tolist()}: got {g[i].tolist()}, "
                  f"reference {np.round(ref[i], 2).tolist()}")
        print(f"{mode:3d} {NAMES[mode]:14s} {worst:9.2f} / {tol:<6g} {int(mask.sum()):6d} {'ok' if ok else 'FAIL'}")
    return failures


# Single-precision HSL against float64: a channel can cross a truncation
# boundary, and near-grey colours amplify the hue's rounding.
HSL_TOLERANCE = {8: 2, 16: 4}


def main_blend(argv):
    tables = np.fromfile(argv[2], dtype=np.uint8)
    tables = (tables[:12288], tables[12288:])
    failures = check_blend(argv[0], 8, tables) + check_blend(argv[1], 16, tables)
    print("glue modes:", "all within tolerance" if failures == 0 else f"{failures} outside tolerance")
    return 1 if failures else 0


# --- colour conversions, Lab tables and sine maps --------------------------

def check_hsl(forward_path, inverse_path):
    fw = np.fromfile(forward_path, dtype="<f4").reshape(-1, 9).astype(np.float64)
    inv = np.fromfile(inverse_path, dtype="<f4").reshape(-1, 9).astype(np.float64)
    bad = 0
    worst = {"hue": 0.0, "sat/light": 0.0, "perceptual": 0.0, "to rgb": 0.0, "perceptual to rgb": 0.0}
    for row in fw:
        r, g, b = row[0:3]
        h, sat, light = hsl(r, g, b)
        d = max(r, g, b) - min(r, g, b)
        if d > 1e-3:  # the hue of a near-grey is only as good as the difference
            dh = abs(row[3] - h) % 1.0
            worst["hue"] = max(worst["hue"], min(dh, 1 - dh) * d)
        worst["sat/light"] = max(worst["sat/light"], abs(row[4] - sat), abs(row[5] - light))
        worst["perceptual"] = max(worst["perceptual"], abs(row[8] - kyoto(r, g, b)[2]))
    for row in inv:
        h, sat, light = row[0:3]
        worst["to rgb"] = max(worst["to rgb"], np.abs(np.array(from_hsl(h, sat, light)) - row[3:6]).max())
        worst["perceptual to rgb"] = max(worst["perceptual to rgb"],
                                         np.abs(np.array(from_kyoto(h, sat, light)) - row[6:9]).max())
    for what, err in worst.items():
        ok = err <= 4e-6
        bad += not ok
        print(f"HSL {what:18s} largest error {err:.2e} {'ok' if ok else 'FAIL'}")
    return bad


def lab_reference():
    """Both tables from the CIELAB formulas, before any entry is pinned."""
    prim = np.array([[0.625, 0.340], [0.280, 0.595], [0.155, 0.070]])
    white_xy = np.array([0.3127, 0.3290])

    def xyz(xy):
        return np.array([xy[0] / xy[1], 1.0, (1 - xy[0] - xy[1]) / xy[1]])

    P = np.stack([xyz(p) for p in prim], axis=1)
    white = xyz(white_xy)
    M = P * np.linalg.solve(P, white)
    d = 6 / 29
    n = np.arange(16)
    i, j, k = np.meshgrid(n, n, n, indexing="ij")  # first, second, third channel
    lin = np.stack([(i / 15) ** 1.8, (j / 15) ** 1.8, (k / 15) ** 1.8], axis=-1)
    t = lin @ M.T / white
    f = np.where(t > d ** 3, np.cbrt(t), t / (3 * d * d) + 4 / 29)
    lab = np.stack([(116 * f[..., 1] - 16) * 2.55, 500 * (f[..., 0] - f[..., 1]) + 128,
                    200 * (f[..., 1] - f[..., 2]) + 128], axis=-1)
    L, a, b = 17 * i / 2.55, 17 * j - 128.0, 17 * k - 128.0
    fy = (L + 16) / 116
    ft = np.stack([fy + a / 500, fy, fy - b / 200], axis=-1)
    back = np.where(ft > d, ft ** 3, 3 * d * d * (ft - 4 / 29)) * white
    rgb = np.clip(back @ np.linalg.inv(M).T, 0, 1) ** (1 / 1.8) * 255
    # table layout: node (i, j, k) at 3i + 48j + 768k
    pack = lambda x: np.clip(np.round(x), 0, 255).transpose(2, 1, 0, 3).reshape(-1)
    return pack(lab), pack(rgb)


PINNED_TO_LAB = {(n, n, n): (v, 128, 128) for n, v in enumerate(
    [0, 17, 48, 72, 93, 112, 130, 147, 163, 177, 191, 204, 218, 230, 243, 255])}
PINNED_TO_LAB.update({(15, 0, 0): (144, 208, 208), (0, 15, 0): (214, 51, 207), (0, 0, 15): (104, 158, 33),
                      (15, 15, 0): (243, 119, 222)})
PINNED_TO_RGB = {(8, 8, 8): (125, 104, 95), (15, 8, 8): (255, 249, 237), (0, 8, 8): (15, 0, 1)}


def check_lab_tables(path):
    got = np.fromfile(path, dtype=np.uint8).astype(np.int64)
    bad = 0
    for name, table, ref, pinned in (("RGB->Lab", got[:12288], lab_reference()[0], PINNED_TO_LAB),
                                     ("Lab->RGB", got[12288:], lab_reference()[1], PINNED_TO_RGB)):
        free = np.ones(12288, dtype=bool)
        pinned_ok = True
        for (i, j, k), v in pinned.items():
            o = 3 * i + 48 * j + 768 * k
            free[o:o + 3] = False
            pinned_ok &= tuple(table[o:o + 3]) == v
        err = np.abs(table - ref)[free].max()
        ok = err <= 1 and pinned_ok
        bad += not ok
        print(f"{name} table: largest distance from CIELAB {err}, pinned entries "
              f"{'as listed' if pinned_ok else 'WRONG'} {'ok' if ok else 'FAIL'}")
    return bad


def check_sine_maps(params_path, maps_path):
    params = np.fromfile(params_path, dtype="<f8").reshape(-1, 4)
    maps = np.fromfile(maps_path, dtype=np.uint8).reshape(-1, 256)
    bad = 0
    for (freq, phase, offset, amp), got in zip(params, maps):
        ok = sine_maps.matches(got, *sine_maps.sine_map(freq, phase, offset, amp))
        if not ok.all():
            bad += 1
            print(f"sine map {freq, phase, offset, amp}: entries {np.nonzero(~ok)[0].tolist()} differ")
    print(f"sine maps: {len(maps) - bad} of {len(maps)} equal to the closed form")
    return bad


def main_colour(argv):
    bad = check_hsl(argv[0], argv[1]) + check_lab_tables(argv[2]) + check_sine_maps(argv[3], argv[4])
    return 1 if bad else 0


if __name__ == "__main__":
    if len(sys.argv) < 2:
        print(__doc__)
        sys.exit(2)
    if sys.argv[1] == "blend":
        sys.exit(main_blend(sys.argv[2:]))
    if sys.argv[1] == "colour":
        sys.exit(main_colour(sys.argv[2:]))
    print(__doc__)
    sys.exit(2)
