#!/usr/bin/python3
"""ICC profiles and pictures carrying them, made and read back with PIL,
psd-tools and littleCMS (through PIL's ImageCms), for the colour-profile tests.

  icc_profiles.py profile srgb|grey|large OUT
      srgb: littleCMS's sRGB profile; grey: a grey profile (gamma 2.2);
      large: an RGB profile whose tone curves make it 73 KB, beyond one JPEG
      APP2 marker. Each is checked to open in littleCMS.
  icc_profiles.py picture PROFILE|- MODE OUT
      a 40 x 30 gradient of PIL mode MODE (L, LA, RGB, RGBA), saved by PIL as
      OUT's extension says (.png, .tif, .jpg) with PROFILE embedded, or none (-).
  icc_profiles.py damage crc|truncated|size IN.png OUT.png
      the PNG with its iCCP chunk damaged: a wrong CRC; the deflated profile
      cut short (CRC made right); or a profile whose header gives the wrong
      size (deflated and CRC'd properly).
  icc_profiles.py damage missing IN.jpg OUT.jpg
      the JPEG without the last of its ICC_PROFILE APP2 markers.
  icc_profiles.py digest FILE...
      each file's length and SHA-256, as `read` prints them for a profile.
  icc_profiles.py read FILE...
      each file's embedded profile's length and SHA-256, or "none", a line
      each: PNG, TIFF and
      JPEG through PIL's info['icc_profile'], PSD through psd-tools (image
      resource 1039).
"""
import hashlib
import io
import struct
import sys
import zlib


def s15(v):
    return struct.pack(">i", round(v * 65536))


def tag_desc(text):
    a = text.encode() + b"\0"
    return b"desc" + bytes(4) + struct.pack(">I", len(a)) + a + bytes(4 + 4 + 2 + 1 + 67)


def tag_xyz(x, y, z):
    return b"XYZ " + bytes(4) + s15(x) + s15(y) + s15(z)


def tag_curve(entries):
    if len(entries) == 1:  # a gamma, u8Fixed8
        return b"curv" + bytes(4) + struct.pack(">IH", 1, round(entries[0] * 256)) + bytes(2)
    return b"curv" + bytes(4) + struct.pack(">I", len(entries)) + struct.pack(">%dH" % len(entries), *entries)


def tag_text(text):
    return b"text" + bytes(4) + text.encode() + b"\0"


def build(space, tags):
    """A display profile (version 2.1, PCS XYZ, D50) of the given tags."""
    table = struct.pack(">I", len(tags))
    offset = 128 + 4 + 12 * len(tags)
    body = b""
    for sig, data in tags:
        while (offset + len(body)) % 4:
            body += b"\0"
        table += sig + struct.pack(">II", offset + len(body), len(data))
        body += data
    while len(body) % 4:
        body += b"\0"
    size = 128 + len(table) + len(body)
    header = struct.pack(">I", size) + bytes(4) + struct.pack(">I", 0x02100000) + b"mntr" + space + b"XYZ "
    header += struct.pack(">6H", 2026, 12, 15, 0, 0, 0) + b"acsp" + bytes(4 + 4 + 4 + 4 + 8) + struct.pack(">I", 0)
    header += s15(0.9642) + s15(1.0) + s15(0.8249) + bytes(4 + 16 + 28)
    assert len(header) == 128
    return header + table + body


def grey_profile():
    return build(b"GRAY", [(b"desc", tag_desc("test grey gamma 2.2")), (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249)),
                           (b"kTRC", tag_curve([2.2])), (b"cprt", tag_text("No copyright, test profile"))])


