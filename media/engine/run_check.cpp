#include "media/engine/run_check.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "platform/rtl/sysutils.h"

namespace {

// The parts of a filter chain ("scale=320:240,select=not(mod(n\,5))") split at its commas, each
// with its name and its arguments as the filter reads them (escapes and quotes taken off). False
// for a chain that is more than a plain list (labels, several chains).
struct TFilterItem {
  AnsiString Name, Args;
};

bool SplitChain(const AnsiString& Chain, std::vector<TFilterItem>& Items) {
  Items.clear();
  TFilterItem item;
  bool inName = true, quoted = false;
  for (size_t i = 0; i <= Chain.size(); ++i) {
    const char c = i < Chain.size() ? Chain[i] : ',';
    if (!quoted && (c == '[' || c == ';')) return false;
    if (c == '\\' && i + 1 < Chain.size()) {
      (inName ? item.Name : item.Args) += Chain[++i];
      continue;
    }
    if (c == '\'') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && c == ',') {
      if (!item.Name.empty()) Items.push_back(item);
      item = TFilterItem();
      inName = true;
      continue;
    }
    if (inName && c == '=') {
      inName = false;
      continue;
    }
    if (inName && (c == ' ' || c == '\t')) continue;
    (inName ? item.Name : item.Args) += c;
  }
  return !quoted;
}

// A positive number making up the whole text.
bool ReadNumber(const AnsiString& Text, double& Value) {
  if (Text.empty()) return false;
  char* end = nullptr;
  Value = std::strtod(Text.c_str(), &end);
  return end && *end == '\0' && std::isfinite(Value) && Value > 0;
}

// "not(mod(n,N))": every Nth picture from the first.
bool ReadEvery(const AnsiString& Expr, int64_t& Every) {
  static const AnsiString Head = "not(mod(n,", Tail = "))";
  if (Expr.size() <= Head.size() + Tail.size() || Expr.compare(0, Head.size(), Head) != 0 ||
      Expr.compare(Expr.size() - Tail.size(), Tail.size(), Tail) != 0)
    return false;
  const AnsiString digits = Expr.substr(Head.size(), Expr.size() - Head.size() - Tail.size());
  if (digits.empty() || digits.size() > 9 || digits.find_first_not_of("0123456789") != AnsiString::npos) return false;
  Every = std::atoll(digits.c_str());
  return Every > 0;
}

int64_t Scaled(int64_t Us, double Scale) {
  if (Us == INT64_MAX || Us == INT64_MIN) return Us;
  return std::llround(static_cast<double>(Us) * Scale);
}

// Where a length of the output's time line lies on the input's.
int64_t Unscaled(int64_t Us, double Scale) {
  if (Us == INT64_MAX || Us == INT64_MIN) return Us;
  const double v = static_cast<double>(Us) / Scale;
  return v >= 9.2e18 ? INT64_MAX : std::llround(v);
}

}  // namespace

int64_t TRunCheck::OutputTime(const TTally& T, int64_t Us) {
  if (Us == INT64_MAX || Us == INT64_MIN) return Us;
  return T.Origin + Scaled(Us - T.Origin, T.W.Scale);
}

int64_t TRunCheck::InputTime(const TTally& T, int64_t Us) {
  if (Us == INT64_MAX || Us == INT64_MIN) return Us;
  const int64_t in = Unscaled(Us - T.Origin, T.W.Scale);
  return in > INT64_MAX - T.Origin ? INT64_MAX : T.Origin + in;
}

AnsiString StretchPositionText(int64_t Us) {
  const int64_t ms = std::max<int64_t>(Us, 0) / 1000;
  return Format("%.2d:%.2d:%.2d.%.3d", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000);
}

void TRunCheck::Clear() {
  FWatches.clear();
  FInputs.clear();
}

