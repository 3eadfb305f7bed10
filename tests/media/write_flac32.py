#!/usr/bin/env python3
"""Writes a mono 44.1 kHz FLAC file of 32-bit samples (a 440 Hz tone in verbatim subframes, 20
frames of 4096 samples), whose frame headers give the sample size as 32 bits, as recent encoders
write it. FFmpeg 5.1 reads the stream information (1.86 s) but finds none of its frames; the ffmpeg
tool of this generation cannot write such a file.

    write_flac32.py OUT"""
import math
import sys


def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


class Bits:
    def __init__(self):
        self.value, self.count = 0, 0

    def put(self, value, width):
        self.value = (self.value << width) | (value & ((1 << width) - 1))
        self.count += width

    def bytes(self):
        self.put(0, -self.count % 8)
        return self.value.to_bytes(self.count // 8, "big")


def main():
    rate, block, frames = 44100, 4096, 20
    info = Bits()
    for value, width in ((block, 16), (block, 16), (0, 24), (0, 24), (rate, 20), (0, 3), (31, 5),
                         (block * frames, 36)):
        info.put(value, width)
    out = bytearray(b"fLaC") + bytes([0x80]) + (34).to_bytes(3, "big") + info.bytes() + bytes(16)
    for frame in range(frames):
        header = Bits()
        # Sync code, fixed block size, block size in 16 bits after the number, 44.1 kHz, one
        # channel, 32-bit samples.
        for value, width in ((0x3FFE, 14), (0, 1), (0, 1), (0b0111, 4), (0b1001, 4), (0, 4), (0b111, 3), (0, 1)):
            header.put(value, width)
        head = header.bytes() + bytes([frame]) + (block - 1).to_bytes(2, "big")
        head += bytes([crc8(head)])
        samples = Bits()
        samples.put(0b00000010, 8)  # a verbatim subframe
        for i in range(block):
            n = frame * block + i
            samples.put(int(math.sin(2 * math.pi * 440 * n / rate) * 0x3FFFFFFF), 32)
        body = head + samples.bytes()
        out += body + crc16(body).to_bytes(2, "big")
    with open(sys.argv[1], "wb") as target:
        target.write(out)


if __name__ == "__main__":
    main()
