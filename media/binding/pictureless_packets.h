// Packets of an H.264 or HEVC stream that hold no picture at all: an access unit delimiter left
// alone (a raw stream written with delimiters may end on one after its last picture), or filler.
// The demuxer's parser makes a packet of it as of any access unit; a decoder given it finds no
// picture, and counted as one it would stand for a picture the stream never had.
#pragma once

#include <cstdint>

struct AVCodecParameters;

// True only when the packet's units parse cleanly and every one of them is an access unit
// delimiter or filler. Anything else (a slice, parameter sets, SEI, end markers), any other
// codec, and bytes that do not parse give false.
bool HoldsNoPicture(const AVCodecParameters* Par, const uint8_t* Data, int Size);
