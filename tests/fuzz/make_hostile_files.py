#!/usr/bin/env python3
"""Writes the hand-made hostile and damaged files kept in tests/fuzz/regressions/<target>/.

make_hostile_files.py [FOLDER]   (default: the regressions folder beside this script)

Each file is a few bytes that claim far more than they hold, or a corpus file cut short; the
readers' tests replay them and expect a refusal with a reason at once (or, where the file is
only damaged, what was decoded and the reason). A few are valid files whose load once cost far
more than their picture (texts that inflate to hundreds of megabytes, frames that grow the
screen a row at a time): they load, at the cost of what they hold. ImageMagick makes the one
JPEG strip.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib


def put(folder, target, name, data):
    os.makedirs(os.path.join(folder, target), exist_ok=True)
    with open(os.path.join(folder, target, name), "wb") as f:
        f.write(data)


# --- GIF ---------------------------------------------------------------------------------

def gif_codes(codes_and_widths):
    """GIF's LZW codes, each (code, width in bits), packed from the low bits up."""
    acc = nbits = 0
    data = bytearray()
    for code, width in codes_and_widths:
        acc |= code << nbits
        nbits += width
        while nbits >= 8:
            data.append(acc & 255)
            acc >>= 8
            nbits -= 8
    if nbits:
        data.append(acc & 255)
    return data


def gif_frame(x, y, w, h, pixels):
    """An image descriptor with a two-entry local table and 2-bit LZW data: clear, one code per
    pixel (0 or 1, no string is ever reused), end. Small frames keep the codes at 3 bits."""
    out = bytearray(b"\x2c" + struct.pack("<HHHH", x, y, w, h) + b"\x80")
    out += bytes([255, 0, 0, 0, 0, 255])
    codes = [4] + list(pixels) + [5]
    sized = []
    size = 3
    next_code = 6
    for i, c in enumerate(codes):
        sized.append((c, size))
        # After the clear code the first code adds no entry; each later one does.
        if 1 < i < len(codes) - 1:
            next_code += 1
            if next_code == (1 << size) and size < 12:
                size += 1
    data = gif_codes(sized)
    out += b"\x02" + bytes([len(data)]) + data + b"\x00"
    return bytes(out)


def gif_lzw(pixels, min_size=2):
    """The image data of a frame (code size, sub-blocks, terminator) coded as an encoder codes it,
    reusing the strings it has met: a run of N pixels of one colour takes about the square root
    of 2N codes."""
    clear, end = 1 << min_size, (1 << min_size) + 1
    sized = []

    def put(code, size):
        sized.append((code, size))

    def start():
        put(clear, min_size + 1)
        return {(p,): p for p in range(clear)}, end + 1, min_size + 1
    table, next_code, size = start()
    run = ()
    for p in pixels:
        if run + (p,) in table:
            run += (p,)
            continue
        put(table[run], size)
        table[run + (p,)] = next_code
        next_code += 1
        # The decoder makes each entry a code later than this side does: its codes widen once
        # the entry it makes next no longer fits.
        if next_code - 1 == 1 << size and size < 12:
            size += 1
        if next_code == 4095:
            put(clear, size)
            table, next_code, size = start()
        run = (p,)
    put(table[run], size)
    put(end, size)
    data = gif_codes(sized)
    out = bytes([min_size])
    for k in range(0, len(data), 255):
        out += bytes([len(data[k:k + 255])]) + data[k:k + 255]
    return out + b"\0"


def gif_plain_frame(x, y, w, h, index):
    """A frame all of entry INDEX of a two-entry local table (red, blue)."""
    return (b"\x2c" + struct.pack("<HHHH", x, y, w, h) + b"\x80" + bytes([255, 0, 0, 0, 0, 255]) +
            gif_lzw([index] * (w * h)))


def gif(screen_w, screen_h, frames, control=True):
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", screen_w, screen_h, 0, 0, 0))
    for f in frames:
        if control:
            out += b"\x21\xf9\x04\x00\x0a\x00\x00\x00"
        out += f
    return bytes(out + b"\x3b")


# --- TIFF --------------------------------------------------------------------------------

