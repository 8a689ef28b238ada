#!/usr/bin/env bash
# Times Output_a_Pixel's standard glue modes beside ImageMagick's -compose and
# libvips' composite2 doing the same blend of two 4096 x 3072 RGB images in
# the same run, and prints ns per pixel for each. Needs build/bench/output_pixel_bench.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
bin=${1:-$here/../build/bench/output_pixel_bench}
[ -x "$bin" ] || { echo "output_pixel_bench not found at $bin (build the bench target)" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
w=4096 h=3072 px=$((w * h))
convert -size ${w}x${h} plasma:fractal -depth 8 "$work/a.png"
convert -size ${w}x${h} gradient:red-blue -depth 8 "$work/b.png"
vips copy "$work/a.png" "$work/a.v"
vips copy "$work/b.png" "$work/b.v"

ns() {  # ns per pixel of a command
  local t0 t1
  t0=$(date +%s%N)
  "$@" >/dev/null 2>&1
  t1=$(date +%s%N)
  echo $(((t1 - t0) / px))
}

printf '%-10s %8s %12s %10s\n' mode ours imagemagick libvips
for pair in "9:multiply:multiply" "10:screen:screen" "6:darken:darken" "5:lighten:lighten" \
            "26:difference:difference" "14:exclusion:exclusion" "30:color-dodge:colour_dodge" \
            "31:color-burn:colour_burn"; do
  IFS=: read -r mode im vips <<<"$pair"
  ours=$("$bin" --benchmark_filter="OutputPixel/8bit/mode${mode}\$" --benchmark_format=json 2>/dev/null |
         /usr/bin/python3 -c 'import json,sys; print(round(json.load(sys.stdin)["benchmarks"][0]["per_px"] * 1e9, 1))')
  t_im=$(ns convert "$work/b.png" "$work/a.png" -compose "$im" -composite "$work/im.png")
  t_vips=$(ns vips composite2 "$work/b.v" "$work/a.v" "$work/vips.v" "$vips")
  printf '%-10s %8s %12s %10s\n' "$mode" "${ours}" "$t_im" "$t_vips"
done
echo "(ns per pixel; the anchors' times include starting up and reading and writing their files)"
