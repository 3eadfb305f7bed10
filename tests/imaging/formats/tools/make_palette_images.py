#!/usr/bin/env python3
"""Writes the small palette pictures that the save-back tests load: make_palette_images.py KIND OUT

Pictures of colours, greys and alpha come from Pillow; the files Pillow cannot write (a GIF
with a see-through entry no pixel uses and a frame offset, PCX files of 2 bits or of several
1-bit planes, an icon wider than 255 pixels) are put together byte by byte here.

KIND:
  ppm-two       P6 of two colours (for ppmtobmp -bpp 1)
  ppm-one       P6 of one colour
  pgm-bw        P5 of black and white (for ppmtobmp -bpp 4)
  ppm-200       P6 of 200 colours (for ppmtobmp -bpp 8)
  gif-grey2     2-bit GIF of four greys
  gif-unused    GIF: table black (see-through, unused), black, red; frame at 1,0 of a wider screen
  png-grey      8-bit grey PNG
  png-palette   PNG of a palette of 40 colours
  png-trns      grey PNG whose tRNS names one grey of 256 (255 greys stay)
  png-partial   palette PNG of 135 colours in 136 entries, partial alpha in tRNS
  png-pairs256  palette PNG of 256 entries, each used, each partly see-through
  png-grey1-trns  1-bit grey PNG whose tRNS makes white see-through
  png-pal1-trns   1-bit palette PNG, entry 0 see-through, entry 1 partly
  png-pal4-trns   4-bit palette PNG of 16 colours, alpha 255, 0, 128, ... per entry
  png-grey-pal4   4-bit palette PNG of 16 greys, most of them off a 4-bit ramp (63, 127, 191, ...)
  png-no-key    1-bit palette PNG of one entry with an empty text chunk and a text of no key
  tif-palette   8-bit palette TIFF
  tif-rgb       RGB TIFF
  pcx-1         1-bit PCX
  pcx-8         8-bit palette PCX
  pcx-24        24-bit PCX
  pcx-2x1       PCX of 2 bits in one plane
  pcx-1x2       PCX of 1 bit in 2 planes
  pcx-1x3       PCX of 1 bit in 3 planes
  pcx-1x4       PCX of 1 bit in 4 planes
  png-rgba      RGBA PNG (for icotool)
  ico-300       icon of one 32-bit entry 300 x 6 (its directory byte says 44)
  tga-rgba      32-bit Targa
  tga-mapped    colour-mapped Targa
  pgm           P5
  pbm           P4
  ico-24-mask   icon of one 24-bit entry with holes in its AND mask
  ico-16-mask   icon of one 4-bit entry: 15 colours (0x407F80 among them) shown, index 0 under
                the holes of its AND mask
  ico-16-all    the same with all 16 entries shown, entry 0 (not black) also under the holes
  gif-full-trns-N  GIF of a table of N (4, 8, 16) entries, all used, entry 1 the transparent one
  gif-frames    GIF of two frames whose tables (128 and 4 entries) hold 132 colours together
  gif-frames-257  GIF of two frames whose tables hold 257 colours together (the second's 64)
  gif-blocks    GIF of one picture of four 16 x 16 blocks on a 32 x 32 screen, without control
                extensions, each block with a table of its own 256 colours
  png-255-trns  palette PNG of 256 entries, each used: 255 opaque colours and one see-through
  png-alpha-254 RGBA PNG whose alpha is 254 everywhere
  png-soft-edges  RGBA PNG: a disc of alpha 255, its rim of alpha 200, 60 beyond, 0 outside
"""
import struct
import sys

kind, out = sys.argv[1], sys.argv[2]
W, H = 13, 7


def colour(i, n):
    # n well separated colours
    return ((i * 97) % 256, (i * 57 + 30) % 256, (255 - i * 23) % 256)


def pnm(magic, w, h, data):
    with open(out, 'wb') as f:
        f.write(b'%s\n%d %d\n255\n' % (magic, w, h) + bytes(data))


def pillow():
    from PIL import Image
    return Image


def pcx(bits, planes, rows, palette16):
    """rows: per row, per plane, a list of bytes (already packed)."""
    line = len(rows[0][0])
    head = struct.pack('<BBBBHHHHHH', 10, 5, 1, bits, 0, 0, W - 1, H - 1, 72, 72)
    head += bytes(sum((list(c) for c in palette16), []))
    head += struct.pack('<BBHH', 0, planes, line, 1) + bytes(58)
    body = bytearray()
    for row in rows:
        for plane in row:
            for b in plane:
                if b >= 0xC0:
                    body += bytes((0xC1, b))
                else:
                    body.append(b)
    with open(out, 'wb') as f:
        f.write(head + body)


