#include "app/video_measure.h"

#include <algorithm>
#include <limits>

#include "platform/rtl/numerics.h"

namespace {

// Where the last of Count pictures starts, counted from the file's start, when the first comes
// FirstPictureUs after it and they follow at Rate a second; -1 when that is unknown.
Int64 LastPictureTime(Int64 FirstPictureUs, Integer Count, double Rate) {
  if (Count <= 0 || !(Rate > 0) || FirstPictureUs < 0) return -1;
  return FirstPictureUs + SafeRound<Int64>(double(Count - 1) * 1e6 / Rate);
}

// The file's length D (-1 when unknown), its video stream and where its first picture comes.
TVideoMeasure StartMeasure(TFFDecoder* Decoder, Int64 D) {
  TVideoMeasure m;
  m.Known = D >= 0;
  // A file that cannot tell its length must not inherit the previous file's.
  m.Duration = m.Known ? D : 0;
  TVideoStreamInfo& video = m.Video;
  Decoder->GetFirstVideoStreamInfo(video);
  // The pictures are counted at the rate the runs write them at.
  if (video.GuessedFrameRate.num > 0 && video.GuessedFrameRate.den > 0) video.FrameRate = video.GuessedFrameRate;
  m.FirstPictureUs = Decoder->FirstPictureDelay();
  m.FileEndUs = m.Known ? D : -1;
  return m;
}

// A file up to this size is read through in a tenth of a second even from a slow disk: its
// pictures are counted as it loads.
constexpr Int64 CountOnLoadBytes = 8 << 20;

}  // namespace

bool CountsApart(TFFDecoder* Decoder) {
  return Decoder->FileSize > CountOnLoadBytes && !Decoder->PictureTimesAtHand();
}

