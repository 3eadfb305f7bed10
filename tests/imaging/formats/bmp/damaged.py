#!/usr/bin/env python3
"""Damaged BMP files for the reader's tests, written byte by byte.

damaged.py rle8-delta-out OUT   an 8 x 4 run-length 8-bit picture (bottom-up) whose first row
                                is 8 pixels of colour 1, whose delta then moves 20 rows down,
                                out of the picture, before a run of colour 2 and the end code.
"""
import struct
import sys


def main():
    kind, out = sys.argv[1], sys.argv[2]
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
