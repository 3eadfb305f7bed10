#!/usr/bin/env python3
"""Writes a one-frame GIF of a binary PPM's colours with a chosen LZW minimum code size, which
the usual writers always set from the colour table (at most 8):

    make_gif.py IN.ppm OUT.gif CODESIZE [TABLE]

The PPM may hold up to 256 colours; CODESIZE runs from 2 to 11 (literal codes above the
colours are never sent). TABLE (a power of 2) gives the colour table fewer entries than the
colours: the pixels of the colours beyond it keep their indexes, which the table lacks. The codes grow to 12 bits and the table is cleared when full, as
every GIF encoder does."""
import struct
import sys

src, out, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
raw = open(src, 'rb').read()
fields, at = [], 0
while len(fields) < 4:
    while raw[at:at + 1].isspace():
        at += 1
    end = at
    while not raw[end:end + 1].isspace():
        end += 1
    fields.append(raw[at:end])
    at = end
w, h, rgb = int(fields[1]), int(fields[2]), raw[at + 1:]
colours, indexes = {}, bytearray()
for i in range(w * h):
    c = rgb[3 * i:3 * i + 3]
    indexes.append(colours.setdefault(c, len(colours)))
if len(colours) > 256 or len(colours) > 1 << size:
    raise SystemExit('too many colours for the code size')
table_bits = max(1, (len(colours) - 1).bit_length())
if len(sys.argv) > 4:
    table_bits = max(1, (int(sys.argv[4]) - 1).bit_length())
palette = b''.join(sorted(colours, key=colours.get))[:3 << table_bits].ljust(3 << table_bits, b'\0')

bits, count, data = 0, 0, bytearray()


def emit(code, width):
    global bits, count
    bits |= code << count
    count += width
    while count >= 8:
        data.append(bits & 0xFF)
        bits >>= 8
        count -= 8


clear, stop = 1 << size, (1 << size) + 1
width, next_code, strings = size + 1, stop + 1, {}


def put(code):
    # The decoder widens its codes once its table (one entry behind ours) reaches the width.
    global width
    while next_code - 1 >= 1 << width and width < 12:
        width += 1
    emit(code, width)


put(clear)
prefix = indexes[0]
for b in indexes[1:]:
    if (prefix, b) in strings:
        prefix = strings[(prefix, b)]
        continue
    put(prefix)
    if next_code < 4096:
        strings[(prefix, b)] = next_code
        next_code += 1
    else:
        put(clear)
        width, next_code, strings = size + 1, stop + 1, {}
    prefix = b
put(prefix)
put(stop)
if count:
    data.append(bits & 0xFF)

gif = bytearray(b'GIF89a' + struct.pack('<HHBBB', w, h, 0x80 | 0x70 | (table_bits - 1), 0, 0) + palette)
gif += b',' + struct.pack('<HHHHB', 0, 0, w, h, 0) + bytes([size])
for i in range(0, len(data), 255):
    piece = data[i:i + 255]
    gif += bytes([len(piece)]) + piece
gif += b'\0;'
open(out, 'wb').write(gif)
