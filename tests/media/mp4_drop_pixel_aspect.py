#!/usr/bin/env python3
"""Writes a copy of an MP4 whose video sample entries no longer state the pixel aspect: each
'pasp' box inside a sample description becomes a 'free' box of the same size, as files whose
writer never stored one (the pictures' own aspect, if their coding carries one, stays).

    mp4_drop_pixel_aspect.py IN OUT"""
import struct
import sys

# Boxes that hold only boxes, and where the boxes of a sample description and of a visual sample
# entry begin.
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl"}
STSD_HEADER = 8
VISUAL_ENTRY_HEADER = 78


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at : at + 8])
        header = 8
        if size == 1:
            if at + 16 > end:
                return
            size = struct.unpack(">Q", data[at + 8 : at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            return
        yield kind, at, at + header, at + size
        at += size


def drop(data, start, end):
    dropped = 0
    for kind, _, body, stop in boxes(data, start, end):
        if kind in CONTAINERS:
            dropped += drop(data, body, stop)
        elif kind == b"stsd":
            for _, entry, entry_body, entry_stop in boxes(data, body + STSD_HEADER, stop):
                for inner, at, _, _ in boxes(data, entry_body + VISUAL_ENTRY_HEADER, entry_stop):
                    if inner == b"pasp":
                        data[at + 4 : at + 8] = b"free"
                        dropped += 1
    return dropped


def main():
    source, target = sys.argv[1], sys.argv[2]
    data = bytearray(open(source, "rb").read())
    if not drop(data, 0, len(data)):
        sys.exit("no pixel aspect stated in " + source)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
