#!/usr/bin/python3
"""Checks a layered PSD export with Debian's psd-tools, independently of the writer.

  psd_check.py FILE.psd --layer RAW --size WxH --depth 8|16|32 [--icc FILE]

RAW holds the expected layer as the export pyramid stores it: RGBA samples,
row by row, native byte order: uint8 (8), uint16 0..32768 (16), float32 (32).
Checked: the header; one layer "layer 1" over the whole image, normal, opaque;
the layer's pixels; the composite, computed here from the expected layer by the
format's rules (8 and 16 bits over an 8-pixel checkerboard, 32 bits as they
are); the image resources, their order, sizes and pad bytes, the ICC profile
when given. Prints what it checked; exits 1 on the first difference.
"""
import argparse
import struct
import sys

import numpy as np
from psd_tools import PSDImage

URL = b"https://gimbalux.example/"


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def expect(cond, message):
    if not cond:
        fail(message)


def file_scale16(v):
    v = v.astype(np.int64)
    return np.where(v == 32768, 65535, 2 * v)


def first_difference(got, want):
    idx = np.argwhere(got != want)
    if len(idx) == 0:
        return ""
    i = tuple(idx[0])
    return f" first at (y, x, channel) {i}: got {got[i]}, want {want[i]} ({len(idx)} samples differ)"


