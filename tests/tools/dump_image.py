#!/usr/bin/python3
"""Independent image reader for the host I/O tests (tests/hostio).

Prints an image's samples as the file stores them, read by code that shares
nothing with the host's readers:

    dump_image.py READER FILE

READER is one of
    png        a small pure-Python PNG decoder written here (zlib + unfiltering;
               all colour types and bit depths, tRNS expanded to alpha,
               palette expanded to RGB; no interlacing), 16-bit values as stored
    tifffile   the tifffile package (TIFF; first page, samples as stored)
    tiffmini   a small TIFF reader written here: strips, contiguous or separate
               planes, no compression or Deflate, predictor none, horizontal
               or floating-point (tifffile needs imagecodecs for the latter)
    pil        PIL/Pillow, image as opened (8-bit modes L, LA, RGB, RGBA, I;16, F)
    pil-MODE   PIL, converted with .convert(MODE), e.g. pil-L, pil-RGB, pil-RGBA
    im16       ImageMagick `convert FILE -depth 16 txt:-` (0..65535 per channel)

Output: a first line "WIDTH HEIGHT CHANNELS KIND" (KIND: u8, u16, f32 or
f64), then all samples, row by row, pixel by pixel, channel by channel,
separated by spaces. Floats are printed with repr() so they read back exactly.
Exit status 77 means a needed module or tool is missing (the test skips).
"""
import struct
import subprocess
import sys
import zlib

SKIP = 77


def fail(msg, code=1):
    sys.stderr.write(msg + "\n")
    sys.exit(code)


try:
    import numpy as np
