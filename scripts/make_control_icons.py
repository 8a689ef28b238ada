#!/usr/bin/python3
"""Draws the artwork of the dialog's direction controls into Filter/Resources:
bigball.png (the ball), angle.png (the dial) and smallball.png (the knob).

The controls place them by the icons' design: 128 x 128 points, the sphere's
centre at (0.4921875, 0.47265625) of the square and its radius 57. Run it
again after changing the look; the PNGs are committed.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

SIZE = 128
SS = 4  # supersampling
CX, CY, R = SIZE * 0.4921875, SIZE * 0.47265625, 57.0


def shaded_sphere(size, cx, cy, r, base, light=(-0.45, -0.55)):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    px = img.load()
    lx, ly = light
    lz = math.sqrt(max(0.0, 1 - lx * lx - ly * ly))
    for j in range(size * SS):
        for i in range(size * SS):
            x = ((i + 0.5) / SS - cx) / r
            y = ((j + 0.5) / SS - cy) / r
            d = x * x + y * y
            if d > 1:
                continue
            z = math.sqrt(1 - d)
            diffuse = max(0.0, x * lx + y * ly + z * lz)
            spec = max(0.0, 2 * diffuse * z - lz) ** 24
            k = 0.35 + 0.65 * diffuse
            c = [min(255, int(b * k + 255 * 0.6 * spec)) for b in base]
            px[i, j] = (c[0], c[1], c[2], 255)
    return img.resize((size, size), Image.LANCZOS)


def dial(size, cx, cy, r):
    img = Image.new("RGBA", (size * SS, size * SS), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    s = SS
    d.ellipse([(cx - r) * s, (cy - r) * s, (cx + r) * s, (cy + r) * s], fill=(246, 246, 246, 255),
              outline=(120, 120, 120, 255), width=2 * s)
    for k in range(24):
        a = k * math.pi / 12
        inner = r - (9 if k % 6 == 0 else 5)
        d.line([((cx + inner * math.sin(a)) * s, (cy + inner * math.cos(a)) * s),
                ((cx + (r - 2) * math.sin(a)) * s, (cy + (r - 2) * math.cos(a)) * s)],
               fill=(90, 90, 90, 255), width=(2 if k % 6 == 0 else 1) * s)
    d.ellipse([(cx - 3) * s, (cy - 3) * s, (cx + 3) * s, (cy + 3) * s], fill=(60, 60, 60, 255))
    return img.resize((size, size), Image.LANCZOS)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "Filter", "Resources")
    shaded_sphere(SIZE, CX, CY, R, (214, 214, 222)).save(os.path.join(out, "bigball.png"))
    dial(SIZE, CX, CY, R).save(os.path.join(out, "angle.png"))
    shaded_sphere(32, 16, 16, 14, (40, 110, 200)).save(os.path.join(out, "smallball.png"))


if __name__ == "__main__":
    main()
