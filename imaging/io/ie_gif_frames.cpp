#include "imaging/io/ie_gif_frames.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "imaging/core/ie_limits.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_quantizer.h"
#include "imaging/formats/gif/ie_gif.h"

namespace {

struct TFrameRect {
  Integer X = 0, Y = 0, W = 0, H = 0;
};

// The logical screen: colours and coverage (0 = nothing drawn there, transparent). Its rows lie
// in a store that may be wider and longer than the screen, so that a frame that grows the screen
// mostly costs the area it adds.
class TGifScreen {
 public:
  bool Empty() const { return FW == 0; }
  Integer Width() const { return FW; }
  Integer Height() const { return FH; }

  void Allocate(Integer W, Integer H, TRGB Background) {
    FW = FStride = W;
    FH = FRows = H;
    FColour.assign(size_t(W) * size_t(H), Background);
    FAlpha.assign(size_t(W) * size_t(H), 0);
  }
  // Grows to W x H keeping the picture at the top left; the new area is opaque background. A
  // store too small grows by half at least, up to Reach (where the screen is bound to end):
  // frames that each add a row or a column then cost a few copies of the screen, not one each.
  void Enlarge(Integer W, Integer H, TRGB Background, TSize Reach) {
    if (W <= FW && H <= FH) return;
    W = std::max(W, FW);
    H = std::max(H, FH);
    if (W > FStride || H > FRows) {
      const Integer stride = W > FStride ? std::max(W, std::min(Reach.cx, FStride + FStride / 2)) : FStride;
      const Integer rows = H > FRows ? std::max(H, std::min(Reach.cy, FRows + FRows / 2)) : FRows;
      std::vector<TRGB> colour(size_t(stride) * size_t(rows));
      std::vector<Byte> alpha(size_t(stride) * size_t(rows));
      for (Integer y = 0; y < FH; ++y) {
        std::copy_n(FColour.begin() + Row(y), FW, colour.begin() + long(y) * stride);
        std::copy_n(FAlpha.begin() + Row(y), FW, alpha.begin() + long(y) * stride);
      }
      FColour.swap(colour);
      FAlpha.swap(alpha);
      FStride = stride;
      FRows = rows;
    }
    for (Integer y = 0; y < H; ++y) {
      const Integer from = y < FH ? FW : 0;
      std::fill_n(FColour.begin() + Row(y) + from, W - from, Background);
      std::fill_n(FAlpha.begin() + Row(y) + from, W - from, Byte(255));
    }
    FW = W;
    FH = H;
  }
  TFrameRect Clip(TFrameRect R) const {
    const Integer x2 = std::min<Integer>(R.X + R.W, FW), y2 = std::min<Integer>(R.Y + R.H, FH);
    R.W = std::max(0, x2 - R.X);
    R.H = std::max(0, y2 - R.Y);
    return R;
  }
  void Fill(TFrameRect R, TRGB Colour, Byte Alpha) {
    R = Clip(R);
    for (Integer y = R.Y; y < R.Y + R.H; ++y) {
      std::fill_n(FColour.begin() + Row(y) + R.X, R.W, Colour);
      std::fill_n(FAlpha.begin() + Row(y) + R.X, R.W, Alpha);
    }
  }
  // A copy of the rectangle, for a frame that asks to have the screen put back after it.
  struct TSaved {
    TFrameRect R;
    std::vector<TRGB> Colour;
    std::vector<Byte> Alpha;
  };
  TSaved Save(TFrameRect R) const {
    TSaved s;
    s.R = Clip(R);
    for (Integer y = s.R.Y; y < s.R.Y + s.R.H; ++y) {
      s.Colour.insert(s.Colour.end(), FColour.begin() + Row(y) + s.R.X, FColour.begin() + Row(y) + s.R.X + s.R.W);
      s.Alpha.insert(s.Alpha.end(), FAlpha.begin() + Row(y) + s.R.X, FAlpha.begin() + Row(y) + s.R.X + s.R.W);
    }
    return s;
  }
  void Restore(const TSaved& S) {
    for (Integer y = 0; y < S.R.H; ++y) {
      std::copy_n(S.Colour.begin() + long(y) * S.R.W, S.R.W, FColour.begin() + Row(S.R.Y + y) + S.R.X);
      std::copy_n(S.Alpha.begin() + long(y) * S.R.W, S.R.W, FAlpha.begin() + Row(S.R.Y + y) + S.R.X);
    }
  }
  // Draws an ie24RGB frame at (X, Y); where Mask is 0 the screen shows through.
  void Draw(TIEBitmap* Frame, const TIEMask* Mask, Integer X, Integer Y) {
    const TFrameRect r = Clip(TFrameRect{X, Y, Frame->GetWidth(), Frame->GetHeight()});
    for (Integer y = 0; y < r.H; ++y) {
      const TRGB* src = static_cast<const TRGB*>(Frame->GetScanline(y));
      const Byte* m = Mask ? const_cast<TIEMask*>(Mask)->GetScanline(y) : nullptr;
      TRGB* dst = FColour.data() + Row(Y + y) + X;
      Byte* a = FAlpha.data() + Row(Y + y) + X;
      for (Integer x = 0; x < r.W; ++x) {
        const Byte v = m ? m[x] : 255;
        if (v == 0) continue;
        dst[x] = src[x];
        a[x] = std::max(a[x], v);
      }
    }
  }
  // Into Image (through the checked allocation) and a new 8-bit Mask.
  bool Deliver(TIEBitmap* Image, TIEMask*& Mask, TIECodecProgress& Progress) const {
    if (IEAllocateImage(Progress, Image, FW, FH, ie24RGB) == ieNull) return false;
    delete Mask;
    Mask = new TIEMask();
    Mask->AllocateBits(FW, FH, 8);
    for (Integer y = 0; y < FH; ++y) {
      std::copy_n(FColour.begin() + Row(y), FW, static_cast<TRGB*>(Image->GetScanline(y)));
      std::copy_n(FAlpha.begin() + Row(y), FW, Mask->GetScanline(y));
    }
    Mask->SyncFull();
    return true;
  }

