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


def main():
    kind, out = sys.argv[1], sys.argv[2]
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
