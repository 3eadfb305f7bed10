#!/usr/bin/env python3
"""Writes an animated GIF of many small frames, each covering the whole screen.

make_gif_frames.py OUT FRAMES [SIDE]

Every frame is SIDE x SIDE pixels (default 2) with a local table of two colours that change
from frame to frame, so that each frame looks different; its 2-bit LZW data codes one pixel a
code. A control extension before each frame asks for no disposal.
"""
import struct
import sys


def frame(i, side):
    c0 = ((i * 37) % 256, (i * 91) % 256, (i // 256) % 256)
    c1 = (255 - c0[0], (i * 13) % 256, 255 - c0[2])
    out = bytearray(b"\x21\xf9\x04\x00\x01\x00\x00\x00")
    out += b"\x2c" + struct.pack("<HHHH", 0, 0, side, side) + b"\x80" + bytes(c0) + bytes(c1)
    pixels = [(i >> k) & 1 for k in range(side * side)]
    codes = [4] + pixels + [5]
    acc = nbits = 0
    size, entries = 3, 6
    data = bytearray()
    for k, code in enumerate(codes):
        acc |= code << nbits
        nbits += size
        while nbits >= 8:
            data.append(acc & 255)
            acc >>= 8
            nbits -= 8
        if 1 < k < len(codes) - 1:
            entries += 1
            if entries == (1 << size) and size < 12:
                size += 1
    if nbits:
        data.append(acc & 255)
    out += b"\x02" + bytes([len(data)]) + data + b"\x00"
    return bytes(out)


def main():
    out, count = sys.argv[1], int(sys.argv[2])
    side = int(sys.argv[3]) if len(sys.argv) > 3 else 2
    data = bytearray(b"GIF89a" + struct.pack("<HHBBB", side, side, 0, 0, 0))
    for i in range(count):
        data += frame(i, side)
    data += b"\x3b"
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
