#!/usr/bin/python3
"""Every workload beside its peer, in one run, and a table of ratios (ours / peer).

Ours: the Google Benchmark programs of build/bench (in memory, the operation
alone) and filterhost end to end. Peers are timed in this process on the
operation alone (numpy, OpenCV through python3-opencv) or, where the peer is a
program (libvips' vips, ImageMagick's convert), as a process with its file I/O,
like filterhost end to end. Peak resident memory of every end-to-end run is
shown beside libvips's.

    bench/peers.py [--only SECTION[,SECTION]] [--cpus N|LIST] [--rounds N] [BUILD_DIR]

GIMBALUX_BENCH_MEGAPIXELS=N shrinks the image (default 24).

Every process starts from an empty Preferences folder (XDG_CONFIG_HOME) and
temporary folder of its own, removed after it, as is the working folder at
the end: a run without a descriptor would otherwise use the settings the last
run kept.

Needs Debian's python3-numpy, python3-opencv, libvips-tools and imagemagick.
"""
import json
import math
import os
import resource
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time
import argparse
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
SECTIONS = ("filters", "ends", "kernels", "export", "effects")


def cpu_list(text):
    """The CPUs --cpus names: N for 0 .. N - 1, or a list of numbers and ranges."""
    usable = os.sched_getaffinity(0)
    if text.isdigit():
        if int(text) < 1 or int(text) > len(usable):
            raise argparse.ArgumentTypeError(f"this process may use {len(usable)} CPUs, not {text}")
        return sorted(usable)[:int(text)] if int(text) < len(usable) else sorted(usable)
    cpus = set()
    for part in text.split(","):
        lo, _, hi = part.partition("-")
        if not lo.isdigit() or (hi and not hi.isdigit()) or int(hi or lo) < int(lo):
            raise argparse.ArgumentTypeError(f"a count or a list such as 4-7 or 0,2,4, not {text!r}")
        cpus.update(range(int(lo), int(hi or lo) + 1))
    if not cpus <= usable:
        raise argparse.ArgumentTypeError(f"this process may use only CPUs {sorted(usable)}, not {text}")
    return sorted(cpus)


def section_list(text):
    """The sections --only names, comma-separated."""
    only = set(text.split(","))
    if not only <= set(SECTIONS):
        raise argparse.ArgumentTypeError(f"unknown section in {sorted(only)}; sections: {', '.join(SECTIONS)}")
    return only


def positive(text):
    if not text.isdigit() or int(text) < 1:
        raise argparse.ArgumentTypeError(f"needs a positive whole number, not {text!r}")
    return int(text)


def arguments():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0].replace("\n", " "),
                                 epilog="GIMBALUX_BENCH_MEGAPIXELS=N in the environment shrinks the image "
                                        "(default 24). Needs Debian's python3-numpy, python3-opencv, "
                                        "libvips-tools and imagemagick.")
    ap.add_argument("build", nargs="?", metavar="BUILD_DIR", default=os.path.join(HERE, "..", "build"),
                    help="the build folder (default: build beside this folder)")
    ap.add_argument("--only", type=section_list, default=set(SECTIONS), metavar="SECTION[,SECTION]",
                    help=f"the sections to run: {', '.join(SECTIONS)} (default all)")
    ap.add_argument("--cpus", type=cpu_list, metavar="N|LIST",
                    help="pins this process, ours and the peers alike to CPUs 0 .. N - 1, or to a list as "
                         "taskset takes it (4-7, 0,2,4,6); the threaded peers get as many threads as CPUs")
    ap.add_argument("--rounds", type=positive, default=3, metavar="N",
                    help="rounds of the effects section (default 3), each in a rotated order; "
                         "min and median shown")
    return ap.parse_args()


# Parsed before the peers' modules are imported, so --help works where they are missing.
ARGS = arguments()
import cv2  # noqa: E402
import numpy as np  # noqa: E402

ONLY = ARGS.only
CPUS = ARGS.cpus
ROUNDS = ARGS.rounds
BUILD = os.path.abspath(ARGS.build)
MP = float(os.environ.get("GIMBALUX_BENCH_MEGAPIXELS", "24"))
W = int(round(math.sqrt(MP * 1e6 * 1.5)))
H = int(round(MP * 1e6 / W))
THREADS = len(CPUS) if CPUS else len(os.sched_getaffinity(0))
PIN = ["taskset", "-c", ",".join(map(str, CPUS))] if CPUS else []
PNG = "[compression=6,filter=all]"  # libpng's defaults, as filterhost writes


