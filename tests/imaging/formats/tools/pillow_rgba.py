#!/usr/bin/python3
"""Writes pictures as Pillow decodes them, converted to RGBA, each as a PAM file.

Usage: pillow_rgba.py IN OUT [IN OUT ...]
A picture Pillow cannot read leaves its OUT unwritten (the reason goes to standard error) and the
others are still written; the exit status is then 1.
"""
import sys

from PIL import Image


def main(args):
    failed = False
    for source, target in zip(args[0::2], args[1::2]):
        try:
            with Image.open(source) as im:
                rgba = im.convert("RGBA")
        except Exception as error:  # any reason Pillow gives: the caller names the file
            print("%s: %s" % (source, error), file=sys.stderr)
            failed = True
            continue
        header = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % rgba.size
        with open(target, "wb") as out:
            out.write(header + rgba.tobytes())
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