def pack(values, bits):
    """Packs one row of values of `bits` bits each, most significant first, to whole bytes
    of an even count."""
    acc, n, res = 0, 0, bytearray()
    for v in values:
        acc = acc << bits | v
        n += bits
        if n == 8:
            res.append(acc)
            acc, n = 0, 0
    if n:
        res.append(acc << (8 - n))
    if len(res) % 2:
        res.append(0)
    return res


def lzw(indexes, min_size):
    """Codes each index alone after a clear code: valid for every decoder and never widens."""
    clear, end, width = 1 << min_size, (1 << min_size) + 1, min_size + 1
    acc, n, res = 0, 0, bytearray()

    def emit(code):
        nonlocal acc, n
        acc |= code << n
        n += width
        while n >= 8:
            res.append(acc & 0xFF)
            acc >>= 8
            n -= 8
    for v in indexes:
        emit(clear)
        emit(v)
    emit(end)
    if n:
        res.append(acc & 0xFF)
    blocks = bytearray((min_size,))
    for i in range(0, len(res), 255):
        chunk = res[i:i + 255]
        blocks += bytes((len(chunk),)) + chunk
    return blocks + b'\0'


if kind == 'ppm-two':
    pnm(b'P6', W, H, sum(([200, 40, 10] if (x + y) % 3 else [20, 60, 180] for y in range(H) for x in range(W)), []))
elif kind == 'ppm-one':
    pnm(b'P6', W, H, [200, 40, 10] * (W * H))
elif kind == 'pgm-bw':
    pnm(b'P5', W, H, [255 if (x * y + x) % 3 else 0 for y in range(H) for x in range(W)])
elif kind == 'ppm-200':
    pnm(b'P6', 20, 10, sum((list(colour(i, 200)) for i in range(200)), []))
elif kind == 'gif-unused':
    sw, fx, fw, fh = W, 1, W - 1, H
    pixels = [1 if (x + y) % 2 else 2 for y in range(fh) for x in range(fw)]
    data = b'GIF89a' + struct.pack('<HHBBB', sw, fh, 0x81, 0, 0)
    data += bytes((0, 0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255))
    data += bytes((0x21, 0xF9, 4, 1, 0, 0, 0, 0))
    data += b',' + struct.pack('<HHHHB', fx, 0, fw, fh, 0) + lzw(pixels, 2) + b';'
    open(out, 'wb').write(data)
elif kind == 'pcx-2x1':
    pal = [(0, 0, 0), (255, 0, 0), (0, 128, 255), (250, 250, 200)] + [(0, 0, 0)] * 12
    pcx(2, 1, [[pack([(x + 2 * y) % 4 for x in range(W)], 2)] for y in range(H)], pal)
elif kind in ('pcx-1x2', 'pcx-1x3', 'pcx-1x4'):
    planes = int(kind[-1])
    pal = [colour(i, 16) for i in range(16)]
    rows = []
    for y in range(H):
        v = [(x * 3 + y) % (1 << planes) for x in range(W)]
        rows.append([pack([(c >> p) & 1 for c in v], 1) for p in range(planes)])
    pcx(1, planes, rows, pal)