void TRunCheck::ReadFilters(const AnsiString& Chain, bool Video, TWatch& Watch) {
  std::vector<TFilterItem> items;
  if (!SplitChain(Chain, items)) {
    Watch.Known = false;
    return;
  }
  for (const TFilterItem& item : items) {
    const AnsiString& name = item.Name;
    double value = 0;
    // A cut to a length of the stream as it reaches the cut (the page's speed changes cut each
    // half to the stretch before or after changing its speed): the input's time beyond it is
    // not the output's.
    if (name == (Video ? "trim" : "atrim") && item.Args.compare(0, 9, "duration=") == 0 &&
        item.Args.find(':') == AnsiString::npos && ReadNumber(item.Args.substr(9), value) && value < 9.2e12) {
      Watch.CutIn = std::min(Watch.CutIn, Unscaled(std::llround(value * 1e6), Watch.Scale));
      continue;
    }
    if (Video) {
      // Filters that give one picture for each they take, at its time.
      if (name == "null" || name == "copy" || name == "scale" || name == "pad" || name == "crop" || name == "hflip" ||
          name == "vflip" || name == "transpose" || name == "format" || name == "setsar" || name == "setdar")
        continue;
      int64_t every = 0;
      if (name == "select" && Watch.KeepEvery == 1 && ReadEvery(item.Args, every)) {
        Watch.KeepEvery = every;
        continue;
      }
      if (name == "setpts" && item.Args.size() > 4 && item.Args.compare(item.Args.size() - 4, 4, "*PTS") == 0 &&
          ReadNumber(item.Args.substr(0, item.Args.size() - 4), value)) {
        Watch.Scale *= value;
        continue;
      }
      if (name == "tile") {
        Watch.Tiled = true;
        continue;
      }
    } else {
      if (name == "anull" || name == "volume" || name == "aformat") continue;
      if (name == "atempo" && ReadNumber(item.Args, value)) {
        Watch.Scale /= value;
        continue;
      }
    }
    Watch.Known = false;
    return;
  }
}

int64_t TRunCheck::InputLength(const AnsiString& Chain, bool Video, int64_t Length) {
  TWatch watch;
  ReadFilters(Chain, Video, watch);
  if (!watch.Known || !(watch.Scale > 0) || Length == INT64_MAX) return Length;
  return std::min(Unscaled(Length, watch.Scale), watch.CutIn);
}

void TRunCheck::Watch(int Output, const TWatch& Watch) {
  if (Find(Output)) return;
  TTally tally;
  tally.W = Watch;
  if (Watch.CutIn != INT64_MAX) {
    const int64_t cut = Scaled(Watch.CutIn, Watch.Scale);
    tally.W.End = std::min(tally.W.End, cut);
    tally.W.Asked = std::min(tally.W.Asked, cut);
  }
  tally.Output = Output;
  FWatches.push_back(tally);
  if (std::none_of(FInputs.begin(), FInputs.end(), [&](const TInputTally& t) { return t.Input == Watch.Input; })) {
    TInputTally input;
    input.Input = Watch.Input;
    FInputs.push_back(input);
  }
}

TRunCheck::TTally* TRunCheck::Find(int Output) {
  for (TTally& t : FWatches)
    if (t.Output == Output) return &t;
  return nullptr;
}

const TRunCheck::TTally* TRunCheck::Find(int Output) const {
  for (const TTally& t : FWatches)
    if (t.Output == Output) return &t;
  return nullptr;
}

std::vector<int> TRunCheck::Outputs() const {
  std::vector<int> outputs;
  for (const TTally& t : FWatches) outputs.push_back(t.Output);
  return outputs;
}

bool TRunCheck::NoSoundRead(int Output) const {
  const TTally* t = Find(Output);
  return t && !t->W.Video && t->SoundReadAll == 0;
}

void TRunCheck::NoteDecodedPicture(int Input, int64_t Us, int64_t Duration) {
  for (TTally& t : FWatches) {
    if (!t.W.Video || t.W.Input != Input || Us < 0 || Us >= InputTime(t, t.W.End)) continue;
    ++t.PicturesDecoded;
    t.PicturesDecodedEnd = std::max(t.PicturesDecodedEnd, Us + std::max<int64_t>(Duration, 0));
  }
}

void TRunCheck::CountDecodedPictures(int Input) {
  for (TTally& t : FWatches)
    if (t.W.Video && t.W.Input == Input) t.CountsDecoded = true;
}

void TRunCheck::CountPictureRead(int Input, int64_t Us, int64_t Duration) {
  for (TTally& t : FWatches) {
    if (!t.W.Video || t.W.Input != Input || Us < 0 || Us >= InputTime(t, t.W.End)) continue;
    ++t.PicturesRead;
    t.PicturesReadEnd = std::max(t.PicturesReadEnd, Us + Duration);
  }
}

void TRunCheck::PlaceHeldPicture(TInputTally& Input, int64_t Us) {
  if (!Input.Held) return;
  Input.Held = false;
  if (Input.HeldPicture) CountPictureRead(Input.Input, Us, Input.HeldDuration);
}