TVideoMeasure MeasureVideo(TFFDecoder* Decoder) {
  const Int64 d = Decoder->MeasuredDuration();
  TVideoMeasure m = StartMeasure(Decoder, d);
  TVideoStreamInfo& video = m.Video;
  // Whether Duration counts from the file's start, as the length it states does, or from the
  // first picture, as the pictures' own length does.
  bool fromFileStart = true;
  const Int64 num = video.FrameRate.num;
  const Int64 den = video.FrameRate.den;
  // The rate was measured over the length the pictures were counted in.
  bool measuredRate = false;
  if (Decoder->VideoStreamCount >= 1 && den > 0) {
    const double rate = double(num) / double(den);
    if (video.DurationUs > 0) {
      m.FrameCount = SafeRound<Integer>(double(video.DurationUs) / 1000000 * rate);
    } else if (m.Known) {
      m.FrameCount = SafeRound<Integer>(double(d) / 1000000 * rate);
    }
    // Above this no camera films: the rate is the time base the file counts in. And no picture
    // is coded in less than a byte: a file that states more pictures than it has bytes states
    // a length it cannot hold, as does one whose packets end well before its stated length (a
    // download cut short, a fragmented MP4 whose header guessed) or run well past it (a header
    // that understates, an edit list that shows a stretch twice). A rate that the last pictures
    // do not keep to (pictures that come at a rate of their own) does not count them either.
    // Either way the pictures are counted as a raw stream's are, and the length is theirs.
    constexpr double TimeBaseRate = 210;
    const TCustomDecoder::TStatedLengthCheck& stated = Decoder->CheckStatedLength();
    const bool heldLength = (Decoder->FileSize <= 0 || m.FrameCount <= Decoder->FileSize) &&
                            stated.Verdict == TCustomDecoder::TStatedLength::Held;
    // A length that stops where the last picture starts (a Matroska Duration taken from the last
    // block's time) would leave that picture out of a run over the whole video: the length is
    // where the pictures end, and the count takes it in.
    if (heldLength && stated.PicturesEndUs > m.Duration) {
      m.Duration = stated.PicturesEndUs;
      const Int64 shown = m.Duration - std::max<Int64>(m.FirstPictureUs, 0);
      m.FrameCount = std::max(m.FrameCount, SafeRound<Integer>(double(shown) / 1000000 * rate));
    }
    // The same for the rate found at places across a file whose header does not count its
    // pictures: a stretch at a rate of its own that ends before the last pictures.
    const auto keeps = [rate](double Found) { return !(Found > 0) || (Found > rate * 0.8 && Found < rate * 1.25); };
    const bool heldRate =
        keeps(stated.TailPictureRate) && keeps(stated.LeastPictureRate) && keeps(stated.MostPictureRate);
    if (rate > TimeBaseRate || !heldLength || !heldRate) {
      Int64 length = -1, pictures = 0;
      if (Decoder->MeasureVideoPackets(length, pictures)) {
        m.FrameCount = SafeRound<Integer>(double(pictures));
        if (!heldLength && length > 0) {
          // The length counts from the file's start, the pictures' from their first: pictures
          // that come after the sound (held back for their B-pictures) end that much later. A
          // first picture stamped further on than the pictures last is a stamp, not a delay (a
          // fragment stamped hours on): there the pictures' own length stands.
          const bool delayed = m.FirstPictureUs > 0 && m.FirstPictureUs <= length;
          m.Duration = delayed ? length + m.FirstPictureUs : length;
          fromFileStart = delayed;
          m.Known = true;
        }
        const Int64 span = heldLength || length <= 0 ? (m.Known ? m.Duration : video.DurationUs) : length;
        if (span > 0) {
          video.FrameRate = {SafeRound<int>(double(pictures) * 1e9 / double(span)), 1000};
          measuredRate = true;
        }
      }
    }
  } else if (m.Known) {
    // Sound alone: its packets tell its length where they end apart from the header's.
    const TCustomDecoder::TStatedLengthCheck& stated = Decoder->CheckStatedLength();
    if (stated.Verdict != TCustomDecoder::TStatedLength::Held && stated.PacketsEndUs > 0)
      m.Duration = stated.PacketsEndUs;
    m.FrameCount = SafeRound<Integer>(double(m.Duration) / 1000000 * 10);
  }
  if (m.FrameCount < 0) m.FrameCount = 0;
  // At the rate the pictures were counted at, which a corrected count has just set.
  const AVRational counted = video.FrameRate;
  if (Decoder->VideoStreamCount >= 1 && counted.num > 0 && counted.den > 0)
    m.LastPictureUs = LastPictureTime(m.FirstPictureUs, m.FrameCount, double(counted.num) / double(counted.den));
  // A frame is a picture: the sliders have a position for each picture the stream holds, at the
  // time it is shown, however unevenly they come (a rate that changes, a gap, sound that runs on
  // after the last picture). The length reaches at least to where the last picture ends.
  if (Decoder->VideoStreamCount >= 1) {
    const TCustomDecoder::TPictureTimeList& pictures = Decoder->PictureTimes();
    const std::vector<Int64>& shown = pictures.ShownUs;
    if (!shown.empty() && shown.size() <= size_t(std::numeric_limits<Integer>::max())) {
      m.FrameCount = Integer(shown.size());
      m.PictureUs = std::make_shared<const std::vector<Int64>>(shown);
      if (!m.Known || pictures.EndUs > m.Duration) {
        m.Duration = std::max<Int64>(pictures.EndUs, 0);
        fromFileStart = false;
        // A rate measured over a length that fell short of the pictures is measured again.
        if (measuredRate && m.Duration > 0)
          video.FrameRate = {SafeRound<int>(double(shown.size()) * 1e9 / double(m.Duration)), 1000};
      }
      m.Known = true;
      m.LastPictureUs = m.FirstPictureUs + std::max<Int64>(shown.back(), 0);
    }
    m.OneThread = Decoder->FieldsDoNotPair();
  }
  // Times after a lead of hours (a stamp) are added without passing the type's range.
  const Int64 lead = std::max<Int64>(m.FirstPictureUs, 0);
  const auto afterLead = [lead](Int64 Us) { return Us > std::numeric_limits<Int64>::max() - lead ? -1 : Us + lead; };
  m.FileEndUs = !m.Known ? -1 : fromFileStart ? m.Duration : afterLead(m.Duration);
  // The pictures may end a little past the length the file states.
  if (m.Known && m.PictureUs) m.FileEndUs = std::max(m.FileEndUs, afterLead(Decoder->PictureTimes().EndUs));
  return m;
}

TVideoMeasure EstimateVideo(TFFDecoder* Decoder) {
  TFileStreamInfo file;
  Decoder->GetFileStreamInfo(file);
  TVideoMeasure m = StartMeasure(Decoder, file.Duration);
  const TVideoStreamInfo& video = m.Video;
  const Int64 num = video.FrameRate.num;
  const Int64 den = video.FrameRate.den;
  if (Decoder->VideoStreamCount >= 1 && num > 0 && den > 0) {
    const double rate = double(num) / double(den);
    const Int64 length = video.DurationUs > 0 ? video.DurationUs : m.Duration;
    m.FrameCount = SafeRound<Integer>(double(length) / 1000000 * rate);
    m.LastPictureUs = LastPictureTime(m.FirstPictureUs, m.FrameCount, rate);
  }
  if (m.FrameCount < 0) m.FrameCount = 0;
  return m;
}
