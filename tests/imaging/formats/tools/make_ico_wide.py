#!/usr/bin/env python3
"""A one-image icon of 32 bits (blue, green, red, alpha, bottom row first, then an AND mask of
the pixels whose alpha is 0) made from a PAM of RGB_ALPHA, as some writers store images wider
than 255 pixels: the directory's size bytes hold the low byte of the size (300 gives 44), the
image's own header the whole size.

make_ico_wide.py IN.pam OUT.ico
"""
import struct
import sys


def read_pam(path):
    data = open(path, "rb").read()
    end = data.index(b"ENDHDR\n") + len(b"ENDHDR\n")
    fields = {}
    for line in data[:end].decode("ascii").splitlines()[1:-1]:
        key, _, value = line.partition(" ")
        fields[key] = value
    width, height = int(fields["WIDTH"]), int(fields["HEIGHT"])
    if int(fields["DEPTH"]) != 4 or int(fields["MAXVAL"]) != 255:
        sys.exit("expected a PAM of 4 samples of 8 bits")
    return width, height, data[end:end + width * height * 4]


def main():
    width, height, pixels = read_pam(sys.argv[1])
    colour = bytearray()
    mask_row = (width + 31) // 32 * 4
    mask = bytearray()
    for y in reversed(range(height)):
        row = pixels[y * width * 4:(y + 1) * width * 4]
        bits = bytearray(mask_row)
        for x in range(width):
            r, g, b, a = row[4 * x:4 * x + 4]
            colour += bytes([b, g, r, a])
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    image = header + bytes(colour) + bytes(mask)
    entry = struct.pack("<BBBBHHII", width & 255, height & 255, 0, 0, 1, 32, len(image), 6 + 16)
    open(sys.argv[2], "wb").write(struct.pack("<HHH", 0, 1, 1) + entry + image)


if __name__ == "__main__":
    main()
