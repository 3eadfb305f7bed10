#!/usr/bin/env python3
"""Damaged anymaps for the reader's tests.

damaged.py p3-cut-in-number OUT   a plain 3 x 2 pixmap (maximum value 255) cut inside its last
                                  number: the blue of the last pixel, 255, stops at "25".
"""
import sys


def main():
    kind, out = sys.argv[1], sys.argv[2]
    if kind != "p3-cut-in-number":
        sys.exit("unknown kind " + kind)
    text = "P3\n3 2\n255\n255 0 0  0 255 0  0 0 255\n10 20 30  40 50 60  70 80 255\n"
    with open(out, "wb") as f:
        f.write(text.encode()[:-2])


if __name__ == "__main__":
    main()
