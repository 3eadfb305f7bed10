#!/usr/bin/env python3
"""Writes a copy of an Ogg file with a second logical stream beside its own: one page, which
both begins and ends that stream, holding a line of text in a format no decoder knows, placed
right after the file's first page (as tagging tools' test files multiplex a comment stream).

    ogg_add_text_stream.py IN OUT"""
import struct
import sys

from ogg_pages import checksum, pages

SERIAL = 0x54455854


def main():
    data = open(sys.argv[1], "rb").read()
    kept = list(pages(data))
    if not kept:
        raise SystemExit("no Ogg page in %s" % sys.argv[1])
    serial = SERIAL + 1 if struct.unpack("<I", kept[0][14:18])[0] == SERIAL else SERIAL
    text = b"a line of text beside the sound"
    # Capture pattern, version 0, flags: first and last page of its stream; granule position 0;
    # serial number; page 0; checksum (written below); one lacing value.
    page = bytearray(b"OggS\0\x06" + struct.pack("<qIII", 0, serial, 0, 0) + bytes([1, len(text)]) + text)
    page[22:26] = struct.pack("<I", checksum(page))
    open(sys.argv[2], "wb").write(kept[0] + bytes(page) + b"".join(kept[1:]))


if __name__ == "__main__":
    main()
