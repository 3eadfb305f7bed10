#!/usr/bin/env python3
"""Spoils the PNG pictures of a file from picture FIRST on (counted from 0) in place: each one's
first IDAT chunk no longer starts a zlib stream, so the picture cannot be decoded, while every
chunk keeps its length and the container its packets.

    damage_png_pictures.py FILE FIRST
"""
import sys

SIGNATURE = b"\x89PNG\r\n\x1a\n"


def main():
    path, first = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    starts = []
    at = data.find(SIGNATURE)
    while at != -1:
        starts.append(at)
        at = data.find(SIGNATURE, at + len(SIGNATURE))
    for start in starts[first:]:
        idat = data.find(b"IDAT", start)
        if idat == -1:
            sys.exit("damage_png_pictures: a picture without an IDAT chunk")
        data[idat + 4:idat + 8] = b"\xff" * 4
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
