#!/usr/bin/env python3
"""Moves an Ogg file's first page of sound (Vorbis) ahead of its first page of pictures (Theora).

Some muxers write the sound of the first half second before the pictures of that time; a seek
by the pictures then lands on their first page, past that sound. Pages of different streams may
come in any order, each stream's own order is kept, so no page changes (nor its checksum).
    ogg_sound_page_first.py IN OUT
"""
import struct
import sys


def pages(data):
    at = 0
    while at < len(data):
        if data[at:at + 4] != b"OggS":
            raise SystemExit("not an Ogg page at %d" % at)
        count = data[at + 26]
        lacing = data[at + 27:at + 27 + count]
        end = at + 27 + count + sum(lacing)
        if end > len(data):
            raise SystemExit("page cut short at %d" % at)
        yield data[at:end]
        at = end


def main():
    data = open(sys.argv[1], "rb").read()
    kept = list(pages(data))
    kinds = {}
    first = {}
    for i, page in enumerate(kept):
        serial = struct.unpack_from("<I", page, 14)[0]
        body = page[27 + page[26]:]
        if page[5] & 2:  # first page of its stream: the codec's name
            kinds[serial] = "theora" if body[1:7] == b"theora" else "vorbis" if body[1:7] == b"vorbis" else "?"
            continue
        continued = page[5] & 1
        if continued or not body:
            continue
        # A header packet has its first bit set (Theora) or is odd (Vorbis).
        kind = kinds.get(serial)
        data_packet = (kind == "theora" and not body[0] & 0x80) or (kind == "vorbis" and not body[0] & 1)
        if data_packet and kind not in first:
            first[kind] = i
    v, a = first.get("theora"), first.get("vorbis")
    if v is None or a is None:
        raise SystemExit("needs Theora and Vorbis data pages")
    if a > v:
        kept.insert(v, kept.pop(a))
    open(sys.argv[2], "wb").write(b"".join(kept))


main()