void TRunCheck::NoteInputEnd(int Input, int64_t Us) {
  for (TInputTally& t : FInputs)
    if (t.Input == Input) PlaceHeldPicture(t, Us);
}

void TRunCheck::NotePacket(int Input, int64_t Us, int64_t Duration, bool Key, bool Timed, bool Dropped,
                           int64_t Size, const TOrder& Order) {
  TInputTally* input = nullptr;
  for (TInputTally& t : FInputs)
    if (t.Input == Input) input = &t;
  if (!input) return;
  // Where the packets carry times, one without is the rest of the picture before it (the second
  // field of a picture coded as two, split apart by the parser): only a stream without any times
  // (a raw one) counts its packets by themselves.
  if (Timed)
    input->TimedSeen = true;
  else if (input->TimedSeen)
    return;
  const int64_t duration = std::max<int64_t>(Duration, 0);
  bool picture = true;
  // No decoder can start before the first key frame, nor show the pictures that the key frame
  // read first leads in (an open group's, which refer to pictures before it): neither is owed.
  // Those leading pictures are shown before the key frame, or are known by their type where a
  // muxer has timed them after it.
  if (!input->KeySeen) {
    picture = Key;
    if (Key) {
      input->KeySeen = true;
      input->KeyUs = Us;
    }
  } else if (Us < input->KeyUs || Dropped) {
    picture = false;
  }
  // The reference picture read before this one is shown where this one is decoded.
  if (Order.Decoded != INT64_MIN) PlaceHeldPicture(*input, Order.Decoded);
  if (Order.ShownAtNext) {
    input->Held = true;
    input->HeldPicture = picture;
    input->HeldDuration = duration;
    return;
  }
  if (picture) CountPictureRead(Input, Us, duration);
  for (TTally& t : FWatches) {
    if (t.W.Input != Input || t.W.Video) continue;
    if (!t.OriginRead && (duration > 0 ? Us + duration > 0 : Us >= 0)) {
      t.OriginRead = true;
      if (!t.OriginDelivered) t.Origin = std::max<int64_t>(Us, 0);
    }
    const int64_t endIn = InputTime(t, t.W.End);
    if (t.SoundReadAll++ == 0) t.FirstRead = Us;
    const int64_t reach = t.PreviousLost ? Us : std::min(t.PreviousReach, Us);
    if (t.PreviousSoundEnd != INT64_MIN && reach > t.PreviousSoundEnd)
      t.SoundReadCovers += std::max<int64_t>(std::min(reach, endIn) - std::max<int64_t>(t.PreviousSoundEnd, 0), 0);
    t.PreviousSoundEnd = Us + duration;
    t.PreviousReach = t.PreviousSoundEnd;
    t.PreviousLost = false;
    if (duration > 0 && Size > 0) {
      if (t.RateBytes > 0 && t.RateTime > 0) {
        const double bytesTime = static_cast<double>(Size) * t.RateTime / t.RateBytes;
        if (bytesTime > 2.0 * static_cast<double>(duration) && bytesTime < 9e18 - static_cast<double>(Us))
          t.PreviousReach = Us + static_cast<int64_t>(bytesTime);
      }
      t.RateBytes += static_cast<double>(Size);
      t.RateTime += static_cast<double>(duration);
    }
    if (Us >= endIn || (duration > 0 ? Us + duration <= 0 : Us < 0)) continue;
    ++t.SoundRead;
    t.SoundStart = std::min(t.SoundStart, std::max<int64_t>(Us, 0));
    t.SoundEnd = std::max(t.SoundEnd, std::min(Us + duration, endIn));
    t.SoundReadCovers += std::max<int64_t>(std::min(Us + duration, endIn) - std::max<int64_t>(Us, 0), 0);
    t.LongestPacket = std::max(t.LongestPacket, duration);
  }
}

void TRunCheck::NoteDue(int Input, int64_t Us, int64_t Duration) {
  if (Duration <= 0) return;
  for (TTally& t : FWatches) {
    if (t.W.Input != Input || t.W.Video) continue;
    const int64_t from = std::max<int64_t>(Us, 0), to = std::min(Us + Duration, InputTime(t, t.W.End));
    if (to <= from) continue;
    t.Due += to - from;
    t.DueStart = std::min(t.DueStart, from);
    t.DueEnd = std::max(t.DueEnd, to);
  }
}

