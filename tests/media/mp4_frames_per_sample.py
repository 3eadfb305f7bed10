#!/usr/bin/env python3
"""Writes a copy of an MP4 or 3GP whose sound track holds GROUP of the input's samples in each
sample, one after another, as phones and some exporters store AMR (five 20 ms frames a
sample): the track's sample table is written again, the sound's bytes stay where they are. The
input's sound samples must lie one after another within each group of GROUP (a file with sound
alone, as the ffmpeg tool writes it), and its movie box must come after its data.

    mp4_frames_per_sample.py IN OUT GROUP"""
import struct
import sys

PARENTS = [b"moov", b"trak", b"mdia", b"minf", b"stbl"]


def boxes(data, start, end):
    """(type, box start, payload start, box end) of each box between start and end."""
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        if size < 8 or at + size > end:
            sys.exit("a box of a size this script does not read")
        yield kind, at, at + 8, at + size
        at += size


def sound_track(data):
    top = {kind: (start, body, stop) for kind, start, body, stop in boxes(data, 0, len(data))}
    if b"moov" not in top or b"mdat" not in top or top[b"moov"][0] < top[b"mdat"][0]:
        sys.exit("the movie box must follow the data")
    for kind, start, body, stop in boxes(data, top[b"moov"][1], top[b"moov"][2]):
        if kind != b"trak":
            continue
        path = [(start, stop)]
        at = (body, stop)
        for step in PARENTS[2:]:
            found = [(s, b, e) for k, s, b, e in boxes(data, *at) if k == step]
            if not found:
                break
            path.append((found[0][0], found[0][2]))
            at = (found[0][1], found[0][2])
            if step == b"mdia":
                hdlr = [b for k, s, b, e in boxes(data, *at) if k == b"hdlr"]
                if not hdlr or data[hdlr[0] + 8:hdlr[0] + 12] != b"soun":
                    break
        else:
            return [(top[b"moov"][0], top[b"moov"][2])] + path, at
    sys.exit("no sound track")


def full_box(kind, payload):
    return struct.pack(">I4sI", 12 + len(payload), kind, 0) + payload


def main():
    data = open(sys.argv[1], "rb").read()
    group = int(sys.argv[3])
    parents, stbl = sound_track(data)
    tables = {kind: (start, body, stop) for kind, start, body, stop in boxes(data, *stbl)}
    for need in (b"stts", b"stsc", b"stsz", b"stco"):
        if need not in tables:
            sys.exit("no %s box" % need.decode())

    def payload(kind):
        return data[tables[kind][1] + 4:tables[kind][2]]

    stts, stsc, stsz, stco = payload(b"stts"), payload(b"stsc"), payload(b"stsz"), payload(b"stco")
    durations = []
    for i in range(struct.unpack(">I", stts[:4])[0]):
        count, delta = struct.unpack(">II", stts[4 + 8 * i:12 + 8 * i])
        durations += [delta] * count
    size, count = struct.unpack(">II", stsz[:8])
    sizes = [size] * count if size else list(struct.unpack(">%dI" % count, stsz[8:8 + 4 * count]))
    chunks = list(struct.unpack(">%dI" % struct.unpack(">I", stco[:4])[0], stco[4:]))
    runs = [struct.unpack(">III", stsc[4 + 12 * i:16 + 12 * i]) for i in range(struct.unpack(">I", stsc[:4])[0])]
    offsets = []
    for c, chunk in enumerate(chunks):
        per = [r[1] for r in runs if r[0] <= c + 1][-1]
        at = chunk
        for _ in range(per):
            offsets.append(at)
            at += sizes[len(offsets) - 1]
    if len(offsets) != count or len(durations) != count:
        sys.exit("the sample table does not add up")

    new_sizes, new_durations, new_offsets = [], [], []
    for first in range(0, count, group):
        last = min(first + group, count)
        for i in range(first + 1, last):
            if offsets[i] != offsets[i - 1] + sizes[i - 1]:
                sys.exit("the samples of a group do not lie one after another")
        new_offsets.append(offsets[first])
        new_sizes.append(sum(sizes[first:last]))
        new_durations.append(sum(durations[first:last]))
    stts_runs = []
    for d in new_durations:
        if stts_runs and stts_runs[-1][1] == d:
            stts_runs[-1][0] += 1
        else:
            stts_runs.append([1, d])
    new = {
        b"stts": full_box(b"stts", struct.pack(">I", len(stts_runs)) + b"".join(struct.pack(">II", *r) for r in stts_runs)),
        b"stsc": full_box(b"stsc", struct.pack(">IIII", 1, 1, 1, 1)),
        b"stsz": full_box(b"stsz", struct.pack(">II", 0, len(new_sizes)) + struct.pack(">%dI" % len(new_sizes), *new_sizes)),
        b"stco": full_box(b"stco", struct.pack(">I", len(new_offsets)) + struct.pack(">%dI" % len(new_offsets), *new_offsets)),
    }
    body = b"".join(new.get(kind, data[start:stop]) for kind, start, body, stop in boxes(data, *stbl))
    grown = (8 + len(body)) - (stbl[1] - stbl[0] + 8)
    out = bytearray(data[:stbl[0]] + body + data[stbl[1]:])
    # The boxes holding the table grow with it; all of them lie after the data.
    for start, stop in parents:
        out[start:start + 4] = struct.pack(">I", stop - start + grown)
    open(sys.argv[2], "wb").write(bytes(out))


if __name__ == "__main__":
    main()
