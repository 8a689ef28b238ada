#!/usr/bin/python3
"""Reads an AppleDouble sidecar ("._name") on its own: the header and entry
table of RFC 1740 (AppleSingle/AppleDouble version 2), the Finder information
of entry 9 (FInfo: type, creator, flags, location, folder) and the classic
resource file of entry 2 (Inside Macintosh: More Macintosh Toolbox, "Resource
File Format": 16-byte header, data as length-prefixed blocks, the map with its
type list, reference lists and name list).

Prints one JSON object: the Finder type, creator and flags, whether the
custom-icon flag (0x0400) is set, and every resource (type, id, name, size).
With --extract TYPE ID OUT it also writes that resource's data to OUT.
"""
import json
import struct
import sys

MAGIC = 0x00051607


def fail(message):
    print(json.dumps({"error": message}))
    sys.exit(2)


def entries(blob):
    if len(blob) < 26:
        fail("shorter than an AppleDouble header")
    magic, version = struct.unpack(">II", blob[:8])
    if magic != MAGIC:
        fail("no AppleDouble magic")
    if version != 0x00020000:
        fail("not version 2")
    (count,) = struct.unpack(">H", blob[24:26])
    found = {}
    for k in range(count):
        at = 26 + 12 * k
        if at + 12 > len(blob):
            fail("entry table runs past the end")
        eid, off, length = struct.unpack(">III", blob[at:at + 12])
        if off + length > len(blob):
            fail("entry %d runs past the end" % eid)
        found[eid] = blob[off:off + length]
    return found


def resources(fork):
    """Every resource of a resource file as (type, id, name, attributes, data)."""
    if not fork:
        return []
    data_off, map_off, data_len, map_len = struct.unpack(">IIII", fork[:16])
    if data_off + data_len > len(fork) or map_off + map_len > len(fork):
        fail("resource header points outside the fork")
    rmap = fork[map_off:map_off + map_len]
    if rmap[:16] != fork[:16]:
        fail("the map's copy of the header differs")
    type_list_off, name_list_off = struct.unpack(">HH", rmap[24:28])
    (types_minus_one,) = struct.unpack(">H", rmap[type_list_off:type_list_off + 2])
    ntypes = (types_minus_one + 1) & 0xFFFF
    out = []
    for t in range(ntypes):
        at = type_list_off + 2 + 8 * t
        rtype, count_minus_one, ref_off = struct.unpack(">4sHH", rmap[at:at + 8])
        for k in range(count_minus_one + 1):
            r = type_list_off + ref_off + 12 * k
            rid, name_off, attrs = struct.unpack(">hHB", rmap[r:r + 5])
            data_at = int.from_bytes(rmap[r + 5:r + 8], "big")
            name = None
            if name_off != 0xFFFF:
                n = name_list_off + name_off
                name = rmap[n + 1:n + 1 + rmap[n]].decode("mac_roman")
            d = data_off + data_at
            (length,) = struct.unpack(">I", fork[d:d + 4])
            if d + 4 + length > data_off + data_len:
                fail("resource data runs past the data area")
            out.append((rtype.decode("mac_roman"), rid, name, attrs, fork[d + 4:d + 4 + length]))
    return out


def main():
    args = sys.argv[1:]
    if not args:
        fail("usage: appledouble_read.py SIDECAR [--extract TYPE ID OUT]")
    with open(args[0], "rb") as f:
        blob = f.read()
    found = entries(blob)
    finder = found.get(9, b"")
    report = {}
    if len(finder) >= 16:
        ftype, creator, flags = struct.unpack(">4s4sH", finder[:10])
        report["type"] = ftype.decode("mac_roman")
        report["creator"] = creator.decode("mac_roman")
        report["flags"] = flags
        report["custom_icon"] = bool(flags & 0x0400)
    res = resources(found.get(2, b""))
    report["resources"] = [{"type": t, "id": i, "name": n, "attributes": a, "size": len(d)} for t, i, n, a, d in res]
    if len(args) == 5 and args[1] == "--extract":
        want_type, want_id, out_path = args[2], int(args[3]), args[4]
        hits = [d for t, i, n, a, d in res if t == want_type and i == want_id]
        if len(hits) != 1:
            fail("%d resources %s %d" % (len(hits), want_type, want_id))
        with open(out_path, "wb") as f:
            f.write(hits[0])
    print(json.dumps(report))


if __name__ == "__main__":
    main()
