#!/usr/bin/env python3
"""Writes a JPEG 2000 code stream whose header costs a reader far more than its picture:
make_hostile_j2k.py KIND OUT

  components   a 64 x 64 code stream of 16,384 components of 8 bits in four tiles of 32 x 32
               (82 KB); the first tile's packets are there, all empty
"""
import struct
import sys


def components(count=16384, size=64, tile_size=32, levels=1):
    out = bytearray(b"\xff\x4f")
    siz = struct.pack(">HIIIIIIIIH", 0, size, size, 0, 0, tile_size, tile_size, 0, 0, count) + b"\x07\x01\x01" * count
    out += b"\xff\x51" + struct.pack(">H", len(siz) + 2) + siz
    cod = bytes([0, 0]) + struct.pack(">H", 1) + bytes([0, levels, 4, 4, 0, 1])
    out += b"\xff\x52" + struct.pack(">H", len(cod) + 2) + cod
    qcd = bytes([0x40]) + bytes([0x40] * (3 * levels + 1))
    out += b"\xff\x5c" + struct.pack(">H", len(qcd) + 2) + qcd
    # One empty packet (a zero bit) for each component and resolution.
    packets = bytes(count * (levels + 1))
    tile = 12 + 2 + len(packets)
    out += b"\xff\x90" + struct.pack(">HHIBB", 10, 0, tile, 0, 1) + b"\xff\x93" + packets
    return bytes(out + b"\xff\xd9")


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = {"components": components}[kind]()
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