def large_profile():
    n = 12000
    curve = [round(65535 * (i / (n - 1)) ** 2.2) for i in range(n)]
    return build(b"RGB ", [(b"desc", tag_desc("test RGB with long curves")), (b"wtpt", tag_xyz(0.9642, 1.0, 0.8249)),
                           (b"rXYZ", tag_xyz(0.4361, 0.2225, 0.0139)), (b"gXYZ", tag_xyz(0.3851, 0.7169, 0.0971)),
                           (b"bXYZ", tag_xyz(0.1431, 0.0606, 0.7141)), (b"rTRC", tag_curve(curve)),
                           (b"gTRC", tag_curve(curve)), (b"bTRC", tag_curve(curve)),
                           (b"cprt", tag_text("No copyright, test profile"))])


def make_profile(kind, out):
    from PIL import ImageCms
    if kind == "srgb":
        data = ImageCms.ImageCmsProfile(ImageCms.createProfile("sRGB")).tobytes()
    elif kind == "grey":
        data = grey_profile()
    else:
        data = large_profile()
    ImageCms.ImageCmsProfile(io.BytesIO(data))  # littleCMS must take it
    with open(out, "wb") as f:
        f.write(data)


def make_picture(profile, mode, out):
    from PIL import Image
    bands = len(mode)
    w, h = 40, 30
    pixels = bytes((x * 6 + y * 3 + c * 50) % 256 if mode[c] != "A" else 255 - y * 4
                   for y in range(h) for x in range(w) for c in range(bands))
    img = Image.frombytes(mode, (w, h), pixels)
    options = {}
    if profile != "-":
        with open(profile, "rb") as f:
            options["icc_profile"] = f.read()
    if out.lower().endswith(".jpg"):
        options["quality"] = 95
    img.save(out, **options)


def chunks(data):
    at = 8
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        yield kind, data[at + 8:at + 8 + length], data[at:at + 12 + length]
        at += 12 + length


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)


def drop_last_icc_marker(data):
    at, last = 2, None
    while data[at] == 0xFF and data[at + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if data[at + 1] == 0xE2 and data[at + 4:at + 16] == b"ICC_PROFILE\0":
            last = (at, at + 2 + length)
        at += 2 + length
    return data[:last[0]] + data[last[1]:]


def damage(how, src, out):
    with open(src, "rb") as f:
        data = f.read()
    if how == "missing":
        with open(out, "wb") as f:
            f.write(drop_last_icc_marker(data))
        return
    result = data[:8]
    for kind, body, whole in chunks(data):
        if kind == b"iCCP":
            name, rest = body.split(b"\0", 1)
            profile = zlib.decompress(rest[1:])
            if how == "crc":
                whole = whole[:-4] + bytes(b ^ 0xFF for b in whole[-4:])
            elif how == "truncated":
                whole = chunk(kind, name + b"\0\0" + rest[1:len(rest) // 2])
            else:
                bad = struct.pack(">I", len(profile) + 4) + profile[4:]
                whole = chunk(kind, name + b"\0\0" + zlib.compress(bad))
        result += whole
    with open(out, "wb") as f:
        f.write(result)


def digest(data):
    print(len(data), hashlib.sha256(data).hexdigest())


def read(path):
    if path.lower().endswith(".psd"):
        from psd_tools import PSDImage
        from psd_tools.constants import Resource
        psd = PSDImage.open(path)
        data = psd.image_resources.get_data(Resource.ICC_PROFILE) if Resource.ICC_PROFILE in psd.image_resources else None
    else:
        from PIL import Image
        with Image.open(path) as img:
            data = img.info.get("icc_profile")
    if not data:
        print("none")
    else:
        digest(data)


def main(argv):
    try:
        import PIL  # noqa: F401
    except ImportError:
        return 77
    if argv[1] == "profile":
        make_profile(argv[2], argv[3])
    elif argv[1] == "picture":
        make_picture(argv[2], argv[3], argv[4])
    elif argv[1] == "damage":
        damage(argv[2], argv[3], argv[4])
    elif argv[1] == "digest":
        for path in argv[2:]:
            with open(path, "rb") as f:
                digest(f.read())
    elif argv[1] == "read":
        for path in argv[2:]:
            read(path)
    else:
        print(__doc__)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