def resource_blocks(data):
    """(id, size, pad byte) of each block of the image resources section, parsed here."""
    offset = 26
    (cm,) = struct.unpack(">I", data[offset:offset + 4])
    offset += 4 + cm
    (length,) = struct.unpack(">I", data[offset:offset + 4])
    offset += 4
    end = offset + length
    blocks = []
    while offset < end:
        expect(data[offset:offset + 4] == b"8BIM", f"resource signature at {offset}")
        rid, name = struct.unpack(">hH", data[offset + 4:offset + 8])
        expect(name == 0, "resource names are empty")
        (size,) = struct.unpack(">I", data[offset + 8:offset + 12])
        body = data[offset + 12:offset + 12 + size]
        pad = data[offset + 12 + size:offset + 12 + size + (size & 1)]
        blocks.append((rid, size, body, pad))
        offset += 12 + size + (size & 1)
    expect(offset == end, f"resource blocks end at {offset}, section says {end}")
    return blocks


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("psd")
    ap.add_argument("--layer", required=True)
    ap.add_argument("--size", required=True)
    ap.add_argument("--depth", type=int, required=True)
    ap.add_argument("--icc")
    a = ap.parse_args()
    w, h = (int(v) for v in a.size.split("x"))
    depth = a.depth
    raw = open(a.psd, "rb").read()
    psd = PSDImage.open(a.psd)

    # Header.
    expect((psd.width, psd.height, psd.depth) == (w, h, depth),
           f"size and depth {psd.width}x{psd.height} {psd.depth}, want {w}x{h} {depth}")
    expect(int(psd.color_mode) == 3, "RGB")
    expect(psd.channels == (4 if depth == 16 else 3), f"channels {psd.channels}")
    expect((len(raw[30:30 + 74]) == 74 and raw[26:30] == struct.pack(">I", 74) and raw[30:34] == b"hdrt")
           if depth == 32 else raw[26:30] == b"\0\0\0\0", "colour mode data")
    print(f"header: {w}x{h}, {depth} bits, {psd.channels} channels, RGB")

    # The layer.
    layers = list(psd)
    expect(len(layers) == 1, f"{len(layers)} layers")
    layer = layers[0]
    expect(layer.name == "layer 1", f"layer name {layer.name!r}")
    expect(tuple(layer.bbox) == (0, 0, w, h), f"layer bounds {layer.bbox}")
    expect(layer.blend_mode.name == "NORMAL" and layer.opacity == 255 and layer.visible, "normal, opaque, visible")
    dtype = {8: np.uint8, 16: np.uint16, 32: np.float32}[depth]
    want = np.fromfile(a.layer, dtype=dtype)
    expect(want.size == w * h * 4, f"expected layer holds {want.size} samples")
    want = want.reshape(h, w, 4)
    got = layer.numpy()  # normalised by psd-tools; RGBA
    expect(got is not None and got.shape == (h, w, 4), f"layer pixels {None if got is None else got.shape}")
    if depth == 8:
        g8 = np.round(got.astype(np.float64) * 255).astype(np.int64)
        expect(np.array_equal(g8, want), "layer pixels" + first_difference(g8, want))
    elif depth == 16:
        g16 = np.round(got.astype(np.float64) * 65535).astype(np.int64)
        w16 = file_scale16(want)
        expect(np.array_equal(g16, w16), "layer pixels" + first_difference(g16, w16))
    else:
        expect(np.array_equal(got.astype(np.float32), want), "layer pixels" + first_difference(got, want))
    print("layer: one, \"layer 1\", normal, opaque; pixels equal the rendered result")

    # The composite.
    comp = psd.numpy()
    yy, xx = np.mgrid[0:h, 0:w]
    light = ((xx ^ yy) & 8) == 0
    if depth == 8:
        c = want[:, :, :3].astype(np.int64)
        al = want[:, :, 3:4].astype(np.int64)
        k = np.where(light, 255, 204)[:, :, None]
        expected = ((255 - al) * k + al * c) // 255
        g = np.round(comp.astype(np.float64) * 255).astype(np.int64)
        expect(g.shape == (h, w, 3), f"composite shape {g.shape}")
    elif depth == 16:
        c = want[:, :, :3].astype(np.int64)
        al = want[:, :, 3:4].astype(np.int64)
        k = np.where(light, 32640, 26112)[:, :, None]
        blend = ((32768 - al) * k + al * c) >> 15
        expected = np.concatenate([np.where(blend == 32768, 65535, 2 * blend),
                                   np.full((h, w, 1), 65535, dtype=np.int64)], axis=2)
        g = np.round(comp.astype(np.float64) * 65535).astype(np.int64)
        expect(g.shape == (h, w, 4), f"composite shape {g.shape}")
    else:
        expected = want[:, :, :3]
        g = comp.astype(np.float32)
        expect(g.shape == (h, w, 3), f"composite shape {g.shape}")
    expect(np.array_equal(g, expected), "composite" + first_difference(g, expected))
    print("composite: " + ("the float values as they are" if depth == 32 else "laid over the checkerboard"))

    # Image resources, read by psd-tools and parsed here.
    order = [1001, 1005, 1011, 1016, 1035] + ([1039] if a.icc else []) + [1028, 1058] + \
            ([1069, 1072] if depth == 32 else []) + [1024, 1026]
    blocks = resource_blocks(raw)
    expect([b[0] for b in blocks] == order, f"resource ids {[b[0] for b in blocks]}, want {order}")
    expect([int(k) for k in psd.image_resources.keys()] == order, "psd-tools reads the same resources")
    for rid, size, body, pad in blocks:
        expect(pad in (b"", b"\0"), f"resource {rid} pad byte")
    sizes = {rid: size for rid, size, _, _ in blocks}
    bodies = {rid: body for rid, _, body, _ in blocks}
    expect(sizes[1001] == 120 and sizes[1005] == 16 and sizes[1011] == 9 and sizes[1016] == 112, "fixed sizes")
    expect(bodies[1005] == bytes.fromhex("00480000000100010048000000010001"), "72 dpi")
    expect(bodies[1035] == URL, "URL")
    expect(bodies[1058][:4] == b"MM\0*", "EXIF is big-endian TIFF")
    expect(bodies[1028][:3] == b"\x1c\x02\x00", "IPTC datasets")
    if a.icc:
        expect(bodies[1039] == open(a.icc, "rb").read(), "ICC profile bytes")
    print("resources: " + ", ".join(str(r) for r in order))
    print("OK")


if __name__ == "__main__":
    main()
