#!/usr/bin/env python3
"""Writes a PNG file whose image data cost a reader far more than its picture:
make_hostile_png.py KIND OUT

  inflate   a 1 x 1 RGB picture whose one IDAT chunk (58 KB) inflates to 60 MB: the row, then
            60,000,000 zero bytes the picture has no use for
"""
import struct
import sys
import zlib


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def inflate():
    packer = zlib.compressobj(9)
    data = packer.compress(b"\0" + bytes([200, 40, 90]))
    for _ in range(60):
        data += packer.compress(bytes(1000000))
    data += packer.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", data) + chunk(b"IEND", b""))


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = {"inflate": inflate}[kind]()
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
