#!/usr/bin/env python3
"""Writes the raw ink samples (C, M, Y, K, one byte each, 255 = full ink) of a CMYK picture of
WIDTH x HEIGHT to standard output, for a peer tool to store (convert -depth 8 cmyk:-):

    make_cmyk_inks.py WIDTH HEIGHT

The first pixel of each row is black of K alone, the second a rich black of all four inks; the
others sweep cyan across and magenta down, with yellow and black mixed in."""
import sys

width, height = int(sys.argv[1]), int(sys.argv[2])
out = bytearray()
for y in range(height):
    for x in range(width):
        if x == 0:
            out += bytes((0, 0, 0, 255))
        elif x == 1:
            out += bytes((170, 150, 140, 255))
        else:
            out += bytes((x * 255 // max(1, width - 1), y * 255 // max(1, height - 1), (x * y * 37) % 256,
                          ((x + y) % 4) * 60))
sys.stdout.buffer.write(bytes(out))
