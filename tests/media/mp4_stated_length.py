#!/usr/bin/env python3
"""Writes a copy of an MP4 whose movie header (mvhd), track headers (tkhd) and media headers
(mdhd) state SECONDS, whatever its samples or fragments hold, as an encoder that guessed the
length before writing its fragments does. SECONDS "unset" writes all ones in each of them, as a
live recording that cannot know its length when it writes its header does.

    mp4_stated_length.py IN OUT SECONDS"""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia"}


def ticks(scale):
    return 0xFFFFFFFF if SECONDS is None else int(SECONDS * scale)


def rewrite(data, start, end, movie_scale):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > end:
            sys.exit(f"a box at {at} does not fit")
        if kind in (b"mvhd", b"mdhd", b"tkhd") and data[at + 8] != 0:
            sys.exit(f"{kind.decode()} of version {data[at + 8]}: only version 0 is rewritten")
        if kind in (b"mvhd", b"mdhd"):
            scale = struct.unpack(">I", data[at + 20:at + 24])[0]
            data[at + 24:at + 28] = struct.pack(">I", ticks(scale))
            if kind == b"mvhd":
                movie_scale = scale
        elif kind == b"tkhd":
            data[at + 28:at + 32] = struct.pack(">I", ticks(movie_scale))
        if kind in CONTAINERS:
            rewrite(data, at + 8, at + size, movie_scale)
        at += size


source, target = sys.argv[1], sys.argv[2]
SECONDS = None if sys.argv[3] == "unset" else float(sys.argv[3])
data = bytearray(open(source, "rb").read())
rewrite(data, 0, len(data), 1000)
open(target, "wb").write(data)
