#!/usr/bin/python3
"""Independent check of pyramid levels and of a resample, written from the
definitions with numpy: the 6 x 6 reduction with repeated borders, the
sampler's Lanczos weights against the windowed sinc in double precision, the
level against log2, and the 5 x 5 Lanczos-weighted samples blended between
two levels.

usage: pyramid_check.py DIR   (DIR holds the files the C++ test wrote)
Exits non-zero with a message on the first disagreement.
"""
import json
import math
import sys

import numpy as np

K6 = np.array([1, 16, 64, 64, 16, 1], dtype=np.int64)
W6 = np.outer(K6, K6) // 16
W6[0, 0] = W6[0, 5] = W6[5, 0] = W6[5, 5] = 0
assert W6.sum() == 1640


def next_side(s):
    h = (s + 1) // 2
    return h + 1 if h >= 3 and h % 2 else h


def unpack(words):
    return np.stack([(words >> s) & 255 for s in (24, 16, 8, 0)], axis=-1).astype(np.int64)


def reduce_level(img, is_float):
    """img: (h, w, c). One reduction with clamped taps."""
    h, w = img.shape[:2]
    h1, w1 = next_side(h), next_side(w)
    acc = np.zeros((h1, w1, img.shape[2]), dtype=np.float64 if is_float else np.int64)
    X = np.arange(w1)
    Y = np.arange(h1)
    for j in range(6):
        rows = np.clip(2 * Y - 2 + j, 0, h - 1)
        for i in range(6):
            if W6[j, i] == 0:
                continue
            cols = np.clip(2 * X - 2 + i, 0, w - 1)
            acc += W6[j, i] * img[rows][:, cols]
    if is_float:
        return np.clip(acc / 1640.0, 0, 65535)
    scaled = acc.astype(np.float32) * np.float32(1.0 / 1630.0)
    return np.trunc(np.minimum(scaled, np.float32(255))).astype(np.int64)


def lanczos2(x):
    """The Lanczos window of two lobes: sinc(x) sinc(x / 2) on |x| < 2."""
    x = np.asarray(x, dtype=np.float64)
    return np.where(np.abs(x) < 2, np.sinc(x) * np.sinc(x / 2), 0.0)


def lanczos_weights():
    """The sampler's weights in double precision, rows = offsets +2 .. -2:
    for phase p the kernel is averaged over the 20 positions p/128 - 2 - j/21
    (j = 0 .. 19) and the five taps are normalised to sum to 1."""
    p = np.arange(128)[:, None]
    f = p / 128.0 - 2.0 - np.arange(20)[None, :] / 21.0  # (128, 20)
    s = np.stack([lanczos2(f + k).sum(axis=1) for k in range(5)])  # (5, 128)
    return s / s.sum(axis=0)


def check_lanczos_table(table):
    """The 2048-scaled table: rows 0 .. 3 are the weights truncated (single
    precision moves them by far less than a step), row 4 is what makes the
    column sum 2048, within the four truncations."""
    exact = lanczos_weights() * 2048
    low = np.abs(table[:4] - np.trunc(exact[:4])).max()
    rest = np.abs(table[4] - exact[4]).max()
    sums = np.unique(table.sum(axis=0))
    print(f"Lanczos table: rows 0-3 at most {low} from the truncated weights, row 4 within {rest:.3f}, "
          f"column sums {sums.tolist()}")
    near = np.abs(exact[:4] - np.round(exact[:4])) < 1e-3  # single precision may land on either side
    ok = np.all((table[:4] == np.trunc(exact[:4])) | (near & (np.abs(table[:4] - exact[:4]) < 1)))
    return ok and rest < 4 and sums.tolist() == [2048]


def sample_level(img, table, xs, ys):
    """5 x 5 samples of an (h, w, 4) 8-bit level at float32 pixel positions."""
    h, w = img.shape[:2]
    xs1 = (xs + np.float32(0.5)).astype(np.float32)
    ys1 = (ys + np.float32(0.5)).astype(np.float32)
    c = np.trunc(xs1).astype(np.int64)
    r = np.trunc(ys1).astype(np.int64)
    px = np.trunc((xs1 - c.astype(np.float32)) * np.float32(128)).astype(np.int64)
    py = np.trunc((ys1 - r.astype(np.float32)) * np.float32(128)).astype(np.int64)
    acc = np.zeros(xs.shape + (4,), dtype=np.int64)
    for dy in range(-2, 3):
        rs = np.zeros_like(acc)
        rows = np.clip(r + dy, 0, h - 1)
        for dx in range(-2, 3):
            cols = np.clip(c + dx, 0, w - 1)
            rs += table[2 - dx][px][..., None] * img[rows, cols]
        acc += table[2 - dy][py][..., None] * rs
    assert np.abs(acc).max() < 2**31
    return acc.astype(np.float32) * np.float32(2.0**-22)


