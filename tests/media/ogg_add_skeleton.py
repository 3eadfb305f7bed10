#!/usr/bin/env python3
"""Writes a copy of an Ogg file with a Skeleton 3.0 logical stream added ahead of its own, as
encoders of Theora and Vorbis once wrote it: the Skeleton's head page opens the file, a bone
page for each stream follows the streams' head pages, and the Skeleton ends on an empty page
before the first data page. Then cuts the copy after CUT bytes (0: keeps it whole).

    ogg_add_skeleton.py IN OUT [CUT]"""
import struct
import sys


def crc_table():
    table = []
    for i in range(256):
        r = i << 24
        for _ in range(8):
            r = ((r << 1) ^ 0x04C11DB7) & 0xFFFFFFFF if r & 0x80000000 else (r << 1) & 0xFFFFFFFF
        table.append(r)
    return table


TABLE = crc_table()


def crc(data):
    r = 0
    for b in data:
        r = ((r << 8) & 0xFFFFFFFF) ^ TABLE[((r >> 24) & 0xFF) ^ b]
    return r


def page(flags, granule, serial, sequence, packet):
    """One page holding one whole packet (at most 255 * 255 - 1 bytes)."""
    lacing = [255] * (len(packet) // 255) + [len(packet) % 255]
    head = b"OggS\0" + bytes([flags]) + struct.pack("<qII", granule, serial, sequence) + b"\0\0\0\0"
    head += bytes([len(lacing)]) + bytes(lacing)
    body = bytearray(head + packet)
    body[22:26] = struct.pack("<I", crc(body))
    return bytes(body)


def pages(data):
    at = 0
    while at + 27 <= len(data):
        if data[at:at + 4] != b"OggS":
            sys.exit(f"no Ogg page at byte {at}")
        count = data[at + 26]
        size = 27 + count + sum(data[at + 27:at + 27 + count])
        yield data[at:at + size]
        at += size


def bone(serial, codec_packet):
    """The Skeleton's description of the stream whose first packet is codec_packet."""
    if codec_packet[1:7] == b"theora":
        num, den = struct.unpack(">II", codec_packet[22:30])
        shift = ((codec_packet[40] & 0x03) << 3) | (codec_packet[41] >> 5)
        headers, preroll, kind = 3, 0, b"video/theora"
    elif codec_packet[1:7] == b"vorbis":
        num, den = struct.unpack("<I", codec_packet[12:16])[0], 1
        shift, headers, preroll, kind = 0, 3, 2, b"audio/vorbis"
    else:
        sys.exit("only Theora and Vorbis streams are described")
    fields = b"Content-Type: " + kind + b"\r\n"
    return (b"fisbone\0" + struct.pack("<IIIqqqIB3x", 44, serial, headers, num, den, 0, preroll, shift) + fields)


def main():
    source, target = sys.argv[1], sys.argv[2]
    cut = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    data = open(source, "rb").read()
    heads, rest, bones = [], [], []
    for p in pages(data):
        flags, serial = p[5], struct.unpack("<I", p[14:18])[0]
        if flags & 2:
            heads.append(p)
            bones.append(bone(serial, p[28 + p[26] - 1:]))
        else:
            rest.append(p)
    skeleton = 0x5C3E1E7
    fishead = b"fishead\0" + struct.pack("<HHqqqq", 3, 0, 0, 1000, 0, 1000) + b"\0" * 20
    # The Skeleton's head page first, the streams' head pages, a bone for each, the streams'
    # other header pages (granule position 0, before any data page), then the Skeleton's end.
    out = [page(2, 0, skeleton, 0, fishead)] + heads
    out += [page(0, 0, skeleton, n + 1, b) for n, b in enumerate(bones)]
    data_pages = []
    for p in rest:
        granule = struct.unpack("<q", p[6:14])[0]
        (out if granule == 0 and not data_pages else data_pages).append(p)
    out.append(page(4, 0, skeleton, len(bones) + 1, b""))
    result = b"".join(out + data_pages)
    open(target, "wb").write(result[:cut] if cut else result)


if __name__ == "__main__":
    main()
