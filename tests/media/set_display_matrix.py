#!/usr/bin/env python3
"""Writes a copy of an MP4 whose video track carries the display matrix given, as a camera that
films mirrored or sideways writes it; the ffmpeg tool of this generation can only write plain
rotations.

    set_display_matrix.py IN OUT A,B,C,D

A, B, C and D are the matrix's first two rows (16.16 fixed point): the video track header's
matrix becomes (A B 0 / C D 0 / 0 0 1)."""
import struct
import sys


def main():
    source, target, terms = sys.argv[1], sys.argv[2], [int(t) for t in sys.argv[3].split(",")]
    if len(terms) != 4:
        sys.exit("four matrix terms are needed")
    data = bytearray(open(source, "rb").read())
    at = 0
    while True:
        at = data.find(b"tkhd", at)
        if at < 0:
            sys.exit("no video track header in " + source)
        version = data[at + 4]
        # version and flags, the times, track id, reserved, duration, reserved, layer, group,
        # volume, reserved; then the matrix, the width and the height.
        matrix = at + 4 + 4 + (32 if version == 1 else 20) + 8 + 8
        width = struct.unpack(">I", data[matrix + 36 : matrix + 40])[0]
        if width:
            a, b, c, d = terms
            struct.pack_into(">9i", data, matrix, a, b, 0, c, d, 0, 0, 0, 1 << 30)
            break
        at += 4
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
