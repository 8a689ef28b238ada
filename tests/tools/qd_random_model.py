#!/usr/bin/python3
"""An independent model of the dialog's dice.

The generator is QuickDraw's Random as its documentation describes it: the
Park-Miller "minimal standard" generator, seed := seed * 16807 mod (2^31 - 1),
each call answering the low 16 bits of the new seed as a signed value, with
-32768 answered as 0. A seed of 0 (mod 2^31 - 1) is taken as 1.

On top of it the draws the randomizers make, written from their description:
RandomRange(lo, hi) masks (value >> 4) with the smallest 2^k - 1 covering
hi - lo and draws again while the result is above hi; q is value / 327
truncated toward zero.

Commands (all print JSON):
  sequence SEED N                  the first N values
  press PRODUCT SEED W=V... -- ITEMS   the words after each item, in order
  many PRODUCT SEED N ITEM W1,W2.. W=V...  histograms of the listed words over N
                                   presses, each with its chi-square p against the
                                   exact distribution and that distribution's range
  pmf LO HI                        the exact distribution of RandomRange(LO, HI)
                                   for a uniform 16-bit value
"""
import json
import sys

M = 2147483647
A = 16807


class QD:
    def __init__(self, seed):
        self.seed = 1 if seed % M == 0 else seed

    def random(self):
        self.seed = (self.seed * A) % M
        v = self.seed & 0xFFFF
        if v >= 0x8000:
            v -= 0x10000
        return 0 if v == -32768 else v


def trunc_div(a, b):
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def mask_for(d):
    m = 1
    k = 0
    while d > 1 and m < d and k < 30:
        m = 2 * m + 1
        k += 1
    return m


def random_range(qd, lo, hi):
    if lo > hi:
        lo, hi = hi, lo
    m = mask_for(hi - lo)
    while True:
        w = qd.random() >> 4  # Python's >> on a negative int is arithmetic
        r = lo + (m & w)
        if r <= hi:
            return r


def q(qd):
    return trunc_div(qd.random(), 327)


def dapplix_press(qd, words, item):
    RR = lambda lo, hi: random_range(qd, lo, hi)
    if item == 80:
        words[50] = words.get(50, 1) + 1
        if words[50] > 62:
            words[50] = 1
    elif item == 7:
        for w in (115, 119, 123):
            words[w] = 0
        for w in (116, 120, 124):
            words[w] = 100
    elif item == 47:
        for w in (114, 118, 122):
            words[w] = q(qd)
    elif item == 48:
        for w in (114, 118, 122):
            words[w] = 0
    elif item == 49:
        for off, amp in ((115, 116), (119, 120), (123, 124)):
            o = q(qd)
            words[off] = o
            words[amp] = 100 - abs(o)
    elif item == 50:
        words[127] = RR(0, 25)
    elif item == 69:
        for w in (101, 104, 102, 105, 103, 106):
            words[w] = (qd.random() + 32767) // 327
        for w in range(95, 101):
            words[w] = RR(0, 100)
        for w in (107, 108, 109):
            words[w] = 1 if qd.random() >= 0 else 0
        words[128] = min(100, max(0, words.get(128, 0) + RR(0, 8) - 4))
        if RR(0, 100) > 93:
            words[128] = RR(40, 80)
        if RR(0, 100) > 93:
            words[111] = RR(0, 90)
        words[48] = 1
        if RR(0, 100) > 80:
            words[48] = RR(0, 1)
        words[130] = RR(1, 4)
        words[110] = RR(0, 1)
        words[112] = RR(0, 1)
        words[50] = RR(1, 62)
        if RR(0, 100) > 7:
            words[50] = 1


# Rolvane: channel c keeps frequency, phase, offset, amplitude at 79 + 4c;
# the master frequency at 91 with its shadow at 92; offset shadows at 93..95,
# amplitude shadows at 96..98.
def rolvane_press(qd, words, item):
    RR = lambda lo, hi: random_range(qd, lo, hi)
    if item == 70:
        words[50] = words.get(50, 1) + 1
        if words[50] > 62:
            words[50] = 1
    elif item == 47:
        for c in range(3):
            words[80 + 4 * c] = q(qd)
    elif item == 48:
        for c in range(3):
            words[80 + 4 * c] = 0
    elif item == 49:
        for c in range(3):
            o = q(qd)
            words[81 + 4 * c] = words[93 + c] = o
            words[82 + 4 * c] = words[96 + c] = 100 - abs(o)
    elif item == 7:
        for c in range(3):
            words[81 + 4 * c] = words[93 + c] = 0
            words[82 + 4 * c] = words[96 + c] = 100
    elif item == 50:
        a = RR(0, 24)
        b = RR(0, 24)
        f = a * b // 25 + 1
        for c in range(3):
            words[79 + 4 * c] = f
        words[91] = words[92] = f
    elif item == 4:
        present = words.get(50, 1)
        while True:
            words[50] = RR(1, 62)
            if RR(0, 100) > 80:
                words[50] = 1
            if words[50] != present:
                break


# ---------------------------------------------------------------------------
# Exact distributions of the words the dice write, when the generator's
# values are independent and uniform over the 65536 16-bit values (with
# -32768 answered as 0), for the chi-square check of many presses.

def values():
    return [0 if v == -32768 else v for v in range(-32768, 32768)]


def dist_of(f):
    counts = {}
    for v in values():
        k = f(v)
        counts[k] = counts.get(k, 0) + 1
    return {k: c / 65536 for k, c in counts.items()}