 private:
  long Row(Integer Y) const { return long(Y) * FStride; }
  Integer FW = 0, FH = 0;
  Integer FStride = 0, FRows = 0;  // the store's
  std::vector<TRGB> FColour;
  std::vector<Byte> FAlpha;
};

// The screen only grows, to the largest frame met so far (at least the header's size): the
// frames' descriptors tell how far it reaches by the wanted frame before any is decoded. That
// reach bounds the room a growing screen is given, and is counted only while it stays within the
// blank-canvas limit: beyond it, a frame that grows the screen must be as large as the whole
// screen (a smaller one is refused there), and its own pixels cost as much as the copy.
TSize ScreenReach(const std::vector<TSize>& Sizes, Integer Wanted, Integer WinWidth, Integer WinHeight) {
  // A wanted index outside the file composes every frame.
  const size_t frames = Wanted >= 0 ? std::min(Sizes.size(), size_t(Wanted) + 1) : Sizes.size();
  TSize reach{0, 0};
  for (size_t i = 0; i < frames; ++i) {
    const TSize next{std::max({reach.cx, WinWidth, Sizes[i].cx}), std::max({reach.cy, WinHeight, Sizes[i].cy})};
    if (Int64(next.cx) * next.cy > IESparseImageMaxPixels || !IEImageSizeRefusal(next.cx, next.cy, 32).empty()) break;
    reach = next;
  }
  return reach;
}

}  // namespace

