#!/usr/bin/env python3
"""Cuts the front off an MPEG program stream so that it starts inside a group of pictures, as a
recording started or cut there does: the file begins at the pack whose video data carries on from
the middle of the second group, part way through a picture. The packs are kept byte for byte.

    ps_cut_inside_group.py IN OUT"""
import sys

VIDEO = 0xE0
SEQUENCE_HEADER = b"\x00\x00\x01\xb3"


def packs(data):
    """(start, video payload) of each pack: its video PES packets' data, joined."""
    found = []
    at = 0
    while at + 4 <= len(data) and data[at:at + 4] == b"\x00\x00\x01\xba":
        start = at
        if data[at + 4] >> 6 == 1:  # MPEG-2 pack header: 14 bytes and its stuffing
            at += 14 + (data[at + 13] & 7)
        else:  # MPEG-1 pack header
            at += 12
        video = b""
        while at + 6 <= len(data) and data[at:at + 3] == b"\x00\x00\x01" and data[at + 3] not in (0xBA, 0xB9):
            sid = data[at + 3]
            length = int.from_bytes(data[at + 4:at + 6], "big")
            end = at + 6 + length
            if sid == VIDEO:
                if data[at + 6] >> 6 == 2:  # MPEG-2 PES header
                    payload = at + 9 + data[at + 8]
                else:  # MPEG-1: stuffing, buffer size, then the time stamps
                    payload = at + 6
                    while data[payload] == 0xFF:
                        payload += 1
                    if data[payload] >> 6 == 1:
                        payload += 2
                    flags = data[payload] >> 4
                    payload += 5 if flags == 2 else 10 if flags == 3 else 1
                video += data[payload:end]
            at = end
        found.append((start, video))
        if at + 4 <= len(data) and data[at:at + 4] == b"\x00\x00\x01\xb9":
            break
    return found


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    found = packs(data)
    stream = b"".join(video for _, video in found)
    groups = []
    i = stream.find(SEQUENCE_HEADER)
    while i >= 0:
        groups.append(i)
        i = stream.find(SEQUENCE_HEADER, i + 4)
    if len(groups) < 3:
        sys.exit("too few groups of pictures")
    middle = (groups[1] + groups[2]) // 2
    # The first pack whose video data starts at or after the middle of the second group, inside
    # a picture rather than at a start code.
    offset = 0
    for start, video in found:
        if video and offset >= middle and not video.startswith(b"\x00\x00\x01"):
            with open(target, "wb") as f:
                f.write(data[start:])
            return
        offset += len(video)
    sys.exit("no pack starts inside a picture")


if __name__ == "__main__":
    main()
