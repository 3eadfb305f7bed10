#!/usr/bin/env python3
"""Writes an old-style JPEG TIFF page (compression 6) around a JPEG datastream cjpeg wrote, in the
layouts scanners and early imaging software stored:

    make_old_jpeg_tiff.py IN.jpg OUT.tif LAYOUT [nosamples]

LAYOUT:
  whole             JPEGInterchangeFormat is the whole datastream (and its length given); one
                    strip, the scan's coded data inside it. Big-endian.
  whole-nolength    one strip, the whole datastream, where JPEGInterchangeFormat points too,
                    without JPEGInterchangeFormatLength.
  tables            JPEGInterchangeFormat holds the datastream up to its scan (tables and frame
                    header, no scan); each restart interval of the scan is a strip of its own with
                    its restart marker taken out: the first strip begins with the scan header, the
                    last ends with the end-of-image marker. The datastream must be coded with
                    restart intervals of whole rows of blocks (cjpeg -restart N), N rows of blocks
                    to a strip.

The table tags (JPEGQTables, JPEGDCTables, JPEGACTables) point at each component's tables. With
"nosamples" the page has no SamplesPerPixel tag, as some scanning software leaves it."""
import struct
import sys

src, out, layout = sys.argv[1], sys.argv[2], sys.argv[3]
nosamples = sys.argv[4:5] == ['nosamples']
jpeg = open(src, 'rb').read()

# The marker segments up to the scan header, and where the scan's header and data begin; the
# quantisation and Huffman tables by their numbers.
at, frame, restart, scan_at = 2, None, 0, None
quant, huffman = {}, {}
while at < len(jpeg):
    marker = jpeg[at + 1]
    length = struct.unpack('>H', jpeg[at + 2:at + 4])[0]
    body = jpeg[at + 4:at + 2 + length]
    if marker in (0xC0, 0xC1):
        frame = body
    elif marker == 0xDD:
        restart = struct.unpack('>H', body[:2])[0]
    elif marker == 0xDB:
        for i in range(0, len(body), 65):
            quant[body[i] & 15] = body[i + 1:i + 65]
    elif marker == 0xC4:
        i = 0
        while i < len(body):
            n = 17 + sum(body[i + 1:i + 17])
            huffman[body[i]] = body[i + 1:i + n]
            i += n
    elif marker == 0xDA:
        scan_at = at
        scan = body
        break
    at += 2 + length
height, width = struct.unpack('>HH', frame[1:5])
components = frame[5]
max_h = max(frame[6 + 3 * k + 1] >> 4 for k in range(components))
max_v = max(frame[6 + 3 * k + 1] & 15 for k in range(components))
luma = frame[7]
data_at = scan_at + 2 + struct.unpack('>H', jpeg[scan_at + 2:scan_at + 4])[0]
end = len(jpeg) - 2  # the end-of-image marker

big = layout == 'whole'
e = '>' if big else '<'
file = bytearray(b'MM\0\x2a\0\0\0\0' if big else b'II\x2a\0\0\0\0\0')


def put(data):
    global file
    if len(file) % 2:
        file += b'\0'
    where = len(file)
    file += data
    return where


if layout == 'whole':
    jif = put(jpeg)
    jif_length = len(jpeg)
    offsets, counts = [jif + data_at], [end - data_at]
    rows = height
elif layout == 'whole-nolength':
    jif = put(jpeg)
    offsets, counts = [jif], [len(jpeg)]
    rows = height
else:
    if restart == 0:
        sys.exit('the datastream has no restart intervals')
    blocks_across = (width + 8 * max_h - 1) // (8 * max_h)
    if restart % blocks_across:
        sys.exit('the restart interval is not whole rows of blocks')
    rows = restart // blocks_across * 8 * max_v
    # The header without its restart interval: each strip is coded on its own.
    header, at = bytearray(jpeg[:2]), 2
    while at < scan_at:
        length = struct.unpack('>H', jpeg[at + 2:at + 4])[0]
        if jpeg[at + 1] != 0xDD:
            header += jpeg[at:at + 2 + length]
        at += 2 + length
    jif = put(bytes(header))
    jif_length = len(header)
    # The scan cut at its restart markers (FF D0..D7; coded FF bytes are followed by 00).
    pieces, start, i = [], scan_at, data_at
    while i < end:
        if jpeg[i] == 0xFF and 0xD0 <= jpeg[i + 1] <= 0xD7:
            pieces.append(jpeg[start:i])
            start = i + 2
            i += 2
        else:
            i += 1
    pieces.append(jpeg[start:])
    offsets, counts = [], []
    for p in pieces:
        offsets.append(put(p))
        counts.append(len(p))


def array(values):
    return put(struct.pack(e + '%dI' % len(values), *values)) if len(values) > 1 else values[0]


offsets_at, counts_at = array(offsets), array(counts)
# Each component's tables where the page's table tags point, as scanners also store them.
tables = [[], [], []]
for k in range(components):
    tables[0].append(put(quant[frame[6 + 3 * k + 2]]))
    tables[1].append(put(huffman[scan[2 + 2 * k] >> 4]))
    tables[2].append(put(huffman[0x10 | scan[2 + 2 * k] & 15]))
tables = [array(t) for t in tables]
bits_at = put(struct.pack(e + '3H', 8, 8, 8)) if components == 3 else None
tags = [(256, 4, 1, width), (257, 4, 1, height), (258, 3, components, bits_at if components == 3 else 8),
        (259, 3, 1, 6), (262, 3, 1, 6 if components == 3 else 1), (273, 4, len(offsets), offsets_at),
        (277, 3, 1, components), (278, 4, 1, rows), (279, 4, len(counts), counts_at), (512, 3, 1, 1),
        (513, 4, 1, jif)]
if nosamples:
    tags = [t for t in tags if t[0] != 277]
if layout != 'whole-nolength':
    tags.append((514, 4, 1, jif_length))
tags += [(515, 3, 1, 0), (519, 4, components, tables[0]), (520, 4, components, tables[1]),
         (521, 4, components, tables[2])]
if components == 3:
    tags.append((530, 3, 2, (luma >> 4, luma & 15)))
if len(file) % 2:
    file += b'\0'
file[4:8] = struct.pack(e + 'I', len(file))
file += struct.pack(e + 'H', len(tags))
for tag, kind, count, value in tags:
    if kind == 3 and isinstance(value, tuple):
        field = struct.pack(e + '2H', *value)
    elif kind == 3 and count == 1:
        field = struct.pack(e + 'H', value) + b'\0\0'
    else:
        field = struct.pack(e + 'I', value)
    file += struct.pack(e + 'HHI', tag, kind, count) + field
file += b'\0\0\0\0'
open(out, 'wb').write(file)
