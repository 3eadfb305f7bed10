#!/usr/bin/env python3
"""Writes a YCbCr TIFF page stored in separate planes, its chroma planes subsampled as TIFF 6.0
lays them out (each a plane of ceil(width / H) x ceil(height / V) samples), one strip a
plane, in a coding no tool writes such a page with:

    make_ycbcr_planes.py OUT.tif WIDTH HEIGHT H V CODING

CODING: none, or lzw (TIFF's LZW: a clear code every 200 codes, so that the codes stay 9 bits
wide, each byte its own code)."""
import struct
import sys

out, width, height, sub_h, sub_v, coding = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), \
    int(sys.argv[5]), sys.argv[6]
chroma_w, chroma_h = (width + sub_h - 1) // sub_h, (height + sub_v - 1) // sub_v
luma = bytes((40 + 7 * x + 11 * y) % 220 + 16 for y in range(height) for x in range(width))
cb = bytes((100 + 9 * x + 5 * y) % 256 for y in range(chroma_h) for x in range(chroma_w))
cr = bytes((160 - 6 * x + 8 * y) % 256 for y in range(chroma_h) for x in range(chroma_w))


def lzw(data):
    codes = []
    for i in range(0, len(data), 200):
        codes.append(256)
        codes.extend(data[i:i + 200])
    codes.append(257)
    bits = ''.join(format(c, '09b') for c in codes)
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


planes = [luma, cb, cr] if coding == 'none' else [lzw(p) for p in (luma, cb, cr)]
file = bytearray(b'II\x2a\0\0\0\0\0')
offsets = []
for p in planes:
    offsets.append(len(file))
    file += p
    if len(file) % 2:
        file += b'\0'


def put(data):
    where = len(file)
    file.extend(data)
    return where


offsets_at = put(struct.pack('<3I', *offsets))
counts_at = put(struct.pack('<3I', *(len(p) for p in planes)))
bits_at = put(struct.pack('<3H', 8, 8, 8) + b'\0\0')
tags = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, 3, bits_at), (259, 3, 1, 1 if coding == 'none' else 5),
        (262, 3, 1, 6), (273, 4, 3, offsets_at), (277, 3, 1, 3), (278, 4, 1, height), (279, 4, 3, counts_at),
        (284, 3, 1, 2), (530, 3, 2, sub_h | sub_v << 16)]
file[4:8] = struct.pack('<I', len(file))
file += struct.pack('<H', len(tags))
for tag, kind, count, value in tags:
    if kind == 3 and count == 1:
        file += struct.pack('<HHIHH', tag, kind, count, value, 0)
    else:
        file += struct.pack('<HHII', tag, kind, count, value)
file += b'\0\0\0\0'
open(out, 'wb').write(file)
