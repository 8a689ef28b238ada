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
  icc_profiles.py damage missing|repeated IN.jpg OUT.jpg
      the JPEG without the last of its ICC_PROFILE APP2 markers, or with
      its first one twice.
  icc_profiles.py damage empty IN.png|IN.jpg OUT
      the file with a profile of no bytes in place of its own: an iCCP
      chunk of an empty deflate stream; one ICC_PROFILE marker (1 of 1)
      holding nothing.
  icc_profiles.py name HEX IN.png OUT.png
      the PNG with its iCCP chunk's profile name made the bytes HEX gives
      (none for an empty HEX), the rest of the chunk as it was, its CRC
      made right.
  icc_profiles.py flood ICC OTHER IN.jpg OUT.jpg
      the JPEG with its markers after SOI grown by ICC full ICC_PROFILE
      markers (1 to ICC of ICC, 65519 profile bytes each) and OTHER APP2
      markers of 65533 bytes that are not a profile's.
  icc_profiles.py spoil HOW IN.icc OUT.icc
      the profile with one fault: size (the header's size 4 more than its
      length), signature (bytes 36-39 not 'acsp'), header-only (its first
      128 bytes), no-tags (its header and a tag count of 0), tag-count (2^31 tags), tag-offset (the first tag starting
      past the end), tag-size (the first tag running past the end), link,
      nmcl or abst (that class), pcs (a connection space of 'CMYK').
  icc_profiles.py pad BYTES IN.icc OUT.icc
      the profile grown to BYTES with random bytes after its tags (which
      deflate cannot shrink), its header's size made BYTES.
  icc_profiles.py tiff-tag HOW IN.tif OUT.tif
      the TIFF (classic, as PIL writes it) with its ICC tag made unreadable:
      short, long, double (that type), count-huge (0x7FFFFFFF bytes),
      count-past-end (one byte more than the file holds), offset-past-end,
      count-zero (no bytes).
  icc_profiles.py sparse-tiff BYTES IN.tif OUT.tif
      the TIFF with its ICC tag pointing at a profile of BYTES (its header
      says so) at the end of the file, the rest of it a hole.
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


def icc_marker(seq, count, payload):
    body = b"ICC_PROFILE\0" + bytes((seq, count)) + payload
    return b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body


def without_icc_markers(data):
    at, kept = 2, data[:2]
    while data[at] == 0xFF and data[at + 1] not in (0xDA, 0xD9):
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if not (data[at + 1] == 0xE2 and data[at + 4:at + 16] == b"ICC_PROFILE\0"):
            kept += data[at:at + 2 + length]
        at += 2 + length
    return kept + data[at:]


def flood(icc, other, src, out):
    with open(src, "rb") as f:
        data = f.read()
    assert data[:2] == b"\xff\xd8" and icc <= 255
    payload = bytes(range(256)) * 256
    markers = b"".join(icc_marker(i + 1, icc, payload[:65519]) for i in range(icc))
    body = b"MPF\0" + payload[:65529]
    markers += (b"\xff\xe2" + struct.pack(">H", len(body) + 2) + body) * other
    with open(out, "wb") as f:
        f.write(data[:2] + markers + data[2:])


def rename(name, src, out):
    with open(src, "rb") as f:
        data = f.read()
    result, renamed = data[:8], False
    for kind, body, whole in chunks(data):
        if kind == b"iCCP":
            whole = chunk(kind, name + body[body.index(b"\0"):])
            renamed = True
        result += whole
    assert renamed, "no iCCP chunk"
    with open(out, "wb") as f:
        f.write(result)


def damage(how, src, out):
    with open(src, "rb") as f:
        data = f.read()
    if how == "missing":
        with open(out, "wb") as f:
            f.write(drop_last_icc_marker(data))
        return
    if how == "repeated":
        at = 2
        while not (data[at + 1] == 0xE2 and data[at + 4:at + 16] == b"ICC_PROFILE\0"):
            at += 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        end = at + 2 + struct.unpack(">H", data[at + 2:at + 4])[0]
        with open(out, "wb") as f:
            f.write(data[:end] + data[at:end] + data[end:])
        return
    if how == "empty" and data[:2] == b"\xff\xd8":
        data = without_icc_markers(data)
        with open(out, "wb") as f:
            f.write(data[:2] + icc_marker(1, 1, b"") + data[2:])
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
            elif how == "empty":
                whole = chunk(kind, name + b"\0\0" + zlib.compress(b""))
            else:
                bad = struct.pack(">I", len(profile) + 4) + profile[4:]
                whole = chunk(kind, name + b"\0\0" + zlib.compress(bad))
        result += whole
    with open(out, "wb") as f:
        f.write(result)


