#!/usr/bin/env bash
# Times the pyramid engine beside libvips and OpenCV doing the same work on
# the same 4096 × 3072 RGBA8 picture, in one run, single-threaded, and prints
# ns per pixel and the ratios. Needs libvips-tools and python3-opencv.
#
#   bench/pyramids_anchor.sh [path/to/pyramids_bench]
#
# One level  = level 1 from level 0: ours is the 6 × 6 reduction, vips shrink
#              the 2 × 2 box, OpenCV pyrDown the 5 × 5 binomial (ns per source pixel).
# Resample   = the whole picture into 1024 × 768: ours is ScalePyrNicely
#              (5 × 5 Lanczos2 at a blend of two levels), vips reduce 4 with
#              lanczos2, OpenCV resize with INTER_LANCZOS4 (ns per target pixel).
# vips runs as a command: its user CPU time is taken (its wall time is mostly
# the kernel writing the .v file), less that of "vips copy" for start-up and I/O.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-${BENCH_PYRAMIDS:-$here/../build/bench/pyramids_bench}}
[ -x "$bin" ] || { echo "pyramids_bench not found at $bin (build the bench target, or pass its path)" >&2; exit 2; }
command -v vips >/dev/null || { echo "vips not found (apt-get install libvips-tools)" >&2; exit 2; }
/usr/bin/python3 -c 'import cv2, numpy' 2>/dev/null || { echo "python3-opencv and python3-numpy needed" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# One processor: the engine's bands of rows would otherwise use them all.
GIMBALUX_PROCESSORS=1 "$bin" --benchmark_filter='BM_BuildLevel1/format:3$|BM_Resample/format:3/width:1024$' \
       --benchmark_min_time=0.5 --benchmark_format=json > "$work/ours.json" 2> /dev/null

export VIPS_CONCURRENCY=1
/usr/bin/python3 - "$work" <<'PY'
import json, os, subprocess, sys, time
import numpy as np
import cv2

work = sys.argv[1]
W, H, TW, TH = 4096, 3072, 1024, 768
cv2.setNumThreads(1)

# The same kind of picture as the C++ bench: gradients plus seeded noise.
rng = np.random.default_rng(1234)
x = np.arange(W)[None, :, None]
y = np.arange(H)[:, None, None]
k = np.arange(4)[None, None, :]
img = np.clip((x + 2 * y + 64 * k) % 256 + rng.integers(-15, 16, (H, W, 4)), 0, 255).astype(np.uint8)
img.tofile(f"{work}/in.raw")
subprocess.run(["vips", "rawload", f"{work}/in.raw", f"{work}/in.v", str(W), str(H), "4"], check=True)

def best(fn, runs=5):
    t = []
    for _ in range(runs):
        s = time.perf_counter()
        fn()
        t.append(time.perf_counter() - s)
    return min(t)

def vips(*args):
    # The command's user CPU time: its wall time is mostly the kernel writing the .v file.
    import resource
    t = []
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime
        subprocess.run(["vips", *args], check=True, stdout=subprocess.DEVNULL)
        t.append(resource.getrusage(resource.RUSAGE_CHILDREN).ru_utime - before)
    return min(t)

copy = vips("copy", f"{work}/in.v", f"{work}/copy.v")
shrink = vips("shrink", f"{work}/in.v", f"{work}/shrink.v", "2", "2") - copy
reduce = vips("reduce", f"{work}/in.v", f"{work}/reduce.v", "4", "4", "--kernel", "lanczos2") - copy
pyr = best(lambda: cv2.pyrDown(img))
lanczos = best(lambda: cv2.resize(img, (TW, TH), interpolation=cv2.INTER_LANCZOS4))

ours = {b["name"]: b for b in json.load(open(f"{work}/ours.json"))["benchmarks"]}
def ns_per_px(name):
    b = ours[name]
    scale = {"ns": 1, "us": 1e3, "ms": 1e6, "s": 1e9}[b["time_unit"]]
    return b["real_time"] * scale / b["px"]

level_ours = ns_per_px("BM_BuildLevel1/format:3")
resample_ours = ns_per_px("BM_Resample/format:3/width:1024")
src, dst = W * H, TW * TH
rows = [
    ("one level", "ours (6x6 reduction)", level_ours, None),
    ("one level", "vips shrink 2x2", shrink * 1e9 / src, level_ours),
    ("one level", "OpenCV pyrDown", pyr * 1e9 / src, level_ours),
    ("resample", "ours (ScalePyrNicely)", resample_ours, None),
    ("resample", "vips reduce lanczos2", reduce * 1e9 / dst, resample_ours),
    ("resample", "OpenCV resize LANCZOS4", lanczos * 1e9 / dst, resample_ours),
]
print(f"4096x3072 RGBA8, single-threaded; vips copy overhead {copy * 1e3:.1f} ms user CPU (taken off)")
print(f"{'work':<10} {'who':<24} {'ns/px':>9}   ours / theirs")
for work_name, who, ns, mine in rows:
    ratio = f"{mine / ns:8.2f}x" if mine is not None and ns > 0 else ""
    print(f"{work_name:<10} {who:<24} {ns:9.2f}   {ratio}")
PY
