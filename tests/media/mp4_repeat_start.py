#!/usr/bin/env python3
"""Writes a copy of an MP4 the ffmpeg tool wrote (its index at the end, after the media) whose
video track gets an edit list that plays its first SECONDS, then the whole track from its start:
the first SECONDS are shown twice. The headers' lengths are left as they were, so they state the
track's length without the repeat, as such files are met.

    mp4_repeat_start.py IN OUT SECONDS"""
import struct
import sys


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > end:
            sys.exit(f"a box at {at} does not fit")
        yield at, size, kind
        at += size


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


source, target, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3])
data = bytearray(open(source, "rb").read())
moov = [(at, size) for at, size, kind in boxes(data, 0, len(data)) if kind == b"moov"]
if not moov or sum(moov[0]) != len(data):
    sys.exit("the index must come last")
moov_at, moov_size = moov[0]
movie_scale = movie_length = None
video = None
for at, size, kind in boxes(data, moov_at + 8, moov_at + moov_size):
    if kind == b"mvhd":
        movie_scale, movie_length = struct.unpack(">II", data[at + 20:at + 28])
    if kind == b"trak" and video is None:
        for mat, msize, mkind in boxes(data, at + 8, at + size):
            if mkind == b"mdia":
                for hat, hsize, hkind in boxes(data, mat + 8, mat + msize):
                    if hkind == b"hdlr" and data[hat + 16:hat + 20] == b"vide":
                        video = (at, size)
if video is None or movie_scale is None:
    sys.exit("no video track")
at, size = video
edits = [(int(seconds * movie_scale), 0), (movie_length, 0)]
elst = box(b"elst", struct.pack(">II", 0, len(edits)) + b"".join(struct.pack(">IiHH", d, t, 1, 0) for d, t in edits))
body = b""
for sat, ssize, skind in boxes(data, at + 8, at + size):
    if skind == b"edts":
        continue
    body += data[sat:sat + ssize]
    if skind == b"tkhd":
        body += box(b"edts", elst)
trak = box(b"trak", body)
data[at:at + size] = trak
data[moov_at:moov_at + 4] = struct.pack(">I", moov_size + len(trak) - size)
open(target, "wb").write(data)
