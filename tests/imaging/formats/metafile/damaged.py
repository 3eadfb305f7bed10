#!/usr/bin/env python3
"""Metafiles whose frame claims far more than their records draw, or whose records ask for far
more work than their picture needs, written byte by byte for the import's tests.

damaged.py KIND OUT, KIND one of:
  wmf-frame        46 bytes: a placeable header of 32767 x 32767 units at 1 unit an inch, the
                   metafile header and the end record; nothing is drawn.
  emf-frame        108 bytes: an EMF header whose frame is 2e9 hundredths of a millimetre a side,
                   and the end record.
  wmf-polygon      a placeable frame as wmf-frame and one polygon of 16,000 points zigzagging
                   from the top of the frame to its bottom and back.
  emf-polygon      an EMF framed at 8000 x 8000 pixels and one 16-bit polygon of 100,000 points
                   zigzagging from top to bottom.
  wmf-polygons     a placeable frame as wmf-frame and ten polygon records, each a triangle over
                   the whole frame.
  wmf-polyset      the same ten triangles in one polygon-set record (194 bytes).
  wmf-polyset-4000 4000 such triangles in one polygon-set record (56 KB).
  emf-polyset      the EMF twin of wmf-polyset: ten triangles over an 8000 x 8000 pixel frame in one
                   16-bit polygon-set record.
  wmf-polyline     a placeable frame as wmf-frame and one polyline of 16,000 points running from the
                   left edge of the frame to the right and back, two units lower each time.
  emf-flat-polygon an EMF framed at 8000 x 8000 pixels and one 16-bit polygon of 100,000 points
                   running from the left edge to the right and back, a little lower each time.
  emf-clip         the same frame, a clip region of 20,000 one-pixel rectangles, then a rectangle
                   over the whole frame.
  emf-glyphs       the same frame, a font 8192 pixels high and one line of 50,000 glyphs, every
                   one at the line's start (advances of 0).
"""
import struct
import sys

SIDE = 8000  # pixels of the EMF pictures: the largest side an import draws