def tiff(entries, data):
    """A little-endian TIFF: the image data right after the header, one directory after it.
    entries: (tag, type, values) with the values a list; arrays go after the directory."""
    head = bytearray(b"II*\x00")
    ifd = 8 + len(data)
    head += struct.pack("<I", ifd)
    size = {3: 2, 4: 4}
    body = bytearray(head + data)
    n = len(entries)
    extra_at = ifd + 2 + 12 * n + 4
    extra = bytearray()
    table = bytearray(struct.pack("<H", n))
    for tag, typ, values in sorted(entries):
        raw = b"".join(struct.pack("<H" if typ == 3 else "<I", v) for v in values)
        if len(raw) <= 4:
            table += struct.pack("<HHI", tag, typ, len(values)) + raw.ljust(4, b"\0")
        else:
            table += struct.pack("<HHII", tag, typ, len(values), extra_at + len(extra))
            extra += raw
    return bytes(body + table + b"\0\0\0\0" + extra)


def jpeg_8x8():
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "a.jpg")
        subprocess.run(["convert", "-size", "8x8", "xc:rgb(200,40,40)", "-strip", "-quality", "50",
                        "-sampling-factor", "1x1", path], check=True)
        with open(path, "rb") as f:
            return f.read()


# --- JPEG 2000 ---------------------------------------------------------------------------

def j2k_blank(width, height, levels=5):
    """One tile of one grey component; every packet is empty (one zero bit each)."""
    out = bytearray(b"\xff\x4f")
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, 1) + b"\x07\x01\x01"
    out += b"\xff\x51" + struct.pack(">H", len(siz) + 2) + siz
    cod = bytes([0, 0]) + struct.pack(">H", 1) + bytes([0, levels, 4, 4, 0, 1])
    out += b"\xff\x52" + struct.pack(">H", len(cod) + 2) + cod
    qcd = bytes([0x40]) + bytes([0x40] * (3 * levels + 1))
    out += b"\xff\x5c" + struct.pack(">H", len(qcd) + 2) + qcd
    packets = bytes(levels + 1)
    tile = 12 + 2 + len(packets)
    out += b"\xff\x90" + struct.pack(">HHIBB", 10, 0, tile, 0, 1) + b"\xff\x93" + packets
    return bytes(out + b"\xff\xd9")


# --- DICOM -------------------------------------------------------------------------------

def dicom(rows, cols, frames, pixels):
    """Explicit little-endian, 8-bit grey, the frame count as the header says it."""
    def el(group, element, vr, value):
        if vr in (b"OB", b"OW", b"UN"):
            return struct.pack("<HH", group, element) + vr + b"\0\0" + struct.pack("<I", len(value)) + value
        return struct.pack("<HH", group, element) + vr + struct.pack("<H", len(value)) + value
    syntax = b"1.2.840.10008.1.2.1\0"
    meta = el(2, 0x10, b"UI", syntax)
    out = bytearray(bytes(128) + b"DICM")
    out += el(2, 0, b"UL", struct.pack("<I", len(meta))) + meta
    count = str(frames).encode()
    if len(count) % 2:
        count += b" "
    out += el(0x28, 0x02, b"US", struct.pack("<H", 1))
    out += el(0x28, 0x04, b"CS", b"MONOCHROME2 ")
    out += el(0x28, 0x08, b"IS", count)
    out += el(0x28, 0x10, b"US", struct.pack("<H", rows))
    out += el(0x28, 0x11, b"US", struct.pack("<H", cols))
    out += el(0x28, 0x100, b"US", struct.pack("<H", 8))
    out += el(0x28, 0x101, b"US", struct.pack("<H", 8))
    out += el(0x28, 0x103, b"US", struct.pack("<H", 0))
    out += el(0x7FE0, 0x10, b"OB", pixels)
    return bytes(out)


def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def png_1x1(rgb, before_data=b""):
    """A one-pixel RGB PNG, with the chunks BEFORE_DATA between its header and its image data."""
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) + before_data +
            png_chunk(b"IDAT", zlib.compress(b"\0" + bytes(rgb))) + png_chunk(b"IEND", b""))


def png_text_bomb(count, size):
    """A one-pixel PNG under COUNT zTXt chunks whose text inflates to SIZE bytes each, from about a
    thousandth of that."""
    text = png_chunk(b"zTXt", b"Comment\0\0" + zlib.compress(b"A" * size, 9))
    return png_1x1((200, 40, 40), text * count)


def layers(placed):
    """A layers file of version 2 whose layers are one-pixel PNG images, each at (x, y) shown at
    a display size of w x h (0: the image's own)."""
    head = b"DORAZAVAVIVUR" + struct.pack("<iii", 2, 8, len(placed))
    images = [png_1x1((40 * i, 90, 200)) for i in range(len(placed))]
    at = len(head) + 43 * len(placed)
    records = b""
    for (x, y, w, h), image in zip(placed, images):
        records += struct.pack("<BBiiiBBBdBBiiq", 1, 0, 255, x, y, 0, 0, 0, 2.0, 0, 0, w, h, at)
        at += len(image)
    return head + records + b"".join(images)


