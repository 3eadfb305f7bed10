#!/usr/bin/env python3
"""Zeroes the bytes of COUNT sound chunks ('01wb') of an AVI from chunk FIRST on, in place: the
file keeps every chunk, its index and its pictures, and that sound no longer decodes (a recorder
that wrote silence of no format for a while).

    zero_avi_sound.py FILE FIRST COUNT"""
import struct
import sys


def main():
    path, first, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    pos, end = 12, 0
    while pos + 12 <= len(data):
        fourcc, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if fourcc == b"LIST" and data[pos + 8:pos + 12] == b"movi":
            pos, end = pos + 12, min(pos + 8 + size, len(data))
            break
        pos += 8 + size + (size & 1)
    index = zeroed = 0
    while pos + 8 <= end and zeroed < count:
        fourcc, size = bytes(data[pos:pos + 4]), struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if fourcc == b"01wb":
            if index >= first:
                data[pos + 8:pos + 8 + size] = bytes(size)
                zeroed += 1
            index += 1
        pos += 8 + size + (size & 1)
    if zeroed < count:
        sys.exit(f"zero_avi_sound: only {zeroed} chunks zeroed")
    with open(path, "wb") as f:
        f.write(data)


main()
