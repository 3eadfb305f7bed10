#!/usr/bin/env python3
"""Drops the slices of the first key (IDR) picture from a raw H.264 stream, as a recording started
or cut inside a group of pictures loses it: the sequence and picture headers stay, and every
picture up to the next key picture refers to one that is not there, so a decoder gives none of
them. Each NAL unit is kept with its own start code, byte for byte.

    h264_drop_first_key_picture.py IN OUT"""
import sys

IDR_SLICE = 5


def units(data):
    """(type, bytes) of each NAL unit of an Annex B byte stream, start code included."""
    starts = []
    i = data.find(b"\x00\x00\x01")
    while i >= 0:
        # A four-byte start code keeps its leading zero with its unit.
        starts.append((i - 1 if i > 0 and data[i - 1] == 0 else i, i + 3))
        i = data.find(b"\x00\x00\x01", i + 3)
    found = []
    for n, (begin, payload) in enumerate(starts):
        end = starts[n + 1][0] if n + 1 < len(starts) else len(data)
        if payload < end:
            found.append((data[payload] & 0x1F, data[begin:end]))
    return found


def main():
    source, target = sys.argv[1], sys.argv[2]
    with open(source, "rb") as f:
        data = f.read()
    kept = []
    in_first_key = False
    seen_key = False
    for kind, unit in units(data):
        if kind == IDR_SLICE and not seen_key:
            in_first_key = True
            continue
        if in_first_key:
            # The first key picture ends at the first unit that is not one of its slices.
            in_first_key = False
            seen_key = True
        kept.append(unit)
    if not seen_key and not in_first_key:
        sys.exit("no key picture found")
    with open(target, "wb") as f:
        f.write(b"".join(kept))


if __name__ == "__main__":
    main()