def psd_layers(width, height, layers):
    """An RGB Photoshop file of width x height with no merged image data. layers: (x, y, w, h,
    channels) with channels the red, green and blue values of its pixels (a w x h layer of one
    colour, its rows uncompressed), or None for a layer whose records list no channel at all."""
    head = b"8BPS" + struct.pack(">H6xHIIHH", 1, 3, height, width, 8, 3) + struct.pack(">II", 0, 0)
    records = data = b""
    for x, y, w, h, values in layers:
        records += struct.pack(">iiii", y, x, y + h, x + w)
        if values is None:
            records += struct.pack(">H", 0) + b"8BIMnorm" + struct.pack(">BBBxI", 255, 0, 0, 0)
            continue
        channel = lambda v: struct.pack(">H", 0) + bytes([v]) * (w * h)
        records += struct.pack(">H", len(values))
        records += b"".join(struct.pack(">hI", c, len(channel(v))) for c, v in enumerate(values))
        records += b"8BIMnorm" + struct.pack(">BBBxI", 255, 0, 0, 12) + struct.pack(">II", 0, 0) + b"\x03one"
        data += b"".join(channel(v) for v in values)
    info = struct.pack(">h", len(layers)) + records + data
    return head + struct.pack(">II", len(info) + 8, len(info)) + info + struct.pack(">IH", 0, 0)


def psd_one_layer(width, height, x, y):
    """An RGB Photoshop file of width x height whose one layer is a pixel at (x, y), with no
    merged image data."""
    return psd_layers(width, height, [(x, y, 1, 1, (200, 100, 50))])


