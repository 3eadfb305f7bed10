#!/usr/bin/env python3
"""The codec benchmark saves with the library's defaults, as a program of its users does.

bench_codecs's saves are timed against cjpeg and pnmtopng; the ratio means something only when
both sides do the work a user's save does. On a small photo-like picture made by ImageMagick:
its JPEG decodes (under djpeg) to the same pixels as `cjpeg -quality 80` gives, and its PNG
holds the very compressed data of `pnmtopng -compression 5 -nofilter`, the same libpng at zlib
level 5 with no row filter.

Usage: check_bench_codecs.py BENCH_CODECS WORK_DIR
"""
import os
import struct
import subprocess
import sys


def run(*args, **kw):
    return subprocess.run(args, check=True, capture_output=True, **kw).stdout


def idat(path):
    """The concatenated data of a PNG's IDAT chunks."""
    data, at, out = open(path, "rb").read(), 8, b""
    while at + 8 <= len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        if kind == b"IDAT":
            out += data[at + 8:at + 8 + length]
        at += 12 + length
    return out


def main():
    bench, work = sys.argv[1], sys.argv[2]
    os.makedirs(work, exist_ok=True)
    photo = os.path.join(work, "photo.ppm")
    run("convert", "-seed", "7", "-size", "160x120", "plasma:fractal", "+noise", "Gaussian", "-depth", "8", photo)
    failures = []

    ours = os.path.join(work, "ours.jpg")
    done = subprocess.run([bench, "--jpeg-save", photo, ours], capture_output=True, text=True)
    if done.returncode != 0:
        failures.append("JPEG save failed: " + done.stderr)
    elif run("djpeg", ours) != run("djpeg", input=run("cjpeg", "-quality", "80", photo)):
        failures.append("the JPEG is not what cjpeg -quality 80 writes")

    ours = os.path.join(work, "ours.png")
    done = subprocess.run([bench, "--png-save", photo, ours], capture_output=True, text=True)
    theirs = os.path.join(work, "theirs.png")
    with open(theirs, "wb") as f:
        f.write(run("pnmtopng", "-compression", "5", "-nofilter", photo))
    if done.returncode != 0:
        failures.append("PNG save failed: " + done.stderr)
    elif not idat(theirs) or idat(ours) != idat(theirs):
        failures.append("the PNG's data is not what pnmtopng -compression 5 -nofilter writes")
    if failures:
        sys.exit("\n".join(failures))


if __name__ == "__main__":
    main()
