#!/usr/bin/python3
"""Velmora's chrome orientation maps, computed from their definition, for
the tests.

    velmora_chrome_maps.py FILE

Each line of FILE is SHAPE GAIN ANGLE followed by the 361 map entries the
plug-in built. The definition: entry k of an unturned map answers the
gradient direction e = k / 180 - 1 (as a fraction of a half turn, the
double k * 0.005555555555555556 - 1.0); with f = e * 3.141592653, the gain
s and d = s / 10 (s * 0.1), the six response shapes are

  0  a cosine lobe      255 cos(e * 1.5707963265) ^ s
  1  a sine wave        127.5 (sin(d (f + s * 0.15707963265000002)) + 1)
  2  a triangle wave    255 (1 - a5), 0 where negative; a1 = |d f / pi|
                        (d * f * 0.3183098862435492), a(k+1) = |1 - a(k)|
  3  a cubic bell       255 |d |e|^3 - (1 + d) e^2 + 1|
  4  1 - |tanh(d f)|    255 (1 - |t|), t from the exponentials
  5  a ramp             127.5 (s / 100) (e + 1), s / 100 as s * 0.01

each truncated toward zero with only its low eight bits kept, and the map
turned by ANGLE entries modulo 361 (its length, not 360). Python's math
module calls the C library's libm, as the plug-in does; numpy's vectorised
functions may differ in the last bit, so they are not used.

Before comparing, the computation is checked against the worked entries
that the definition gives (shape 5 at gain 200; gain 0; the flat entry 180;
the turn by 225).

Exit status: 0 when every map is equal, 1 otherwise (2 when a worked entry
disagrees).
"""
import math
import sys

ENTRIES = 361


def cosine_lobe(e, f, s, d):
    return 255.0 * math.pow(math.cos(e * 1.5707963265), s)


def sine_wave(e, f, s, d):
    return 127.5 * (math.sin(d * (f + s * 0.15707963265000002)) + 1.0)


def triangle_wave(e, f, s, d):
    a = abs(d * f * 0.3183098862435492)
    for _ in range(4):
        a = abs(1.0 - a)
    rest = 1.0 - a
    return 255.0 * rest if rest >= 0.0 else 0.0


def cubic_bell(e, f, s, d):
    # Cubed as two products: pow(|e|, 3) rounds differently and moves an
    # entry across a whole number (shape 3, gain 100, entry 72).
    a = abs(e)
    return 255.0 * abs(d * (a * a * a) - (1.0 + d) * (e * e) + 1.0)


def flat_tanh(e, f, s, d):
    p, q = math.exp(d * f), math.exp(-d * f)
    return 255.0 * (1.0 - abs((p - q) / (p + q)))


def ramp(e, f, s, d):
    return 127.5 * (s * 0.01 * (e + 1.0))


SHAPES = [cosine_lobe, sine_wave, triangle_wave, cubic_bell, flat_tanh, ramp]


def unturned(shape, gain):
    s = float(gain)
    d = s * 0.1
    values = []
    for k in range(ENTRIES):
        e = k * 0.005555555555555556 - 1.0
        values.append(int(SHAPES[shape](e, e * 3.141592653, s, d)) & 0xFF)
    return values


def turned(values, angle):
    # Entry k of the unturned map lands at (k + angle) mod 361.
    shift = angle % ENTRIES
    return values[ENTRIES - shift:] + values[:ENTRIES - shift]


def expected_map(shape, gain, angle):
    return turned(unturned(shape, gain), angle)


def worked_entries():
    """The values the definition works out by hand."""
    bad = []

    def check(what, got, want):
        if got != want:
            bad.append(f"{what}: {got}, the definition says {want}")

    m = expected_map(5, 200, 0)
    check("shape 5 gain 200 entries 0-5", m[0:6], [0, 1, 2, 4, 5, 7])
    check("shape 5 gain 200 entries 180-182", m[180:183], [255, 0, 1])
    check("shape 5 gain 200 entry 360", m[360], 254)
    for shape in (0, 2, 4):
        check(f"shape {shape} gain 0", set(expected_map(shape, 0, 0)), {255})
    check("shape 1 gain 0", set(expected_map(1, 0, 0)), {127})
    check("shape 5 gain 0", set(expected_map(5, 0, 0)), {0})
    check("shape 3 gain 0", expected_map(3, 0, 0),
          [int(255 * (1 - (k / 180 - 1) ** 2) + 1e-9) for k in range(ENTRIES)])
    for shape in (0, 2, 3, 4):
        for gain in (1, 75, 144, 200):
            check(f"shape {shape} gain {gain} flat entry", expected_map(shape, gain, 0)[180], 255)
    for gain in (10, 75, 144, 200):
        check(f"shape 5 gain {gain} flat entry", expected_map(5, gain, 0)[180], int(1.275 * gain + 1e-9) & 0xFF)
    plain, turned225 = unturned(1, 118), expected_map(1, 118, 225)
    check("turn by 225", [turned225[k] for k in range(ENTRIES)], [plain[(k - 225) % ENTRIES] for k in range(ENTRIES)])
    return bad


def main():
    bad_worked = worked_entries()
    if bad_worked:
        print("\n".join(bad_worked))
        return 2
    bad = 0
    count = 0
    with open(sys.argv[1]) as f:
        for line in f:
            fields = [int(x) for x in line.split()]
            if not fields:
                continue
            shape, gain, angle, got = fields[0], fields[1], fields[2], fields[3:]
            want = expected_map(shape, gain, angle)
            count += 1
            if len(got) != ENTRIES or got != want:
                bad += 1
                diffs = [k for k in range(min(len(got), ENTRIES)) if got[k] != want[k]]
                print(f"shape {shape} gain {gain} angle {angle}: {len(diffs)} entries differ, first "
                      f"{[(k, got[k], want[k]) for k in diffs[:5]]}")
    if bad:
        print(f"{bad} of {count} maps differ")
        return 1
    print(f"{count} maps equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