def combine(da, db, f):
    out = {}
    for a, pa in da.items():
        for b, pb in db.items():
            k = f(a, b)
            out[k] = out.get(k, 0) + pa * pb
    return out


def theory(product, item, word, present):
    Q = dist_of(lambda v: trunc_div(v, 327))
    if product == "dapplix":
        if item == 47 and word in (114, 118, 122):
            return Q
        if item == 49 and word in (115, 119, 123):
            return Q
        if item == 49 and word in (116, 120, 124):
            return {k: p for k, p in combine(Q, {0: 1}, lambda a, b: 100 - abs(a)).items()}
        if item == 50 and word == 127:
            return pmf(0, 25)
        if item == 69 and word in (101, 102, 103, 104, 105, 106):
            return dist_of(lambda v: (v + 32767) // 327)
        if item == 69 and 95 <= word <= 100:
            return pmf(0, 100)
        if item == 69 and word in (107, 108, 109):
            return dist_of(lambda v: 1 if v >= 0 else 0)
        if item == 69 and word == 48:
            high = sum(p for k, p in pmf(0, 100).items() if k > 80)
            return {0: high * pmf(0, 1)[0], 1: 1 - high + high * pmf(0, 1)[1]}
        if item == 69 and word == 130:
            return pmf(1, 4)
        if item == 69 and word in (110, 112):
            return pmf(0, 1)
        if item == 69 and word == 50:
            keep = sum(p for k, p in pmf(0, 100).items() if k > 7)
            out = {k: p * (1 - keep) for k, p in pmf(1, 62).items()}
            out[1] += keep
            return out
    if product == "rolvane":
        if item == 47 and word in (80, 84, 88):
            return Q
        if item == 49 and word in (81, 85, 89, 93, 94, 95):
            return Q
        if item == 49 and word in (82, 86, 90, 96, 97, 98):
            return combine(Q, {0: 1}, lambda a, b: 100 - abs(a))
        if item == 50 and word in (79, 83, 87, 91, 92):
            r = pmf(0, 24)
            return combine(r, r, lambda a, b: a * b // 25 + 1)
        if item == 4 and word == 50:
            high = sum(p for k, p in pmf(0, 100).items() if k > 80)
            one = {k: p * (1 - high) for k, p in pmf(1, 62).items()}
            one[1] += high
            rest = 1 - one.get(present, 0)
            return {k: p / rest for k, p in one.items() if k != present}
    return None


def chi_square_p(hist, expected):
    from scipy.stats import chisquare
    n = sum(hist.values())
    keys = sorted(expected)
    if any(int(k) not in expected for k in hist):
        return 0.0
    # Cells expected below 5 are pooled into one.
    obs, exp, pool_o, pool_e = [], [], 0, 0.0
    for k in keys:
        e = expected[k] * n
        o = hist.get(str(k), 0)
        if e < 5:
            pool_o += o
            pool_e += e
        else:
            obs.append(o)
            exp.append(e)
    if pool_e > 0:
        obs.append(pool_o)
        exp.append(pool_e)
    if len(obs) < 2:
        return 1.0
    scale = sum(obs) / sum(exp)
    return float(chisquare(obs, [e * scale for e in exp]).pvalue)


PRESS = {"dapplix": dapplix_press, "rolvane": rolvane_press}


def parse_words(args):
    words = {}
    for a in args:
        k, v = a.split("=")
        words[int(k)] = int(v)
    return words


def pmf(lo, hi):
    """RandomRange's exact distribution when every 16-bit value but -32768
    is equally likely (the generator answers 0 in its place, so 0 counts
    twice)."""
    if lo > hi:
        lo, hi = hi, lo
    m = mask_for(hi - lo)
    counts = {}
    for v in range(-32768, 32768):
        v = 0 if v == -32768 else v
        r = lo + (m & (v >> 4))
        if r <= hi:
            counts[r] = counts.get(r, 0) + 1
    total = sum(counts.values())
    return {k: c / total for k, c in sorted(counts.items())}


def main():
    cmd, args = sys.argv[1], sys.argv[2:]
    if cmd == "sequence":
        qd = QD(int(args[0]))
        print(json.dumps([qd.random() for _ in range(int(args[1]))]))
    elif cmd == "press":
        product, seed = args[0], int(args[1])
        split = args.index("--")
        words = parse_words(args[2:split])
        qd = QD(seed)
        after = []
        for item in args[split + 1:]:
            PRESS[product](qd, words, int(item))
            after.append({str(k): v for k, v in sorted(words.items())})
        print(json.dumps(after))
    elif cmd == "many":
        product, seed, n, item = args[0], int(args[1]), int(args[2]), int(args[3])
        watch = [int(w) for w in args[4].split(",")]
        words = parse_words(args[5:])
        present = words.get(50, 1)
        qd = QD(seed)
        hist = {str(w): {} for w in watch}
        for _ in range(n):
            if product == "rolvane" and item == 4:
                words[50] = present  # every press from the same mode
            PRESS[product](qd, words, item)
            for w in watch:
                v = str(words.get(w, 0))
                hist[str(w)][v] = hist[str(w)].get(v, 0) + 1
        report = {"hist": hist, "p": {}, "range": {}}
        for w in watch:
            t = theory(product, item, w, present)
            if t is not None:
                report["p"][str(w)] = chi_square_p(hist[str(w)], t)
                report["range"][str(w)] = [min(t), max(t)]
        print(json.dumps(report))
    elif cmd == "pmf":
        print(json.dumps({str(k): v for k, v in pmf(int(args[0]), int(args[1])).items()}))
    else:
        sys.exit("unknown command " + cmd)


if __name__ == "__main__":
    main()
