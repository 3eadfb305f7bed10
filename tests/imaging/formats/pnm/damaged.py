#!/usr/bin/env python3
"""Anymaps for the reader's tests that no tool here writes.

damaged.py p3-no-final-space OUT   a plain 3 x 2 pixmap (maximum value 255) whose last number,
                                   the blue of the last pixel, ends the file: no separator
                                   follows it.
damaged.py p2-no-final-space OUT   a plain 4 x 2 greymap (maximum value 255) whose last number
                                   ends the file in the same way.
"""
import sys


def main():
    kind, out = sys.argv[1], sys.argv[2]
    texts = {
        "p3-no-final-space": "P3\n3 2\n255\n255 0 0  0 255 0  0 0 255\n10 20 30  40 50 60  70 80 255",
        "p2-no-final-space": "P2\n4 2\n255\n0 50 100 150\n200 7 77 177",
    }
    if kind not in texts:
        sys.exit("unknown kind " + kind)
    with open(out, "wb") as f:
        f.write(texts[kind].encode())


if __name__ == "__main__":
    main()
