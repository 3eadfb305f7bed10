#!/usr/bin/env python3
"""Rewrites a DICOM file written by dcmtk into a case met in files of other programs:

    dicom_field.py IN OUT op ...

ops:
  plainjpeg     the baseline JPEG of the pixel data says nothing of its colours: its Adobe
                marker becomes a comment of the same length, and its component ids R, G, B
                become 0, 1, 2 (as some scanners write RGB JPEG)
  syntax=A:B    the transfer syntax UID A replaced by B (of the same length)"""
import sys

src, out = sys.argv[1], sys.argv[2]
d = bytearray(open(src, 'rb').read())
for op in sys.argv[3:]:
    name, _, value = op.partition('=')
    if name == 'plainjpeg':
        at = d.index(b'\xff\xd8\xff') + 2
        while d[at] == 0xFF and d[at + 1] != 0xDA:
            marker, length = d[at + 1], d[at + 2] << 8 | d[at + 3]
            if marker == 0xEE:
                d[at + 1] = 0xFE
            if marker == 0xC0:
                for k in range(d[at + 9]):
                    d[at + 10 + 3 * k] = k
            at += 2 + length
        for k in range(d[at + 4]):
            d[at + 5 + 2 * k] = k
    elif name == 'syntax':
        a, b = (v.encode() for v in value.split(':'))
        assert len(a) == len(b) and a in d
        d = d.replace(a, b)
    else:
        sys.exit('unknown op ' + op)
open(out, 'wb').write(d)
