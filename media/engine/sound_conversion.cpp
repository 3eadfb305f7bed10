// Sound whose sample rate, sample format or channels change inside a run (MP3 files joined end to
// end, a broadcast switching between mono and stereo). The filters keep the format they were
// built for; a frame in another is converted to it on the way in. Building the filters again
// would throw away what they hold (a resampler's delay, a tempo filter's window, the samples short
// of a whole encoder frame) and start their count of time afresh, which a tempo filter or a cut
// to the stretch's length then reads as the start of the stream.
#include <algorithm>

#include "media/binding/entry_points.h"
#include "media/binding/owned_frames.h"
#include "media/engine/transcode_task.h"
#include "platform/rtl/sysutils.h"

namespace {

uint64_t LayoutMask(const AVChannelLayout& Layout) {
  return Layout.order == AV_CHANNEL_ORDER_NATIVE ? Layout.u.mask : 0;
}

// A channel layout from its mask, or the usual one for the count where the mask is unknown.
AVChannelLayout LayoutOf(uint64_t Mask, int Channels) {
  AVChannelLayout layout{};
  if (Mask == 0 || ff::av_channel_layout_from_mask(&layout, Mask) < 0) ff::av_channel_layout_default(&layout, Channels);
  return layout;
}

}  // namespace

bool TCustomFFmpeg::FitsSoundFilters(const TInputStream* Ist, const AVFrame* Frame) {
  const uint64_t layout = LayoutMask(Frame->ch_layout);
  return Ist->ResampleSampleFmt == Frame->format && Ist->ResampleSampleRate == Frame->sample_rate &&
         Ist->ResampleChannels == Frame->ch_layout.nb_channels && (!layout || Ist->ResampleChannelLayout == layout);
}

void TCustomFFmpeg::LogSoundFormatChange(TInputStream* Ist, const AVFrame* Frame) {
  // The format last seen: the converter's while one converts, the filters' otherwise.
  const TInputState& state = IState(Ist);
  const bool converting = state.SoundConverter != nullptr;
  const int rate = converting ? state.ConverterRate : Ist->ResampleSampleRate;
  const int channels = converting ? state.ConverterChannels : Ist->ResampleChannels;
  char from[128] = "", to[128] = "";
  AVChannelLayout old = LayoutOf(converting ? state.ConverterLayout : Ist->ResampleChannelLayout, channels);
  ff::av_channel_layout_describe(&old, from, sizeof(from));
  ff::av_channel_layout_uninit(&old);
  ff::av_channel_layout_describe(&Frame->ch_layout, to, sizeof(to));
  const char* oldFmt =
      ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(converting ? state.ConverterFormat : Ist->ResampleSampleFmt));
  const char* newFmt = ff::av_get_sample_fmt_name(static_cast<AVSampleFormat>(Frame->format));
  LogFmt(llInfo, "Input stream #%d:%d frame changed from rate:%d fmt:%s ch:%d chl:%s to rate:%d fmt:%s ch:%d chl:%s",
         Ist->FileIndex, Ist->St->index, rate, oldFmt ? oldFmt : "?", channels, from, Frame->sample_rate,
         newFmt ? newFmt : "?", Frame->ch_layout.nb_channels, to);
}

