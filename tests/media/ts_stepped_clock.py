#!/usr/bin/env python3
"""Writes a copy of an MPEG transport stream of 29.97 pictures a second stamped as some broadcast
encoders stamp it: on a 30 Hz clock (3000 ticks of 90 kHz a picture) that steps on by 150 ticks
at the tenth picture and every 50 pictures after it, to keep up with the pictures' true rate
(3003 ticks on average). Over the first second such a stream looks like 29.92 pictures a second;
only a few seconds of it show its real rate, which is what the ffmpeg tool reads before it
decides.

    ts_stepped_clock.py IN OUT [late]

IN's video packets must each carry a PTS and a DTS in their PES headers (the tool writes both
when they differ). The pictures keep their order; a picture's DTS is the stepped time of the
picture before it in decoding order, or with "late" its own place's (a reordered picture's PTS
then comes before its DTS, as in the streams ts_late_decode_times.py writes). A DTS equal to its
PTS is left out and becomes stuffing, so every header keeps its length."""
import sys

from ts_late_decode_times import read_time, set_times, video_headers

STEP_FIRST, STEP_EVERY, STEP = 10, 50, 150
TICKS = 3000


def stepped(base, place):
    """The time of the picture at place (0 first) on the stepping clock."""
    steps = 0 if place < STEP_FIRST else 1 + (place - STEP_FIRST) // STEP_EVERY
    return base + TICKS * place + STEP * steps


def main():
    if len(sys.argv) not in (3, 4) or sys.argv[3:] not in ([], ["late"]):
        sys.exit(__doc__)
    source, target, late = sys.argv[1], sys.argv[2], len(sys.argv) == 4
    data = bytearray(open(source, "rb").read())
    headers = list(video_headers(data, source))
    if not headers:
        sys.exit("no video packet in " + source)
    if any(data[pes + 7] >> 6 != 3 for pes in headers):
        sys.exit("not every video packet of " + source + " has a DTS to rewrite")
    shown = [read_time(data[pes + 9:pes + 14]) for pes in headers]
    base = min(shown)
    order = sorted(range(len(headers)), key=lambda k: shown[k])  # showing place -> decoding place
    showing_place = {k: place for place, k in enumerate(order)}
    for k, pes in enumerate(headers):
        pts = stepped(base, showing_place[k])
        dts = stepped(base, k if late else k - 1) if k else (pts if late else pts - TICKS)
        set_times(data, pes, pts, dts)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
