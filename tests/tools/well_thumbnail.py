#!/usr/bin/python3
"""Compares a screenshot's square with the picture a settings file carries.

  well_thumbnail.py SCREENSHOT.png SETTINGS_FILE X Y SIDE

The settings file's picture is its embedded JPEG stream (the bytes from the
first SOI marker to the last EOI marker), decoded with Pillow. Prints the mean
absolute difference per channel sample between it and the SIDE x SIDE square
of the screenshot at (X, Y). A larger picture is first scaled down to SIDE x SIDE
by area averaging, as the well shows it.
"""
import sys

import numpy as np
from PIL import Image
import io


def main():
    shot, settings, x, y, side = sys.argv[1], sys.argv[2], *map(int, sys.argv[3:6])
    data = open(settings, "rb").read()
    start, end = data.find(b"\xff\xd8\xff"), data.rfind(b"\xff\xd9")
    if start < 0 or end < start:
        print("no picture")
        sys.exit(1)
    image = Image.open(io.BytesIO(data[start:end + 2])).convert("RGB")
    if image.width > side and image.width == image.height:
        image = image.resize((side, side), Image.BOX)
    picture = np.asarray(image, dtype=np.float64)
    square = np.asarray(Image.open(shot).convert("RGB"), dtype=np.float64)[y:y + side, x:x + side]
    if picture.shape != square.shape:
        print("sizes differ: %s %s" % (picture.shape, square.shape))
        sys.exit(1)
    print("%.3f" % np.abs(picture - square).mean())


main()
