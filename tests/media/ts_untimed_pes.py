#!/usr/bin/env python3
"""Writes a copy of an MPEG transport stream in which some video PES headers carry no time at
all, as some broadcast encoders write them: of every EVERY video PES headers, all but the first
lose their PTS and DTS (the flags say none; the bytes become stuffing, so the header keeps its
length). EVERY 2: every second header has no time; 10: only every tenth has one.

    ts_untimed_pes.py IN OUT EVERY"""
import sys

from ts_late_decode_times import video_headers


def main():
    source, target, every = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = bytearray(open(source, "rb").read())
    cleared = 0
    for n, pes in enumerate(video_headers(data, source)):
        if n % every == 0:
            continue
        flags = data[pes + 7] >> 6
        if flags == 0:
            continue
        length = 10 if flags == 3 else 5
        data[pes + 7] &= 0x3F
        data[pes + 9:pes + 9 + length] = b"\xff" * length
        cleared += 1
    if not cleared:
        sys.exit("no video PES header with a time in " + source)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
