#!/usr/bin/env python3
"""Writes a copy of an MP4 whose sound track is timed in another time base than its sample rate,
as some encoders write AAC at 44.1 kHz in a 48 kHz track: each frame's duration and the track's
length are counted in the new base, and the edit list starts Start ticks into the first frame.
FFmpeg skips Start samples of that frame, which are fewer ticks than Start, so the first sound it
decodes comes after the first picture.

    retime_sound_track.py IN OUT TIMESCALE START

The ffmpeg tool always times a sound track in its sample rate."""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"edts"}


def boxes(data, start, end):
    """(type, payload start, box end) of each box between start and end."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        header = 8
        if size == 1:
            size = struct.unpack(">Q", data[at + 8:at + 16])[0]
            header = 16
        elif size == 0:
            size = end - at
        if size < header or at + size > end:
            sys.exit("a box runs past its parent")
        yield kind, at + header, at + size
        at += size


def find(data, start, end, path):
    for kind, body, stop in boxes(data, start, end):
        if kind == path[0]:
            return (body, stop) if len(path) == 1 else find(data, body, stop, path[1:])
    return None


def sound_track(data):
    moov = find(data, 0, len(data), [b"moov"])
    if not moov:
        sys.exit("no movie box")
    for kind, body, stop in boxes(data, *moov):
        if kind != b"trak":
            continue
        hdlr = find(data, body, stop, [b"mdia", b"hdlr"])
        if hdlr and data[hdlr[0] + 8:hdlr[0] + 12] == b"soun":
            return body, stop
    sys.exit("no sound track")


def main():
    source, target, timescale, start = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    data = bytearray(open(source, "rb").read())
    trak = sound_track(data)

    mdhd = find(data, *trak, [b"mdia", b"mdhd"])
    version = data[mdhd[0]]
    at = mdhd[0] + (20 if version == 1 else 12)
    old = struct.unpack(">I", data[at:at + 4])[0]
    struct.pack_into(">I", data, at, timescale)
    if version == 1:
        duration = struct.unpack(">Q", data[at + 4:at + 12])[0]
        struct.pack_into(">Q", data, at + 4, duration * timescale // old)
    else:
        duration = struct.unpack(">I", data[at + 4:at + 8])[0]
        struct.pack_into(">I", data, at + 4, duration * timescale // old)

    stts = find(data, *trak, [b"mdia", b"minf", b"stbl", b"stts"])
    count = struct.unpack(">I", data[stts[0] + 4:stts[0] + 8])[0]
    for k in range(count):
        entry = stts[0] + 8 + 8 * k
        delta = struct.unpack(">I", data[entry + 4:entry + 8])[0]
        struct.pack_into(">I", data, entry + 4, (delta * timescale + old // 2) // old)

    elst = find(data, *trak, [b"edts", b"elst"])
    if not elst:
        sys.exit("the sound track has no edit list")
    version = data[elst[0]]
    media_time = elst[0] + 8 + (8 if version == 1 else 4)
    struct.pack_into(">q" if version == 1 else ">i", data, media_time, start)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
