#!/usr/bin/env python3
"""Writes one of the JPEG files whose markers, scans or restart intervals cost a reader far more
than their picture: make_hostile_jpeg.py KIND OUT

  comments       an 8 x 8 picture behind 60,000 comment markers of two bytes each (360 KB)
  scans          an 8 x 8 grey progressive picture of 10,000 scans: its AC scan repeated, which
                 libjpeg reads as a valid progression (every repeat refines nothing)
  restarts       a 4096 x 4096 picture whose scan is 60,000 restart markers and no data

The pictures come from ImageMagick and jpegtran; python3 puts the markers around them.
"""
import os
import struct
import subprocess
import sys
import tempfile


def tool_jpeg(*convert_args, scans=None):
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "a.jpg")
        subprocess.run(["convert", "-size", "8x8", *convert_args, "-strip", "-quality", "50", path], check=True)
        if scans:
            script = os.path.join(d, "scans.txt")
            with open(script, "w") as f:
                f.write(scans)
            out = os.path.join(d, "p.jpg")
            subprocess.run(["jpegtran", "-scans", script, "-outfile", out, path], check=True)
            path = out
        with open(path, "rb") as f:
            return f.read()


def segments(data):
    """(offset, marker, end) of each marker segment before the first scan's data, and the SOS's."""
    at = 2
    out = []
    while at + 4 <= len(data):
        assert data[at] == 0xFF
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        out.append((at, marker, at + 2 + length))
        if marker == 0xDA:
            break
        at += 2 + length
    return out


def scan_end(data, start):
    """Where the entropy-coded data that starts at START ends (the next marker that is no
    stuffed zero and no restart marker)."""
    at = start
    while True:
        at = data.index(b"\xff", at)
        if data[at + 1] == 0 or 0xD0 <= data[at + 1] <= 0xD7:
            at += 2
            continue
        return at


def comments():
    jpeg = tool_jpeg("xc:rgb(200,40,40)", "-sampling-factor", "1x1")
    return jpeg[:2] + b"\xff\xfe\x00\x04ab" * 60000 + jpeg[2:]


def scans():
    jpeg = tool_jpeg("gradient:black-white", "-colorspace", "Gray", scans="0: 0 0 0 0;\n0: 1 63 0 0;\n")
    sos = [s for s in segments(jpeg) if s[1] == 0xDA][0]
    first_end = scan_end(jpeg, sos[2])
    # The AC scan: its header (with the tables defined before it) and its data.
    ac_start = jpeg.index(b"\xff\xda", first_end)
    ac_end = scan_end(jpeg, ac_start + 2 + struct.unpack(">H", jpeg[ac_start + 2:ac_start + 4])[0])
    ac = jpeg[ac_start:ac_end]
    return jpeg[:ac_end] + ac * 9998 + jpeg[ac_end:]


def restarts():
    jpeg = tool_jpeg("xc:rgb(200,40,40)", "-sampling-factor", "1x1")
    out = bytearray()
    for at, marker, end in segments(jpeg):
        seg = bytearray(jpeg[at:end])
        if marker == 0xC0:
            seg[5:9] = struct.pack(">HH", 4096, 4096)
        if marker == 0xDA:
            out += b"\xff\xdd\x00\x04\x00\x01"  # a restart interval of one MCU
        out += seg
    out += b"".join(bytes([0xFF, 0xD0 + i % 8]) for i in range(60000))
    return jpeg[:2] + bytes(out) + b"\xff\xd9"


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = {"comments": comments, "scans": scans, "restarts": restarts}[kind]()
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
