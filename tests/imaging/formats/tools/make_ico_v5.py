#!/usr/bin/env python3
"""An icon whose first image has a V5 bitmap header (124 bytes) naming a colour profile stored
among the image's data, made from a one-image icon of 24 bits with a 40-byte header.

make_ico_v5.py IN.ico OUT.ico PLACE

PLACE  where the profile goes: "middle", between the colour rows and the AND mask rows, or
       "end", after the mask rows; or "gap-no-mask", 20 bytes after the colour rows, the mask
       rows left out; or "over-mask", after the mask rows while the header's offset points 20
       bytes past the colour rows, on the mask. The profile is a 132-byte ICC header with no tags.
"""
import struct
import sys


def main():
    src, out, place = sys.argv[1], sys.argv[2], sys.argv[3]
    data = open(src, "rb").read()
    entry = bytearray(data[6:22])
    size, offset = struct.unpack_from("<II", entry, 8)
    image = data[offset:offset + size]
    header_size, width, height2, _, bits = struct.unpack_from("<IiiHH", image, 0)
    if header_size != 40 or bits != 24:
        sys.exit("the first image is not a 24-bit image with a 40-byte header")
    colour_bytes = (width * 24 + 31) // 32 * 4 * (height2 // 2)
    colour, mask = image[40:40 + colour_bytes], image[40 + colour_bytes:]
    profile = bytearray(132)
    struct.pack_into(">I", profile, 0, len(profile))
    profile[36:40] = b"acsp"
    if place == "middle":
        body, profile_at = colour + bytes(profile) + mask, 124 + len(colour)
    elif place == "end":
        body, profile_at = colour + mask + bytes(profile), 124 + len(colour) + len(mask)
    elif place == "gap-no-mask":
        body, profile_at = colour + bytes(20) + bytes(profile), 124 + len(colour) + 20
    elif place == "over-mask":
        body, profile_at = colour + mask + bytes(profile), 124 + len(colour) + 20
    else:
        sys.exit("unknown place " + place)
    header = bytearray(124)
    header[0:40] = image[0:40]
    struct.pack_into("<I", header, 0, 124)
    struct.pack_into("<I", header, 56, 0x4D424544)  # "MBED": the profile is in the file
    struct.pack_into("<I", header, 108, 4)  # LCS_GM_IMAGES
    struct.pack_into("<II", header, 112, profile_at, len(profile))
    image = bytes(header) + body
    struct.pack_into("<II", entry, 8, len(image), 22)
    with open(out, "wb") as f:
        f.write(data[:6] + bytes(entry) + image)


if __name__ == "__main__":
    main()
