#!/usr/bin/env python3
"""Writes a copy of an MP4 whose edit list of one track is changed, in place of its first entry:
its length (in the movie's time scale) and where in the track's media it starts (in the track's
time scale); '-' keeps a value. INDEX counts the edit lists in the file's order from 0 (the
ffmpeg tool writes one for each track, the pictures' first).

    mp4_edit_list.py IN OUT INDEX LENGTH MEDIA_TIME"""
import struct
import sys


def main():
    src, dst, index, length, media_time = sys.argv[1:6]
    with open(src, "rb") as f:
        data = bytearray(f.read())
    at = -1
    for _ in range(int(index) + 1):
        at = data.find(b"elst", at + 1)
        if at < 0:
            sys.exit("mp4_edit_list: too few edit lists")
    version = data[at + 4]
    entry = at + 12
    if version == 0:
        if length != "-":
            struct.pack_into(">I", data, entry, int(length))
        if media_time != "-":
            struct.pack_into(">i", data, entry + 4, int(media_time))
    else:
        if length != "-":
            struct.pack_into(">Q", data, entry, int(length))
        if media_time != "-":
            struct.pack_into(">q", data, entry + 8, int(media_time))
    with open(dst, "wb") as f:
        f.write(data)


main()
