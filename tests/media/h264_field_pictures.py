#!/usr/bin/env python3
"""Rewrites a raw H.264 stream of intra pictures into one coded as field pictures, as interlaced
cameras and broadcasters code it: each picture of the input becomes one field, the first of each
pair a top field, the second the bottom field that completes its frame. So a decoder gives one
picture for every two coded pictures (every two packets in a container), each twice as tall as
the input's.

The input is what the ffmpeg tool writes with libx264 given `-profile:v main -coder 0 -g 1 -bf 0` (CAVLC, every
picture an IDR picture, one slice each, picture order type 2). The sequence header is told that
pictures may be fields; each slice header gains its field flags, and the second field of a pair
becomes a non-IDR picture of the same frame; with KEY given, only every KEY-th frame starts with
an IDR field, the frames between are numbered on from it. The macroblocks are kept as they are: a field is
scanned in another order, so the pictures come out scrambled, but they decode, alike in every
decoder. With LEAD given, the first LEAD frames are coded after the first key frame and shown
before it, as the leading pictures of a recording that starts inside a group: the pictures are
then ordered by explicit picture order counts.

With SHAPE, fields that do not pair as they should, as damaged or badly cut streams hold them
(SHAPES below). Which of the unpaired fields FFmpeg 5.1's decoder shows depends on the fields
around them and on its frame threads: with one thread (as ffprobe -count_frames decodes), of 200
fields at KEY 5, "lone" gives 89 pictures, "top" and "same-parity" 198, "idr-second" 100; with N
frame threads "top" gives 199 - N.

    h264_field_pictures.py IN OUT [KEY [SHAPE [LEAD]]]"""
import sys


def nal_units(data):
    """The NAL units of an Annex B byte stream, without their start codes."""
    starts = []
    i = 0
    while True:
        i = data.find(b"\x00\x00\x01", i)
        if i < 0:
            break
        starts.append(i + 3)
        i += 3
    units = []
    for n, s in enumerate(starts):
        end = starts[n + 1] - 3 if n + 1 < len(starts) else len(data)
        unit = data[s:end]
        while unit.endswith(b"\x00"):
            unit = unit[:-1]
        units.append(unit)
    return units


def to_rbsp(payload):
    out = bytearray()
    zeros = 0
    for b in payload:
        if zeros >= 2 and b == 3:
            zeros = 0
            continue
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


def from_rbsp(rbsp):
    out = bytearray()
    zeros = 0
    for b in rbsp:
        if zeros >= 2 and b <= 3:
            out.append(3)
            zeros = 0
        out.append(b)
        zeros = zeros + 1 if b == 0 else 0
    return bytes(out)


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def bit(self):
        byte = self.data[self.pos >> 3]
        value = (byte >> (7 - (self.pos & 7))) & 1
        self.pos += 1
        return value

    def bits(self, n):
        value = 0
        for _ in range(n):
            value = (value << 1) | self.bit()
        return value

    def ue(self):
        zeros = 0
        while self.bit() == 0:
            zeros += 1
            if zeros > 31:
                sys.exit("h264_field_pictures: bad exp-Golomb code")
        return (1 << zeros) - 1 + self.bits(zeros)

    def se(self):
        k = self.ue()
        return (k + 1) // 2 if k & 1 else -(k // 2)

    def left(self):
        """The bits up to the stop bit of the RBSP trailing bits."""
        total = len(self.data) * 8
        while total > 0 and not (self.data[(total - 1) >> 3] >> (7 - ((total - 1) & 7))) & 1:
            total -= 1
        return [(self.data[p >> 3] >> (7 - (p & 7))) & 1 for p in range(self.pos, total - 1)]