elif kind == 'ico-300':
    w, h = 300, 6
    px = bytearray()
    for y in range(h - 1, -1, -1):
        for x in range(w):
            px += bytes(((x * 5) % 256, (y * 40) % 256, (x + y) % 256, (x * 3 + y * 50) % 256))
    mask = bytes(((w + 31) // 32 * 4) * h)
    dib = struct.pack('<IiiHHIIiiII', 40, w, 2 * h, 1, 32, 0, len(px) + len(mask), 0, 0, 0, 0) + px + mask
    entry = struct.pack('<BBBBHHII', w & 0xFF, h, 0, 0, 1, 32, len(dib), 22)
    open(out, 'wb').write(struct.pack('<HHH', 0, 1, 1) + entry + dib)
elif kind in ('ico-24-mask', 'ico-16-mask', 'ico-16-all'):
    four = kind != 'ico-24-mask'
    every = kind == 'ico-16-all'
    holes = [[(x * x + y * 3) % 5 == 0 for x in range(W)] for y in range(H)]
    table = [(0xF0, 0xE0, 0x10) if every else (0, 0, 0), (0x40, 0x7F, 0x80)] + [colour(i, 16) for i in range(2, 16)]
    rows = bytearray()
    for y in range(H - 1, -1, -1):
        if four:
            idx = [0 if holes[y][x] else (x + 2 * y) % 16 if every else 1 + (x + 2 * y) % 15 for x in range(W)]
            rows += pack(idx, 4) + bytes((-len(pack(idx, 4))) % 4)
        else:
            line = bytearray()
            for x in range(W):
                r, g, b = (0, 0, 0) if holes[y][x] else ((x * 19) % 256, (y * 37) % 256, (x * y * 5 + 9) % 256)
                line += bytes((b, g, r))
            rows += line + bytes((-len(line)) % 4)
    mask = bytearray()
    for y in range(H - 1, -1, -1):
        line = pack([1 if holes[y][x] else 0 for x in range(W)], 1)
        mask += line + bytes((-len(line)) % 4)
    palette = b''.join(bytes((b, g, r, 0)) for r, g, b in table) if four else b''
    bits = 4 if four else 24
    dib = struct.pack('<IiiHHIIiiII', 40, W, 2 * H, 1, bits, 0, len(rows) + len(mask), 0, 0, 0, 0) + palette + rows + mask
    entry = struct.pack('<BBBBHHII', W, H, 16 if four else 0, 0, 1, bits, len(dib), 22)
    open(out, 'wb').write(struct.pack('<HHH', 0, 1, 1) + entry + dib)
elif kind.startswith('gif-full-trns-'):
    n = int(kind.rsplit('-', 1)[1])
    bits = n.bit_length() - 1
    table = [(255, 0, 0), (0, 255, 0), (255, 255, 255), (0, 0, 255)] if n == 4 else [colour(i, n) for i in range(n)]
    pixels = [(x + 3 * y) % n for y in range(H) for x in range(W)]
    data = b'GIF89a' + struct.pack('<HHBBB', W, H, 0x80 | (bits - 1) << 4 | (bits - 1), 0, 0)
    data += b''.join(bytes(c) for c in table)
    data += bytes((0x21, 0xF9, 4, 1, 0, 0, 1, 0))
    data += b',' + struct.pack('<HHHHB', 0, 0, W, H, 0) + lzw(pixels, max(bits, 2)) + b';'
    open(out, 'wb').write(data)
elif kind in ('gif-frames', 'gif-frames-257'):
    wide = kind == 'gif-frames-257'
    first = 256 if wide else 128
    fw, fh = 16, first // 16
    table1 = [((i * 37) % 256, (i * 11) % 256, i % 256) for i in range(first)]
    second = 64 if wide else 4
    table2 = [(255, 255 - i, 128 + i) for i in range(second)]
    data = b'GIF89a' + struct.pack('<HHBBB', fw, fh, 0, 0, 0)
    data += bytes((0x21, 0xF9, 4, 0, 0, 0, 0, 0))
    data += b',' + struct.pack('<HHHHB', 0, 0, fw, fh, 0x80 | (first.bit_length() - 2))
    data += b''.join(bytes(c) for c in table1) + lzw(list(range(first)), 8 if wide else 7)
    # the second frame: a 2 x 2 square of its own colours over the first (1 of them when wide)
    data += bytes((0x21, 0xF9, 4, 0, 0, 0, 0, 0))
    data += b',' + struct.pack('<HHHHB', 3, 2, 2, 2, 0x80 | (second.bit_length() - 2))
    data += b''.join(bytes(c) for c in table2) + lzw([0, 0, 0, 0] if wide else [0, 1, 2, 3], (second.bit_length() - 1))
    open(out, 'wb').write(data + b';')
elif kind == 'gif-blocks':
    data = b'GIF89a' + struct.pack('<HHBBB', 32, 32, 0x70, 0, 0)
    for b in range(4):
        table = [((i * 37 + b * 64) % 256, (i * 11 + b * 5) % 256, i) for i in range(256)]
        data += b',' + struct.pack('<HHHHB', 16 * (b % 2), 16 * (b // 2), 16, 16, 0x87)
        data += b''.join(bytes(c) for c in table) + lzw(list(range(256)), 8)
    open(out, 'wb').write(data + b';')
else:
    Image = pillow()
    if kind == 'gif-grey2':
        im = Image.new('P', (W, H))
        im.putpalette([0, 0, 0, 85, 85, 85, 170, 170, 170, 255, 255, 255])
        im.putdata([(x + y) % 4 for y in range(H) for x in range(W)])
        im.save(out, 'GIF', optimize=False)
    elif kind in ('png-grey', 'png-trns', 'pgm'):
        im = Image.new('L', (16, 16))
        im.putdata([(y * 16 + x) for y in range(16) for x in range(16)])
        if kind == 'png-trns':
            im.save(out, 'PNG', transparency=5)
        else:
            im.save(out, 'PNG' if kind == 'png-grey' else 'PPM')
    elif kind in ('png-palette', 'tif-palette', 'pcx-8', 'tga-mapped'):
        im = Image.new('P', (W, H))
        im.putpalette(sum((list(colour(i, 40)) for i in range(40)), []))
        im.putdata([(x * 5 + y * 3) % 40 for y in range(H) for x in range(W)])
        im.save(out, {'png-palette': 'PNG', 'tif-palette': 'TIFF', 'pcx-8': 'PCX', 'tga-mapped': 'TGA'}[kind])
    elif kind == 'png-partial':
        im = Image.new('P', (16, 9))
        im.putpalette(sum((list(colour(i, 136)) for i in range(136)), []))
        im.putdata([(y * 16 + x) % 136 for y in range(9) for x in range(16)])
        # entry 0 is see-through, the others run through partial values and opaque
        im.save(out, 'PNG', transparency=bytes([0] + [(i * 37) % 256 for i in range(1, 136)]))
    elif kind == 'png-pairs256':
        im = Image.new('P', (16, 16))
        im.putpalette(sum((list(colour(i, 256)) for i in range(256)), []))
        im.putdata([(y * 16 + x * 7) % 256 for y in range(16) for x in range(16)])
        im.save(out, 'PNG', transparency=bytes([1 + (i * 37) % 255 for i in range(256)]))
    elif kind == 'png-grey1-trns':
        im = Image.new('1', (W, H))
        im.putdata([255 if (x * y + x) % 3 else 0 for y in range(H) for x in range(W)])
        im.save(out, 'PNG', transparency=1)
    elif kind == 'png-pal1-trns':
        im = Image.new('P', (W, H))
        im.putpalette([200, 40, 10, 20, 60, 180])
        im.putdata([1 if (x + y) % 3 else 0 for y in range(H) for x in range(W)])
        im.save(out, 'PNG', bits=1, transparency=bytes([0, 170]))
    elif kind in ('png-pal4-trns', 'png-grey-pal4'):
        im = Image.new('P', (W, H))
        if kind == 'png-grey-pal4':
            greys = [0, 63, 127, 191, 255, 12, 40, 90, 100, 150, 160, 200, 220, 240, 17, 34]
            im.putpalette(sum(([g, g, g] for g in greys), []))
        else:
            im.putpalette(sum((list(colour(i, 16)) for i in range(16)), []))
        im.putdata([(x + y * 3) % 16 for y in range(H) for x in range(W)])
        if kind == 'png-pal4-trns':
            im.save(out, 'PNG', bits=4, transparency=bytes([255, 0, 128] + [(i * 53) % 256 for i in range(3, 16)]))
        else:
            im.save(out, 'PNG', bits=4)
    elif kind == 'png-no-key':
        from PIL import PngImagePlugin
        info = PngImagePlugin.PngInfo()
        info.add(b'tEXt', b'')
        info.add_text('', 'no key')
        info.add_text('Comment', 'kept')
        im = Image.new('P', (1, 1))
        im.putpalette([128, 0, 128])
        im.save(out, 'PNG', bits=1, pnginfo=info)
    elif kind in ('tif-rgb', 'pcx-24'):
        im = Image.new('RGB', (W, H))
        im.putdata([((x * 20) % 256, (y * 36) % 256, (x * y * 7) % 256) for y in range(H) for x in range(W)])
        im.save(out, 'TIFF' if kind == 'tif-rgb' else 'PCX')
    elif kind in ('png-rgba', 'tga-rgba'):
        im = Image.new('RGBA', (16, 16))
        im.putdata([((x * 16) % 256, (y * 16) % 256, (x * y) % 256, (x * 17 + y * 5) % 256)
                    for y in range(16) for x in range(16)])
        im.save(out, 'PNG' if kind == 'png-rgba' else 'TGA')
    elif kind == 'png-255-trns':
        im = Image.new('P', (16, 16))
        im.putpalette(sum((list(colour(i, 256)) for i in range(256)), []))
        im.putdata([(y * 16 + x * 7) % 256 for y in range(16) for x in range(16)])
        im.save(out, 'PNG', transparency=bytes([255] * 200 + [0] + [255] * 55))
    elif kind in ('png-alpha-254', 'png-soft-edges'):
        def alpha(x, y):
            if kind == 'png-alpha-254':
                return 254
            d = (x - 7.5) ** 2 + (y - 7.5) ** 2
            return 255 if d < 16 else 200 if d < 30 else 60 if d < 45 else 0
        im = Image.new('RGBA', (16, 16))
        im.putdata([((x * 16) % 256, (y * 16) % 256, 100, alpha(x, y)) for y in range(16) for x in range(16)])
        im.save(out, 'PNG')
    elif kind in ('pcx-1', 'pbm'):
        im = Image.new('1', (W, H))
        im.putdata([255 if (x * y + x) % 3 else 0 for y in range(H) for x in range(W)])
        im.save(out, 'PCX' if kind == 'pcx-1' else 'PPM')
    else:
        raise SystemExit('unknown kind ' + kind)
