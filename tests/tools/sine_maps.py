"""The sine colour maps of the effects, from their closed form.

Entry i of the map for frequency f, phase p (radians), offset o and amplitude
a is the low byte of

    trunc(127.5 (a sin(f (2 pi i / 255 - pi - p)) + o) + 127.5)

and frequency 0 gives the identity. The effects hold the words as
f = frequency word, p = phase word * pi / 100, o = offset word / 100,
a = amplitude word / 100.

The program computes in single precision, so where the exact value lies
within a small margin of an integer either neighbour is a right answer:
sine_map gives both readings (low, high), which are equal everywhere else.
"""
import math

import numpy as np


def margin(frequency):
    # Single-precision angle and phase: about 3e-7 rad, times f, times 127.5.
    return 2e-4 * (1.0 + abs(frequency))


def closed_form(frequency, phase, offset, amplitude):
    i = np.arange(256, dtype=np.float64)
    return 127.5 * (amplitude * np.sin(frequency * (2 * math.pi * i / 255 - math.pi - phase)) + offset) + 127.5


def sine_map(frequency, phase, offset, amplitude):
    """(low, high): the two readings of the map, int64 arrays of 256 entries."""
    if frequency == 0 or frequency != frequency:
        ident = np.arange(256, dtype=np.int64)
        return ident, ident
    v = closed_form(frequency, phase, offset, amplitude)
    m = margin(frequency)
    return np.trunc(v - m).astype(np.int64) & 0xFF, np.trunc(v + m).astype(np.int64) & 0xFF


def sine_map_of_words(frequency, phase_word, offset_word, amplitude_word):
    return sine_map(float(frequency), phase_word * math.pi / 100, offset_word / 100, amplitude_word / 100)


def matches(got, low, high):
    got = np.asarray(got, dtype=np.int64)
    return (got == low) | (got == high)
