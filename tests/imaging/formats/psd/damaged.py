#!/usr/bin/env python3
"""Damaged Photoshop files for the reader's tests, written byte by byte.

damaged.py layer-count-past-records OUT   a 4 x 4 RGB picture (raw merged image: red rising
                                          along x, green along y, blue 77) whose layer section
                                          holds one whole layer record and its channels but whose
                                          layer count says 32767.
"""
import struct
import sys


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind != "layer-count-past-records":
        sys.exit("unknown kind " + kind)
    w = h = 4
    planes = [bytes(60 * x for y in range(h) for x in range(w)),
              bytes(60 * y for y in range(h) for x in range(w)),
              bytes([77] * (w * h))]
    channel = struct.pack(">H", 0) + bytes(w * h)  # raw, black
    record = struct.pack(">iiiiH", 0, 0, h, w, 3)
    for cid in (0, 1, 2):
        record += struct.pack(">hI", cid, len(channel))
    record += b"8BIMnorm" + bytes([255, 0, 0, 0]) + struct.pack(">I", 0)
    info = struct.pack(">h", 32767) + record + channel * 3
    if len(info) % 2:
        info += b"\0"
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 3, h, w, 8, 3)
    data = header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section
    data += struct.pack(">H", 0) + b"".join(planes)
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
