#!/usr/bin/env python3
"""Cuts a raw H.264 stream whose access units each begin with a delimiter (NAL unit type 9) so
that it starts at its N-th access unit, as a recording started or cut inside a group of pictures
begins: the pictures before the next key picture refer to pictures that are not there, and come
before the sequence and picture headers, which the encoder repeats only with its key pictures.
The bytes from that delimiter on are kept as they are.

    h264_cut_inside_group.py IN OUT N"""
import sys

DELIMITER = 9


def main():
    source, target, first = sys.argv[1], sys.argv[2], int(sys.argv[3])
    with open(source, "rb") as f:
        data = f.read()
    seen = -1
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        if i + 3 < len(data) and data[i + 3] & 0x1F == DELIMITER:
            seen += 1
            if seen == first:
                # A four-byte start code keeps its leading zero.
                begin = i - 1 if i > 0 and data[i - 1] == 0 else i
                with open(target, "wb") as f:
                    f.write(data[begin:])
                return
        i = data.find(b"\x00\x00\x01", i + 3)
    sys.exit("the stream has no access unit %d" % first)


if __name__ == "__main__":
    main()
