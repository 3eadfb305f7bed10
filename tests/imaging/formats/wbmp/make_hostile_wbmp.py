#!/usr/bin/env python3
"""Writes a WBMP file whose header claims more than its data: make_hostile_wbmp.py KIND OUT

  wide   type 0, a width of 2^31 - 1 written in five bytes (87 FF FF FF 7F), a height of 1 and
         eight bytes of pixels
"""
import sys


def number(value):
    groups = [value & 0x7F]
    value >>= 7
    while value:
        groups.append(0x80 | (value & 0x7F))
        value >>= 7
    return bytes(reversed(groups))


def wide():
    return b"\0\0" + number(2 ** 31 - 1) + number(1) + b"\x55" * 8


def main():
    kind, out = sys.argv[1], sys.argv[2]
    data = {"wide": wide}[kind]()
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main()
