#!/usr/bin/python3
"""Independent computation of a Rolvane render, for the tests.

    rolvane_reference.py IN.raw OUT.raw[,OUT2.raw...] WIDTH HEIGHT CHANNELS DEPTH W79 .. W90 [GLUE[,GLUE2...]]

IN and OUT hold the host's samples, row by row, interleaved, native byte
order: uint8 (depth 8), uint16 on the 0..32768 scale (16) or float32 (32).
W79 .. W90 are the words frequency, phase, offset, amplitude of red, green
and blue. The tone maps come from their closed form (sine_maps.py); the map
interpolation, the unit scaling and the grey reduction are computed here, in numpy with single-precision rounding where
the filter rounds to single precision, and compared with OUT sample by sample. Each OUT has its GLUE (default 1), one of the glue
modes 1 to 10, the blends of a mapped channel c with its source s, each
written here from its arithmetic at 8 bits (divisions by 256 as shifts) and
at 16 bits (by 32768); floating-point documents are never blended.

Exit status: 0 equal, 1 different (the first differences are printed),
77 numpy missing.
"""
import math
import sys

try:
    import numpy as np
except ImportError:
    sys.exit(77)

from sine_maps import sine_map_of_words

f32 = np.float32


def interpolate(table, v):
    """The map read at positions 0..32768: entry v >> 7 blended with the next by v & 127."""
    v = np.asarray(v, dtype=np.int64)
    i = np.minimum(v >> 7, 255)
    f = np.where(v > 32768, 0, v & 127)
    i = np.where(v > 32768, 255, np.where(v < 0, 0, i))
    f = np.where(v < 0, 0, f)
    j = np.minimum(i + 1, 255)
    return table[i] * (128 - f) + table[j] * f


def glue(mode, c, s, depth):
    """Glue mode `mode` of effect channel c over source channel s (int64 arrays)."""
    m, sh = (255, 8) if depth == 8 else (32768, 15)
    s = np.clip(s, 0, m)
    if mode == 1:
        return c
    if mode == 2:  # "procedural +": from s towards c by a weight that peaks at mid-source
        if depth == 8:
            t = np.where(s <= 127, 2 * s, 511 - 2 * s)
            return (s * (255 - t) + t * c) >> 8
        a = np.where(s > 16383, 16384 - (s >> 1), s // 2)
        b = np.where(s > 16383, s >> 1, 16384 - s // 2)
        return (a * c + s * b) >> 14
    if mode == 3:  # c (1 + s)
        return np.minimum(m, c + ((c * s) >> sh))
    if mode == 4:  # c + s - 2cs
        full = 255 if depth == 8 else 32768
        return ((full - c) * s + c * (full - s)) >> sh
    if mode == 5:
        return np.maximum(c, s)
    if mode == 6:
        return np.minimum(c, s)
    if mode == 7:
        return np.minimum(m, c + s)
    if mode == 8:
        return np.maximum(0, c - s)
    if mode == 9:  # cs
        return (c * s) >> sh
    if mode == 10:  # 1 - (1 - c)(1 - s)
        return c + (((m - c) * s) >> sh)
    raise ValueError("glue mode %d is not modelled here" % mode)


def expected(src, channels, depth, maps, mode=1):
    colour_planes = 3 if channels >= 3 else 1
    grey = channels <= 2
    s = [src[..., k if not grey else 0] for k in range(3)]
    if depth == 8:
        unit = f32(0.003921569)
        c = [np.trunc((maps[k][s[k].astype(np.int64)].astype(f32) * unit) * f32(255.0)).astype(np.int64)
             for k in range(3)]
    elif depth == 16:
        c = [np.trunc(interpolate(maps[k], s[k]).astype(f32) * f32(2.0 ** -15) * f32(32768.0)).astype(np.int64)
             for k in range(3)]
    else:
        pos = [np.trunc(np.clip(np.nan_to_num(x, nan=0.0), f32(0), f32(1)).astype(f32) * f32(32768.0))
               .astype(np.int64) for x in s]
        c = [interpolate(maps[k], pos[k]).astype(f32) * f32(2.0 ** -15) for k in range(3)]
        if grey:
            g = (f32(77.0) * c[0] + f32(150.0) * c[1] + f32(28.0) * c[2]) * f32(1.0 / 255.0)
            return g[..., None], colour_planes
        return np.stack(c, axis=-1), colour_planes
    source = [x.astype(np.int64) for x in s]
    if grey:
        g = (77 * c[0] + 150 * c[1] + 28 * c[2]) >> 8
        return glue(mode, g, source[0], depth)[..., None], colour_planes
    return np.stack([glue(mode, c[k], source[k], depth) for k in range(3)], axis=-1), colour_planes


def compare(src, out, channels, depth, readings, mode):
    """0 when every sample of out is the render of src under one of the readings."""
    same = None
    for pick in (0, 1):
        want, planes = expected(src, channels, depth, [r[pick] for r in readings], mode)
        got = out[..., :planes]
        if depth == 32:
            now = got.astype(np.float32) == want.astype(np.float32)
        else:
            now = got.astype(np.int64) == want
        same = now if same is None else same | now
    if same.all():
        print("glue mode %d equal: %d samples" % (mode, same.size))
        return 0
    bad = np.argwhere(~same)
    print("glue mode %d: %d of %d samples differ" % (mode, len(bad), same.size))
    for y, x, k in bad[:10]:
        print("  (%d, %d) channel %d: source %r, got %r, want %r" % (x, y, k, src[y, x].tolist(), got[y, x, k],
                                                                        want[y, x, k]))
    return 1


def main(argv):
    if len(argv) not in (19, 20):
        sys.stderr.write(__doc__)
        return 2
    in_path, out_paths = argv[1], argv[2].split(",")
    width, height, channels, depth = (int(a) for a in argv[3:7])
    words = [int(a) for a in argv[7:19]]
    modes = [int(m) for m in argv[19].split(",")] if len(argv) == 20 else [1]
    if len(modes) != len(out_paths):
        sys.stderr.write("one glue mode per output\n")
        return 2
    dtype = {8: np.uint8, 16: np.uint16, 32: np.float32}[depth]
    src = np.fromfile(in_path, dtype=dtype).reshape(height, width, channels)
    # Both readings of the maps; a sample must be one of them.
    readings = [sine_map_of_words(*words[4 * k:4 * k + 4]) for k in range(3)]
    failed = 0
    for out_path, mode in zip(out_paths, modes):
        out = np.fromfile(out_path, dtype=dtype).reshape(height, width, channels)
        failed |= compare(src, out, channels, depth, readings, mode)
    return failed


if __name__ == "__main__":
    sys.exit(main(sys.argv))
