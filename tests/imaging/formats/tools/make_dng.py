#!/usr/bin/env python3
"""Writes a small DNG of a camera no table knows: a 64 x 48 red-green-green-blue mosaic of one
scene, stored as a DNG writer chooses:

    make_dng.py OUT LAYOUT

LAYOUT:
  sub-le16     little-endian; the first directory a 16 x 12 RGB preview whose sub-directory holds
               the raw image in strips of 16-bit samples (as Adobe's converter lays files out,
               its name in Software)
  ifd0-be16    big-endian; the raw image is the first directory, strips of 16-bit samples (as
               cameras and phones write them)
  tiles-ljpeg  little-endian sub-directory of 32 x 32 tiles, each a lossless JPEG datastream of
               two components (predictor 1), the edge tiles padded
  strips-12    big-endian first directory, 12-bit samples packed most significant bit first
  tiles-ljpeg-folded  as tiles-ljpeg, but each tile's datastream has one component and rows twice
               as long (64 x 16 for a 32 x 32 tile: the same samples in order, as some cameras
               write them)
  tiles-dct12  as tiles-ljpeg, but each tile is headed as a DCT-coded JPEG of 12-bit samples
               (frame marker SOF1, 64 x 16 x 1, a quantization table, DC and AC tables, a scan of
               coefficients 0 to 63), the way some cinema cameras write them

The scene: the left half a grey ramp from dark to light, the right half red above green; the
samples hold it as the camera would under light whose white reads as AsShotNeutral, above the
black level. Sixteen-bit layouts store 14-bit values, the 12-bit one 12-bit values."""
import struct
import sys

out, layout = sys.argv[1], sys.argv[2]
W, H = 64, 48
CFA = [0, 1, 1, 2]  # R G / G B
NEUTRAL = (0.5, 1.0, 0.7)  # the camera's raw red, green and blue for white
bits = 12 if layout == 'strips-12' else 16
top = (1 << 12) - 1 if bits == 12 else (1 << 14) - 1
black = 64 if bits == 12 else 256
little = layout in ('sub-le16', 'tiles-ljpeg', 'tiles-ljpeg-folded', 'tiles-dct12')
E = '<' if little else '>'


