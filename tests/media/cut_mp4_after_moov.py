#!/usr/bin/env python3
"""Writes the start of an MP4 whose index (its moov box) comes before its samples, as a download
stopped early leaves it: every byte up to the end of the moov box, and EXTRA bytes more.

    cut_mp4_after_moov.py IN OUT EXTRA
"""
import struct
import sys


def moov_end(data):
    at = 0
    while at + 8 <= len(data):
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size == 1 and at + 16 <= len(data):
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
        if size < 8:
            break
        if kind == b"moov":
            return at + size
        if kind == b"mdat":
            sys.exit("cut_mp4_after_moov: the samples come before the index (write it with -movflags +faststart)")
        at += size
    sys.exit("cut_mp4_after_moov: no moov box")


def main():
    source, target, extra = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(source, "rb") as f:
        data = f.read()
    end = moov_end(data) + extra
    if end >= len(data):
        sys.exit("cut_mp4_after_moov: the file ends before the cut")
    with open(target, "wb") as f:
        f.write(data[:end])


if __name__ == "__main__":
    main()