def cut(fixture, keep):
    """The first KEEP bytes of a corpus fixture of tests/imaging/formats/."""
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "..", "imaging", "formats", fixture), "rb") as f:
        return f.read()[:keep]


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "regressions")

    # Valid files cut short where the readers took the cut for the end: a Rollei header without
    # its data offset and end line, an Olympus raw directory cut in its strip offsets, a TIFF
    # palette page without its colour map, run-length BMP data that stop inside the last row
    # and an animation cut behind its first frame (no trailer).
    put(folder, "raw", "rollei-cut-at-264.raw", cut("raw/rollei.raw", 264))
    put(folder, "raw", "olympus-cut-in-raw-directory.orf", cut("raw/e1.orf", 242))
    put(folder, "tiff", "palette-colour-map-cut-off.tif", cut("tiff/palette4.tif", 300))
    put(folder, "bmp", "rle8-cut-in-last-row.bmp", cut("bmp/rle8.bmp", 1102))
    put(folder, "gif", "animation-cut-after-first-frame.gif", cut("gif/anim.gif", 72))

    # A Nikon raw file whose sensor directory claims 16000 x 16000 cells of Nikon's Huffman
    # coding: 382 bytes, where the coding takes a bit a cell at the least.
    nef = bytearray(cut("raw/d70.nef", 1 << 30))
    nef[64 + 8:64 + 12] = struct.pack(">I", 16000)
    nef[76 + 8:76 + 12] = struct.pack(">I", 16000)
    nef[88 + 8:88 + 12] = struct.pack(">HH", 34713, 0)
    put(folder, "raw", "nikon-huffman-16000x16000.nef", bytes(nef))

    # An AVI whose video stream header gives a length of 0 over frames its data hold.
    avi = bytearray(cut("avi/pal8.avi", 1 << 30))
    strh = avi.index(b"strh")
    avi[strh + 8 + 32:strh + 8 + 36] = bytes(4)
    put(folder, "avi", "stream-length-0.avi", bytes(avi))

    # A logical screen of 16384 x 16384 under two one-pixel frames.
    put(folder, "gif", "screen-16384-two-pixels.gif",
        gif(16384, 16384, [gif_frame(0, 0, 1, 1, [1]), gif_frame(1, 1, 1, 1, [0])]))
    # An 8192 x 8192 screen under 200 frames of 2 x 2 pixels.
    put(folder, "gif", "screen-8192-200-frames.gif",
        gif(8192, 8192, [gif_frame(i * 40 % 8000, i * 30 % 8000, 2, 2, [i & 1, 1, 0, i & 1]) for i in range(200)]))

    # A screen of 8192 x 1535 grown a row at a time by 504 frames of one column each, then a
    # column at a time by 8 frames of one row, to 8221 x 2039 (within the blank-canvas limit).
    put(folder, "gif", "screen-8192x1535-grown-512-times.gif",
        gif(8192, 1535, [gif_plain_frame(16 * k, 0, 1, 1536 + k, k & 1) for k in range(504)] +
            [gif_plain_frame(0, 1536 + k, 8193 + 4 * k, 1, k & 1) for k in range(8)]))

    # A frame of 6000 x 6000 pixels whose data is its code size alone, before a comment of 14000
    # bytes: the rest of the file could code that many pixels, the frame's own data cannot.
    put(folder, "gif", "frame-of-36-million-without-data.gif",
        b"GIF89a" + struct.pack("<HHBBB", 6000, 6000, 0, 0, 0) + b"\x2c" + struct.pack("<HHHH", 0, 0, 6000, 6000) +
        b"\x00\x02\x00" + b"\x21\xfe" + (b"\xfa" + bytes(250)) * 56 + b"\x00\x3b")

    # A 16384 x 16384 page of 2048 strips of 8 rows whose only strip is an 8 x 8 JPEG.
    strip = jpeg_8x8()
    put(folder, "tiff", "jpeg-one-strip-of-16384.tif", tiff([
        (256, 4, [16384]), (257, 4, [16384]), (258, 3, [8, 8, 8]), (259, 3, [7]), (262, 3, [6]),
        (273, 4, [8]), (277, 3, [3]), (278, 4, [8]), (279, 4, [len(strip)]), (284, 3, [1]),
        (530, 3, [1, 1])], strip))
    # A tile claim whose area overflows 64 bits once multiplied by four.
    put(folder, "tiff", "tile-area-overflow.tif", tiff([
        (256, 4, [0x7FFFFFFF]), (257, 4, [0x7FFFFFFF]), (258, 3, [8]), (259, 3, [1]), (262, 3, [1]),
        (277, 3, [1]), (322, 4, [0x7FFFFFF0]), (323, 4, [0x7FFFFFF0]), (324, 4, [8]), (325, 4, [1])], b"\0"))

    # A JPEG 2000 code stream of one blank 16384 x 16384 tile.
    put(folder, "j2k", "blank-tile-16384.j2k", j2k_blank(16384, 16384))

    # Layer places and display sizes claim a picture their one-pixel images do not fill: a layer
    # at 16000,16000, one shown at 46000 x 46000, and one 61395457 pixels left of the base.
    put(folder, "layers", "layer-at-16000.lyr", layers([(0, 0, 0, 0), (16000, 16000, 0, 0)]))
    put(folder, "layers", "display-size-46000.lyr", layers([(0, 0, 0, 0), (0, 0, 46000, 46000)]))
    put(folder, "layers", "layer-at-minus-61395457.lyr", layers([(0, 0, 0, 0), (-61395457, 0, 0, 1000)]))

    # A Photoshop file of 30000 x 30000 pixels whose one layer is a pixel at (1, 1): loaded into
    # a view, the offset first layer gets a canvas of the file's size beneath it.
    put(folder, "psd", "one-pixel-layer-under-30000.psd", psd_one_layer(30000, 30000, 1, 1))
    # Seven layers whose rectangles claim 67 to 84 million pixels each with no channel behind
    # them, and seven one-pixel layers spread over a canvas of 8192 x 8192 from its
    # top-left corner to its bottom-right one, so no canvas layer goes beneath them.
    put(folder, "psd", "seven-empty-layers-of-84-million.psd",
        psd_layers(9170, 9170, [(0, 0, 8192 + 163 * i, 8192 + 163 * i, None) for i in range(7)]))
    put(folder, "psd", "seven-pixels-spread-over-8192.psd",
        psd_layers(8192, 8192, [(1365 * i, 1365 * i, 1, 1, (30 * i, 90, 200)) for i in range(6)] + [(8191, 8191, 1, 1, (250, 90, 200))]))

    # Forty compressed texts just under libpng's ceiling of 8 MB a chunk, from 312 KB: the texts
    # alone would take 320 MB, twice over once they are copied out.
    put(folder, "png", "ztxt-40-of-8mb.png", png_text_bomb(40, 7990000))

    # DICOM frame counts far beyond the pixel data: 2147483647 frames of 2 x 2 with one frame's
    # bytes, and 100000 frames with 16 bytes (four frames).
    put(folder, "dicom", "frames-2147483647.dcm", dicom(2, 2, 2147483647, bytes([10, 20, 30, 40])))
    put(folder, "dicom", "frames-100000-data-for-4.dcm", dicom(2, 2, 100000, bytes(range(16))))


if __name__ == "__main__":
    main()
