// The frames of an AMR packet. AMR's storage format (the .amr file, and each sample of an AMR
// track in 3GP and MP4) puts frames one after another, each opening with a mode byte whose mode
// tells the frame's size. Phones and some exporters store several 20 ms frames in one sample;
// FFmpeg's decoders decode a packet as one frame and drop the rest, so each frame is given to the
// decoder alone. The bytes come from the file: each frame's size is checked against what is left
// of the packet.
#pragma once

#include <cstdint>
#include <vector>

struct AVCodecParameters;

// Each AMR frame lasts 20 ms (160 samples at 8 kHz narrowband, 320 at 16 kHz wideband).
constexpr int64_t SpeechFrameUs = 20000;

// The sizes in bytes (mode byte included) of the frames the packet holds, in order; empty for
// any other codec, for sound of more than one channel (whose packets hold a frame per channel),
// and for bytes that are not whole frames of known modes (a mode that is reserved, or a last
// frame cut short): such a packet goes to the decoder as it is.
std::vector<int> SpeechFrameSizes(const AVCodecParameters* Par, const uint8_t* Data, int Size);