def best(f, n=3):
    times = []
    for _ in range(n):
        t0 = time.perf_counter()
        f()
        times.append(time.perf_counter() - t0)
    return min(times)


def gbench(program, pattern):
    """{name: benchmark record} of one Google Benchmark program."""
    out = subprocess.run([os.path.join(BUILD, "bench", program), "--benchmark_filter=" + pattern,
                          "--benchmark_format=json"], capture_output=True, text=True, check=True,
                         env=dict(os.environ, GIMBALUX_BENCH_MEGAPIXELS=str(MP)))
    return {b["name"]: b for b in json.loads(out.stdout)["benchmarks"]}


def seconds(record):
    """A Google Benchmark record's real time, in seconds."""
    scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[record["time_unit"]]
    return record["real_time"] * scale


def timed_process(cmd, shell=False):
    """(seconds, peak MB) through /usr/bin/time, pinned as --cpus asks, with an
    empty Preferences folder and a temporary folder of its own (removed after).
    With shell, cmd is one bash command line (a chain of programs) in which
    $TMPDIR names that folder; the peak is the largest program's."""
    run = tempfile.mkdtemp(prefix="gimbalux-run-")
    try:
        config, tmp = os.path.join(run, "config"), os.path.join(run, "tmp")
        os.mkdir(config)
        os.mkdir(tmp)
        env = dict(os.environ, XDG_CONFIG_HOME=config, TMPDIR=tmp)
        report = os.path.join(run, "time.txt")
        argv = ["bash", "-c", cmd] if shell else cmd
        t0 = time.perf_counter()
        subprocess.run(PIN + ["/usr/bin/time", "-f", "%M", "-o", report] + argv, check=True, env=env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        seconds = time.perf_counter() - t0
        with open(report) as f:
            return seconds, int(f.read().strip().splitlines()[-1]) / 1024.0
    finally:
        shutil.rmtree(run, ignore_errors=True)


# --- Dapplix's pattern in numpy, the factory settings, the same arithmetic in
# the same precisions (float32 variables, sines and powers in float64), over
# row blocks on THREADS threads. The antialiasing palette is left out.
F = {"weight": [0.33, 0.71, 0.97], "invert": [1, 0, 1], "hardness": [-0.83, -0.06, -0.46],
     "fx": [19.2, 9.0, 12.0], "fy": [14.6, 10.9, 2.5], "scale": 2.0 ** (2.0 - 55 * 0.06)}


def sine_map(frequency, phase, offset, amplitude):
    i = np.arange(256, dtype=np.float64)
    v = (np.sin(i / 255.0 * frequency * 2 * np.pi + phase) * amplitude + offset) * 0.5 + 0.5
    return np.clip(v * 255.0, 0, 255).astype(np.uint8)


MAPS = np.stack([sine_map(1, -58 * 0.0314159, 0, 1), sine_map(1, -7 * 0.0314159, 0, 1),
                 sine_map(1, -90 * 0.0314159, 0, 1)], axis=1)


def pattern_rows(out, y0, y1):
    f32 = np.float32
    x = np.arange(W, dtype=np.int64)
    y = np.arange(y0, y1, dtype=np.int64)[:, None]
    u = (2 * x + 1).astype(f32) * f32(1.0 / (2.0 * W))
    v = (2 * y + 1).astype(f32) * f32(1.0 / (2.0 * H))
    X = ((u.astype(np.float64) - 0.5) * 2.0).astype(f32)
    Y = ((v.astype(np.float64) - 0.5) * 2.0).astype(f32) * f32(H / W)
    X, Y = np.broadcast_to(X * f32(F["scale"]), (y1 - y0, W)), np.broadcast_to(Y * f32(F["scale"]), (y1 - y0, W))
    a = np.arctan2(X, Y).astype(f32) * f32(1.5)  # twofold symmetry
    r = np.sqrt(X * X + Y * Y)
    X, Y = np.cos(a) * r * f32(np.pi), r * np.sin(a) * f32(np.pi)
    t = np.zeros(X.shape, f32)
    for n in range(3):
        fx, fy = f32(F["fx"][n]), f32(F["fy"][n])
        sa, sb = np.sin((X * fx).astype(np.float64)), np.sin((Y * fy).astype(np.float64))
        sc, sd = np.sin((X * fy).astype(np.float64)), np.sin((Y * fx).astype(np.float64))
        m = (0.5 * (sa * sb + sc * sd)).astype(f32)
        with np.errstate(all="ignore"):  # m = 0 stays 0, as in the plug-in
            q = np.where(m == 0, f32(0), (m.astype(np.float64) *
                                          np.power(np.abs(m).astype(np.float64), F["hardness"][n])).astype(f32))
        w = F["weight"][n] * (-1 if F["invert"][n] else 1)
        t = t + q * f32(w)
    p = (((t.astype(np.float64) * 0.3333333333333333).astype(f32) + f32(1)) * f32(0.5))
    out[y0:y1] = MAPS[(p * f32(255)).astype(np.int32) & 255]


def numpy_pattern():
    out = np.empty((H, W, 3), np.uint8)
    block = 64
    with ThreadPoolExecutor(THREADS) as pool:
        list(pool.map(lambda y0: pattern_rows(out, y0, min(y0 + block, H)), range(0, H, block)))
    return out


def main():
    # A run stopped with SIGTERM still removes its folders.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    if CPUS:
        os.sched_setaffinity(0, set(CPUS))  # the in-process peers; children inherit it too
    work = tempfile.mkdtemp(prefix="gimbalux-peers-")
    try:
        run_sections(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


def run_sections(work):
    host = os.path.join(BUILD, "filterhost")
    if ONLY == {"effects"}:  # the photograph alone
        effects(work, host)
        return
    rng = np.random.default_rng(27)
    yy, xx = np.mgrid[0:H, 0:W]
    photo8 = np.dstack([(xx * (c + 1) + yy * (3 - c)) % 256 for c in range(3)]).astype(np.uint8)
    photo8 = cv2.add(photo8, rng.integers(0, 8, photo8.shape, dtype=np.uint8))
    photo16 = photo8.astype(np.uint16) * 257
    in8, in16 = os.path.join(work, "in8.png"), os.path.join(work, "in16.png")
    cv2.imwrite(in8, photo8)
    cv2.imwrite(in16, photo16)
    out = os.path.join(work, "out.png")
    rows = []  # (workload, ours, peer, peer name, unit, our MB, peer MB)

    if "filters" in ONLY:
        filter_phases(rows, photo8)
    if "ends" in ONLY:
        ends(rows, in8, in16, out, host, work)
    if "kernels" in ONLY:
        kernels(rows, photo8, rng)
    if "export" in ONLY:
        export(rows, in8, work)
    report(rows)
    if "effects" in ONLY:
        effects(work, host)


def filter_phases(rows, photo8):
    """Filter phases, in memory."""
    ours = gbench("plugin_run_bench", "FilterPhase/(Dapplix|Rolvane)/")
    t_np = best(numpy_pattern, 2)
    rows.append(("Dapplix filter phase", ours["FilterPhase/Dapplix/8/iterations:1/real_time"]["seconds"], t_np,
                 f"numpy {THREADS} threads", "s"))
    cv2.setNumThreads(1)
    lut = np.dstack([MAPS[:, 0], MAPS[:, 1], MAPS[:, 2]]).reshape(1, 256, 3)
    t_lut = best(lambda: cv2.LUT(photo8, lut))
    rows.append(("Rolvane filter phase", ours["FilterPhase/Rolvane/8/iterations:1/real_time"]["seconds"], t_lut,
                 "cv2.LUT 1 thread", "s"))
    t_copy = best(lambda: photo8.copy())
    for depth in (8, 16):
        # The bench runs the copy product five times, each beside a memcpy of
        # the same bytes into fresh memory allocated as the host's output, in
        # a process of its own: its first run is the process's first plug-in
        # run, as filterhost's only one is.
        copy = gbench("plugin_run_bench", f"FilterPhase/Copy/{depth}/")[
            f"FilterPhase/Copy/{depth}/iterations:5/real_time"]
        rows.append((f"copy product filter phase {depth}-bit", copy["seconds"], copy["memcpy_fresh_s"],
                     "memcpy, fresh memory", "s"))
        rows.append((f"  first run of the process", copy["first_s"], copy["memcpy_first_s"],
                     "its first memcpy", "s"))
        if depth == 8:
            rows.append(("copy product filter phase 8-bit", copy["seconds"], t_copy, "numpy copy", "s"))
    cv2.setNumThreads(-1)


def ends(rows, in8, in16, out, host, work):
    """Ends to end: PNG in, PNG out, peak memory."""
    lut = np.dstack([MAPS[:, 0], MAPS[:, 1], MAPS[:, 2]]).reshape(1, 256, 3)

    def e2e_numpy():
        img = cv2.imread(in8, cv2.IMREAD_UNCHANGED)
        res = numpy_pattern()
        cv2.imwrite(out, res, [cv2.IMWRITE_PNG_COMPRESSION, 6])
        del img
    t_ours, mb_ours = timed_process([host, "--plugin", "Dapplix", "--headless", in8, out])
    rows.append(("Dapplix end to end", t_ours, best(e2e_numpy, 1), "numpy + cv2 PNG", "s", mb_ours, None))
    lutfile = os.path.join(work, "lut.png")
    cv2.imwrite(lutfile, lut[:, :, ::-1])
    t_ours, mb_ours = timed_process([host, "--plugin", "Rolvane", "--headless", in8, out])
    t_peer, mb_peer = timed_process(["vips", "maplut", in8, out + PNG, lutfile])
    rows.append(("Rolvane end to end", t_ours, t_peer, "vips maplut", "s", mb_ours, mb_peer))
    copy = os.path.join(BUILD, "test-plugins", "TestCopy.plugin")
    for depth, src in ((8, in8), (16, in16)):
        t_ours, mb_ours = timed_process([host, "--plugin", copy, "--headless", src, out])
        t_peer, mb_peer = timed_process(["vips", "copy", src, out + PNG])
        rows.append((f"copy end to end {depth}-bit", t_ours, t_peer, "vips copy", "s", mb_ours, mb_peer))


def kernels(rows, photo8, rng):
    """Pyramid level, resample, glue multiply (4096 x 3072 in the benches)."""
    pyr = gbench("pyramids_bench", "BM_BuildLevel1/format:3|BM_Resample/format:3/width:1024")
    rgba = cv2.cvtColor(cv2.resize(photo8, (4096, 3072)), cv2.COLOR_BGR2BGRA)
    level = seconds(pyr["BM_BuildLevel1/format:3"])
    rows.append(("pyramid level (RGBA8)", level, best(lambda: cv2.pyrDown(rgba)), "cv2.pyrDown", "s"))
    res = seconds(pyr["BM_Resample/format:3/width:1024"])
    rows.append(("Lanczos resample to 1024", res,
                 best(lambda: cv2.resize(rgba, (1024, 768), interpolation=cv2.INTER_LANCZOS4)),
                 "cv2 LANCZOS4", "s"))
    glue = gbench("glue_bench", "RowGlue/8bit/09")
    a, b = rng.integers(0, 256, (2, 4096, 3), dtype=np.uint8)
    t_mul = best(lambda: cv2.multiply(a, b, scale=1 / 256.0), 200) / 4096
    per_px = list(glue.values())[0]["per_px"]
    rows.append(("glue multiply per pixel", per_px, t_mul, "cv2.multiply", "s"))


def export(rows, in8, work):
    """The PSD export beside ImageMagick's read + write of the same picture."""
    exp = gbench("export_bench", "BM_Export/depth:8")
    psd = os.path.join(work, "out.psd")
    t_im, mb_im = timed_process(["convert", in8, psd])
    rows.append(("PSD export 8-bit", seconds(list(exp.values())[0]), t_im, "convert PNG->PSD", "s"))


def report(rows):
    print(f"{W} x {H} RGB, {os.cpu_count()} processors, {','.join(map(str, CPUS)) if CPUS else 'all'} used; "
          f"load average {os.getloadavg()[0]:.1f}")
    print(f"{'workload':34} {'ours':>10} {'peer':>10} {'ratio':>7}  {'peer':20} {'our MB':>8} {'peer MB':>8}")
    for r in rows:
        name, o, p, peer = r[0], r[1], r[2], r[3]
        mb = (f"{r[5]:8.0f}" if len(r) > 5 and r[5] else " " * 8) + (
            f" {r[6]:8.0f}" if len(r) > 6 and r[6] else "")
        print(f"{name:34} {o:10.4g} {p:10.4g} {o / p:7.2f}  {peer:20} {mb}")
    print("(seconds; glue multiply per pixel; the PSD export renders in memory, convert also reads the PNG)")



# A 3 x 3 emboss (light from the top left) around mid-grey, as vips conv reads it.
EMBOSS = "3 3 1 128\n-2 -1 0\n-1 1 1\n0 1 2\n"


def effects(work, host):
    """Kestrune and Velmora end to end on a photograph beside their peers,
    ROUNDS rounds in rotated order: min and median seconds, peak memory."""
    photo = os.path.join(work, "photo.png")
    sample = os.path.join(HERE, "..", "samples", "astronaut.png")
    subprocess.run(["convert", sample, "-resize", f"{W}x{H}!", "-attenuate", "0.3", "+noise", "Gaussian",
                    "-quality", "65", photo], check=True)
    mask = os.path.join(work, "emboss.mat")
    with open(mask, "w") as f:
        f.write(EMBOSS)

    def descriptor(name, items):
        path = os.path.join(work, name + ".json")
        with open(path, "w") as f:
            json.dump({"items": items}, f)
        return path

    def velmora(style):
        return descriptor(f"velmora{style}", [{"key": "QDky", "type": "enum", "enumType": "QDty",
                                               "value": f"QD{style:02d}"}])

    out = os.path.join(work, "out.png")
    ours = lambda *a: ([host, "--plugin"] + list(a[:1]) + ["--headless"] + list(a[1:]) + [photo, out], False)
    grey_canny = ('vips colourspace {i} "$TMPDIR/g.v" b-w && vips canny "$TMPDIR/g.v" "$TMPDIR/c.v" && '
                  'vips cast "$TMPDIR/c.v" "{o}{png}" uchar').format(i=photo, o=out, png=PNG)
    # (workload, [(who, command, shell)])
    table = [
        ("Kestrune factory", [
            ("ours", *ours("Kestrune")),
            ("ImageMagick -shade", ["convert", photo, "-shade", "135x30", "-quality", "65", out], False),
            ("vips emboss (conv)", ["vips", "conv", photo, out + PNG, mask], False)]),
        ("Kestrune median radius 20", [
            ("ours", *ours("Kestrune", "--descriptor",
                           descriptor("kestrune-r20", [{"key": "0006", "type": "long", "value": 20}]))),
            ("vips rank 41x41 + emboss",
             f'vips rank {photo} "$TMPDIR/r.v" 41 41 840 && vips conv "$TMPDIR/r.v" "{out}{PNG}" {mask}', True)]),
        ("Velmora thin/soft", [("ours", *ours("Velmora", "--descriptor", velmora(3))),
                               ("vips canny chain", grey_canny, True)]),
        ("Velmora scribble", [("ours", *ours("Velmora", "--descriptor", velmora(5))),
                              ("vips canny chain", grey_canny, True)]),
        ("Velmora chrome", [("ours", *ours("Velmora", "--descriptor", velmora(4))),
                            ("vips sobel", ["vips", "sobel", photo, out + PNG], False)]),
    ]
    runs = [(w, who, cmd, shell) for w, sides in table for who, cmd, shell in sides]
    seconds = {(w, who): [] for w, who, _, _ in runs}
    peak = {(w, who): 0.0 for w, who, _, _ in runs}
    for r in range(ROUNDS):
        k = r * len(runs) // max(ROUNDS, 1)
        for w, who, cmd, shell in runs[k:] + runs[:k]:
            t, mb = timed_process(cmd, shell)
            seconds[(w, who)].append(t)
            peak[(w, who)] = max(peak[(w, who)], mb)
    print()
    print(f"Effects: {W} x {H} photograph, PNG in and out; {len(CPUS) if CPUS else os.cpu_count()} CPUs "
          f"({'pinned' if CPUS else 'not pinned'}), {ROUNDS} rounds in rotated order; "
          f"load average {' '.join(f'{v:.1f}' for v in os.getloadavg())} at the end")
    print(f"{'workload':27} {'ours min':>8} {'median':>7} {'MB':>5}  {'peer':25} {'min':>6} {'median':>7} "
          f"{'MB':>5} {'ratio':>6}")
    for w, sides in table:
        o = seconds[(w, "ours")]
        for who, _, _ in sides[1:]:
            p = seconds[(w, who)]
            print(f"{w:27} {min(o):8.2f} {statistics.median(o):7.2f} {peak[(w, 'ours')]:5.0f}  {who:25} "
                  f"{min(p):6.2f} {statistics.median(p):7.2f} {peak[(w, who)]:5.0f} "
                  f"{statistics.median(o) / statistics.median(p):6.2f}")
    print("(seconds end to end; ratio of medians, ours / peer; MB: peak resident, largest of the rounds)")


if __name__ == "__main__":
    main()
