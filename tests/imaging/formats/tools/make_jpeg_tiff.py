#!/usr/bin/env python3
"""Writes an RGB TIFF whose strips or tiles are JPEG datastreams made by cjpeg, with the
component identifiers and the Adobe marker a writer may choose:

    make_jpeg_tiff.py IN.ppm OUT.tif LAYOUT IDS ADOBE [progressive]

LAYOUT: strips (16 rows each) or tiles (16 x 16). IDS: rgb (the letters R, G, B) or 123.
ADOBE: 1 keeps cjpeg's Adobe marker (transform 0, no colour conversion), 0 removes it. The page
says Photometric RGB, so every variant holds the same red, green and blue samples. With
"progressive", each datastream is cjpeg's progressive coding."""
import struct
import subprocess
import sys

src, out, layout, ids, adobe = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5] == '1'
progressive = sys.argv[6:7] == ['progressive']


def read_ppm(path):
    raw = open(path, 'rb').read()
    fields, at = [], 0
    while len(fields) < 4:
        while raw[at:at + 1].isspace():
            at += 1
        end = at
        while not raw[end:end + 1].isspace():
            end += 1
        fields.append(raw[at:end])
        at = end
    return int(fields[1]), int(fields[2]), raw[at + 1:]


w, h, pixels = read_ppm(src)
unit_w, unit_h = (16, 16) if layout == 'tiles' else (w, 16)


def block(x0, y0):
    # Tiles are whole at the edges: the last column and row repeat.
    rows = bytearray()
    for y in range(unit_h):
        yy = min(y0 + y, h - 1)
        for x in range(unit_w):
            xx = min(x0 + x, w - 1)
            rows += pixels[(yy * w + xx) * 3:(yy * w + xx) * 3 + 3]
    bh = unit_h if layout == 'tiles' else min(unit_h, h - y0)
    ppm = b'P6\n%d %d\n255\n' % (unit_w, bh) + bytes(rows[:unit_w * bh * 3])
    jpeg = subprocess.run(['cjpeg', '-rgb', '-quality', '95'] + (['-progressive'] if progressive else []), input=ppm,
                          capture_output=True, check=True).stdout
    return patch(jpeg)


def patch(jpeg):
    outb, at = bytearray(jpeg[:2]), 2
    while at < len(jpeg):
        marker, length = jpeg[at + 1], struct.unpack('>H', jpeg[at + 2:at + 4])[0]
        seg = bytearray(jpeg[at:at + 2 + length])
        if marker == 0xEE and not adobe:
            at += 2 + length
            continue
        if ids == '123' and marker == 0xC0:
            for k in range(seg[9]):
                seg[10 + 3 * k] = k + 1
        if ids == '123' and marker == 0xDA:
            for k in range(seg[4]):
                seg[5 + 2 * k] = k + 1
        if marker == 0xDA:
            outb += seg + jpeg[at + 2 + length:]
            return bytes(outb)
        outb += seg
        at += 2 + length
    raise SystemExit('no scan in the JPEG data')


units = [block(x, y) for y in range(0, h, unit_h) for x in range(0, w, unit_w)]
data = bytearray(b'II*\0\0\0\0\0')
offsets = []
for u in units:
    offsets.append(len(data))
    data += u
    if len(data) % 2:
        data += b'\0'
counts = [len(u) for u in units]
extra = bytearray()
ifd_at = len(data)
tags = [(256, 4, [w]), (257, 4, [h]), (258, 3, [8, 8, 8]), (259, 3, [7]), (262, 3, [2]), (277, 3, [3]),
        (284, 3, [1])]
if layout == 'tiles':
    tags += [(322, 4, [unit_w]), (323, 4, [unit_h]), (324, 4, offsets), (325, 4, counts)]
else:
    tags += [(273, 4, offsets), (278, 4, [unit_h]), (279, 4, counts)]
tags.sort()
entries = bytearray()
values_at = ifd_at + 2 + 12 * len(tags) + 4
for tag, kind, vals in tags:
    packed = b''.join(struct.pack('<H' if kind == 3 else '<I', v) for v in vals)
    if len(packed) <= 4:
        entries += struct.pack('<HHI', tag, kind, len(vals)) + packed.ljust(4, b'\0')
    else:
        entries += struct.pack('<HHII', tag, kind, len(vals), values_at + len(extra))
        extra += packed
data[4:8] = struct.pack('<I', ifd_at)
data += struct.pack('<H', len(tags)) + entries + b'\0\0\0\0' + extra
open(out, 'wb').write(data)