def scene(x, y):
    if x < W // 2:
        g = 0.05 + 0.9 * x / (W // 2 - 1)
        return (g, g, g)
    return (0.8, 0.1, 0.1) if y < H // 2 else (0.1, 0.7, 0.15)


def sample(x, y):
    c = CFA[(y & 1) * 2 + (x & 1)]
    return black + int(round(scene(x, y)[c] * NEUTRAL[c] * (top - black)))


raw = [[sample(x, y) for x in range(W)] for y in range(H)]


def packed_rows(rows):
    data = bytearray()
    for row in rows:
        if bits == 16:
            data += struct.pack(E + '%dH' % len(row), *row)
            continue
        acc, n = 0, 0
        for v in row:
            acc = acc << 12 | v
            n += 12
            while n >= 8:
                n -= 8
                data.append(acc >> n & 0xFF)
        if n:
            data.append(acc << (8 - n) & 0xFF)
    return bytes(data)


def ljpeg(rows, comps):
    """A lossless JPEG (SOF3, predictor 1, one table) of rows of samples, comps a pixel."""
    fw, fh = len(rows[0]) // comps, len(rows)
    counts = [0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0]  # code lengths 2 to 14 for categories 0..16
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            codes[k] = (code, length)
            code += 1
            k += 1
        code <<= 1
    bitsout, acc, n = bytearray(), 0, 0

    def put(value, length):
        nonlocal acc, n
        acc = acc << length | value & ((1 << length) - 1)
        n += length
        while n >= 8:
            n -= 8
            b = acc >> n & 0xFF
            bitsout.append(b)
            if b == 0xFF:
                bitsout.append(0)

    for y in range(fh):
        for i in range(fw * comps):
            c = i % comps
            if i < comps:
                pred = 1 << 15 if y == 0 else rows[y - 1][c]
            else:
                pred = rows[y][i - comps]
            d = (rows[y][i] - pred) & 0xFFFF
            if d >= 0x8000:
                d -= 0x10000
            cat = 0 if d == 0 else abs(d).bit_length()
            put(*codes[cat])
            if cat and cat < 16:
                put(d if d > 0 else d + (1 << cat) - 1, cat)
    if n:
        put(0x7F, 8 - n)
    sof = struct.pack('>BHHB', 16, fh, fw, comps) + b''.join(struct.pack('>BBB', c + 1, 0x11, 0) for c in range(comps))
    dht = b'\x00' + bytes(counts) + bytes(range(17))
    sos = struct.pack('>B', comps) + b''.join(struct.pack('>BB', c + 1, 0) for c in range(comps)) + b'\x01\x00\x00'
    seg = lambda m, body: struct.pack('>HH', m, len(body) + 2) + body
    return b'\xff\xd8' + seg(0xFFC3, sof) + seg(0xFFC4, dht) + seg(0xFFDA, sos) + bytes(bitsout) + b'\xff\xd9'


def dct12(fw, fh):
    """The headers of a DCT-coded 12-bit JPEG of fw x fh samples and a little entropy-coded data."""
    seg = lambda m, body: struct.pack('>HH', m, len(body) + 2) + body
    dqt = b'\x00' + bytes(range(1, 65))
    counts = [0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0]
    dht = b'\x00' + bytes(counts) + bytes(range(13)) + b'\x10' + bytes(counts) + bytes(range(13))
    sof = struct.pack('>BHHB', 12, fh, fw, 1) + b'\x01\x11\x00'
    sos = b'\x01\x01\x00\x00\x3f\x00'
    return (b'\xff\xd8' + seg(0xFFDB, dqt) + seg(0xFFC4, dht) + seg(0xFFC1, sof) + seg(0xFFDA, sos) +
            bytes([0x2A, 0x55] * 64) + b'\xff\xd9')


class Tiff:
    def __init__(self):
        self.data = bytearray((b'II' if little else b'MM') + struct.pack(E + 'HI', 42, 0))

    def blob(self, b):
        if len(self.data) % 2:
            self.data.append(0)
        at = len(self.data)
        self.data += b
        return at

    def ifd(self, tags):
        """tags: (tag, type, values); answers the offset. Types 1 BYTE, 2 ASCII, 3 SHORT, 4 LONG,
        5 RATIONAL (values as (num, den))."""
        size = {1: 1, 2: 1, 3: 2, 4: 4, 5: 8}
        fmt = {1: 'B', 2: 'B', 3: 'H', 4: 'I'}
        entries = []
        for tag, kind, values in sorted(tags):
            if kind == 2:
                values = list(values.encode() + b'\0')
            if kind == 5:
                payload = b''.join(struct.pack(E + 'II', a, b) for a, b in values)
            else:
                payload = b''.join(struct.pack(E + fmt[kind], v) for v in values)
            entries.append((tag, kind, len(values), payload))
        for i, (tag, kind, count, payload) in enumerate(entries):
            if len(payload) > 4:
                entries[i] = (tag, kind, count, None, self.blob(payload))
            else:
                entries[i] = (tag, kind, count, payload.ljust(4, b'\0'), None)
        at = self.blob(b'')
        body = struct.pack(E + 'H', len(entries))
        for tag, kind, count, inline, offset in entries:
            body += struct.pack(E + 'HHI', tag, kind, count) + (inline if inline is not None else struct.pack(E + 'I', offset))
        body += struct.pack(E + 'I', 0)
        self.data += body
        return at


t = Tiff()
raw_tags = [(254, 4, [0]), (256, 4, [W]), (257, 4, [H]), (258, 3, [bits]), (262, 3, [32803]), (277, 3, [1]),
            (284, 3, [1]), (33421, 3, [2, 2]), (33422, 1, CFA), (50714, 4, [black]), (50717, 4, [top])]
if layout.startswith('tiles-'):
    tiles, offs = [], []
    for ty in range(0, H, 32):
        for tx in range(0, W, 32):
            rows = [[raw[min(ty + y, H - 1)][min(tx + x, W - 1)] for x in range(32)] for y in range(32)]
            if layout == 'tiles-ljpeg-folded':
                offs.append(t.blob(ljpeg([rows[y] + rows[y + 1] for y in range(0, 32, 2)], 1)))
            elif layout == 'tiles-dct12':
                offs.append(t.blob(dct12(64, 16)))
            else:
                offs.append(t.blob(ljpeg(rows, 2)))
            tiles.append(len(t.data) - offs[-1])
    raw_tags += [(259, 3, [7]), (322, 4, [32]), (323, 4, [32]), (324, 4, offs), (325, 4, tiles)]
else:
    strips, offs = [], []
    for y in range(0, H, 16):
        offs.append(t.blob(packed_rows(raw[y:y + 16])))
        strips.append(len(t.data) - offs[-1])
    raw_tags += [(259, 3, [1]), (273, 4, offs), (278, 4, [16]), (279, 4, strips)]

camera = [(271, 2, 'Brandless'), (272, 2, 'Z1'), (50706, 1, [1, 4, 0, 0]), (50708, 2, 'Brandless Z1'),
          (50728, 5, [(int(v * 1000), 1000) for v in NEUTRAL]), (274, 3, [1])]
if layout in ('sub-le16', 'tiles-ljpeg', 'tiles-ljpeg-folded', 'tiles-dct12'):
    preview = bytes(v for y in range(12) for x in range(16) for v in (128, 128, 128))
    p = t.blob(preview)
    raw_at = t.ifd(raw_tags)
    first = t.ifd(camera + [(254, 4, [1]), (256, 4, [16]), (257, 4, [12]), (258, 3, [8, 8, 8]), (259, 3, [1]),
                            (262, 3, [2]), (273, 4, [p]), (277, 3, [3]), (278, 4, [12]), (279, 4, [len(preview)]),
                            (305, 2, 'Adobe DNG Converter 15.0'), (330, 4, [raw_at])])
else:
    first = t.ifd(camera + raw_tags)
t.data[4:8] = struct.pack(E + 'I', first)
open(out, 'wb').write(t.data)
