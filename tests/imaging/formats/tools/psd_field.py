#!/usr/bin/env python3
"""Rewrites a Photoshop file (version 1, as ImageMagick writes it) into a case met in files of
other programs:

    psd_field.py IN OUT op ...

ops, applied in order:
  notreal        a version info resource (1057) that says the merged image is not real, and the
                 merged planes replaced by the white placeholder such files carry
  nolayers       an empty layer section
  extra=V        one more merged channel after the others, every sample V (a saved selection or
                 a spot colour, unless the file says the merged image has transparency)
  count=N        the layer count as written (negative: the first extra channel is the merged
                 transparency)
  mtrn           a merged transparency block ("Mtrn") after the global layer mask info
  opacity=K:V    layer K's opacity byte
  fill=K:V       layer K's fill opacity (an "iOpa" block in its extra data)
  rect=K:T,L,B,R layer K's rectangle (its channel data are kept as they are)
  size=W,H       the size the header claims (the merged planes are kept as they are)
  matte          the merged colours of an RGB file blended over white by its first extra
                 channel (8 or 16 bits), as Photoshop stores a transparent picture
The merged image is written raw."""
import struct
import sys

src, out = sys.argv[1], sys.argv[2]
d = open(src, 'rb').read()
channels, height, width, depth, mode = struct.unpack('>HIIHH', d[12:26])
at = 26
colour_len = struct.unpack('>I', d[at:at + 4])[0]
colour = d[at:at + 4 + colour_len]
at += 4 + colour_len
res_len = struct.unpack('>I', d[at:at + 4])[0]
resources = d[at + 4:at + 4 + res_len]
at += 4 + res_len
layer_len = struct.unpack('>I', d[at:at + 4])[0]
layers = bytearray(d[at + 4:at + 4 + layer_len])
at += 4 + layer_len
row = (width * depth + 7) // 8


def unpack(data, size):
    o, i = bytearray(), 0
    while len(o) < size and i < len(data):
        c = data[i]
        i += 1
        if c < 128:
            o += data[i:i + c + 1]
            i += c + 1
        elif c > 128:
            o += data[i:i + 1] * (257 - c)
            i += 1
    return o[:size]


compression = struct.unpack('>H', d[at:at + 2])[0]
body = d[at + 2:]
planes = []
if compression == 0:
    planes = [body[k * height * row:(k + 1) * height * row] for k in range(channels)]
else:
    counts = struct.unpack('>%dH' % (channels * height), body[:2 * channels * height])
    p = 2 * channels * height
    for k in range(channels):
        plane = bytearray()
        for y in range(height):
            n = counts[k * height + y]
            plane += unpack(body[p:p + n], row)
            p += n
        planes.append(plane)


def records():
    """(offset of each layer record in `layers`, its channel count, its extra data offset)."""
    info = 4
    count = abs(struct.unpack('>h', layers[info:info + 2])[0])
    p, found = info + 2, []
    for _ in range(count):
        n = struct.unpack('>H', layers[p + 16:p + 18])[0]
        extra = p + 18 + 6 * n + 12
        extra_len = struct.unpack('>I', layers[extra:extra + 4])[0]
        found.append((p, n, extra))
        p = extra + 4 + extra_len
    return found


def grow(by):
    """Adds `by` to the layer info length (the records and channel data grew)."""
    info_len = struct.unpack('>I', layers[0:4])[0]
    layers[0:4] = struct.pack('>I', info_len + by)


for op in sys.argv[3:]:
    name, _, value = op.partition('=')
    if name == 'notreal':
        data = struct.pack('>IB', 1, 0) + struct.pack('>I', 4) + 'Test'.encode('utf-16-be')
        data += struct.pack('>I', 4) + 'Test'.encode('utf-16-be') + struct.pack('>I', 1)
        resources += b'8BIM' + struct.pack('>HHI', 1057, 0, len(data)) + data
        planes = [bytearray(b'\xff' * (row * height)) for _ in planes]
    elif name == 'nolayers':
        layers = bytearray()
    elif name == 'extra':
        planes.append(bytearray([int(value)] * (row * height)))
    elif name == 'count':
        layers[4:6] = struct.pack('>h', int(value))
    elif name == 'mtrn':
        info_len = struct.unpack('>I', layers[0:4])[0]
        mask_at = 4 + info_len
        mask_len = struct.unpack('>I', layers[mask_at:mask_at + 4])[0]
        end = mask_at + 4 + mask_len
        layers[end:end] = b'8BIMMtrn' + struct.pack('>I', 0)
    elif name == 'opacity':
        k, v = (int(x) for x in value.split(':'))
        p, n, _ = records()[k]
        layers[p + 18 + 6 * n + 8] = v
    elif name == 'fill':
        k, v = (int(x) for x in value.split(':'))
        p, n, extra = records()[k]
        extra_len = struct.unpack('>I', layers[extra:extra + 4])[0]
        block = b'8BIMiOpa' + struct.pack('>I', 4) + bytes([v, 0, 0, 0])
        end = extra + 4 + extra_len
        layers[end:end] = block
        layers[extra:extra + 4] = struct.pack('>I', extra_len + len(block))
        grow(len(block))
    elif name == 'rect':
        k, rest = value.split(':')
        p, _, _ = records()[int(k)]
        layers[p:p + 16] = struct.pack('>4i', *(int(x) for x in rest.split(',')))
    elif name == 'matte':
        top = (1 << depth) - 1
        wide = depth == 16

        def samples(plane):
            if wide:
                return [plane[i] << 8 | plane[i + 1] for i in range(0, len(plane), 2)]
            return list(plane)
        alpha = samples(planes[3])
        for k in range(3):
            matted = [int(c * a / top + top * (1 - a / top) + 0.5) for c, a in zip(samples(planes[k]), alpha)]
            planes[k] = bytearray(b''.join(v.to_bytes(2, 'big') for v in matted) if wide else bytes(matted))
    elif name == 'size':
        width, height = (int(x) for x in value.split(','))
    else:
        sys.exit('unknown op ' + op)

head = bytearray(d[:26])
head[14:22] = struct.pack('>II', height, width)
head[12:14] = struct.pack('>H', len(planes))
with open(out, 'wb') as f:
    f.write(head + colour + struct.pack('>I', len(resources)) + resources)
    f.write(struct.pack('>I', len(layers)) + layers)
    f.write(struct.pack('>H', 0) + b''.join(planes))
