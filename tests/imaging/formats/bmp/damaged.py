#!/usr/bin/env python3
"""Damaged BMP files for the reader's tests, written byte by byte.

damaged.py rle8-delta-out OUT   an 8 x 4 run-length 8-bit picture (bottom-up) whose first row
                                is 8 pixels of colour 1, whose delta then moves 20 rows down,
                                out of the picture, before a run of colour 2 and the end code.
damaged.py os2-rle24 OUT        a 127 x 64 OS/2 2.x picture (64-byte header) of 24 bits in
                                run-length coding (compression 4): each row runs of four colours
                                that change from row to row, then the end-of-line code; the
                                end-of-bitmap code last. Not damaged: coded as few readers read.
damaged.py pal1-one-entry OUT   a 127 x 64 picture of 1 bit whose palette has one entry,
                                (64, 64, 255), every pixel index 0: a picture all of that colour.
                                Not damaged either: no tool here writes a palette this short.
damaged.py rle8-skips OUT       a 9 x 6 run-length 8-bit picture (bottom-up) whose palette
damaged.py rle4-skips OUT       entry 0 is (250, 240, 10), never coded: rows ended early by the
                                end-of-line code, deltas over pixels and over a whole row. The
                                4-bit twin codes the same indexes. Not damaged: what the codes skip shows entry 0.
"""
import struct
import sys


def os2_rle24():
    width, height = 127, 64
    data = bytearray()
    for y in range(height):
        for k, run in enumerate((40, 30, 50, 7)):
            data += bytes([run, (y * 4) & 255, (k * 60) & 255, 255 - y * 3])
        data += b"\0\0"
    data += b"\0\1"
    # BITMAPINFOHEADER2: the Windows fields, then units, reserved, recording, rendering, two
    # halftoning sizes, colour encoding and the application's identifier.
    info = struct.pack("<IiiHHIIiiII", 64, width, height, 1, 24, 4, len(data), 2835, 2835, 0, 0)
    info += struct.pack("<HHHHIIII", 0, 0, 0, 0, 0, 0, 0, 0)
    offset = 14 + len(info)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + bytes(data)


def pal1_one_entry():
    width, height = 127, 64
    rows = bytes((width + 31) // 32 * 4 * height)
    palette = bytes([255, 64, 64, 0])
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 1, 0, len(rows), 2835, 2835, 1, 1)
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(rows), 0, 0, offset)
    return head + info + palette + rows


def rle_skips(four):
    width, height = 9, 6
    colours = [(250, 240, 10), (200, 30, 30), (30, 200, 30), (30, 30, 200)] + [(0, 0, 0)] * 12
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours)
    if not four:
        palette += b"\0" * 4 * 240

    def run(n, index):
        return bytes([n, index * 17 if four else index])

    def absolute(indexes):
        if four:
            packed = bytes(indexes[i] << 4 | (indexes[i + 1] if i + 1 < len(indexes) else 0)
                           for i in range(0, len(indexes), 2))
        else:
            packed = bytes(indexes)
        return bytes([0, len(indexes)]) + packed + (b"\0" if len(packed) % 2 else b"")
    eol, eob = b"\0\0", b"\0\1"

    def delta(dx, dy):
        return bytes([0, 2, dx, dy])
    data = run(4, 1) + eol                                  # row 0: 4 pixels, the line ends
    data += delta(2, 0) + absolute([2, 3, 1]) + eol         # row 1: 2 skipped, 3 coded
    data += run(3, 3) + delta(3, 1) + run(3, 2) + eol       # rows 2-3: a delta down and right
    data += delta(5, 0) + run(4, 1) + eol                   # row 4: 5 skipped
    data += run(2, 3) + eol + eob                           # row 5: 2 pixels
    bits = 4 if four else 8
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 2 if four else 1, len(data), 2835, 2835,
                       16 if four else 256, 0)
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + palette + data


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind in ("rle8-skips", "rle4-skips"):
        with open(out, "wb") as f:
            f.write(rle_skips(kind == "rle4-skips"))
        return
    if kind in ("os2-rle24", "pal1-one-entry"):
        with open(out, "wb") as f:
            f.write(os2_rle24() if kind == "os2-rle24" else pal1_one_entry())
        return
    if kind != "rle8-delta-out":
        sys.exit("unknown kind " + kind)
    width, height = 8, 4
    palette = b"\0\0\0\0" + b"\0\0\xff\0" + b"\0\xff\0\0" + b"\0" * 4 * 253
    rle = bytes([8, 1, 0, 0, 0, 2, 0, 20, 8, 2, 0, 1])
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 1, len(rle), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(rle), 0, 0, offset)
    with open(out, "wb") as f:
        f.write(head + info + palette + rle)


if __name__ == "__main__":
    main()