class Writer:
    def __init__(self):
        self.out = []

    def bits(self, value, n):
        for k in range(n - 1, -1, -1):
            self.out.append((value >> k) & 1)

    def ue(self, value):
        value += 1
        n = value.bit_length()
        self.bits(0, n - 1)
        self.bits(value, n)

    def se(self, value):
        self.ue(2 * value - 1 if value > 0 else -2 * value)

    def rbsp(self, rest):
        bits = self.out + list(rest) + [1]
        bits += [0] * (-len(bits) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


LOG2_POC_LSB = 8


def rewrite_sps(rbsp, lead):
    r = Reader(rbsp)
    w = Writer()
    r.bits(8)
    w.bits(77, 8)  # Main: the lowest profile with field pictures
    r.bits(8)
    w.bits(0, 8)   # no constraint set
    w.bits(r.bits(8), 8)  # level
    w.ue(r.ue())   # seq_parameter_set_id
    log2_frame_num = r.ue() + 4
    w.ue(log2_frame_num - 4)
    poc_type = r.ue()
    if poc_type != 2:
        sys.exit("h264_field_pictures: picture order type %d, not 2" % poc_type)
    if lead:
        w.ue(0)  # picture order counts written in each slice
        w.ue(LOG2_POC_LSB - 4)
    else:
        w.ue(poc_type)
    w.ue(max(r.ue(), 1))  # max_num_ref_frames
    w.bits(r.bit(), 1)    # gaps_in_frame_num_value_allowed_flag
    w.ue(r.ue())          # pic_width_in_mbs_minus1
    w.ue(r.ue())          # pic_height_in_map_units_minus1: a field's rows of macroblocks
    if r.bit() != 1:
        sys.exit("h264_field_pictures: the input is interlaced already")
    w.bits(0, 1)  # frame_mbs_only_flag
    w.bits(0, 1)  # mb_adaptive_frame_field_flag
    r.bit()
    w.bits(1, 1)  # direct_8x8_inference_flag
    if r.bit():
        sys.exit("h264_field_pictures: the input is cropped; give it a height of whole macroblocks")
    w.bits(0, 1)  # frame_cropping_flag
    # A VUI that tells the timing alone, as cameras write it: 25 pictures (50 fields) a second.
    w.bits(1, 1)
    w.bits(0, 4)  # no aspect ratio, overscan, signal type or chroma location
    w.bits(1, 1)  # timing_info_present_flag
    w.bits(1, 32)  # num_units_in_tick
    w.bits(50, 32)  # time_scale
    w.bits(1, 1)  # fixed_frame_rate_flag
    w.bits(0, 3)  # no HRD, no pic_struct
    w.bits(1 if lead else 0, 1)  # bitstream_restriction_flag
    if lead:
        w.bits(1, 1)  # motion_vectors_over_pic_boundaries_flag
        for value in (2, 1, 16, 16):  # bytes and bits limits, motion vector lengths
            w.ue(value)
        w.ue(lead)      # max_num_reorder_frames
        w.ue(lead + 1)  # max_dec_frame_buffering
    return w.rbsp([]), log2_frame_num


def read_pps(rbsp):
    r = Reader(rbsp)
    r.ue()
    r.ue()
    if r.bit():
        sys.exit("h264_field_pictures: CABAC input; give -coder 0")
    r.bit()  # bottom_field_pic_order_in_frame_present_flag
    if r.ue() != 0:
        sys.exit("h264_field_pictures: slice groups")
    r.ue()
    r.ue()
    r.bit()
    r.bits(2)
    r.se()
    r.se()
    r.se()
    deblocking = r.bit()
    r.bit()
    redundant = r.bit()
    return deblocking, redundant


def rewrite_slice(nal_header, rbsp, log2_frame_num, deblocking, redundant, bottom, frame_num, idr, poc=None):
    r = Reader(rbsp)
    w = Writer()
    w.ue(r.ue())  # first_mb_in_slice
    slice_type = r.ue()
    if slice_type % 5 != 2:
        sys.exit("h264_field_pictures: a slice that is not intra; give -g 1")
    w.ue(slice_type)
    w.ue(r.ue())  # pic_parameter_set_id
    r.bits(log2_frame_num)
    w.bits(frame_num % (1 << log2_frame_num), log2_frame_num)
    w.bits(1, 1)       # field_pic_flag
    w.bits(bottom, 1)  # bottom_field_flag
    idr_pic_id = r.ue()
    if idr:
        w.ue(idr_pic_id)
    if poc is not None:
        w.bits(poc % (1 << LOG2_POC_LSB), LOG2_POC_LSB)
    if redundant:
        w.ue(r.ue())
    if nal_header & 0x60:
        r.bit()  # no_output_of_prior_pics_flag
        r.bit()  # long_term_reference_flag
        w.bits(0, 1)  # IDR: no_output_of_prior_pics_flag; else adaptive_ref_pic_marking_mode_flag
        if idr:
            w.bits(0, 1)
    w.se(r.se())  # slice_qp_delta
    if deblocking:
        idc = r.ue()
        w.ue(idc)
        if idc != 1:
            w.se(r.se())
            w.se(r.se())
    return w.rbsp(r.left())


def frames_of(fields_of):
    """The fields of frame after frame, as (bottom field, frame_num, IDR) each: frame_num counts the
    frames from the last IDR picture, which comes every KEY frames."""
    def shape(key):
        frame = 0
        while True:
            yield fields_of(frame, frame % key)
            frame += 1
    return shape


# How the fields are put together, frame by frame.
SHAPES = {
    # A top field and the bottom field that completes it: what cameras and broadcasters code.
    "pairs": frames_of(lambda frame, num: [(0, num, num == 0), (1, num, False)]),
    # Every 5th frame a top field alone, its bottom field missing.
    "lone": frames_of(lambda frame, num: [(0, num, num == 0)] + ([] if frame % 5 == 4 else [(1, num, False)])),
    # Top fields alone, each a frame of its own.
    "top": frames_of(lambda frame, num: [(0, num, num == 0)]),
    # Both fields of every frame coded as IDR pictures.
    "idr-second": frames_of(lambda frame, num: [(0, 0, True), (1, 0, True)]),
    # Two top fields with one frame_num, as if the second were the bottom one.
    "same-parity": frames_of(lambda frame, num: [(0, num, num == 0), (0, num, False)]),
}


def main():
    src, dst = sys.argv[1:3]
    key = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    shape = sys.argv[4] if len(sys.argv) > 4 else "pairs"
    lead = int(sys.argv[5]) if len(sys.argv) > 5 else 0
    if key < 1 or lead < 0 or lead >= key:
        sys.exit("h264_field_pictures: KEY is at least 1, LEAD below it")
    if shape not in SHAPES:
        sys.exit("h264_field_pictures: SHAPE is one of " + ", ".join(SHAPES))
    if lead and shape != "pairs":
        sys.exit("h264_field_pictures: LEAD goes with the shape pairs")
    frames = SHAPES[shape](key)
    plan = []
    with open(src, "rb") as f:
        units = [u for u in nal_units(f.read()) if u]
    if lead:
        # The fields of the first LEAD frames move behind those of the frame after them; each
        # field keeps its place in the order they are shown as its picture order count.
        slices = [u for u in units if u[0] & 0x1F == 5]
        if len(slices) < 2 * (lead + 1):
            sys.exit("h264_field_pictures: fewer frames than LEAD + 1")
        shown = {id(u): n for n, u in enumerate(slices)}
        moved = slices[2 * lead:2 * lead + 2] + slices[:2 * lead] + slices[2 * lead + 2:]
        at = iter(moved)
        units = [next(at) if u[0] & 0x1F == 5 else u for u in units]
    out = bytearray()
    log2_frame_num = deblocking = redundant = None
    field = 0
    base = 0  # the order count the current group's fields are shown from
    for unit in units:
        header = unit[0]
        kind = header & 0x1F
        rbsp = to_rbsp(unit[1:])
        if kind == 7:
            rbsp, log2_frame_num = rewrite_sps(rbsp, lead)
        elif kind == 8:
            deblocking, redundant = read_pps(rbsp)
        elif kind == 5:
            if log2_frame_num is None or deblocking is None:
                sys.exit("h264_field_pictures: a picture before its headers")
            if field >= len(plan):
                plan += next(frames)
            bottom, frame_num, idr = plan[field]
            poc = None
            if lead:
                if idr and not bottom and field > 0:
                    base = shown[id(unit)]
                poc = shown[id(unit)] - base
            rbsp = rewrite_slice(header, rbsp, log2_frame_num, deblocking, redundant, bottom, frame_num, idr, poc)
            if not idr:
                header = (header & 0xE0) | 1
            field += 1
        elif kind == 1:
            sys.exit("h264_field_pictures: a picture that is not an IDR picture; give -g 1")
        elif kind == 6:
            continue  # the encoder's own notes do not describe fields
        out += b"\x00\x00\x00\x01" + bytes([header]) + from_rbsp(rbsp)
    if field < 2:
        sys.exit("h264_field_pictures: fewer than two pictures")
    with open(dst, "wb") as f:
        f.write(out)


main()