def wmf_placeable(records):
    words = 9 + sum(len(r) // 2 for r in records) + 3
    largest = max([len(r) // 2 for r in records] + [3])
    head = struct.pack("<IHhhhhHI", 0x9AC6CDD7, 0, 0, 0, 32767, 32767, 1, 0)
    checksum = 0
    for i in range(10):
        checksum ^= struct.unpack_from("<H", head, 2 * i)[0]
    head += struct.pack("<H", checksum)
    meta = struct.pack("<HHHIHIH", 1, 9, 0x300, words, 0, largest, 0)
    return head + meta + b"".join(records) + struct.pack("<IH", 3, 0)


def wmf_record(function, payload):
    return struct.pack("<IH", 3 + len(payload) // 2, function) + payload


def emf(records, frame_units):
    end = struct.pack("<IIIII", 14, 20, 0, 16, 20)
    body = b"".join(records)
    count = len(records) + 2
    # 96 pixels an inch: 1920 x 1080 pixels over 508 x 285.75 mm (given as 508 x 286).
    header = struct.pack("<II", 1, 88) + struct.pack("<iiii", 0, 0, SIDE, SIDE)
    header += struct.pack("<iiii", 0, 0, frame_units, frame_units)
    header += struct.pack("<IIIIHHIII", 0x464D4520, 0x10000, 88 + len(body) + 20, count, 4, 0, 0, 0, 0)
    header += struct.pack("<iiii", 1920, 1080, 508, 286)
    assert len(header) == 88
    return header + body + end


def emf_record(kind, payload):
    return struct.pack("<II", kind, 8 + len(payload)) + payload


def frame_for(side_pixels):
    return int(side_pixels * 2540 / 96)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "wmf-frame":
        data = wmf_placeable([])
    elif kind == "emf-frame":
        data = emf([], 2000000000)
    elif kind == "wmf-polygon":
        n = 16000
        points = b"".join(struct.pack("<hh", i * 2, 0 if i % 2 == 0 else 32767) for i in range(n))
        data = wmf_placeable([wmf_record(0x0324, struct.pack("<h", n) + points)])
    elif kind == "emf-polygon":
        n = 100000
        points = b"".join(struct.pack("<hh", (i * SIDE) // n, 0 if i % 2 == 0 else SIDE - 1) for i in range(n))
        data = emf([emf_record(86, struct.pack("<iiiiI", 0, 0, SIDE, SIDE, n) + points)], frame_for(SIDE))
    elif kind in ("wmf-polygons", "wmf-polyset", "wmf-polyset-4000"):
        n = 4000 if kind == "wmf-polyset-4000" else 10
        triangles = [[(0, 0), (32767, 0), ((i * 3277) % 32768, 32767)] for i in range(n)]
        points = [b"".join(struct.pack("<hh", x, y) for x, y in t) for t in triangles]
        if kind == "wmf-polygons":
            records = [wmf_record(0x0324, struct.pack("<h", 3) + p) for p in points]
        else:
            records = [wmf_record(0x0538, struct.pack("<H", n) + struct.pack("<H", 3) * n + b"".join(points))]
        data = wmf_placeable(records)
    elif kind == "emf-polyset":
        n = 10
        triangles = [[(0, 0), (SIDE - 1, 0), ((i * SIDE) // n, SIDE - 1)] for i in range(n)]
        points = b"".join(struct.pack("<hh", x, y) for t in triangles for x, y in t)
        payload = struct.pack("<iiiiII", 0, 0, SIDE, SIDE, n, 3 * n) + struct.pack("<I", 3) * n + points
        data = emf([emf_record(91, payload)], frame_for(SIDE))
    elif kind == "wmf-polyline":
        n = 16000
        points = b"".join(struct.pack("<hh", 0 if i % 2 == 0 else 32767, i * 2) for i in range(n))
        data = wmf_placeable([wmf_record(0x0325, struct.pack("<h", n) + points)])
    elif kind == "emf-flat-polygon":
        n = 100000
        points = b"".join(struct.pack("<hh", 0 if i % 2 == 0 else SIDE - 1, (i * SIDE) // n) for i in range(n))
        data = emf([emf_record(86, struct.pack("<iiiiI", 0, 0, SIDE, SIDE, n) + points)], frame_for(SIDE))
    elif kind == "emf-clip":
        n = 20000
        rects = b"".join(struct.pack("<iiii", (i % 100) * 2, (i // 100) * 2, (i % 100) * 2 + 1, (i // 100) * 2 + 1)
                         for i in range(n))
        region = struct.pack("<IIII", 32, 1, n, len(rects)) + struct.pack("<iiii", 0, 0, 200, 400) + rects
        clip = emf_record(75, struct.pack("<II", len(region), 5) + region)  # RGN_COPY
        box = emf_record(43, struct.pack("<iiii", 0, 0, SIDE, SIDE))
        data = emf([clip, box], frame_for(SIDE))
    elif kind == "emf-glyphs":
        n = 50000
        logfont = struct.pack("<iiiiiBBBBBBBB", -8192, 0, 0, 0, 400, 0, 0, 0, 0, 0, 0, 0, 0)
        logfont += "DejaVu Sans".encode("utf-16-le").ljust(64, b"\0")
        font = emf_record(82, struct.pack("<I", 1) + logfont)
        select = emf_record(37, struct.pack("<I", 1))
        text_at = 8 + 36 + 40
        chars = ("W" * n).encode("utf-16-le")
        dx_at = text_at + len(chars)
        emrtext = struct.pack("<iiIIIiiiiI", 0, 0, n, text_at, 0, 0, 0, SIDE, SIDE, dx_at)
        text = emf_record(84, struct.pack("<iiiiIff", 0, 0, SIDE, SIDE, 1, 1.0, 1.0) + emrtext + chars + bytes(4 * n))
        data = emf([font, select, text], frame_for(SIDE))
    else:
        sys.exit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
