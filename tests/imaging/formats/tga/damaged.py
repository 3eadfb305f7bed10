#!/usr/bin/env python3
"""Targa files of unusual make for the reader's tests, written byte by byte.

damaged.py run-past-end OUT   a 10 x 10 run-length 24-bit picture, top row first: a raw packet
                              of two pixels (red, green), then a run of 128 blue pixels, 30 of
                              which lie past the picture's last pixel.
damaged.py raw-past-end OUT   a 10 x 10 run-length 24-bit picture, bottom row first: a run of
                              96 pixels (red), then a raw packet of 8 pixels, of grey 0, 20, 40 ...
                              140, the last 4 of which lie past the picture's last pixel.
"""
import struct
import sys


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "run-past-end":
        # Type 10 (run-length true colour), 24 bits, top-left origin.
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 10, 10, 24, 0x20)
        data = bytes([0x01, 0, 0, 255, 0, 255, 0]) + bytes([0x80 | 127, 255, 0, 0])
    elif kind == "raw-past-end":
        # Bottom-left origin.
        header = struct.pack("<BBBHHBHHHHBB", 0, 0, 10, 0, 0, 0, 0, 0, 10, 10, 24, 0x00)
        data = bytes([0x80 | 95, 0, 0, 255]) + bytes([7]) + b"".join(bytes([20 * i] * 3) for i in range(8))
    else:
        sys.exit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(header + data)


if __name__ == "__main__":
    main()
