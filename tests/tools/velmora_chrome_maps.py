#!/usr/bin/python3
"""Independent computation of Velmora's chrome orientation maps, for the tests.

    velmora_chrome_maps.py FILE

Each line of FILE is SHAPE GAIN ANGLE followed by the 361 map entries the
plug-in built. Every entry is recomputed here from the shape's formula with
Python's math module (which calls the C library's libm, as the plug-in does;
numpy's vectorised functions may differ in the last bit), truncated toward
zero, its low eight bits kept, and placed at (i + ANGLE) mod 361.

Exit status: 0 when every map is equal, 1 otherwise.
"""
import math
import sys


def value(shape, gain, i):
    e = i * 0.005555555555555556 - 1.0
    f = e * 3.141592653
    s = float(gain)
    d = s * 0.1
    if shape == 0:
        return 255.0 * math.pow(math.cos(e * 1.5707963265), s)
    if shape == 1:
        return 127.5 * (math.sin(d * (f + s * 0.15707963265000002)) + 1.0)
    if shape == 2:
        a = abs(d * f * 0.3183098862435492)
        for _ in range(4):
            a = abs(1.0 - a)
        return 255.0 * (1.0 - a) if 1.0 - a >= 0.0 else 0.0
    if shape == 3:
        ae = abs(e)
        return 255.0 * abs(d * (ae * ae * ae) - (1.0 + d) * (e * e) + 1.0)
    if shape == 4:
        up, down = math.exp(d * f), math.exp(-d * f)
        return 255.0 * (1.0 - abs((up - down) / (up + down)))
    return 127.5 * (s * 0.01 * (e + 1.0))


def expected_map(shape, gain, angle):
    out = [None] * 361
    for i in range(361):
        out[(i + angle) % 361] = int(value(shape, gain, i)) & 255
    return out


def main():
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
            if len(got) != 361 or got != want:
                bad += 1
                diffs = [k for k in range(min(len(got), 361)) if got[k] != want[k]]
                print(f"shape {shape} gain {gain} angle {angle}: {len(diffs)} entries differ, first "
                      f"{[(k, got[k], want[k]) for k in diffs[:5]]}")
    if bad:
        print(f"{bad} of {count} maps differ")
        return 1
    print(f"{count} maps equal")
    return 0


if __name__ == "__main__":
    sys.exit(main())
