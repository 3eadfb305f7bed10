#!/usr/bin/env python3
"""Damaged Targa files for the reader's tests, written byte by byte.

damaged.py run-past-end OUT   a 10 x 10 run-length 24-bit picture, top row first: a raw packet
                              of two pixels (red, green), then a run of 128 blue pixels, 30 of
                              which lie past the picture's last pixel.
"""
import struct
import sys


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind != "run-past-end":
        sys.exit("unknown kind " + kind)
    # Type 10 (run-length true colour), 24 bits, top-left origin.
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 10, 10, 24, 0x20)
    data = bytes([0x01, 0, 0, 255, 0, 255, 0]) + bytes([0x80 | 127, 255, 0, 0])
    with open(out, "wb") as f:
        f.write(header + data)


if __name__ == "__main__":
    main()
