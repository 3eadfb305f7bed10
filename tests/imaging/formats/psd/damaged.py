#!/usr/bin/env python3
"""Damaged and hostile Photoshop files for the reader's tests, written byte by byte.

damaged.py layer-count-past-records OUT   a 4 x 4 RGB picture (raw merged image: red rising
                                          along x, green along y, blue 77) whose layer section
                                          holds one whole layer record and its channels but whose
                                          layer count says 32767.
damaged.py layers-N OUT                   a 1 x 1 RGB picture (raw merged image, 10 20 30) of N
                                          layers of 1 x 1 pixels (three raw channels each, layer i
                                          red i % 256, green 7, blue 9), every record 73 bytes;
                                          N = 32767 makes a 2.4 MB file.
"""
import struct
import sys


def many_layers(n):
    header = b"8BPS" + struct.pack(">H", 1) + bytes(6) + struct.pack(">HIIHH", 3, 1, 1, 8, 3)
    records, channels = [], []
    for i in range(n):
        record = struct.pack(">iiiiH", 0, 0, 1, 1, 3)
        for cid in (0, 1, 2):
            record += struct.pack(">hI", cid, 3)
        record += b"8BIMnorm" + bytes([255, 0, 0, 0])
        record += struct.pack(">I", 12) + struct.pack(">II", 0, 0) + bytes(4)  # no mask, no ranges, no name
        records.append(record)
        channels.append(b"".join(struct.pack(">HB", 0, v) for v in (i % 256, 7, 9)))
    info = struct.pack(">h", n) + b"".join(records) + b"".join(channels)
    if len(info) % 2:
        info += b"\0"
    section = struct.pack(">I", len(info)) + info + struct.pack(">I", 0)
    data = header + struct.pack(">I", 0) + struct.pack(">I", 0) + struct.pack(">I", len(section)) + section
    return data + struct.pack(">H", 0) + bytes([10, 20, 30])


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind.startswith("layers-"):
        with open(out, "wb") as f:
            f.write(many_layers(int(kind[len("layers-"):])))
        return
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
