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

// Packets of a VP8 or VP9 stream whose frames are all hidden: a frame coded with show_frame clear
// (an alternate reference the encoder codes ahead of the pictures that refer to it) is decoded
// and kept for reference, and gives no picture. Encoders put it in one packet with the next shown
// frame (a VP9 superframe), but a WebM may store it as a block of its own, and a VP8 stream always
// does. Unlike the packets above, such a packet must still reach the decoder.
// True only when the packet parses cleanly and no frame in it is shown: of a superframe, none of
// its frames shows a picture or shows an earlier frame again. Any other codec, and bytes that do
// not parse, give false.
bool ShowsNoPicture(const AVCodecParameters* Par, const uint8_t* Data, int Size);

// Packets of an MPEG-1 or MPEG-2 stream that hold no picture header: the tail of a picture whose
// start the file lost (a program stream cut part way through it), which the demuxer's parser
// makes a packet of its own. Where the container times the pictures (a program or transport
// stream), the tail takes the time carried for the picture that starts after it in the same
// PES packet, which is left with none: it is no picture of its own and holds no place among the
// pictures' times. (A raw stream's demuxer counts it among the decoding times it gives, as the
// tool times the pictures after it.)
// True only when the packet holds no picture start code; any other codec gives false.
bool HoldsPictureTailOnly(const AVCodecParameters* Par, const uint8_t* Data, int Size);