void TRunCheck::NoteDelivered(int Input, int64_t Us, int64_t Duration, int64_t Beyond, int64_t Short) {
  for (TTally& t : FWatches) {
    if (t.W.Input != Input) continue;
    ++t.Delivered;
    if (!t.W.Video && !t.OriginDelivered && Duration > 0 && Us + Duration > 0) {
      t.OriginDelivered = true;
      t.Origin = std::max<int64_t>(Us, 0);
    }
    const int64_t endIn = InputTime(t, t.W.End);
    if (t.W.Video || Us < 0 || Us >= endIn) continue;
    t.Beyond += std::max<int64_t>(Beyond, 0);
    t.Short += std::max<int64_t>(Short, 0);
    // A frame whose time lies well inside the packet before it: its time cannot be where it
    // plays (a header whose time base steps each packet by a sliver of what it holds).
    // Rounding moves a time by far less than half a frame.
    if (t.DeliveredPacketEnd != INT64_MIN && Duration > 0) {
      const int64_t under = std::min(t.DeliveredPacketEnd, std::min(Us + Duration, endIn)) - Us;
      if (2 * under > Duration) t.Overlap += under;
    }
    t.DeliveredPacketEnd = std::max(t.DeliveredPacketEnd, Us + Duration - std::max<int64_t>(Beyond, 0));
  }
  NoteDue(Input, Us, Duration);
}

void TRunCheck::NoteLost(int Input, int64_t Us, int64_t Duration) {
  for (TTally& t : FWatches) {
    if (t.W.Input != Input) continue;
    ++t.Lost;
    t.PreviousLost = true;
  }
  NoteDue(Input, Us, Duration);
}

void TRunCheck::NoteHidden(int Input) {
  for (TTally& t : FWatches)
    if (t.W.Input == Input && !t.W.Video) ++t.SoundReadAll;
}

void TRunCheck::NotePicture(int Output, int64_t Us) {
  TTally* t = Find(Output);
  if (t && Us >= 0 && Us < t->W.End) ++t->PicturesHanded;
}

void TRunCheck::NoteSound(int Output, int64_t Us, int64_t Duration) {
  TTally* t = Find(Output);
  if (!t) return;
  t->HandedStart = std::min(t->HandedStart, Us);
  t->HandedEnd = std::max(t->HandedEnd, Us + std::max<int64_t>(Duration, 0));
  t->Handed += std::max<int64_t>(Duration, 0);
}

AnsiString TRunCheck::Verdict(int Output, const TOutcome& Outcome) const {
  const TTally* t = Find(Output);
  if (!t || !t->W.Known) return AnsiString();
  return t->W.Video ? PictureVerdict(*t, Outcome) : SoundVerdict(*t);
}

AnsiString TRunCheck::PictureVerdict(const TTally& T, const TOutcome& Outcome) const {
  const TWatch& w = T.W;
  const int64_t read = T.CountsDecoded ? T.PicturesDecoded : T.PicturesRead;
  const int64_t readEnd = T.CountsDecoded ? T.PicturesDecodedEnd : T.PicturesReadEnd;
  if (read == 0 || Outcome.LimitReached) return AnsiString();
  int64_t expected = 0, written = 0;
  if (w.Period > 0) {
    // A picture rate of the output's own: its last picture comes within one of the stretch's
    // end, or of where the input's pictures end (half of one more for the rounding to slots).
    const int64_t target = std::min(w.End, Scaled(readEnd, w.Scale));
    if (Outcome.PicturesEnd != INT64_MIN && Outcome.PicturesEnd + w.Period / 2 >= target) return AnsiString();
    written = Outcome.Pictures;
    const double slots = std::ceil(static_cast<double>(target - w.Period / 2) / static_cast<double>(w.Period));
    expected = std::max<int64_t>(static_cast<int64_t>(slots), written + 1);
  } else {
    // Sheets gather a varying number of pictures each; what they hold is not counted here.
    if (w.Tiled) return AnsiString();
    expected = (read + w.KeepEvery - 1) / w.KeepEvery;
    expected = std::min(expected, Outcome.FrameLimit);
    written = T.PicturesHanded;
    if (written >= expected) return AnsiString();
  }
  const int64_t asked = w.Asked != INT64_MAX ? w.Asked : w.End;
  const int64_t endIn = asked != INT64_MAX ? Unscaled(asked, w.Scale) : readEnd;
  return Format("Wrote %lld of the %lld pictures of \"%s\" between %s and %s.", static_cast<long long>(written),
                static_cast<long long>(expected), w.InputName, StretchPositionText(w.From),
                StretchPositionText(w.From + endIn));
}