def spoil(how, data):
    data = bytearray(data)
    if how == "size":
        data[0:4] = struct.pack(">I", len(data) + 4)
    elif how == "signature":
        data[36:40] = b"acsx"
    elif how == "header-only":
        data = data[:128]
        data[0:4] = struct.pack(">I", 128)
    elif how == "no-tags":
        data = data[:132]
        data[0:4] = struct.pack(">I", 132)
        data[128:132] = bytes(4)
    elif how == "tag-count":
        data[128:132] = struct.pack(">I", 1 << 31)
    elif how == "tag-offset":
        data[136:140] = struct.pack(">I", len(data) + 4)
    elif how == "tag-size":
        start = struct.unpack(">I", data[136:140])[0]
        data[140:144] = struct.pack(">I", len(data) - start + 1)
    elif how in ("link", "nmcl", "abst"):
        data[12:16] = how.encode()
    elif how == "pcs":
        data[20:24] = b"CMYK"
    else:
        raise SystemExit("unknown fault " + how)
    return bytes(data)


def pad(size, data):
    import random
    grown = bytearray(data) + random.Random(47).randbytes(size - len(data))
    grown[0:4] = struct.pack(">I", size)
    return bytes(grown)


def icc_entry(data):
    """The byte order and the offset of the ICC entry in a classic TIFF's first directory."""
    order = "<" if data[:2] == b"II" else ">"
    assert struct.unpack(order + "H", data[2:4])[0] == 42, "a classic TIFF"
    ifd = struct.unpack(order + "I", data[4:8])[0]
    n = struct.unpack(order + "H", data[ifd:ifd + 2])[0]
    for i in range(n):
        at = ifd + 2 + 12 * i
        if struct.unpack(order + "H", data[at:at + 2])[0] == 34675:
            return order, at
    raise SystemExit("no ICC tag")


def tiff_tag(how, data):
    data = bytearray(data)
    order, at = icc_entry(data)
    types = {"short": 3, "long": 4, "double": 12}
    count, offset = struct.unpack(order + "II", data[at + 4:at + 12])
    if how in types:
        data[at + 2:at + 4] = struct.pack(order + "H", types[how])
    elif how == "count-huge":
        data[at + 4:at + 8] = struct.pack(order + "I", 0x7FFFFFFF)
    elif how == "count-past-end":
        data[at + 4:at + 8] = struct.pack(order + "I", len(data) - offset + 1)
    elif how == "count-zero":
        data[at + 4:at + 8] = struct.pack(order + "I", 0)
    elif how == "offset-past-end":
        data[at + 8:at + 12] = struct.pack(order + "I", len(data) + 4096)
    else:
        raise SystemExit("unknown fault " + how)
    return bytes(data)


def sparse_tiff(size, src, out):
    with open(src, "rb") as f:
        data = bytearray(f.read())
    order, at = icc_entry(data)
    count, offset = struct.unpack(order + "II", data[at + 4:at + 12])
    profile = bytearray(data[offset:offset + count])
    profile[0:4] = struct.pack(">I", size)
    start = (len(data) + 3) // 4 * 4
    data[at + 4:at + 12] = struct.pack(order + "II", size, start)
    with open(out, "wb") as f:
        f.write(data + bytes(start - len(data)) + profile)
        f.truncate(start + size)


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
    elif argv[1] in ("spoil", "pad", "tiff-tag"):
        with open(argv[3], "rb") as f:
            data = f.read()
        if argv[1] == "spoil":
            data = spoil(argv[2], data)
        elif argv[1] == "pad":
            data = pad(int(argv[2]), data)
        else:
            data = tiff_tag(argv[2], data)
        with open(argv[4], "wb") as f:
            f.write(data)
    elif argv[1] == "name":
        rename(bytes.fromhex(argv[2]), argv[3], argv[4])
    elif argv[1] == "flood":
        flood(int(argv[2]), int(argv[3]), argv[4], argv[5])
    elif argv[1] == "sparse-tiff":
        sparse_tiff(int(argv[2]), argv[3], argv[4])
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
