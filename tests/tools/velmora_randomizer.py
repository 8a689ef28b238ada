#!/usr/bin/python3
"""Velmora's randomizer recomputed from its rules, for the tests.

    velmora_randomizer.py SEED ...

For each seed, installs it in QuickDraw's generator (the minimal-standard
generator: seed x 16807 mod 2^31 - 1, answering the low 16 bits of each new
seed as a signed number, -32768 read as 0), draws the settings in the
dice's order and prints one line:

SEED style width strength axes channel palette spare shape angle smooth invert glue
"""
import sys

M = 2147483647


class QuickDraw:
    def __init__(self, seed):
        self.seed = 1 if seed % M == 0 else seed

    def random(self):
        self.seed = self.seed * 16807 % M
        r = self.seed & 0xFFFF
        if r >= 0x8000:
            r -= 0x10000
        return 0 if r == -32768 else r


def rr(qd, lo, hi):
    mask = 1
    while mask < hi - lo:
        mask = 2 * mask + 1
    while True:
        w = qd.random() >> 4  # Python's >> on a negative number is arithmetic
        v = lo + (mask & w)
        if v <= hi:
            return v


def draw(seed):
    qd = QuickDraw(seed)
    s = {}
    s["style"] = rr(qd, 1, 12)
    if s["style"] == 8:
        s["style"] = rr(qd, 1, 12)
    a = rr(qd, 0, 90)
    b = rr(qd, 20, 90)
    s["width"] = a * b // 100 + 10
    s["strength"] = rr(qd, 20, 100)
    s["axes"] = rr(qd, 1, 3)
    if rr(qd, 0, 100) > 8:
        s["axes"] = 3
    s["channel"] = rr(qd, 1, 4)
    p = 1
    for _ in range(4):
        p *= rr(qd, 0, 1)
    s["palette"] = p
    s["spare"] = rr(qd, 1, 6)
    s["shape"] = rr(qd, 1, 6)
    s["angle"] = rr(qd, 0, 359)
    s["smooth"] = rr(qd, 0, 1)
    s["invert"] = rr(qd, 0, 1)
    s["glue"] = rr(qd, 1, 62)
    if rr(qd, 0, 100) > 12:
        s["glue"] = (7, 9, 12, 18)[rr(qd, 0, 3)]
    if rr(qd, 0, 100) > 92:
        s["glue"] = 9
        s["style"] = 3
        s["invert"] = 1
        s["strength"] = rr(qd, 35, 100)
    return s


ORDER = ["style", "width", "strength", "axes", "channel", "palette", "spare", "shape", "angle", "smooth", "invert",
         "glue"]

if __name__ == "__main__":
    for arg in sys.argv[1:]:
        s = draw(int(arg))
        print(arg, " ".join(str(s[k]) for k in ORDER))
