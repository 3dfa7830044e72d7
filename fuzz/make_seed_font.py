#!/usr/bin/env python3
"""Writes the small TrueType font that seeds the font reader's fuzz corpus: a family and a
style name, and four glyphs (an empty box, 'A' with a conic arc, 'O' of two contours and a
space). Usage: make_seed_font.py OUTPUT"""
import struct
import sys


def glyph(contours):
    if not contours:
        return b""
    xs = [x for c in contours for x, _, _ in c]
    ys = [y for c in contours for _, y, _ in c]
    out = struct.pack(">hhhhh", len(contours), min(xs), min(ys), max(xs), max(ys))
    end = -1
    for c in contours:
        end += len(c)
        out += struct.pack(">H", end)
    out += struct.pack(">H", 0)  # no instructions
    points = [p for c in contours for p in c]
    out += bytes(1 if on else 0 for _, _, on in points)
    last = 0
    for x, _, _ in points:
        out += struct.pack(">h", x - last)
        last = x
    last = 0
    for _, y, _ in points:
        out += struct.pack(">h", y - last)
        last = y
    return out + b"\0" * (len(out) % 2)


def main(path):
    box = [[(50, 0, 1), (450, 0, 1), (450, 700, 1), (50, 700, 1)]]
    a = [[(0, 0, 1), (300, 700, 0), (600, 0, 1), (300, 200, 1)]]
    o = [[(50, 0, 1), (550, 0, 1), (550, 700, 1), (50, 700, 1)],
         [(150, 100, 1), (150, 600, 1), (450, 600, 1), (450, 100, 1)]]
    glyphs = [glyph(box), glyph(a), glyph(o), glyph([])]
    advances = [500, 600, 600, 300]
    codes = [(0x20, 3), (0x41, 1), (0x4F, 2)]

    loca = b"".join(struct.pack(">H", sum(len(g) for g in glyphs[:i]) // 2) for i in range(len(glyphs) + 1))
    head = struct.pack(">IIIIHHqqhhhhHHhhh", 0x10000, 0x10000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                       0, 0, 600, 700, 0, 8, 2, 0, 0)
    hhea = struct.pack(">Ihhh" + "H" + "hhh" + "hhh" + "hhhh" + "hH", 0x10000, 800, -200, 0, 600,
                       0, 0, 600, 1, 0, 0, 0, 0, 0, 0, 0, len(glyphs))
    maxp = struct.pack(">IHHHHHHHHHHHHHH", 0x10000, len(glyphs), 8, 2, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
    hmtx = b"".join(struct.pack(">Hh", adv, 0) for adv in advances)

    segments = codes + [(0xFFFF, None)]
    n = len(segments)
    sub = struct.pack(">HHHHHHH", 4, 16 + 8 * n, 0, 2 * n, 4, 1, 2 * n - 4)
    sub += b"".join(struct.pack(">H", c) for c, _ in segments) + b"\0\0"
    sub += b"".join(struct.pack(">H", c) for c, _ in segments)
    sub += b"".join(struct.pack(">H", ((g if g is not None else 1) - c) & 0xFFFF) for c, g in segments)
    sub += b"\0\0" * n
    cmap = struct.pack(">HHHHI", 0, 1, 3, 1, 12) + sub

    names = [(1, "Seed"), (2, "Regular")]
    strings = [s.encode("utf-16-be") for _, s in names]
    name = struct.pack(">HHH", 0, len(names), 6 + 12 * len(names))
    offset = 0
    for (nid, _), s in zip(names, strings):
        name += struct.pack(">HHHHHH", 3, 1, 0x409, nid, len(s), offset)
        offset += len(s)
    name += b"".join(strings)
    post = struct.pack(">IIhhIIIII", 0x30000, 0, -100, 50, 0, 0, 0, 0, 0)

    tables = sorted({b"cmap": cmap, b"glyf": b"".join(glyphs), b"head": head, b"hhea": hhea,
                     b"hmtx": hmtx, b"loca": loca, b"maxp": maxp, b"name": name, b"post": post}.items())
    out = struct.pack(">IHHHH", 0x10000, len(tables), 128, 3, 16 * len(tables) - 128)
    offset = 12 + 16 * len(tables)
    body = b""
    for tag, data in tables:
        padded = data + b"\0" * (-len(data) % 4)
        checksum = sum(struct.unpack(">%dI" % (len(padded) // 4), padded)) & 0xFFFFFFFF
        out += struct.pack(">4sIII", tag, checksum, offset + len(body), len(data))
        body += padded
    with open(path, "wb") as f:
        f.write(out + body)


if __name__ == "__main__":
    main(sys.argv[1])
