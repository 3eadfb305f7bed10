// Which packets of a video stream hold only pictures that no other picture refers to, read from
// the packet's own bytes. A preview on its way to a picture tells the codec to pass over such
// pictures shown before it (AVDISCARD_NONREF), but the codec still takes each of their packets
// in turn on one of its frame threads; a packet known to hold nothing else can stay away.
#pragma once

#include <cstdint>

#include "media/binding/ffmpeg_headers.h"

// True only when every unit of an H.264 packet is a slice of a picture marked as never referred
// to (nal_ref_idc 0), an access unit delimiter or filler. Anything else, any other codec, and
// bytes that do not parse cleanly give false: the packet then goes to the codec as before.
// Extradata decides the framing: an avcC record means length-prefixed units, none or any other
// means start codes.
bool HoldsOnlyUnreferencedPictures(const AVCodecParameters* Stream, const uint8_t* Data, int Size);
