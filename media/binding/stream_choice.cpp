#include "media/binding/stream_choice.h"

#include <algorithm>

#include "media/binding/entry_points.h"
#include "media/binding/ffmpeg_headers.h"

namespace {

// Above any picture's area or any count of channels: met by the probe, then marked default.
constexpr int64_t ProbedBonus = 100000000;
constexpr int64_t DefaultBonus = 5000000;
// Above all of those: sound this build can decode comes before sound it cannot (MPEG-H beside an
// AAC track, say), which is still taken where it is the only sound, for the run to name it.
constexpr int64_t DecodableBonus = 1000000000;

int64_t Bonuses(const AVStream* Stream) {
  return ((Stream->event_flags & AVSTREAM_EVENT_FLAG_NEW_PACKETS) ? ProbedBonus : 0) +
         ((Stream->disposition & AV_DISPOSITION_DEFAULT) ? DefaultBonus : 0);
}

int Best(const AVFormatContext* Context, AVMediaType Kind, int64_t (*Score)(const AVStream*)) {
  if (!Context) return -1;
  int64_t best = 0;
  int index = -1;
  for (unsigned i = 0; i < Context->nb_streams; ++i) {
    const AVStream* stream = Context->streams[i];
    if (!stream || !stream->codecpar || stream->codecpar->codec_type != Kind) continue;
    const int64_t score = Score(stream);
    if (score > best) {
      best = score;
      index = static_cast<int>(i);
    }
  }
  return index;
}

}  // namespace

int64_t VideoChoiceScore(const AVStream* Stream, bool CoverArtOutput) {
  if ((Stream->disposition & AV_DISPOSITION_ATTACHED_PIC) && !CoverArtOutput) return 1;
  const AVCodecParameters* par = Stream->codecpar;
  const int64_t area = par->width > 0 && par->height > 0 ? int64_t(par->width) * par->height : 0;
  return area + Bonuses(Stream);
}

int64_t AudioChoiceScore(const AVStream* Stream, bool Copied) {
  const AVCodecParameters* par = Stream->codecpar;
  const int64_t decodable = Copied || ff::avcodec_find_decoder(par->codec_id) ? DecodableBonus : 0;
  return std::max(par->ch_layout.nb_channels, 0) + Bonuses(Stream) + decodable;
}

int ChosenVideoStream(const AVFormatContext* Context) {
  return Best(Context, AVMEDIA_TYPE_VIDEO, [](const AVStream* Stream) { return VideoChoiceScore(Stream); });
}

int ChosenAudioStream(const AVFormatContext* Context) {
  return Best(Context, AVMEDIA_TYPE_AUDIO, [](const AVStream* Stream) { return AudioChoiceScore(Stream); });
}