int TCustomFFmpeg::PushSoundToFilters(TInputStream* Ist, AVFrame* Frame) {
  TInputState& state = IState(Ist);
  if (FitsSoundFilters(Ist, Frame)) {
    if (state.SoundConverter) LogSoundFormatChange(Ist, Frame);
    const int flushed = FlushSoundConverter(Ist);
    if (flushed < 0) return flushed;
    state.SoundHanded = true;
    return PushFrameToFilters(Ist, Frame);
  }
  const uint64_t layout = LayoutMask(Frame->ch_layout);
  if (!state.SoundConverter || state.ConverterFormat != Frame->format || state.ConverterRate != Frame->sample_rate ||
      state.ConverterChannels != Frame->ch_layout.nb_channels || state.ConverterLayout != layout) {
    LogSoundFormatChange(Ist, Frame);
    const int flushed = FlushSoundConverter(Ist);
    if (flushed < 0) return flushed;
    AVChannelLayout from = LayoutOf(layout, Frame->ch_layout.nb_channels);
    AVChannelLayout to = LayoutOf(Ist->ResampleChannelLayout, Ist->ResampleChannels);
    int ret = ff::swr_alloc_set_opts2(&state.SoundConverter, &to, static_cast<AVSampleFormat>(Ist->ResampleSampleFmt),
                                      Ist->ResampleSampleRate, &from, static_cast<AVSampleFormat>(Frame->format),
                                      Frame->sample_rate, 0, nullptr);
    ff::av_channel_layout_uninit(&from);
    ff::av_channel_layout_uninit(&to);
    if (ret >= 0) ret = ff::swr_init(state.SoundConverter);
    if (ret < 0) {
      ff::swr_free(&state.SoundConverter);
      return FailStep(
          Format("The sound of input stream #%d:%d changed to a format (%d Hz, %d channels) that could "
                 "not be converted to the one it started in.",
                 Ist->FileIndex, Ist->St->index, Frame->sample_rate, Frame->ch_layout.nb_channels));
    }
    state.ConverterFormat = Frame->format;
    state.ConverterRate = Frame->sample_rate;
    state.ConverterChannels = Frame->ch_layout.nb_channels;
    state.ConverterLayout = layout;
  }
  // The converter's first sample out is the one its delay holds back from before this frame.
  // (The file's times can be any size: rescaled, not multiplied.)
  if (Frame->pts != AV_NOPTS_VALUE) {
    const int64_t at = ff::av_rescale_rnd(Frame->pts, Ist->ResampleSampleRate, Frame->sample_rate, AV_ROUND_NEAR_INF);
    const int64_t delay = ff::swr_get_delay(state.SoundConverter, Ist->ResampleSampleRate);
    state.ConverterNextPts = at > INT64_MIN + delay ? at - delay : at;
  }
  return ConvertSound(Ist, const_cast<const uint8_t**>(Frame->extended_data), Frame->nb_samples);
}

int TCustomFFmpeg::ConvertSound(TInputStream* Ist, const uint8_t** Data, int Samples) {
  TInputState& state = IState(Ist);
  const int64_t room = ff::av_rescale_rnd(ff::swr_get_delay(state.SoundConverter, state.ConverterRate) + Samples,
                                          Ist->ResampleSampleRate, state.ConverterRate, AV_ROUND_UP) +
                       16;
  // A rate far below the filters' (a damaged header) would ask for more room than any frame has.
  if (room * std::max(Ist->ResampleChannels, 1) > (int64_t(1) << 24))
    return FailStep(
        Format("The sound of input stream #%d:%d changed to %d Hz, too far from the %d Hz it started in "
               "to be converted.",
               Ist->FileIndex, Ist->St->index, state.ConverterRate, Ist->ResampleSampleRate));
  TOwnedFrame out = TOwnedFrame::Alloc();
  if (!out) return AVERROR(ENOMEM);
  out->format = Ist->ResampleSampleFmt;
  out->sample_rate = Ist->ResampleSampleRate;
  out->ch_layout = LayoutOf(Ist->ResampleChannelLayout, Ist->ResampleChannels);
  out->nb_samples = static_cast<int>(room);
  if (ff::av_frame_get_buffer(out.Get(), 0) < 0) return AVERROR(ENOMEM);
  const int got = ff::swr_convert(state.SoundConverter, out->extended_data, out->nb_samples, Data, Samples);
  if (got < 0)
    return FailStep(Format("The sound of input stream #%d:%d could not be converted after its format changed.",
                           Ist->FileIndex, Ist->St->index));
  if (got == 0) return 0;
  out->nb_samples = got;
  out->pts = state.ConverterNextPts;
  if (state.ConverterNextPts != AV_NOPTS_VALUE) state.ConverterNextPts += got;
  state.SoundHanded = true;
  return PushFrameToFilters(Ist, out.Get());
}

int TCustomFFmpeg::FlushSoundConverter(TInputStream* Ist) {
  TInputState& state = IState(Ist);
  if (!state.SoundConverter) return 0;
  const int ret = ConvertSound(Ist, nullptr, 0);
  ff::swr_free(&state.SoundConverter);
  state.ConverterFormat = -1;
  state.ConverterRate = state.ConverterChannels = 0;
  state.ConverterLayout = 0;
  state.ConverterNextPts = AV_NOPTS_VALUE;
  return ret;
}