except ImportError:
    fail("numpy missing", SKIP)


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        fail("not a PNG")
    pos = 8
    idat = b""
    plte = None
    trns = None
    ihdr = None
    while pos < len(data):
        length, ctype = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if ctype == b"IHDR":
            ihdr = struct.unpack(">IIBBBBB", body)
        elif ctype == b"PLTE":
            plte = body
        elif ctype == b"tRNS":
            trns = body
        elif ctype == b"IDAT":
            idat += body
        elif ctype == b"IEND":
            break
        pos += 12 + length
    width, height, depth, ctype, _, _, interlace = ihdr
    if interlace:
        fail("interlaced PNG not supported by this checker")
    spp = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[ctype]
    bits_pp = spp * depth
    bpp = max(1, bits_pp // 8)
    stride = (width * bits_pp + 7) // 8
    raw = zlib.decompress(idat)
    out = bytearray()
    prev = bytearray(stride)
    p = 0
    for _ in range(height):
        ftype = raw[p]
        line = bytearray(raw[p + 1:p + 1 + stride])
        p += 1 + stride
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif ftype == 4:
                line[i] = (line[i] + paeth(a, b, c)) & 255
        out += line
        prev = line
    rows = np.frombuffer(bytes(out), np.uint8).reshape(height, stride)
    if depth == 16:
        samples = rows.view(">u2").astype(np.int64).reshape(height, width, spp)
    elif depth == 8:
        samples = rows.astype(np.int64).reshape(height, width, spp)
    else:
        bits = np.unpackbits(rows, axis=1)[:, :width * spp * depth]
        bits = bits.reshape(height, width * spp, depth).astype(np.int64)
        weights = 1 << np.arange(depth - 1, -1, -1)
        samples = (bits * weights).sum(axis=2).reshape(height, width, spp)
    kind = "u16" if depth == 16 else "u8"
    if ctype == 3:
        pal = np.frombuffer(plte, np.uint8).reshape(-1, 3).astype(np.int64)
        idx = samples[:, :, 0]
        rgb = pal[idx]
        if trns is not None:
            alpha = np.full(256, 255, np.int64)
            alpha[:len(trns)] = np.frombuffer(trns, np.uint8)
            rgb = np.concatenate([rgb, alpha[idx][:, :, None]], axis=2)
        return rgb, "u8"
    if depth < 8:
        maxv = (1 << depth) - 1
        key = None
        if trns is not None and ctype == 0:
            key = struct.unpack(">H", trns[:2])[0]
        scaled = samples * 255 // maxv
        if key is not None:
            alpha = np.where(samples[:, :, 0] == key, 0, 255)[:, :, None]
            scaled = np.concatenate([scaled, alpha], axis=2)
        return scaled, "u8"
    if trns is not None and ctype in (0, 2):
        key = np.array(struct.unpack(">%dH" % spp, trns[:2 * spp]))
        full = 65535 if depth == 16 else 255
        alpha = np.where((samples == key).all(axis=2), 0, full)[:, :, None]
        samples = np.concatenate([samples, alpha], axis=2)
    return samples, kind


def read_tifffile(path):
    try:
        import tifffile
    except ImportError:
        fail("tifffile missing", SKIP)
    with tifffile.TiffFile(path) as tf:
        page = tf.pages[0]
        arr = page.asarray()
        if page.planarconfig == 2 and arr.ndim == 3 and page.samplesperpixel > 1:
            arr = np.moveaxis(arr, 0, -1)
    return arr


TIFF_TYPES = {1: ("B", 1), 3: ("H", 2), 4: ("I", 4), 16: ("Q", 8)}


def read_tiffmini(path):
    data = open(path, "rb").read()
    bo = {b"II": "<", b"MM": ">"}.get(data[:2])
    if bo is None or struct.unpack(bo + "H", data[2:4])[0] != 42:
        fail("not a classic TIFF")
    ifd = struct.unpack(bo + "I", data[4:8])[0]
    count = struct.unpack(bo + "H", data[ifd:ifd + 2])[0]
    tags = {}
    for i in range(count):
        e = ifd + 2 + 12 * i
        tag, typ, n = struct.unpack(bo + "HHI", data[e:e + 8])
        if typ not in TIFF_TYPES:
            continue
        code, size = TIFF_TYPES[typ]
        raw = data[e + 8:e + 12] if n * size <= 4 else \
            data[struct.unpack(bo + "I", data[e + 8:e + 12])[0]:][:n * size]
        tags[tag] = list(struct.unpack(bo + code * n, raw[:n * size]))
    width, height = tags[256][0], tags[257][0]
    bps = tags.get(258, [1])[0]
    compression = tags.get(259, [1])[0]
    spp = tags.get(277, [1])[0]
    rps = tags.get(278, [height])[0]
    planar = tags.get(284, [1])[0]
    predictor = tags.get(317, [1])[0]
    fmt = tags.get(339, [1])[0]
    if 322 in tags:
        fail("tiled TIFF not supported by tiffmini")
    if compression not in (1, 8, 32946):
        fail("compression %d not supported by tiffmini" % compression)
    dtype = {(1, 8): "u1", (1, 16): "u2", (3, 32): "f4", (1, 32): "u4"}[(fmt, bps)]
    nbytes = bps // 8
    per_pixel = 1 if planar == 2 else spp
    planes = spp if planar == 2 else 1
    strips_per_plane = (height + rps - 1) // rps
    offsets, counts = tags[273], tags[279]
    out = np.zeros((planes, height, width * per_pixel), np.dtype(bo + dtype))
    for plane in range(planes):
        for s in range(strips_per_plane):
            k = plane * strips_per_plane + s
            chunk = data[offsets[k]:offsets[k] + counts[k]]
            if compression != 1:
                chunk = zlib.decompress(chunk)
            rows = min(rps, height - s * rps)
            buf = np.frombuffer(chunk, np.uint8)[:rows * width * per_pixel * nbytes]
            buf = buf.reshape(rows, width * per_pixel * nbytes)
            if predictor == 3:
                acc = buf.copy()
                for j in range(per_pixel, acc.shape[1]):
                    acc[:, j] = acc[:, j] + acc[:, j - per_pixel]
                wc = width * per_pixel
                vals = acc.reshape(rows, nbytes, wc).transpose(0, 2, 1).copy()
                arr = vals.view(">" + dtype).reshape(rows, wc)
            else:
                arr = buf.view(bo + dtype).reshape(rows, width * per_pixel)
                if predictor == 2:
                    arr = arr.reshape(rows, width, per_pixel)
                    arr = np.cumsum(arr, axis=1, dtype=arr.dtype).reshape(rows, width * per_pixel)
            out[plane, s * rps:s * rps + rows, :] = arr
    if planar == 2:
        return np.moveaxis(out, 0, -1).reshape(height, width, spp).astype(dtype)
    return out[0].reshape(height, width, spp).astype(dtype)


def read_pil(path, mode=None):
    try:
        from PIL import Image
    except ImportError:
        fail("PIL missing", SKIP)
    im = Image.open(path)
    im.load()
    if mode:
        im = im.convert(mode)
    return np.array(im)


def read_im16(path):
    try:
        text = subprocess.run(["convert", path, "-depth", "16", "txt:-"], check=True,
                              capture_output=True, text=True).stdout
    except FileNotFoundError:
        fail("ImageMagick missing", SKIP)
    lines = text.splitlines()
    head = lines[0].split(":", 1)[1].strip().split(",")
    width, height, space = int(head[0]), int(head[1]), head[3].strip()
    chans = {"gray": 1, "graya": 2, "srgb": 3, "srgba": 4, "rgb": 3, "rgba": 4}[space]
    arr = np.zeros((height, width, chans), np.int64)
    for line in lines[1:]:
        if not line or line.startswith("#"):
            continue
        coord, rest = line.split(":", 1)
        x, y = (int(v) for v in coord.split(","))
        values = rest.split("(", 1)[1].split(")", 1)[0].split(",")
        values = [int(round(float(v))) for v in values]
        if space == "graya":  # ImageMagick prints grey+alpha as (g,g,g,a)
            values = [values[0], values[-1]]
        arr[y, x, :] = values[:chans]
    return arr, "u16"


def main():
    if len(sys.argv) != 3:
        fail(__doc__)
    reader, path = sys.argv[1], sys.argv[2]
    kind = None
    if reader == "png":
        arr, kind = read_png(path)
    elif reader == "tifffile":
        arr = read_tifffile(path)
    elif reader == "tiffmini":
        arr = read_tiffmini(path)
    elif reader == "pil":
        arr = read_pil(path)
    elif reader.startswith("pil-"):
        arr = read_pil(path, reader[4:])
    elif reader == "im16":
        arr, kind = read_im16(path)
    else:
        fail("unknown reader " + reader)
    arr = np.asarray(arr)
    if arr.ndim == 2:
        arr = arr[:, :, None]
    if kind is None and arr.dtype == np.int32 and arr.size and arr.min() >= 0 and arr.max() <= 65535:
        kind = "u16"  # PIL opens 16-bit grey PNG in its 32-bit integer mode "I"
    if kind is None:
        kind = {np.dtype(np.uint8): "u8", np.dtype(np.uint16): "u16", np.dtype(np.float32): "f32",
                np.dtype(np.float64): "f64"}.get(arr.dtype)
        if kind is None:
            fail("unexpected sample type %s" % arr.dtype)
    height, width, chans = arr.shape
    out = [f"{width} {height} {chans} {kind}"]
    flat = arr.reshape(-1)
    if kind in ("f32", "f64"):
        out.append(" ".join(repr(float(v)) for v in flat))
    else:
        out.append(" ".join(str(int(v)) for v in flat))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
