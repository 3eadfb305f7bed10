#!/usr/bin/env python3
"""Writes an AMR-NB file in its storage format ("#!AMR\\n", then frames of a mode byte and the
mode's bits) holding COUNT frames of 20 ms whose bits are drawn from a fixed seed, the frames
taking turns through the speech modes 12.2 to 4.75 kbit/s. No encoder here writes AMR, and the
decoder reads any bits of a speech mode as speech.

    write_amr_nb.py OUT COUNT"""
import random
import sys

# Bytes of a frame, its mode byte included, by the mode in that byte's bits 3 to 6.
FRAME_BYTES = [13, 14, 16, 18, 20, 21, 27, 32]
MODES = [7, 7, 5, 2, 0, 4, 6, 7, 3, 1]


def main():
    draw = random.Random(7)
    out = bytearray(b"#!AMR\n")
    for i in range(int(sys.argv[2])):
        mode = MODES[i % len(MODES)]
        # The mode, and the quality bit set: the frame is sound.
        out.append(mode << 3 | 4)
        out += bytes(draw.randrange(256) for _ in range(FRAME_BYTES[mode] - 1))
    open(sys.argv[1], "wb").write(out)


if __name__ == "__main__":
    main()
