#!/usr/bin/env python3
"""Spoils one picture of an MP4 whose only track is H.264 with 4-byte NAL lengths (as the tool
writes libx264 into MP4), in place: the length of the first NAL unit of sample INDEX (in decoding
order, counted from the end when negative) is made to reach past the sample, so the decoder
cannot split that packet into NAL units and gives no picture for it. Every other byte, and the
sample's size and place in the tables, stay as they were.

    spoil_mp4_nal_length.py FILE INDEX"""
import struct
import sys


def box(data, name, start=0):
    """Where the payload of the first box called name after start begins (after its header)."""
    at = data.find(name, start)
    if at < 4:
        sys.exit("spoil_mp4_nal_length: no %s box" % name.decode())
    return at + 4


def main():
    path, index = sys.argv[1], int(sys.argv[2])
    with open(path, "rb") as f:
        data = bytearray(f.read())
    stsz = box(data, b"stsz")
    fixed, count = struct.unpack_from(">II", data, stsz + 4)
    sizes = [fixed] * count if fixed else list(struct.unpack_from(">%dI" % count, data, stsz + 12))
    stco = box(data, b"stco")
    chunks = struct.unpack_from(">I", data, stco + 4)[0]
    if chunks < 1:
        sys.exit("spoil_mp4_nal_length: no chunk")
    # One track: its samples follow one another from the first chunk on.
    first = struct.unpack_from(">I", data, stco + 8)[0]
    if index < 0:
        index += count
    if not 0 <= index < count:
        sys.exit("spoil_mp4_nal_length: no sample %d of %d" % (index, count))
    at = first + sum(sizes[:index])
    length = struct.unpack_from(">I", data, at)[0]
    if at + sizes[index] > len(data) or length + 4 > sizes[index]:
        sys.exit("spoil_mp4_nal_length: sample %d does not start with a 4-byte NAL length" % index)
    struct.pack_into(">I", data, at, sizes[index])
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
