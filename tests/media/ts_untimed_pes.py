#!/usr/bin/env python3
"""Writes a copy of an MPEG transport stream in which some video PES headers carry no time at
all, as some broadcast encoders write them (the flags say none; the bytes become stuffing, so the
header keeps its length). Which ones lose their time:

    ts_untimed_pes.py IN OUT EVERY     of every EVERY headers, all but the first (2: every second
                                       header has no time; 10: only every tenth has one)
    ts_untimed_pes.py IN OUT keys      those of the key pictures (the packets whose adaptation
                                       field marks a random access point)
    ts_untimed_pes.py IN OUT first:N   the first N"""
import sys

from ts_late_decode_times import PACKET, video_headers


def key_picture(data, pes):
    at = pes - pes % PACKET
    has_field = (data[at + 3] >> 4) & 2
    return bool(has_field and data[at + 4] > 0 and data[at + 5] & 0x40)


def main():
    source, target, which = sys.argv[1], sys.argv[2], sys.argv[3]
    data = bytearray(open(source, "rb").read())
    if which == "keys":
        untimed = lambda n, pes: key_picture(data, pes)
    elif which.startswith("first:"):
        first = int(which[6:])
        untimed = lambda n, pes: n < first
    else:
        every = int(which)
        untimed = lambda n, pes: n % every != 0
    cleared = 0
    for n, pes in enumerate(video_headers(data, source)):
        flags = data[pes + 7] >> 6
        if not untimed(n, pes) or flags == 0:
            continue
        length = 10 if flags == 3 else 5
        data[pes + 7] &= 0x3F
        data[pes + 9:pes + 9 + length] = b"\xff" * length
        cleared += 1
    if not cleared:
        sys.exit("no video PES header with a time to clear in " + source)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
