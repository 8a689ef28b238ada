#!/usr/bin/python3
"""Draws the dialog's artwork into Filter/Resources: bigball.png (the ball),
angle.png (the dial) and smallball.png (the knob) of the direction controls,
and the 32 x 32 button pictograms: iphoto3 (camera), factory2 (factory),
bigdice (dice), undo (arrow), load (open folder), save (disk) and psd
(layered stack).

The controls place the first three by the icons' design: 128 x 128 points,
the sphere's centre at (0.4921875, 0.47265625) of the square and its radius
57. Run it again after changing the look; the PNGs are committed.
"""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFont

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


ICON = 32
INK = (52, 56, 64, 255)
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"


def pictogram(paint):
    """A 32 x 32 pictogram: paint(draw, s) draws on a canvas s times larger."""
    img = Image.new("RGBA", (ICON * SS, ICON * SS), (0, 0, 0, 0))
    paint(ImageDraw.Draw(img), SS)
    return img.resize((ICON, ICON), Image.LANCZOS)


def box(s, x0, y0, x1, y1):
    return [x0 * s, y0 * s, x1 * s, y1 * s]


def camera(d, s):
    d.rounded_rectangle(box(s, 10, 6, 19, 11), radius=1.5 * s, fill=INK)
    d.rounded_rectangle(box(s, 2, 9, 30, 27), radius=3.5 * s, fill=INK)
    d.rectangle(box(s, 23, 12, 27, 14), fill=(250, 200, 70, 255))
    d.ellipse(box(s, 9, 11, 23, 25), fill=(235, 238, 242, 255))
    d.ellipse(box(s, 11, 13, 21, 23), fill=(40, 110, 200, 255))
    d.ellipse(box(s, 13.5, 14.5, 16.5, 17.5), fill=(200, 225, 250, 255))


def factory(d, s):
    brick = (176, 74, 52, 255)
    d.rectangle(box(s, 22, 3, 26, 16), fill=INK)
    d.polygon([(2 * s, 29 * s), (2 * s, 14 * s), (9 * s, 19 * s), (9 * s, 14 * s), (16 * s, 19 * s),
               (16 * s, 14 * s), (23 * s, 19 * s), (23 * s, 13 * s), (30 * s, 13 * s), (30 * s, 29 * s)], fill=brick)
    for x in (5, 12, 19):
        d.rectangle(box(s, x, 22, x + 4, 25), fill=(250, 215, 110, 255))
    d.rectangle(box(s, 25, 21, 28, 29), fill=INK)


def dice(d, s):
    def die(x0, y0, size, pips):
        # Bold enough to read at half size.
        d.rounded_rectangle(box(s, x0, y0, x0 + size, y0 + size), radius=3 * s, fill=(255, 255, 255, 255),
                            outline=INK, width=2 * s)
        for px, py in pips:
            cx, cy = x0 + size * px, y0 + size * py
            d.ellipse(box(s, cx - 2.1, cy - 2.1, cx + 2.1, cy + 2.1), fill=(200, 30, 30, 255))
    die(13, 2, 17, [(0.27, 0.27), (0.73, 0.27), (0.27, 0.73), (0.73, 0.73)])
    die(2, 12, 18, [(0.25, 0.25), (0.75, 0.25), (0.5, 0.5), (0.25, 0.75), (0.75, 0.75)])


def undo(d, s):
    blue = (40, 110, 200, 255)
    # Three quarters of a ring, open at the lower left, ending in the head.
    d.arc(box(s, 6, 6, 28, 28), start=200, end=100, fill=blue, width=4 * s)
    d.polygon([(1 * s, 12 * s), (12 * s, 12 * s), (4 * s, 22 * s)], fill=blue)


def folder(d, s):
    back = (214, 160, 60, 255)
    front = (246, 196, 84, 255)
    d.polygon([(2 * s, 7 * s), (11 * s, 7 * s), (14 * s, 10 * s), (26 * s, 10 * s), (26 * s, 27 * s),
               (2 * s, 27 * s)], fill=back)
    d.rectangle(box(s, 5, 12, 27, 18), fill=(252, 252, 248, 255))
    d.polygon([(7 * s, 15 * s), (31 * s, 15 * s), (26 * s, 27 * s), (2 * s, 27 * s)], fill=front)


def disk(d, s):
    d.rounded_rectangle(box(s, 3, 3, 29, 29), radius=2.5 * s, fill=(40, 90, 170, 255))
    d.rectangle(box(s, 9, 3, 23, 12), fill=(200, 205, 212, 255))
    d.rectangle(box(s, 18, 5, 21, 10), fill=(40, 90, 170, 255))
    d.rectangle(box(s, 7, 17, 25, 29), fill=(252, 252, 252, 255))
    for y in (20, 23, 26):
        d.line([(9 * s, y * s), (23 * s, y * s)], fill=(150, 160, 175, 255), width=s)


def layers(d, s):
    for k, colour in enumerate([(40, 110, 200, 255), (90, 165, 225, 255), (180, 215, 245, 255)]):
        y = 14 - 5 * k
        d.polygon([(2 * s, (y + 5) * s), (16 * s, y * s), (30 * s, (y + 5) * s), (16 * s, (y + 10) * s)],
                  fill=colour, outline=INK)
    font = ImageFont.truetype(FONT, 10 * s)
    d.rounded_rectangle(box(s, 4, 20, 28, 31), radius=2 * s, fill=INK)
    d.text((16 * s, 25.5 * s), "PSD", font=font, fill=(255, 255, 255, 255), anchor="mm")


PICTOGRAMS = {"iphoto3": camera, "factory2": factory, "bigdice": dice, "undo": undo, "load": folder,
              "save": disk, "psd": layers}


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "Filter", "Resources")
    shaded_sphere(SIZE, CX, CY, R, (214, 214, 222)).save(os.path.join(out, "bigball.png"))
    dial(SIZE, CX, CY, R).save(os.path.join(out, "angle.png"))
    shaded_sphere(32, 16, 16, 14, (40, 110, 200)).save(os.path.join(out, "smallball.png"))
    for name, paint in PICTOGRAMS.items():
        pictogram(paint).save(os.path.join(out, name + ".png"))


if __name__ == "__main__":
    main()