AnsiString TRunCheck::SoundVerdict(const TTally& T) const {
  const TWatch& w = T.W;
  if (T.HandedEnd == INT64_MIN) {
    // Nothing reached the encoder: sound read in the stretch that did not decode, none read at
    // all where the stream's header places some, or a stream of which nothing decoded at all,
    // whose times then tell nothing of where its sound lies.
    if (T.SoundRead > 0 || (T.SoundReadAll == 0 && !w.EndsBeforeStretch) || (T.Delivered == 0 && T.Lost > 0))
      return Format("Nothing was written: no sound of \"%s\" from %0.3f s on could be %s", w.InputName,
                    static_cast<double>(w.From) / 1000000.0, T.SoundReadAll > 0 ? "decoded" : "read");
    return AnsiString();
  }
  if (T.SoundRead == 0 || T.Due == 0) return AnsiString();
  // The output's sound starts within a frame of where the stretch's sound starts and ends within
  // a frame of where it ends, and holds as much as lies between, give or take a frame at either
  // end (a hole would move what follows it up); a frame is the encoder's or the longest packet
  // read.
  const int64_t slack = std::max(w.CodecFrame, Scaled(T.LongestPacket, w.Scale)) + 1000;
  // Samples a decoder drops at the stream's very start are its priming, never sound; where
  // decoding started later (a seek), what it dropped at the stretch's start was sound and owed.
  const bool fromStreamStart = w.StreamStart != INT64_MIN && T.FirstRead != INT64_MIN &&
                               T.FirstRead <= w.StreamStart + 1000;
  const int64_t start = OutputTime(T, fromStreamStart ? T.DueStart : std::min(T.DueStart, T.SoundStart));
  // Where most of the sound delivered lay under sound delivered before it, its times are not
  // where it plays: it plays end to end, as the decoder delivered it and the output holds it, and
  // the stretch's sound lasts that much longer than its times say. The length asked cuts it by
  // its times, as the output's trim does.
  const bool endToEnd = 2 * T.Overlap > T.Due;
  const int64_t overlap = endToEnd ? Scaled(T.Overlap, w.Scale) : 0;
  const int64_t end = std::min(w.End, OutputTime(T, T.DueEnd)) + overlap;
  const int64_t handedEnd = endToEnd ? std::max(T.HandedEnd, T.HandedStart + T.Handed) : T.HandedEnd;
  const int64_t span = end - start;
  // What is owed is the sound the decoder delivered there or failed to, not the span of its
  // times: a hole in the times that no packet covers holds no sound (a player plays on across
  // it, and what follows comes that much earlier), and frames that last longer than their
  // packets' times say (a rate that changes while the times go on at the first) hold all their
  // samples. Sound dropped at the stretch's start after a seek is owed all the same, and so is
  // the time of packets read that gave nothing; not the time of packets whose frames, at a rate
  // risen since the first, fill less of it than their times say.
  const int64_t beyond = Scaled(T.Beyond, w.Scale);
  const int64_t owed = Scaled(T.Due, w.Scale) - beyond + std::max<int64_t>(OutputTime(T, T.DueStart) - start, 0);
  const int64_t covers = Scaled(std::max<int64_t>(T.SoundReadCovers - T.Short, 0), w.Scale);
  const int64_t due = std::min(span, std::max(owed, covers));
  const int64_t holes = span - due;
  const bool short_ =
      T.HandedStart > start + slack || handedEnd < end - holes - slack || T.Handed < due - 2 * slack;
  const bool long_ =
      !w.FillsHoles && (handedEnd > end + beyond + slack || T.Handed > span + beyond + 2 * slack);
  if (!short_ && !long_) return AnsiString();
  const int64_t endIn = w.End != INT64_MAX ? InputTime(T, w.End) : T.DueEnd;
  return Format("Wrote %0.3f s of the %0.3f s of sound of \"%s\" between %s and %s.",
                static_cast<double>(T.Handed) / 1e6, static_cast<double>(due) / 1e6, w.InputName,
                StretchPositionText(w.From), StretchPositionText(w.From + endIn));
}
