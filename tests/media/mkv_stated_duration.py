#!/usr/bin/env python3
"""Rewrites, in place, the Duration a Matroska file's segment information states (in its
timestamp scale's units, milliseconds as the ffmpeg tool writes it) to MILLISECONDS, whatever its
blocks hold, as a muxer that stated it from its last block's time, or a download cut short, does.
The stated value before must lie between LOW and HIGH: the fixture is the file the test expects.

    mkv_stated_duration.py FILE LOW HIGH MILLISECONDS"""
import struct
import sys

path, low, high, millis = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4])
data = bytearray(open(path, "rb").read())
# The Duration element's id (44 89) and the size of an eight-byte float.
at = data.find(b"\x44\x89\x88")
if at < 0:
    sys.exit("no eight-byte Duration")
stated = struct.unpack(">d", data[at + 3:at + 11])[0]
if not low <= stated <= high:
    sys.exit(f"the Duration is {stated}, not between {low} and {high}")
data[at + 3:at + 11] = struct.pack(">d", millis)
open(path, "wb").write(data)
