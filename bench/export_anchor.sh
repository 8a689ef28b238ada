#!/usr/bin/env bash
# Times the layered export of a 24-megapixel picture (6000 x 4000 RGB) beside
# ImageMagick writing the same picture as an uncompressed PSD, in one run, and
# prints seconds, peak resident memory and the ratios. Ours runs in its own
# process per depth (bench/export_bench, BM_Export: source loaded, every row
# rendered by the copy test product, the file written and put in place), and
# BM_WritePSD gives the writer alone. ImageMagick (Q16, no HDRI) writes 8 and
# 16 bits; its time includes reading the raw picture, shown apart as well.
# Our file holds the layer and the composite, ImageMagick's only the composite.
#
#   bench/export_anchor.sh [path/to/export_bench]   (a Release build)
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bench/export_bench}
[ -x "$bin" ] || { echo "export_bench not found at $bin (build the bench target, or pass its path)" >&2; exit 2; }
[ -x /usr/bin/convert ] || { echo "ImageMagick's convert not found (apt-get install imagemagick)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export EXPORT_BENCH_DIR=$work

/usr/bin/python3 - "$bin" "$work" <<'PY'
import json, resource, subprocess, sys, time
import numpy as np

bin, work = sys.argv[1], sys.argv[2]
W, H = 6000, 4000

def run(cmd):
    """Wall seconds and peak resident MB of one child process."""
    code = ("import resource, subprocess, sys, time\n"
            "t = time.perf_counter(); subprocess.run(sys.argv[1:], check=True, stdout=subprocess.DEVNULL)\n"
            "print(time.perf_counter() - t, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024)")
    out = subprocess.run(["/usr/bin/python3", "-c", code, *cmd], check=True, capture_output=True, text=True).stdout
    seconds, mb = out.split()
    return float(seconds), float(mb)

def ours(name, depth):
    out = subprocess.run([bin, f"--benchmark_filter={name}/depth:{depth}/", "--benchmark_format=json"],
                         check=True, capture_output=True, text=True).stdout
    b = json.loads(out)["benchmarks"][0]
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
    return b["real_time"] * scale, b["peak_MB"]

# Ours first, while this process is small: a child's peak memory counts
# its parent's at the fork.
mine = {d: (ours("BM_Export", d), ours("BM_WritePSD", d)[0]) for d in (8, 16, 32)}

# The picture of export_bench.cpp.
x = np.arange(W)[None, :, None]
y = np.arange(H)[:, None, None]
k = np.arange(3)[None, None, :]
v = ((x + 2 * y + 64 * k + ((x * 7 + y * 13) % 31)) & 255).astype(np.int64)
v.astype(np.uint8).tofile(f"{work}/in8.raw")
host16 = np.where(v == 255, 32768, v << 7)
np.where(host16 == 32768, 65535, 2 * host16).astype(">u2").tofile(f"{work}/in16.raw")  # the file's 16-bit values

print("6000 x 4000 RGB (24 megapixels), one process per row")
print(f"{'depth':>5}  {'who':<34} {'seconds':>8} {'peak MB':>8}   ours / theirs")
for depth in (8, 16, 32):
    (total, peak), write = mine[depth]
    print(f"{depth:>5}  {'ours: whole export':<34} {total:8.2f} {peak:8.0f}")
    print(f"{depth:>5}  {'ours: the writer alone':<34} {write:8.2f}")
    if depth == 32:
        print(f"{depth:>5}  {'ImageMagick':<34} {'(no 32-bit PSD without HDRI)':>30}")
        continue
    raw = [f"-size", f"{W}x{H}", "-depth", str(depth), "-endian", "MSB", f"rgb:{work}/in{depth}.raw"]
    read, _ = run(["/usr/bin/convert", *raw, "null:"])
    im, im_peak = run(["/usr/bin/convert", *raw, "-compress", "none", f"{work}/im{depth}.psd"])
    print(f"{depth:>5}  {'ImageMagick: read + write PSD':<34} {im:8.2f} {im_peak:8.0f}   {total / im:6.2f}x time, {peak / im_peak:5.2f}x memory")
    print(f"{depth:>5}  {'ImageMagick: read only':<34} {read:8.2f}")
PY
