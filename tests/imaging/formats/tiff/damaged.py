#!/usr/bin/env python3
"""Damaged TIFF files for the reader's tests, made from what ImageMagick writes.

damaged.py planar-lzw-cut OUT     a 48 x 40 RGB page of 16-bit noise, planar, one LZW strip (with
                                  the horizontal predictor) a plane, its directory moved in front
                                  of the strips and the file cut a quarter of the way into the
                                  third strip: every tag is there, the blue plane's strip is not.
damaged.py planar-lzw-whole OUT   the same file uncut.
damaged.py old-lzw OUT            a 16 x 8 grey page of one strip in the LZW coding of early
                                  writers: codes stored least significant bit first, the code
                                  width growing one code later than in the coding of today.
"""
import os
import random
import struct
import subprocess
import sys
import tempfile


def read_tiff_strips(data):
    """The strips of a little-endian classic TIFF's first page, and its predictor."""
    assert data[:4] == b"II*\0"
    ifd = struct.unpack_from("<I", data, 4)[0]
    n = struct.unpack_from("<H", data, ifd)[0]
    tags = {}
    for i in range(n):
        tag, kind, count, value = struct.unpack_from("<HHII", data, ifd + 2 + 12 * i)
        size = {3: 2, 4: 4}.get(kind, 1) * count
        at = ifd + 2 + 12 * i + 8 if size <= 4 else value
        fmt = "<" + ("H" if kind == 3 else "I") * count if kind in (3, 4) else None
        tags[tag] = list(struct.unpack_from(fmt, data, at)) if fmt else value
    strips = [data[o:o + c] for o, c in zip(tags[273], tags[279])]
    return strips, tags.get(317, [1])[0]


def planar_lzw(width, height):
    """ImageMagick's planar LZW TIFF of a page of 16-bit noise."""
    rnd = random.Random(67)
    pixels = bytes(rnd.getrandbits(8) for _ in range(width * height * 6))
    with tempfile.TemporaryDirectory() as tmp:
        src, out = os.path.join(tmp, "src.ppm"), os.path.join(tmp, "out.tif")
        with open(src, "wb") as f:
            f.write(b"P6\n%d %d\n65535\n" % (width, height) + pixels)
        subprocess.run(["convert", src, "-depth", "16", "-interlace", "plane", "-compress", "LZW",
                        "-define", "tiff:rows-per-strip=%d" % height, "TIFF:" + out], check=True)
        with open(out, "rb") as f:
            return f.read()


def directory_first(width, height, strips, predictor):
    """A planar RGB page of 16-bit samples whose directory comes before its strips."""
    entries = 11
    ifd_end = 8 + 2 + 12 * entries + 4
    bits_at = ifd_end
    offsets_at = bits_at + 6
    counts_at = offsets_at + 4 * len(strips)
    data_at = counts_at + 4 * len(strips)
    offsets = []
    at = data_at
    for s in strips:
        offsets.append(at)
        at += len(s)

    def entry(tag, kind, count, value):
        return struct.pack("<HHII", tag, kind, count, value)

    out = bytearray(b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", entries))
    out += entry(256, 4, 1, width) + entry(257, 4, 1, height) + entry(258, 3, 3, bits_at)
    out += entry(259, 3, 1, 5) + entry(262, 3, 1, 2) + entry(273, 4, len(strips), offsets_at)
    out += entry(277, 3, 1, 3) + entry(278, 4, 1, height) + entry(279, 4, len(strips), counts_at)
    out += entry(284, 3, 1, 2) + entry(317, 3, 1, predictor) + struct.pack("<I", 0)
    out += struct.pack("<HHH", 16, 16, 16)
    out += struct.pack("<%dI" % len(strips), *offsets) + struct.pack("<%dI" % len(strips), *map(len, strips))
    for s in strips:
        out += s
    return bytes(out), offsets


def old_style_lzw(data):
    """LZW as early writers coded it: least significant bit first, no early width change."""
    table = {bytes([i]): i for i in range(256)}
    acc = nacc = 0
    width, following = 9, 258
    out = bytearray()

    def emit(code):
        nonlocal acc, nacc
        acc |= code << nacc
        nacc += width
        while nacc >= 8:
            out.append(acc & 0xFF)
            acc >>= 8
            nacc -= 8

    emit(256)
    word = b""
    for c in data:
        longer = word + bytes([c])
        if longer in table:
            word = longer
            continue
        emit(table[word])
        table[longer] = following
        following += 1
        # The reader widens once the code just made is the first beyond the width.
        if following > (1 << width) and width < 12:
            width += 1
        word = bytes([c])
    emit(table[word])
    emit(257)
    if nacc:
        out.append(acc & 0xFF)
    return bytes(out)


def old_lzw_page(width, height):
    pixels = bytes((x * 16 + y * 3) % 256 for y in range(height) for x in range(width))
    strip = old_style_lzw(pixels)
    entries = [(256, 4, width), (257, 4, height), (258, 3, 8), (259, 3, 5), (262, 3, 1), (273, 4, 0),
               (277, 3, 1), (278, 4, height), (279, 4, len(strip))]
    ifd_at = 8 + len(strip) + len(strip) % 2
    out = bytearray(b"II*\0" + struct.pack("<I", ifd_at)) + strip + b"\0" * (len(strip) % 2)
    out += struct.pack("<H", len(entries))
    for tag, kind, value in entries:
        if tag == 273:
            value = 8
        out += struct.pack("<HHI", tag, kind, 1) + (struct.pack("<H", value) + b"\0\0" if kind == 3 else
                                                      struct.pack("<I", value))
    out += struct.pack("<I", 0)
    return bytes(out)


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "old-lzw":
        with open(out, "wb") as f:
            f.write(old_lzw_page(16, 8))
        return
    if kind not in ("planar-lzw-cut", "planar-lzw-whole"):
        sys.exit("unknown kind " + kind)
    width, height = 48, 40
    strips, predictor = read_tiff_strips(planar_lzw(width, height))
    assert len(strips) == 3
    whole, offsets = directory_first(width, height, strips, predictor)
    with open(out, "wb") as f:
        f.write(whole if kind == "planar-lzw-whole" else whole[:offsets[2] + len(strips[2]) // 4])


if __name__ == "__main__":
    main()
