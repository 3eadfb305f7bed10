#!/usr/bin/env python3
"""Each image format family beside its peer: every file of the family among the test fixtures
(made by the peer tools at test time: run the tests first) is loaded as the program loads it
(load_to_pam) and decoded by the peer, and the two pictures are compared. Prints, per family,
the files read equal out of those the peer reads, and the ones that differ with their largest
difference.

    bench/peer-formats.py [BUILD]      (default build; fixtures in BUILD/fixtures)

Equal means the same size and the same samples: colour, and alpha where the peer gives alpha
(colour is compared only where a pixel is not fully transparent). A peer writing fewer bits
(maxval below 255) is compared at its own precision. JPEG-coded pages may differ by the IDCT's
rounding: up to 3 levels counts as equal for them, 1 for DICOM samples of more than 8 bits."""
import glob
import os
import subprocess
import sys
import tempfile

build = sys.argv[1] if len(sys.argv) > 1 else 'build'
fixtures = os.path.join(build, 'fixtures')
ours_tool = os.path.join(build, 'bench', 'load_to_pam')
work = tempfile.mkdtemp(prefix='peer-formats-')


def parse(data):
    """A netpbm image (P1-P7) as (width, height, depth, maxval, samples)."""
    magic = data[:2]
    if magic == b'P7':
        head_end = data.index(b'ENDHDR\n') + 7
        fields = dict(line.split(b' ', 1) for line in data[3:head_end - 7].split(b'\n') if b' ' in line)
        w, h, d, m = (int(fields[k]) for k in (b'WIDTH', b'HEIGHT', b'DEPTH', b'MAXVAL'))
        body = data[head_end:]
    else:
        kind = int(magic[1:2])
        tokens, at = [], 2
        wanted = 2 if kind in (1, 4) else 3
        while len(tokens) < wanted:
            while data[at:at + 1].isspace():
                at += 1
            if data[at:at + 1] == b'#':
                at = data.index(b'\n', at)
                continue
            end = at
            while not data[end:end + 1].isspace():
                end += 1
            tokens.append(int(data[at:end]))
            at = end
        w, h = tokens[0], tokens[1]
        m = tokens[2] if wanted == 3 else 1
        d = 3 if kind in (3, 6) else 1
        if kind in (1, 2, 3):
            vals = [int(t) for t in data[at:].split()]
            if kind == 1:
                vals = [1 - v for v in vals]
            return w, h, d, m, vals[:w * h * d]
        body = data[at + 1:]
        if kind == 4:
            row = (w + 7) // 8
            vals = [0 if body[y * row + x // 8] >> (7 - x % 8) & 1 else 1 for y in range(h) for x in range(w)]
            return w, h, 1, 1, vals
    if m > 255:
        vals = [body[i] << 8 | body[i + 1] for i in range(0, 2 * w * h * d, 2)]
    else:
        vals = list(body[:w * h * d])
    return w, h, d, m, vals


def run(command):
    return subprocess.run(command, shell=True, capture_output=True)


def dicom_window(path):
    """dcmj2pnm's options that show a wide DICOM picture as the reader does."""
    dump = run('dcmdump +P 0028,1050 +P 7fe0,0010 ' + q(path)).stdout
    if b'(0028,1050)' in dump:
        return '+Wi 1'
    plain = run('dcmj2pnm +opn 16 ' + q(path) + ' ' + q(os.path.join(work, 'flat.pgm')))
    if plain.returncode == 0 and len(set(parse(open(os.path.join(work, 'flat.pgm'), 'rb').read())[4])) == 1:
        return ''
    return '+Wm'


def peer_pam(command, path):
    out = os.path.join(work, 'theirs')
    extra = dicom_window(path) if '{dicom}' in command else ''
    r = run(command.format(f=q(path), o=q(out), w=q(work), dicom=extra))
    if r.returncode != 0 or not os.path.exists(out) or os.path.getsize(out) == 0:
        return None
    try:
        return parse(open(out, 'rb').read())
    finally:
        os.remove(out)


def q(s):
    return "'" + s.replace("'", "'\\''") + "'"


def compare(ours, theirs):
    """The largest difference, None when the sizes differ."""
    ow, oh, _, _, ov = ours
    tw, th, td, tm, tv = theirs
    if (ow, oh) != (tw, th):
        return None
    alpha = td in (2, 4)
    colours = 1 if td <= 2 else 3
    worst = 0
    for i in range(ow * oh):
        o = ov[4 * i:4 * i + 4]
        t = tv[td * i:td * i + td]
        if alpha:
            ta = t[-1]
            worst = max(worst, int(abs(o[3] - ta * 255 / tm)) if tm > 255 else abs(round(o[3] * tm / 255) - ta))
            if ta == 0:
                continue
        for c in range(3):
            want = t[c if colours == 3 else 0]
            if tm < 255:
                worst = max(worst, abs(round(o[c] * tm / 255) - want))
            elif tm > 255:
                # More bits than a byte: ours keeps the top 8, the peer's value scaled may round.
                worst = max(worst, int(abs(o[c] - want * 255 / tm)))
            else:
                worst = max(worst, abs(o[c] - want))
    return worst


def ours_pam(path):
    out = os.path.join(work, 'ours.pam')
    if path.endswith('.pnm'):
        # The program knows netpbm files by the extension of their kind.
        kind = open(path, 'rb').read(2)
        named = os.path.join(work, 'in.' + {b'P1': 'pbm', b'P4': 'pbm', b'P2': 'pgm', b'P5': 'pgm'}.get(kind, 'ppm'))
        with open(named, 'wb') as copy:
            copy.write(open(path, 'rb').read())
        path = named
    r = run(q(ours_tool) + ' ' + q(path) + ' ' + q(out))
    if r.returncode != 0:
        return None, r.stderr.decode(errors='replace').strip()
    data = parse(open(out, 'rb').read())
    os.remove(out)
    return data, ''


TIFF2RGBA = 'tiff2rgba -c none -n {f} {w}/t.tif && tifftopnm {w}/t.tif > {o} 2>/dev/null; rm -f {w}/t.tif'
MAGICK = 'convert {f} -depth 8 PAM:{o}'
PILLOW = ('/usr/bin/python3 -c "import sys; from PIL import Image; im = Image.open(sys.argv[1]).convert(\'RGBA\'); '
          'open(sys.argv[2], \'wb\').write(b\'P7\\nWIDTH %d\\nHEIGHT %d\\nDEPTH 4\\nMAXVAL 255\\nTUPLTYPE RGB_ALPHA'
          '\\nENDHDR\\n\' % im.size + im.tobytes())" {f} {o}')
alpha = lambda f: 'alpha' in f or 'rgba' in f
families = [
    ('TIFF', 'tiff-*.tif', lambda f: 'g3' not in f and 'g4' not in f and 'lab' not in f and not alpha(f), TIFF2RGBA,
     'tiff2rgba'),
    # tiff2rgba premultiplies the colours of pages with alpha; ImageMagick keeps them.
    ('TIFF with alpha', 'tiff-*.tif', alpha, MAGICK, 'ImageMagick'),
    ('TIFF CIELab', 'tiff-*lab*.tif', None, 'convert {f} -depth 8 ppm:{o}', 'ImageMagick'),
    ('CCITT (TIFF G3/G4)', 'tiff-*.tif', lambda f: 'g3' in f or 'g4' in f, TIFF2RGBA, 'tiff2rgba'),
    ('BMP (netpbm)', 'bmp-ppm-*.bmp', None, 'bmptopnm {f} > {o} 2>/dev/null', 'bmptopnm'),
    # The program loads BMP files without their alpha unless asked to (BmpHandleTransparency).
    ('BMP (ImageMagick)', 'bmp-im-*.bmp', None, 'convert {f} -alpha off -depth 8 PAM:{o}', 'ImageMagick'),
    ('GIF', '*.gif', None,
     'giftopnm -alphaout={w}/a.pgm {f} 2>/dev/null | pamdepth 255 > {w}/c.ppm && pamdepth 255 {w}/a.pgm > {w}/a8.pgm && '
     'pamstack {w}/c.ppm {w}/a8.pgm > {o}', 'giftopnm'),
    ('ICO/CUR', 'ico-*.[ic][cu][or]', None, 'icotool -x -i 1 -o {w}/x.png {f} 2>/dev/null && pngtopam -alphapam {w}/x.png > {o}',
     'icotool'),
    ('PCX', 'pcx-*.pcx', None, 'pcxtoppm {f} > {o} 2>/dev/null', 'pcxtoppm'),
    ('PNM', 'pnm-*.pnm', None, 'pamtopam < {f} > {o}', 'netpbm'),
    ('TGA (netpbm)', 'tga-*.tga', lambda f: '-la-' not in f and '-im-' not in f, 'tgatoppm {f} > {o} 2>/dev/null',
     'tgatoppm'),
    # tgatoppm takes no notice of rows stored right to left, nor ImageMagick of the order its own
    # files give: Pillow turns them as their descriptors say.
    ('TGA in four orientations (Pillow)', 'tga-im-*.tga', None, PILLOW, 'Pillow'),
    ('TGA grey+alpha (Pillow)', 'tga-la-*.tga', None, PILLOW, 'Pillow'),
    ('DICOM 8-bit and colour', 'dicom-*.dcm', None, 'dcmj2pnm {f} {o} 2>/dev/null', 'dcmj2pnm'),
    # Wider samples are stretched from the smallest to the largest, as dcmtk's min-max window
    # shows them, or put through the file's own window; a picture of one value is shown where
    # it lies in its range, as dcmtk shows it without a window. The two round apart by a level.
    ('DICOM over 8 bits', 'dicom-*.dcm', None, 'dcmj2pnm {dicom} {f} {o} 2>/dev/null', 'dcmj2pnm'),
]


def wide_dicom(path):
    r = run('dcmdump +P 0028,0101 ' + q(path))
    try:
        return int(r.stdout.split()[2]) > 8
    except (IndexError, ValueError):
        return False


print('file family: equal / read by the peer (peer); files that differ: largest difference')
for name, pattern, keep, command, peer in families:
    files = sorted(glob.glob(os.path.join(fixtures, pattern)))
    if keep:
        files = [f for f in files if keep(os.path.basename(f))]
    equal = total = 0
    differ, refused = [], []
    for f in files:
        if name.startswith('DICOM') and wide_dicom(f) != (name == 'DICOM over 8 bits'):
            continue
        theirs = peer_pam(command, f)
        if theirs is None:
            continue
        total += 1
        ours, reason = ours_pam(f)
        if ours is None:
            refused.append((os.path.basename(f), reason))
            continue
        worst = compare(ours, theirs)
        base = os.path.basename(f)
        lossy = 'jpeg' in base or '-eb-' in base or 'img2dcm' in base or 'baseline' in base
        # 16-bit samples: ours keep their top byte, a peer writing bytes rounds.
        rounded = name == 'DICOM over 8 bits' or (name == 'TIFF with alpha' and '16' in base)
        if worst is not None and worst <= (3 if lossy else 1 if rounded else 0):
            equal += 1
        else:
            differ.append((os.path.basename(f), 'other size' if worst is None else worst))
    print(f'{name}: {equal} / {total} ({peer})')
    for f, d in differ:
        print(f'    differs: {f}: {d}')
    for f, reason in refused:
        print(f'    refused: {f}: {reason}')
