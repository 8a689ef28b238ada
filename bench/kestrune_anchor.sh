#!/usr/bin/env bash
# Times Kestrune through filterhost on a 24-megapixel RGB image (6000 × 4000,
# 8 bits, uncompressed TIFF) at its factory settings and with a median radius
# of 20 (a 41-pixel window), beside OpenCV's medianBlur with a 41-pixel
# window on the same image in the same run, and prints seconds per
# megapixel, the ratio and each run's peak memory. Needs python3-opencv and
# python3-pil; run after building (build/filterhost, build/plugins/,
# build/test-plugins/TestCopy.plugin).
#
#   bench/kestrune_anchor.sh [build-dir]
#
# The host's own reading and writing is timed with the copying test product
# and taken off. The median's share of Kestrune's time is the radius-20 run
# less the factory run (radius 0: no median, only copies of the heights).
# GIMBALUX_PROCESSORS=1 gives the single-worker numbers; OpenCV is timed
# with its default threads and with one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
[ -x "$build/filterhost" ] || { echo "filterhost not found in $build" >&2; exit 2; }
/usr/bin/python3 -c 'import cv2, numpy, PIL' 2>/dev/null || { echo "python3-opencv, -numpy and -pil needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

/usr/bin/python3 - "$work" "$build" "$here/../samples/astronaut.png" <<'PY'
import json, os, subprocess, sys, time
import numpy as np
import cv2
from PIL import Image

work, build, sample = sys.argv[1:4]
W, H = 6000, 4000
MP = W * H / 1e6
img = np.asarray(Image.open(sample).convert("RGB").resize((W, H), Image.LANCZOS))
rng = np.random.default_rng(7)
img = np.clip(img.astype(np.int16) + rng.integers(-6, 7, img.shape), 0, 255).astype(np.uint8)
Image.fromarray(img).save(f"{work}/in.tif", compression=None)
with open(f"{work}/r20.json", "w") as f:
    json.dump({"items": [{"key": "0006", "type": "long", "value": 20}]}, f)

def host(plugin, *extra, env=None):
    """Wall seconds and peak resident memory (MB) of one filterhost run."""
    e = dict(os.environ, **(env or {}))
    best, peak = None, 0.0
    for _ in range(2):
        t = time.perf_counter()
        r = subprocess.run(["/usr/bin/time", "-f", "%M", f"{build}/filterhost", "--plugin", plugin, *extra,
                            f"{work}/in.tif", f"{work}/out.tif"], env=e, capture_output=True)
        dt = time.perf_counter() - t
        if r.returncode != 0:
            sys.exit(f"filterhost failed: {r.stderr.decode()}")
        best = dt if best is None else min(best, dt)
        peak = max(peak, int(r.stderr.decode().split()[-1]) / 1024)
    return best, peak

def opencv(a, threads):
    cv2.setNumThreads(threads)
    best = None
    for _ in range(3):
        t = time.perf_counter()
        cv2.medianBlur(a, 41)
        dt = time.perf_counter() - t
        best = dt if best is None else min(best, dt)
    return best

grey = cv2.cvtColor(img, cv2.COLOR_RGB2GRAY)
copy, copyPeak = host(f"{build}/test-plugins/TestCopy.plugin")
print(f"image {W} x {H} RGB 8-bit = {MP:.0f} MP, {os.cpu_count()} processors")
print(f"host I/O (copy product)             {copy:7.2f} s          peak {copyPeak:6.0f} MB")
rows = []
for workers in ("", "1"):
    env = {"GIMBALUX_PROCESSORS": workers} if workers else None
    label = "1 worker" if workers else "all workers"
    factory, p1 = host("Kestrune", env=env)
    r20, p2 = host("Kestrune", "--descriptor", f"{work}/r20.json", env=env)
    f, r = factory - copy, r20 - copy
    print(f"Kestrune factory ({label:11})      {f / MP:7.4f} s/MP  ({f:6.2f} s)  peak {p1:6.0f} MB")
    print(f"Kestrune radius 20 ({label:11})    {r / MP:7.4f} s/MP  ({r:6.2f} s)  peak {p2:6.0f} MB")
    rows.append((label, r20 - factory))
for threads, label in ((cv2.getNumThreads(), "all workers"), (1, "1 worker")):
    cvRGB, cvGrey = opencv(img, threads), opencv(grey, threads)
    print(f"OpenCV medianBlur 41 ({label:11})  RGB {cvRGB / MP:7.4f} s/MP, one channel {cvGrey / MP:7.4f} s/MP")
    median = dict(rows)[label]
    print(f"  Kestrune's median (one height field) / OpenCV one channel: {median / cvGrey:5.2f}"
          f"   / OpenCV RGB: {median / cvRGB:5.2f}")
PY
