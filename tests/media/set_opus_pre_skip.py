#!/usr/bin/env python3
"""Sets the pre-skip of the Opus track of an MP4 file (its dOps box) in place: the samples, at
48 kHz, that a decoder drops from the start of what it decodes. Encoders write a few hundred;
some write much more, longer than the half second a decoder is usually started before a stretch.

    set_opus_pre_skip.py FILE SAMPLES"""
import struct
import sys


def main():
    name, samples = sys.argv[1], int(sys.argv[2])
    if not 0 <= samples <= 0xFFFF:
        raise SystemExit("the pre-skip is 16 bits")
    data = bytearray(open(name, "rb").read())
    at = data.find(b"dOps")
    # size (4) "dOps" version (1) channels (1) pre-skip (2, high byte first)
    if at < 4 or at + 8 > len(data) or struct.unpack_from(">I", data, at - 4)[0] < 19:
        raise SystemExit("no Opus box in " + name)
    struct.pack_into(">H", data, at + 6, samples)
    open(name, "wb").write(bytes(data))


main()
