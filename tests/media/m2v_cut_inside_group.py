#!/usr/bin/env python3
"""Cuts a raw MPEG-1 or MPEG-2 video stream so that it starts at its N-th picture header (in the
order the pictures are stored), or halfway through that picture's bytes, as a recording started
or cut inside a group of pictures begins: the pictures before the next key picture, and the
B-pictures stored after it that refer to the pictures before it, cannot be decoded, and come
before the sequence header, which the encoder repeats only with its key pictures. The bytes from
the cut on are kept as they are.

    m2v_cut_inside_group.py IN OUT N [half]"""
import sys

PICTURE = 0x00


def main():
    source, target, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
    half = len(sys.argv) > 4 and sys.argv[4] == "half"
    with open(source, "rb") as f:
        data = f.read()
    starts = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0 and i + 3 < len(data):
        if data[i + 3] == PICTURE:
            starts.append(i)
        i = data.find(b"\x00\x00\x01", i + 3)
    if first + 1 >= len(starts):
        sys.exit("the stream has no picture %d followed by another" % first)
    begin = starts[first]
    if half:
        # Halfway to whatever header comes next, so that the cut lands in the picture's data.
        following = data.find(b"\x00\x00\x01", begin + 4)
        begin += (following - begin) // 2
    with open(target, "wb") as f:
        f.write(data[begin:])


if __name__ == "__main__":
    main()
