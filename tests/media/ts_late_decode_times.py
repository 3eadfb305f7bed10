#!/usr/bin/env python3
"""Writes a copy of an MPEG transport stream whose video packets carry decoding times later than
their presentation times, as some encoders in the field write them: every video PES header's DTS
is moved on by the pictures' reordering delay, so a key frame's DTS equals its PTS (and is then
left out, the PTS alone standing for both) and a reordered picture's PTS comes before its DTS.
FFmpeg's demuxer says "Invalid timestamps" of such packets.

    ts_late_decode_times.py IN OUT TICKS

TICKS is the delay in 90 kHz ticks (two pictures at 25 a second: 7200). The header keeps its
length: a DTS left out becomes stuffing."""
import sys

PACKET = 188


def read_time(field):
    return (((field[0] >> 1) & 7) << 30) | (field[1] << 22) | ((field[2] >> 1) << 15) | (field[3] << 7) | (field[4] >> 1)


def write_time(prefix, value):
    value &= (1 << 33) - 1
    return bytes([
        (prefix << 4) | (((value >> 30) & 7) << 1) | 1,
        (value >> 22) & 0xFF,
        (((value >> 15) & 0x7F) << 1) | 1,
        (value >> 7) & 0xFF,
        ((value & 0x7F) << 1) | 1,
    ])


def payload_start(data, at):
    control = (data[at + 3] >> 4) & 3
    start = at + 4
    if control & 2:
        start += 1 + data[at + 4]
    return start if control & 1 else None


def video_headers(data, source):
    """The offsets of the video PES headers that start in data's packets, in the packets' order,
    each with room in its packet for a PTS and a DTS."""
    if len(data) % PACKET or not data or data[0] != 0x47:
        sys.exit(source + " is no transport stream of 188-byte packets")
    for at in range(0, len(data), PACKET):
        if data[at] != 0x47:
            sys.exit(f"lost the packets' sync at byte {at}")
        if not data[at + 1] & 0x40:  # no PES starts in this packet
            continue
        pes = payload_start(data, at)
        if pes is None or pes + 19 > at + PACKET or data[pes:pes + 3] != b"\0\0\1":
            continue
        if data[pes + 3] & 0xF0 == 0xE0:
            yield pes


def set_times(data, pes, pts, dts):
    """Writes pts and dts into the header at pes, which has room for both. A DTS equal to its PTS
    is left out (the PTS alone stands for both) and becomes stuffing: the header keeps its length."""
    if dts == pts:
        data[pes + 7] = (data[pes + 7] & 0x3F) | 0x80
        data[pes + 9:pes + 14] = write_time(2, pts)
        data[pes + 14:pes + 19] = b"\xff" * 5
    else:
        data[pes + 7] = (data[pes + 7] & 0x3F) | 0xC0
        data[pes + 9:pes + 14] = write_time(3, pts)
        data[pes + 14:pes + 19] = write_time(1, dts)


def main():
    source, target, ticks = sys.argv[1], sys.argv[2], int(sys.argv[3])
    data = bytearray(open(source, "rb").read())
    moved = 0
    for pes in video_headers(data, source):
        if data[pes + 7] >> 6 != 3:  # no DTS
            continue
        pts, dts = read_time(data[pes + 9:pes + 14]), read_time(data[pes + 14:pes + 19]) + ticks
        set_times(data, pes, pts, dts)
        moved += 1
    if not moved:
        sys.exit("no video packet with a decoding time in " + source)
    open(target, "wb").write(data)

if __name__ == "__main__":
    main()