Integer IELoadGIFFrame(TStream* Stream, TIEBitmap* Image, TIEMask*& Mask, TIOParamsVals& P, TIECodecProgress& Progress) {
  const Integer wanted = P.GifImageIndex;
  // Only a load of the first frame lets the reader report; an animation reports per frame.
  TIECodecProgress reader = Progress;
  if (wanted > 0) {
    reader.OnProgress = nullptr;
    reader.Sender = nullptr;
  }
  // One pass over the frames up to the wanted one, after a pass that only counts them.
  TIEGifFrameReader frames(Stream, P, reader);
  if (reader.OnProgress) reader.OnProgress(reader.Sender, 0);
  if (!frames.Start()) return 0;
  AnsiString later;
  std::vector<TSize> sizes;
  const Integer count = frames.CountAll(later, &sizes);
  // A file that ends without its trailer holds its frames whole; a frame beyond them may be
  // one the cut took away, and the last one is not shown in its place.
  if (later.empty() && frames.EndsWithoutTrailer() && wanted >= count)
    later = "the GIF file ends before its trailer after " + std::to_string(count) + (count == 1 ? " frame" : " frames") +
            ": frame " + std::to_string(wanted) + " may have been cut off";
  frames.ListComments = false;
  const TSize reach = ScreenReach(sizes, wanted, P.GifWinWidth, P.GifWinHeight);
  TGifScreen screen;
  TGifScreen::TSaved saved;
  TFrameRect previous;
  Integer previousAction = 0;
  for (Integer i = 0; i < count && frames.Next(); ++i) {
    P.SetImageIndex(i);
    frames.Describe();
    // A file of one frame is its picture: decoded straight into the target, so a large picture
    // is held once rather than decoded aside and copied.
    const bool single = count <= 1;
    TIEBitmap frame;
    frame.SetLocation(ieMemory);
    TIEBitmap* target = single ? Image : &frame;
    TIEMask* frameMask = nullptr;
    bool delivered = false;
    if (frames.Decode() && !IEAborting(Progress)) {
      frames.Deliver(target, frameMask, false);
      delivered = !IEAborting(Progress) && !target->IsEmpty();
    }
    std::unique_ptr<TIEMask> keepMask(frameMask);
    if (!frames.Damage().empty() && !IEAborting(Progress)) IEFail(Progress, frames.Damage());
    const bool failed = IEAborting(Progress);
    if (!delivered) break;
    if (single) {
      delete Mask;
      Mask = keepMask.release();
    } else {
      if (frame.GetPixelFormat() != ie24RGB) frame.SetPixelFormat(ie24RGB);
      const TFrameRect here{P.GifXPos, P.GifYPos, frame.GetWidth(), frame.GetHeight()};
      const Integer w = std::max(P.GifWinWidth, here.W), h = std::max(P.GifWinHeight, here.H);
      if (previousAction == 2) screen.Fill(previous, P.GifBackground, 0);
      if (previousAction == 3) screen.Restore(saved);
      // The logical screen's size is a claim of the header alone: past the frame's own pixels it
      // is blank canvas that a few bytes can ask for, and is bounded by the limit for it.
      const bool screenOk = [&] {
        if (!IECheckImageSize(Progress, w, h, 32)) return false;
        if (Int64(w) * h <= Int64(here.W) * here.H) return true;
        return IECheckSparseImage(Progress, "a GIF logical screen", w, h);
      }();
      if (!screenOk) break;
      if (screen.Empty()) screen.Allocate(w, h, P.GifBackground);
      if (w > screen.Width() || h > screen.Height()) screen.Enlarge(w, h, P.GifBackground, reach);
      if (P.GifAction == 3) saved = screen.Save(here);
      screen.Draw(&frame, keepMask.get(), here.X, here.Y);
      previous = here;
      previousAction = P.GifAction;
      P.GifAction = 2;
      P.GifXPos = 0;
      P.GifYPos = 0;
    }
    if (Progress.OnProgress && count > 0) Progress.OnProgress(Progress.Sender, Integer(Int64(i) * 100 / count));
    if (failed || i == wanted) break;
  }
  // Composed frames stay in full colour: the first frame's table need not hold the others'. The
  // picture is the logical screen, and the parameters say so rather than give the last frame's
  // own size.
  if (!screen.Empty() && screen.Deliver(Image, Mask, Progress)) {
    P.Width = P.OriginalWidth = screen.Width();
    P.Height = P.OriginalHeight = screen.Height();
    // The frames' tables together may hold more colours than the last frame's: a picture that
    // does not fit that table is described (and saved back) with a table of 256.
    const Integer entries = (1 << std::clamp<Integer>(P.BitsPerSample, 1, 8)) - (Mask && !Mask->Full ? 1 : 0);
    std::vector<TRGB> colours(size_t(std::max<Integer>(entries, 1)));
    const TIEExactPaletteHolder fits(IEExactPaletteCreate(Image, std::max<Integer>(entries, 1), colours.data()));
    if (!fits) P.BitsPerSample = 8;
  }
  // Damage past the frames shown (a cut frame, a file without its trailer) is reported too.
  if (!IEAborting(Progress) && !later.empty()) IEFail(Progress, later);
  if (!IEAborting(Progress) && count == 0) IEFail(Progress, "the GIF file holds no image");
  P.GifImageCount = count;
  P.SetImageCount(count);
  P.SetImageIndex(wanted);
  return count;
}
