#!/usr/bin/python3
"""Independent computation of Velmora's Gaussian derivatives, for the tests.

    velmora_derivatives.py DIR

DIR holds cases written by the test, one per line of DIR/cases.txt:
NAME N CHANNEL WIDTH. NAME.rgb holds the tile's N x N pixels as uint16
red, green, blue (native order); NAME.dx and NAME.dy hold the filter's two
derivative arrays, (N - 80)^2 float64 each.

The taps are computed here from their definitions (math.exp, the C
library's exp, as the filter uses it), the sample values from the channel
or the luminance 0.001 x (299 r + 587 g + 114 b), and the sums are formed
in numpy in the defined order: from +0.0, the centre or distance 1 first,
then outwards. The arrays must be equal bit for bit (the sign of a zero
included). scipy.ndimage.correlate1d, which sums in an order of its own,
must agree within 1e-12 of the largest magnitude.

Exit status: 0 equal, 1 different, 77 numpy or scipy missing.
"""
import math
import os
import sys

try:
    import numpy as np
    from scipy.ndimage import correlate1d
except ImportError:
    sys.exit(77)


def taps(width):
    sigma = max(width, 2) * 0.1
    a = 1.0 / (2.0 * sigma * sigma)

    def g(u):
        return math.exp(-u * u * a)

    smoothing, derivative = [], []
    for t in range(20):
        u = float(t)
        if g(u) <= 0.005 and t > 1:
            break
        smoothing.append((g(u) + g(u - 0.5) + g(u + 0.5)) * (1.0 / 3.0) / (sigma * sigma * 6.283185306))
        derivative.append(g(u + 0.5) - g(u - 0.5))
    return smoothing, derivative


def samples(rgb, channel):
    if channel < 0:
        c = rgb.astype(np.int64)
        total = 299 * c[..., 0] + 587 * c[..., 1] + 114 * c[..., 2]
        return 0.001 * total.astype(np.float64)
    return rgb[..., channel].astype(np.float64)


def in_order(v, s, d):
    N = v.shape[0]
    n = len(s)
    S = N - 40
    c = v[20:N - 20, 20:N - 20]
    strip1 = 0.0 + s[0] * c
    strip2 = 0.0 + s[0] * c
    for t in range(1, n - 1):
        strip1 = strip1 + s[t] * (v[20 + t:N - 20 + t, 20:N - 20] + v[20 - t:N - 20 - t, 20:N - 20])
        strip2 = strip2 + s[t] * (v[20:N - 20, 20 + t:N - 20 + t] + v[20:N - 20, 20 - t:N - 20 - t])
    D = N - 80
    dx = np.zeros((D, D))
    dy = np.zeros((D, D))
    for t in range(1, n):
        dx = dx + d[t] * (strip1[20:S - 20, 20 - t:S - 20 - t] - strip1[20:S - 20, 20 + t:S - 20 + t])
        dy = dy + d[t] * (strip2[20 - t:S - 20 - t, 20:S - 20] - strip2[20 + t:S - 20 + t, 20:S - 20])
    return dx, dy


def by_scipy(v, s, d):
    n = len(s)
    smooth = np.array(s[:n - 1][::-1] + s[1:n - 1])
    deriv = np.array(d[1:][::-1] + [0.0] + [-x for x in d[1:]])
    N = v.shape[0]
    dx = correlate1d(correlate1d(v, smooth, axis=0, mode='nearest'), deriv, axis=1, mode='nearest')
    dy = correlate1d(correlate1d(v, smooth, axis=1, mode='nearest'), deriv, axis=0, mode='nearest')
    return dx[40:N - 40, 40:N - 40], dy[40:N - 40, 40:N - 40]


def main():
    folder = sys.argv[1]
    failed = False
    with open(os.path.join(folder, 'cases.txt')) as f:
        cases = [line.split() for line in f if line.strip()]
    for name, N, channel, width in cases:
        N, channel, width = int(N), int(channel), int(width)
        rgb = np.fromfile(os.path.join(folder, name + '.rgb'), dtype=np.uint16).reshape(N, N, 3)
        D = N - 80
        got = [np.fromfile(os.path.join(folder, name + ext), dtype=np.float64).reshape(D, D) for ext in ('.dx', '.dy')]
        s, d = taps(width)
        v = samples(rgb, channel)
        want = in_order(v, s, d)
        loose = by_scipy(v, s, d)
        for axis, g, w, l in zip(('dx', 'dy'), got, want, loose):
            differ = np.count_nonzero(g.view(np.uint64) != w.view(np.uint64))
            scale = max(np.abs(w).max(), 1e-300)
            off = np.abs(g - l).max() / scale
            print(f'{name} {axis}: n={len(s)} bitwise differences {differ}, scipy relative {off:.2e}')
            if differ or off > 1e-12:
                failed = True
    sys.exit(1 if failed else 0)


main()
