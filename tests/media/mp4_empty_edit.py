#!/usr/bin/env python3
"""Writes a copy of a fragmented MP4 the ffmpeg tool wrote (`-movflags
frag_keyframe+empty_moov+default_base_moof`, so every fragment's offsets count from its own moof)
whose tracks open with an empty edit, as some recorders write them: each track gets an edit list
of EMPTY seconds of nothing followed by its media, and its header's length (mdhd), like the
movie's (mvhd), states the whole presentation, EMPTY + LENGTH seconds (LENGTH: the media's).

    mp4_empty_edit.py IN OUT EMPTY LENGTH

The index of fragments at the end (mfra), whose offsets would have moved, is left out."""
import struct
import sys

CONTAINERS = {b"moov", b"trak", b"mdia"}


def boxes(data, start, end):
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > end:
            sys.exit(f"a box at {at} does not fit")
        yield at, size, kind
        at += size


def box(kind, payload):
    return struct.pack(">I4s", 8 + len(payload), kind) + payload


def set_duration(data, at, field_at_v0, field_at_v1, value_of):
    """Rewrites the duration of a full box (mvhd, mdhd) at at; value_of maps (timescale, old)."""
    version = data[at + 8]
    if version == 0:
        scale, old = struct.unpack(">II", data[at + field_at_v0 - 4:at + field_at_v0 + 4])
        data[at + field_at_v0:at + field_at_v0 + 4] = struct.pack(">I", value_of(scale, old))
    else:
        scale, old = struct.unpack(">IQ", data[at + field_at_v1 - 4:at + field_at_v1 + 8])
        data[at + field_at_v1:at + field_at_v1 + 8] = struct.pack(">Q", value_of(scale, old))
    return scale


def rewrite_trak(trak, movie_scale, empty, total):
    """The track with its media's header stating the empty edit too, and an edit list."""
    trak = bytearray(trak)
    media_scale = None
    for at, size, kind in boxes(trak, 8, len(trak)):
        if kind == b"mdia":
            for m_at, m_size, m_kind in boxes(trak, at + 8, at + size):
                if m_kind == b"mdhd":
                    media_scale = set_duration(trak, m_at, 24, 32, lambda scale, old: round(total * scale))
    if media_scale is None:
        sys.exit("a track without a media header")
    # Two entries (version 0): EMPTY seconds of nothing (media time -1), then the media from its start
    # for as long as the fragments last (0: to the end).
    entries = struct.pack(">IiHH", round(empty * movie_scale), -1, 1, 0) + struct.pack(">IiHH", 0, 0, 1, 0)
    edts = box(b"edts", box(b"elst", b"\0\0\0\0" + struct.pack(">I", 2) + entries))
    body = bytes(trak[8:]) + edts
    return box(b"trak", body)


def main():
    source, target, empty = sys.argv[1], sys.argv[2], float(sys.argv[3])
    total = empty + float(sys.argv[4])
    data = bytearray(open(source, "rb").read())
    out = bytearray()
    for at, size, kind in boxes(data, 0, len(data)):
        if kind == b"mfra":
            continue
        if kind != b"moov":
            out += data[at:at + size]
            continue
        moov = bytearray(data[at:at + size])
        movie_scale = None
        for m_at, m_size, m_kind in boxes(moov, 8, len(moov)):
            if m_kind == b"mvhd":
                movie_scale = set_duration(moov, m_at, 24, 32, lambda scale, old: round(total * scale))
        if movie_scale is None:
            sys.exit("no movie header")
        body = bytearray()
        for m_at, m_size, m_kind in boxes(moov, 8, len(moov)):
            piece = moov[m_at:m_at + m_size]
            body += rewrite_trak(piece, movie_scale, empty, total) if m_kind == b"trak" else piece
        out += box(b"moov", bytes(body))
    open(target, "wb").write(out)


if __name__ == "__main__":
    main()
