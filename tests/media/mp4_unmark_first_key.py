#!/usr/bin/env python3
"""Writes a copy of an MP4 whose first key picture is no longer listed as one in the pictures'
table of key samples (stss), as a recorder that starts a file in mid-stream lists them: the
pictures' index then opens with pictures that are not key pictures. The table keeps its size;
its count drops by one and its entries move up, the freed slot zeroed.

    mp4_unmark_first_key.py IN OUT"""
import struct
import sys


def main():
    src, dst = sys.argv[1:3]
    with open(src, "rb") as f:
        data = bytearray(f.read())
    at = data.find(b"stss")
    if at < 4:
        sys.exit("mp4_unmark_first_key: no table of key samples")
    size = struct.unpack_from(">I", data, at - 4)[0]
    count = struct.unpack_from(">I", data, at + 8)[0]
    if count < 2 or 16 + 4 * count > size:
        sys.exit("mp4_unmark_first_key: the table lists fewer than two key samples")
    first = at + 12
    data[first:first + 4 * (count - 1)] = data[first + 4:first + 4 * count]
    struct.pack_into(">I", data, first + 4 * (count - 1), 0)
    struct.pack_into(">I", data, at + 8, count - 1)
    with open(dst, "wb") as f:
        f.write(data)


main()
