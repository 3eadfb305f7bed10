#!/usr/bin/env python3
"""Sets the pre-skip of the Opus track of an MP4 file (its dOps box) or of an Ogg file (its
OpusHead packet, whose page's checksum is then written again) in place: the samples, at 48 kHz,
that a decoder drops from the start of what it decodes. Encoders write a few hundred; some write
much more, longer than the half second a decoder is usually started before a stretch.

    set_opus_pre_skip.py FILE SAMPLES"""
import struct
import sys

from ogg_pages import checksum


def set_in_ogg(data, samples):
    # The first page holds OpusHead alone: "OpusHead" version (1) channels (1) pre-skip (2, low
    # byte first).
    if data[:4] != b"OggS" or len(data) < 27:
        raise SystemExit("not an Ogg file")
    segments = data[26]
    size = 27 + segments + sum(data[27:27 + segments])
    at = data.find(b"OpusHead", 0, size)
    if at < 0 or at + 12 > size:
        raise SystemExit("the first page holds no OpusHead")
    struct.pack_into("<H", data, at + 10, samples)
    struct.pack_into("<I", data, 22, checksum(data[:size]))


def set_in_mp4(data, samples, name):
    at = data.find(b"dOps")
    # size (4) "dOps" version (1) channels (1) pre-skip (2, high byte first)
    if at < 4 or at + 8 > len(data) or struct.unpack_from(">I", data, at - 4)[0] < 19:
        raise SystemExit("no Opus box in " + name)
    struct.pack_into(">H", data, at + 6, samples)


def main():
    name, samples = sys.argv[1], int(sys.argv[2])
    if not 0 <= samples <= 0xFFFF:
        raise SystemExit("the pre-skip is 16 bits")
    data = bytearray(open(name, "rb").read())
    if data[:4] == b"OggS":
        set_in_ogg(data, samples)
    else:
        set_in_mp4(data, samples, name)
    open(name, "wb").write(bytes(data))


main()
