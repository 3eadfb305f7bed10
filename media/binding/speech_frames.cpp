#include "media/binding/speech_frames.h"

#include "media/binding/ffmpeg_headers.h"

namespace {

// Bytes of a frame after its mode byte, by mode (the byte's bits 3 to 6); -1 for the modes
// reserved or not written in the storage format. Narrowband: the eight speech modes from
// 4.75 to 12.2 kbit/s, comfort noise (8), nothing heard (15). Wideband: the nine speech modes
// from 6.6 to 23.85 kbit/s, comfort noise (9), speech lost (14), nothing heard (15).
constexpr int NarrowbandBytes[16] = {12, 13, 15, 17, 19, 20, 26, 31, 5, -1, -1, -1, -1, -1, -1, 0};
constexpr int WidebandBytes[16] = {17, 23, 32, 36, 40, 46, 50, 58, 60, 5, -1, -1, -1, -1, 0, 0};

}  // namespace

std::vector<int> SpeechFrameSizes(const AVCodecParameters* Par, const uint8_t* Data, int Size) {
  std::vector<int> sizes;
  if (!Par || !Data || Size <= 0 || Par->ch_layout.nb_channels > 1) return sizes;
  const int* bytes = Par->codec_id == AV_CODEC_ID_AMR_NB   ? NarrowbandBytes
                     : Par->codec_id == AV_CODEC_ID_AMR_WB ? WidebandBytes
                                                           : nullptr;
  if (!bytes) return sizes;
  for (int at = 0; at < Size;) {
    const int payload = bytes[(Data[at] >> 3) & 0x0F];
    if (payload < 0 || payload >= Size - at) {
      sizes.clear();
      return sizes;
    }
    sizes.push_back(payload + 1);
    at += payload + 1;
  }
  return sizes;
}
