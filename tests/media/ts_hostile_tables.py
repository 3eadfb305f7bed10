#!/usr/bin/env python3
"""Writes a copy of an MPEG transport stream the ffmpeg tool wrote (one program, its table on one
PID, H.264 video on PID 256 and sound on 257) with program tables or times a broken or hostile
multiplexer writes:

    ts_hostile_tables.py IN OUT crossed      two programs whose tables (PIDs 48 and 49) list each
                                             other's table PID as a video stream, and a third
                                             program whose table PID is the video's (256)
    ts_hostile_tables.py IN OUT programs N   N programs, each with a table of its own that lists
                                             the same video and sound streams
    ts_hostile_tables.py IN OUT hour-early   the first video packet keeps its PTS alone (its DTS
                                             becomes stuffing); every later one that has a DTS
                                             has it moved an hour past its PTS

The tables are written at the start and again halfway through (a multiplexer repeats its
tables); the tool's own tables are left out and the other packets stay as they were."""
import sys

from ts_late_decode_times import PACKET, read_time, set_times, video_headers

VIDEO, SOUND = 256, 257
HOUR = 3600 * 90000


def crc32_mpeg(data):
    crc = 0xFFFFFFFF
    for byte in data:
        crc ^= byte << 24
        for _ in range(8):
            crc = ((crc << 1) ^ 0x04C11DB7) if crc & 0x80000000 else crc << 1
            crc &= 0xFFFFFFFF
    return crc


def section(table_id, extension, body):
    """A complete long-form section (version 0, current, section 0 of 0) with its CRC."""
    length = 5 + len(body) + 4
    head = bytes([table_id, 0xB0 | (length >> 8), length & 0xFF, extension >> 8, extension & 0xFF, 0xC1, 0, 0])
    data = head + body
    return data + crc32_mpeg(data).to_bytes(4, "big")


def pat(programs):
    return section(0, 1, b"".join(bytes([n >> 8, n & 0xFF, 0xE0 | (pid >> 8), pid & 0xFF]) for n, pid in programs))


def pmt(number, pcr_pid, streams):
    body = bytes([0xE0 | (pcr_pid >> 8), pcr_pid & 0xFF, 0xF0, 0])
    for kind, pid in streams:
        body += bytes([kind, 0xE0 | (pid >> 8), pid & 0xFF, 0xF0, 0])
    return section(2, number, body)


class Packets:
    """Packs sections into 188-byte packets, each PID's continuity counted on."""

    def __init__(self):
        self.counters = {}

    def table(self, pid, data):
        out = bytearray()
        payload = b"\0" + data  # pointer field
        first = True
        while payload:
            chunk, payload = payload[:184], payload[184:]
            counter = self.counters.get(pid, 0)
            self.counters[pid] = (counter + 1) & 15
            out += bytes([0x47, (0x40 if first else 0) | (pid >> 8), pid & 0xFF, 0x10 | counter])
            out += chunk + b"\xff" * (184 - len(chunk))
            first = False
        return bytes(out)


def pid_of(data, at):
    return ((data[at + 1] & 0x1F) << 8) | data[at + 2]


def rewrite_tables(data, tables):
    """The tables given, at the start and again halfway through, in place of the tool's own
    tables (its PAT, its program's table and its service description), and every other packet
    as it was."""
    pmt_pid = None
    kept = []
    for at in range(0, len(data), PACKET):
        pid = pid_of(data, at)
        if pid == 0 and pmt_pid is None:
            start = at + 5 + data[at + 4]
            pmt_pid = ((data[start + 10] & 0x1F) << 8) | data[start + 11]
        if pid not in (0, 0x11, pmt_pid):
            kept.append(data[at:at + PACKET])
    if pmt_pid is None:
        sys.exit("no program association table in the input")
    packets = Packets()
    out = bytearray()
    for place, packet in enumerate(kept):
        if place in (0, len(kept) // 2):
            for table_pid, table in tables:
                out += packets.table(table_pid, table)
        out += packet
    return out


def main():
    source, target, mode = sys.argv[1], sys.argv[2], sys.argv[3]
    data = bytearray(open(source, "rb").read())
    if mode == "crossed":
        tables = [(0, pat([(1, 48), (2, 49), (3, VIDEO)])),
                  (48, pmt(1, VIDEO, [(0x1B, VIDEO), (0x1B, 49)])),
                  (49, pmt(2, SOUND, [(0x03, SOUND), (0x1B, 48)]))]
        data = rewrite_tables(data, tables)
    elif mode == "programs":
        count = int(sys.argv[4])
        first = 32
        tables = [(0, pat([(n + 1, first + n) for n in range(count)]))]
        tables += [(first + n, pmt(n + 1, VIDEO, [(0x1B, VIDEO), (0x03, SOUND)])) for n in range(count)]
        data = rewrite_tables(data, tables)
    elif mode == "hour-early":
        moved = 0
        for pes in video_headers(data, source):
            if data[pes + 7] >> 6 != 3:
                continue
            pts = read_time(data[pes + 9:pes + 14])
            set_times(data, pes, pts, pts if moved == 0 else pts + HOUR)
            moved += 1
        if not moved:
            sys.exit("no video packet with a decoding time in " + source)
    else:
        sys.exit("unknown mode " + mode)
    open(target, "wb").write(data)


if __name__ == "__main__":
    main()
