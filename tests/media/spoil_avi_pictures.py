#!/usr/bin/env python3
"""Overwrites COUNT pictures of an AVI's first video stream (its '00dc' chunks) with random
bytes, in place, the first SKIP of them left as they are (none by default): the file keeps every
chunk, its index and its sound, and those pictures no longer decode (a recorder that wrote
garbage for a while).

    spoil_avi_pictures.py FILE COUNT [SKIP]"""
import random
import struct
import sys


def movi_range(data):
    """Where the chunks of the 'movi' list start and end."""
    pos = 12
    while pos + 12 <= len(data):
        fourcc, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if fourcc == b"LIST" and data[pos + 8:pos + 12] == b"movi":
            return pos + 12, min(pos + 8 + size, len(data))
        pos += 8 + size + (size & 1)
    sys.exit("spoil_avi_pictures: no movi list")


def main():
    path, count = sys.argv[1], int(sys.argv[2])
    skip = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    with open(path, "rb") as f:
        data = bytearray(f.read())
    rng = random.Random(90)
    pos, end = movi_range(data)
    seen, spoiled = 0, 0
    while pos + 8 <= end and spoiled < count:
        fourcc, size = bytes(data[pos:pos + 4]), struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if fourcc == b"00dc" and size > 0:
            if seen >= skip:
                data[pos + 8:pos + 8 + size] = bytes(rng.getrandbits(8) for _ in range(size))
                spoiled += 1
            seen += 1
        pos += 8 + size + (size & 1)
    if spoiled < count:
        sys.exit(f"spoil_avi_pictures: only {spoiled} pictures")
    with open(path, "wb") as f:
        f.write(data)


main()