def main():
    d = sys.argv[1]
    meta = json.load(open(f"{d}/pyramid_check.json"))
    failures = []

    # Levels built by the engine against the reduction done here.
    for case in meta["levels"]:
        w, h = case["width"], case["height"]
        if case["format"] == 3:
            lv0 = unpack(np.fromfile(f"{d}/{case['name']}_0.bin", dtype=np.uint32).reshape(h, w))
            lv1 = unpack(np.fromfile(f"{d}/{case['name']}_1.bin", dtype=np.uint32).reshape(next_side(h), next_side(w)))
            ours = reduce_level(lv0, False)
            bad = np.count_nonzero(ours != lv1)
            print(f"level 1 of {case['name']} ({w}x{h}, packed 8-bit): {bad} of {ours.size} channel values differ")
            if bad:
                failures.append(case["name"])
        else:
            lv0 = np.fromfile(f"{d}/{case['name']}_0.bin", dtype=np.float32).reshape(h, w, 4).astype(np.float64)
            lv1 = np.fromfile(f"{d}/{case['name']}_1.bin", dtype=np.float32).reshape(next_side(h), next_side(w), 4)
            ours = reduce_level(lv0, True)
            err = np.abs(ours - lv1).max()
            print(f"level 1 of {case['name']} ({w}x{h}, float): largest difference {err:.3g}")
            if err > 1e-5 * max(1.0, np.abs(ours).max()):
                failures.append(case["name"])

    # The resample: the source's levels built here, the table computed here.
    rs = meta["resample"]
    w, h, tw, th, bias = rs["width"], rs["height"], rs["targetWidth"], rs["targetHeight"], rs["bias"]
    levels = [unpack(np.fromfile(f"{d}/{rs['source']}", dtype=np.uint32).reshape(h, w))]
    while levels[-1].shape[0] > 1 or levels[-1].shape[1] > 1:
        levels.append(reduce_level(levels[-1], False))
    last = len(levels) - 1
    # The engine's weights and level, each held to its definition first.
    table = np.fromfile(f"{d}/lanczos2048.bin", dtype="<i4").reshape(5, 128).astype(np.int64)
    if not check_lanczos_table(table):
        failures.append("Lanczos table")
    level = np.float32(rs["level"])
    exact_level = math.log2(w / tw) - bias
    print(f"level {float(level):.5f}, log2 gives {exact_level:.5f}")
    if abs(float(level) - exact_level) > 0.02:  # the approximation's stated accuracy
        failures.append("level")
    if not level >= 0:
        whole, frac = 0, np.float32(0)
    elif level > last:
        whole, frac = last, np.float32(0)
    else:
        whole = int(np.trunc(level))
        frac = np.float32(level - np.float32(whole))
    L = min(whole, last - 1)
    jj, ii = np.meshgrid(np.arange(tw), np.arange(th))
    u = (2 * jj + 1).astype(np.float32) * np.float32(np.float32(1) / np.float32(2 * tw))
    v = (2 * ii + 1).astype(np.float32) * np.float32(np.float32(1) / np.float32(2 * th))

    def at(level_index):
        lv = levels[level_index]
        lh, lw = lv.shape[:2]
        xs = (np.float32(lw) * u - np.float32(0.5)).astype(np.float32)
        ys = (np.float32(lh) * v - np.float32(0.5)).astype(np.float32)
        return sample_level(lv, table, xs, ys)

    a = at(L)
    out = a if frac == 0 else (a + (at(L + 1) - a) * frac).astype(np.float32)
    ours = np.clip(np.trunc(out[..., :3]), 0, 255).astype(np.int64)
    target = unpack(np.fromfile(f"{d}/{rs['target']}", dtype=np.uint32).reshape(th, tw))
    diff = np.abs(ours - target[..., :3])
    print(f"resample {w}x{h} -> {tw}x{th} at level {float(level):.4f}: {np.count_nonzero(diff)} of {diff.size} "
          f"values differ, largest by {diff.max()}; alpha all 255: {bool((target[..., 3] == 255).all())}")
    if diff.max() > 0 or not (target[..., 3] == 255).all():
        failures.append("resample")

    if failures:
        print("FAILED:", ", ".join(failures))
        return 1
    print("all agree")
    return 0


if __name__ == "__main__":
    sys.exit(main())
