// Rendering of an image of any pixel format, scaled, into 24-bit rows: the view's back buffer,
// a layer composite, a framework bitmap.
#include <cmath>
#include <cstring>
#include <memory>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_bitmap_pixels.h"
#include "imaging/core/ie_blend.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_processing_services.h"
#include "platform/rtl/numerics.h"

// Draws a rectangle of a bitmap, scaled, into an ie24RGB destination. RenderToTIEBitmap trims the
// two rectangles, then either has the shared processing services scale the pixels first and draws
// the scaled copy 1 : 1, or maps destination columns and rows to source positions through two
// tables. RenderRows walks those tables, SourceColour turns a source pixel into a colour, and
// RenderRow applies the blend operation, alpha and transparency. StretchRectTo is the variant that
// copies colours unblended and writes opacity into the destination's alpha channel instead. Both
// methods call themselves on the scaled copy with rfNone, which ends the recursion.
TIEProcessingServices IEProcessingServices;

namespace {

constexpr Integer OneStep = 16384;  // 1.0 in the 14-bit fixed point of the scaling steps

// The source is read-only while it is drawn; its access mode comes back however drawing ends.
class ReadOnlyAccess {
 public:
  // The bitmap is not owned and must outlive this object, because the destructor writes the saved
  // mode back into it.
  explicit ReadOnlyAccess(TIEBitmap* Bitmap) : FBitmap(Bitmap), FSaved(Bitmap->Access) { Bitmap->Access = iedRead; }
  ~ReadOnlyAccess() { FBitmap->Access = FSaved; }
  // A copy would restore the mode a second time, at a moment when someone else may have changed
  // it.
  ReadOnlyAccess(const ReadOnlyAccess&) = delete;
  ReadOnlyAccess& operator=(const ReadOnlyAccess&) = delete;

 private:
  TIEBitmap* FBitmap;
  TIEDataAccess FSaved;
};

// Everything the row loop needs to turn source pixels into destination colours.
struct RenderJob {
  TIEBitmap* Source;
  TIEBitmap* Dest;
  // Destination pixels to draw, both ends inclusive and already clipped to the destination.
  Integer FirstCol, LastCol, FirstRow, LastRow;
  // Entry i is the source column shown at destination column FirstCol + i; YTable does the same
  // for rows from FirstRow. The tables belong to the caller of RenderRows and must stay alive
  // while it runs.
  const std::vector<Integer>* XTable;
  const std::vector<Integer>* YTable;
  bool RepeatRows;
  bool Blended;
  TIEBitmap* Alpha;  // the alpha blended with, or none
  Integer Transparency;
  TIEBlendOp Operation;
  // Set only for ie24RGB, ie32RGB and ieRGB48. In any other format offsets, contrast and Operation
  // have no influence on the drawing.
  bool Effects;
  // The same factor in two forms: fixed point for 8-bit channels in Effect8, double for 16-bit
  // channels in Effect16.
  Integer ContrastFixed;  // 16.16
  double ContrastFactor;
  // In the order red, green, blue, while TRGB is filled blue first; hence the reversed indexes in
  // SourceColour.
  Integer Offsets[3];
};

// Gain around mid grey: 0 gives 1.0, 10 gives 2.0, -25 gives 1 - 5/10 = 0.5, and -100 gives 0,
// which turns every channel into mid grey. The root is only taken of a positive number because the
// sign is tested first.
double ContrastFactor(Integer Contrast) {
  return Contrast >= 0 ? 1.0 + Contrast / 10.0 : 1.0 - std::sqrt(static_cast<double>(-Contrast)) / 10.0;
}

// Moves the channel by Offset, then scales its distance from 128 by F (65536 is 1.0). With F =
// 131072 a channel of 100 becomes -28 * 2 + 128 = 72, and 200 becomes 272, which is limited to
// 255. The product is taken in 64 bits because a large F would overflow an Integer.
Byte Effect8(Integer Channel, Integer Offset, Integer F) {
  return static_cast<Byte>(IEClamp255(static_cast<Integer>(Int64(F) * (Channel + Offset - 128) / 65536) + 128));
}

// Effect8 for a 16-bit channel: the distance is measured from 32768 and the result is reduced to
// its high byte last, so the contrast works on the full precision. With F = 2.0, 40000 becomes
// 7232 * 2 + 32768 = 47232, and its high byte is 184.
Byte Effect16(Integer Word16, Integer Offset, double F) {
  const double t = Word16 + Offset - 32768;
  return static_cast<Byte>(IEClamp255(SafeTrunc<Integer>(t * F + 32768) >> 8));
}

// Grey levels stretched between BlackLevel and WhiteLevel; equal levels mean no stretch.
Byte LevelByte(Integer Value, const TIEBitmap& Source) {
  // The caller must have checked that the levels differ, since their difference is the divisor.
  // Levels are in the units of the source value, so 0..65535 for ie16g. Black 50 and white 150
  // turn 100 into 127. Black may be above white, which inverts the picture: with 200 and 100, the
  // value 200 gives 0 and 100 gives 255.
  const double black = Source.BlackLevel, white = Source.WhiteLevel;
  const Integer low = SafeTrunc<Integer>(black), high = SafeTrunc<Integer>(white);
  const Integer v = IEClamp(Value, IEMin(low, high), IEMax(low, high));
  return static_cast<Byte>(IEClamp255(SafeTrunc<Integer>((v - low) / (white - black) * 255.0)));
}

// The colour of source pixel X of Row; false when the pixel draws nothing (no palette).
bool SourceColour(const RenderJob& J, const Byte* Row, Integer X, TRGB& Out) {
  // Row must be a complete source row and X a column inside it; neither is checked here. Black and
  // white levels act on the grey formats only, effects on the colour formats with 8 or 16 bits per
  // channel.
  TIEBitmap& s = *J.Source;
  const bool levels = s.WhiteLevel != s.BlackLevel;
  switch (s.GetPixelFormat()) {
    case ie24RGB: {
      Out = reinterpret_cast<const TRGB*>(Row)[X];
      if (J.Effects) Out = TRGB{Effect8(Out.b, J.Offsets[2], J.ContrastFixed), Effect8(Out.g, J.Offsets[1], J.ContrastFixed),
                                Effect8(Out.r, J.Offsets[0], J.ContrastFixed)};
      return true;
    }
    case ie32RGB: {
      const Byte* p = Row + 4 * X;
      Out = J.Effects ? TRGB{Effect8(p[0], J.Offsets[2], J.ContrastFixed), Effect8(p[1], J.Offsets[1], J.ContrastFixed),
                             Effect8(p[2], J.Offsets[0], J.ContrastFixed)}
                      : TRGB{p[0], p[1], p[2]};
      return true;
    }
    case ie1g: {
      // The leftmost pixel is the highest bit of its byte: pixel 10 is in Row[1], shifted down by
      // 5.
      const Byte v = (Row[X >> 3] >> (7 - (X & 7))) & 1 ? 255 : 0;
      Out = TRGB{v, v, v};
      return true;
    }
    case ie8g: {
      const Byte v = levels ? LevelByte(Row[X], s) : Row[X];
      Out = TRGB{v, v, v};
      return true;
    }
    case ie16g: {
      const Integer w = iebitmap_local::ReadWord(Row + 2 * X);
      const Byte v = levels ? LevelByte(w, s) : static_cast<Byte>(w >> 8);
      Out = TRGB{v, v, v};
      return true;
    }
    case ie32f: {
      const double f = iebitmap_local::ReadSingle(Row + 4 * X);
      Byte v;
      if (levels) {
        // A NaN is replaced by the black level before the clamp, because std::clamp would let it
        // through and the conversion to a byte needs a real number. The min and max keep the
        // bounds in order when black is above white, as std::clamp requires.
        const double c = std::clamp(std::isnan(f) ? s.BlackLevel : f, std::min(s.BlackLevel, s.WhiteLevel),
                                    std::max(s.BlackLevel, s.WhiteLevel));
        v = static_cast<Byte>(IEClamp255(SafeTrunc<Integer>((c - s.BlackLevel) / (s.WhiteLevel - s.BlackLevel) * 255.0)));
      } else {
        v = static_cast<Byte>(SafeTrunc<Integer>(f * 255.0) & 0xFF);
      }
      Out = TRGB{v, v, v};
      return true;
    }
    case ie8p: {
      if (s.GetPaletteLength() <= 0) return false;
      // An index beyond a short palette shows the last entry instead of reading past the end.
      Out = s.GetPaletteEntry(IEMin(Row[X], s.GetPaletteLength() - 1));
      return true;
    }
    case ieCMYK: IECMYK2RGB(iebitmap_local::ReadDWord(Row + 4 * X), Out); return true;
    case ieCIELab: {
      TCIELab lab;
      std::memcpy(&lab, Row + 3 * X, 3);
      Out = IECIELabToRGB(lab);
      return true;
    }
    case ieRGB48: {
      const Byte* p = Row + 6 * X;
      const Integer r = iebitmap_local::ReadWord(p), g = iebitmap_local::ReadWord(p + 2), b = iebitmap_local::ReadWord(p + 4);
      Out = J.Effects ? IECreateRGB(Effect16(r, J.Offsets[0], J.ContrastFactor), Effect16(g, J.Offsets[1], J.ContrastFactor),
                                    Effect16(b, J.Offsets[2], J.ContrastFactor))
                      : IECreateRGB(static_cast<Byte>(r >> 8), static_cast<Byte>(g >> 8), static_cast<Byte>(b >> 8));
      return true;
    }
    // A format without a case here leaves the destination pixel as it is.
    default: return false;
  }
}

// The source rectangle resampled to the destination size by the processing layer, with its
// alpha when that is in play: ie1g stays 1-bit for the two projection filters, everything else
// becomes ie24RGB.
void ResampleRect(TIEBitmap* Source, TIEBitmap* Alpha, TIEBitmap& Scaled, Integer SrcX, Integer SrcY, Integer SrcWidth,
                  Integer SrcHeight, Integer DestWidth, Integer DestHeight, TResampleFilter Filter) {
  // The caller gets Scaled in ie1g or ie24RGB whatever the source format, and both formats can be
  // drawn by the 1 : 1 pass that follows.
  const TIEPixelFormat format = Source->GetPixelFormat();
  // A fitted view shows the whole image: the resampler reads it where it is. Copying a picture
  // of tens of megabytes first cost several times the scaling itself on every redraw.
  const bool whole = SrcX == 0 && SrcY == 0 && SrcWidth == Source->GetWidth() && SrcHeight == Source->GetHeight();
  std::unique_ptr<TIEBitmap> part;
  TIEBitmap* from = Source;
  TIEBitmap* fromAlpha = Alpha;
  if (!whole) {
    // Only a partial rectangle is copied out, in the source's own format, so that the resampler
    // always sees an image that starts at 0, 0. The part must live until both resampling calls
    // below have returned, since from and fromAlpha point into it.
    part = std::make_unique<TIEBitmap>(SrcWidth, SrcHeight, format);
    Source->CopyRectTo(part.get(), SrcX, SrcY, 0, 0, SrcWidth, SrcHeight);
    if (Alpha) {
      Alpha->CopyRectTo(part->GetAlphaChannel(), SrcX, SrcY, 0, 0, SrcWidth, SrcHeight);
      part->GetAlphaChannel()->Full = Alpha->Full;
      fromAlpha = part->GetAlphaChannel();
    }
    from = part.get();
  }
  const bool projected = format == ie1g && (Filter == rfProjectBW || Filter == rfProjectWB);
  // Allocation comes first: the size of Scaled is what tells the resampler how far to scale, and
  // its alpha channel is fetched only afterwards.
  Scaled.Allocate(DestWidth, DestHeight, projected ? ie1g : ie24RGB);
  if (format == ie1g)
    IEProcessingServices.ResampleBW(from, &Scaled, Filter);
  else
    IEProcessingServices.ResampleFiltered(from, &Scaled, Filter);
  // The alpha is scaled by the same filter so that it still lines up with the pixels. Full is
  // carried over by hand because the drawing pass reads it to decide whether alpha has to be
  // blended at all.
  if (fromAlpha) {
    IEProcessingServices.ResampleGray8(fromAlpha, Scaled.GetAlphaChannel(), Filter);
    Scaled.GetAlphaChannel()->Full = fromAlpha->Full;
  }
}

// A rectangle of a 24-bit image seen as an image of its own: the resampler writes its rows
// where they will be shown. It cannot be reallocated, and the rows it hands out are only valid
// while the image underneath keeps its rows in place (memory or a framework bitmap).
class RowWindow : public TIEBaseBitmap {
 public:
  // Image is borrowed and must outlive the window. The rectangle is not checked here, so it has to
  // lie inside the image.
  RowWindow(TIEBitmap* Image, Integer Left, Integer Top, Integer Width, Integer Height)
      : FImage(Image), FLeft(Left), FTop(Top), FWidth(Width), FHeight(Height) {}
  void* GetScanline(Integer Row) override {
    return static_cast<TRGB*>(FImage->GetScanline(FTop + Row)) + FLeft;
  }
  Integer GetBitCount() const override { return 24; }
  Integer GetHeight() const override { return FHeight; }
  Integer GetWidth() const override { return FWidth; }
  TIEPixelFormat GetPixelFormat() const override { return ie24RGB; }
  // The bytes that belong to the window, not the distance between rows of the image underneath.
  // Rows must therefore be reached through GetScanline, never by adding this length to a row
  // address.
  Integer GetRowLen() const override { return FWidth * 3; }
  TRGB GetPaletteEntry(Integer) const override { return TRGB{0, 0, 0}; }
  void SetPaletteEntry(Integer, TRGB) override {}
  Integer GetPaletteLength() const override { return 0; }
  // Succeeds only when the request matches what the window already is, so a resampler that sizes
  // its target first can go on, while one that wants another shape is refused.
  bool Allocate(Integer Width, Integer Height, TIEPixelFormat PixelFormat) override {
    return Width == FWidth && Height == FHeight && PixelFormat == ie24RGB;
  }
  void Assign(TObject*) override {}
  void CopyPaletteTo(TObject*) override {}

 private:
  TIEBitmap* FImage;
  Integer FLeft, FTop, FWidth, FHeight;
};

// Formats in which a destination row that shows the same source row as the one above may be copied
// from it.
bool HonoursRepeatRows(TIEPixelFormat Format) { return Format == ie24RGB || Format == ie32RGB || Format == ie1g; }

// One row of source pixels through the job's tables, effects and blending into Out.
void RenderRow(const RenderJob& J, const Byte* SourceRow, const std::vector<Byte>& AlphaRow, bool HasAlpha, TRGB* out,
               Integer width) {
  for (Integer c = 0; c < width; ++c) {
    // Source column for this destination column; the alpha row is indexed with it too, since alpha
    // has the size of the source.
    const Integer x = (*J.XTable)[c];
    TRGB colour;
    if (!SourceColour(J, SourceRow, x, colour)) continue;
    if (J.Effects) {
      // IEBlendRGB gets the source colour and a copy of the destination colour and leaves its
      // result in that copy. The destination itself is written only below, so transparency still
      // mixes against the untouched background.
      TRGB mixed = out[c];
      IEBlendRGB(colour, mixed, J.Operation);
      colour = mixed;
    }
    if (J.Blended) {
      // The overall transparency is an upper limit on the pixel's alpha: with 128, an alpha of 200
      // counts as 128 and an alpha of 50 stays 50.
      const Integer a = HasAlpha ? IEMin(J.Transparency, AlphaRow[x]) : J.Transparency;
      out[c] = TRGB{IEMixChannel(out[c].b, colour.b, a), IEMixChannel(out[c].g, colour.g, a),
                    IEMixChannel(out[c].r, colour.r, a)};
    } else {
      out[c] = colour;
    }
  }
}

void RenderRows(const RenderJob& J) {
  const bool plain = J.Source->GetPixelFormat() == ie24RGB && !J.Effects && !J.Blended;
  const TIEPixelFormat format = J.Source->GetPixelFormat();
  const Integer width = J.LastCol - J.FirstCol + 1;
  // Rows are fetched one at a time and copied where they are needed twice, so no row address
  // is held across another row's fetch in any store.
  std::vector<Byte> sourceRow(static_cast<size_t>(J.Source->GetRowLen()));
  std::vector<Byte> alphaRow;
  std::vector<TRGB> previous;
  // No table entry built here is negative, so the first row is never mistaken for a repeat.
  Integer previousY = -1;
  TIEBitmap* alpha = J.Alpha;
  for (Integer r = J.FirstRow; r <= J.LastRow; ++r) {
    const Integer y = (*J.YTable)[r - J.FirstRow];
    TRGB* out = static_cast<TRGB*>(J.Dest->GetScanline(r)) + J.FirstCol;
    // The copy holds finished pixels, already mixed with the background of the row they were drawn
    // on. Callers that need every row mixed with its own background pass RepeatRows as false, as
    // DrawToTIEBitmap does.
    if (J.RepeatRows && y == previousY && HonoursRepeatRows(format)) {
      std::memcpy(out, previous.data(), previous.size() * sizeof(TRGB));
      continue;
    }
    std::memcpy(sourceRow.data(), J.Source->GetScanline(y), sourceRow.size());
    if (alpha) {
      const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
      // Alpha is copied before it is used for the same reason as the source row. An alpha channel
      // that is Full never gets here, because the job then carries none.
      alphaRow.assign(a, a + alpha->GetWidth());
    }
    if (plain) {
      // Opaque 24-bit pixels without effects are copied as they are, in a loop of their own.
      const TRGB* from = reinterpret_cast<const TRGB*>(sourceRow.data());
      const Integer* xs = J.XTable->data();
      for (Integer c = 0; c < width; ++c) out[c] = from[xs[c]];
    } else {
      RenderRow(J, sourceRow.data(), alphaRow, alpha != nullptr, out, width);
    }
    if (J.RepeatRows) {
      previous.assign(out, out + width);
      previousY = y;
    }
  }
}

}  // namespace

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, TIERenderTables* Tables, const TRect* Clip, Integer DestX,
                                  Integer DestY, Integer DestWidth, Integer DestHeight, Integer SrcX, Integer SrcY,
                                  Integer SrcWidth, Integer SrcHeight, bool UseAlpha, bool RepeatRows,
                                  Integer Transparency, TResampleFilter Filter, bool FreeTables,
                                  TIEBlendOp Operation) {
  // Without an alpha from the caller, the image's own channel is used if it has one and UseAlpha
  // is set.
  RenderToTIEBitmap(Dest, Tables, Clip, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight, UseAlpha,
                    RepeatRows, Transparency, Filter, FreeTables, Operation, nullptr);
}

void TIEBitmap::RenderToTIEBitmap(TIEBitmap* Dest, TIERenderTables* Tables, const TRect* Clip, Integer DestX,
                                  Integer DestY, Integer DestWidth, Integer DestHeight, Integer SrcX, Integer SrcY,
                                  Integer SrcWidth, Integer SrcHeight, bool UseAlpha, bool RepeatRows,
                                  Integer Transparency, TResampleFilter Filter, bool FreeTables, TIEBlendOp Operation,
                                  TIEBitmap* Alpha) {
  if (!Dest || Dest->GetPixelFormat() != ie24RGB) return;
  ReadOnlyAccess access(this);
  const Integer dw = Dest->GetWidth(), dh = Dest->GetHeight(), sw = GetWidth(), sh = GetHeight();
  // Zero sizes must leave before the ratios below divide by them.
  if (DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0 || DestY > dh - 1 || DestX > dw - 1) return;
  // The ratios are fixed before any trimming, so cutting the rectangle at the destination's edges
  // does not change the scale of the part that stays visible.
  const double zx = static_cast<double>(SrcWidth) / DestWidth, zy = static_cast<double>(SrcHeight) / DestHeight;
  if (DestY < 0) {
    const Integer k = SafeRound<Integer>(-DestY * zy);
    DestHeight += DestY;
    SrcHeight -= k;
    SrcY += k;
    DestY = 0;
  }
  if (DestX < 0) {
    // The source loses the share that falls off the left edge. With 200 source columns on 100
    // destination columns (zx = 2) and DestX = -10, k is 20: the source becomes 180 columns from
    // SrcX + 20 and the destination 90 columns from 0. The right edge is trimmed afterwards
    // because its test needs the corrected DestX and DestWidth.
    const Integer k = SafeRound<Integer>(-DestX * zx);
    DestWidth += DestX;
    SrcWidth -= k;
    SrcX += k;
    DestX = 0;
  }
  if (DestY + DestHeight > dh) {
    SrcHeight -= SafeTrunc<Integer>((DestY + DestHeight - dh) * zy);
    DestHeight = dh - DestY;
  }
  if (DestX + DestWidth > dw) {
    SrcWidth -= SafeTrunc<Integer>((DestX + DestWidth - dw) * zx);
    DestWidth = dw - DestX;
  }
  DestX = IEClamp(DestX, 0, dw - 1);
  DestY = IEClamp(DestY, 0, dh - 1);
  // A rectangle wholly off the left or top has a negative size by now. The clamp makes it 0, and
  // the test below then leaves; an empty source ends there as well.
  DestWidth = IEClamp(DestWidth, 0, dw);
  DestHeight = IEClamp(DestHeight, 0, dh);
  SrcX = IEClamp(SrcX, 0, sw - 1);
  SrcY = IEClamp(SrcY, 0, sh - 1);
  SrcWidth = IEClamp(SrcWidth, 0, sw);
  SrcHeight = IEClamp(SrcHeight, 0, sh);
  if (DestWidth == 0 || DestHeight == 0 || SrcWidth == 0 || SrcHeight == 0) return;

  const TIEPixelFormat format = GetPixelFormat();
  // Alpha of another size than the image would be read past its rows: it is not used.
  if (Alpha && (Alpha->GetWidth() != sw || Alpha->GetHeight() != sh || Alpha->GetPixelFormat() != ie8g))
    Alpha = nullptr;
  // An alpha given by the caller goes before the image's own, and UseAlpha being false rules out
  // both.
  TIEBitmap* const alpha = !UseAlpha ? nullptr : Alpha ? Alpha : HasAlphaChannel() ? GetAlphaChannel() : nullptr;
  const bool alphaInPlay = alpha != nullptr;
  // Formats other than these two ignore Filter and are always drawn through the position tables.
  if (Filter != rfNone && (format == ie1g || format == ie24RGB) && (SrcWidth != DestWidth || SrcHeight != DestHeight) &&
      IEProcessingServices.ResamplingAvailable()) {
    if (format == ie1g && SrcWidth >= DestWidth && !alphaInPlay && Filter != rfProjectBW && Filter != rfProjectWB) {
      TIEBitmap shrunk(DestWidth, DestHeight, ie24RGB);
      // The last two arguments are the inclusive last row and last column of the source rectangle,
      // in that order.
      IEProcessingServices.ShrinkBWRect(this, SrcX, SrcY, &shrunk, SrcY + SrcHeight - 1, SrcX + SrcWidth - 1);
      shrunk.RenderToTIEBitmap(Dest, nullptr, Clip, DestX, DestY, DestWidth, DestHeight, 0, 0, DestWidth, DestHeight,
                               UseAlpha, RepeatRows, Transparency, rfNone, true, Operation);
      return;
    }
    // An opaque picture without effects that lands whole inside the destination and the clip
    // would only be copied there from the scaled image: the whole image is scaled straight into
    // the destination's rows instead (a fitted view's every redraw).
    const bool opaque = !alphaInPlay || alpha->Full;
    const bool plain = !UseChannelOffsets && Contrast == 0 && Operation == 0 && Transparency >= 255;
    // Clip includes its right and bottom edges: for DestX = 10 and a width of 100, Clip->Right has
    // to be at least 109.
    const bool inside = DestX + DestWidth <= dw && DestY + DestHeight <= dh &&
                        (!Clip || (Clip->Left <= DestX && Clip->Top <= DestY && Clip->Right >= DestX + DestWidth - 1 &&
                                   Clip->Bottom >= DestY + DestHeight - 1));
    const bool whole = SrcX == 0 && SrcY == 0 && SrcWidth == sw && SrcHeight == sh;
    // Two images over one framework bitmap share their rows: scaling one into the other would
    // read rows already written.
    const bool shared = Dest == this || (Location == ieTBitmap && Dest->Location == ieTBitmap &&
                                         GetScanline(0) == Dest->GetScanline(0));
    if (format == ie24RGB && opaque && plain && inside && whole && !shared && Dest->Location != ieFile &&
        Filter != rfProjectBW && Filter != rfProjectWB) {
      RowWindow window(Dest, DestX, DestY, DestWidth, DestHeight);
      IEProcessingServices.ResampleFiltered(this, &window, Filter);
      return;
    }
    TIEBitmap scaled;
    ResampleRect(this, alpha, scaled, SrcX, SrcY, SrcWidth, SrcHeight, DestWidth, DestHeight, Filter);
    // Offsets and contrast are applied while drawing, not while scaling, so the scaled copy needs
    // them to be drawn like this image.
    std::memcpy(scaled.ChannelOffsets, ChannelOffsets, sizeof ChannelOffsets);
    scaled.UseChannelOffsets = UseChannelOffsets;
    scaled.Contrast = Contrast;
    // No alpha is passed because ResampleRect has already stored the scaled one in the copy's own
    // channel. Passing the original would fail the size check.
    scaled.RenderToTIEBitmap(Dest, Tables, Clip, DestX, DestY, DestWidth, DestHeight, 0, 0, DestWidth, DestHeight,
                             UseAlpha, RepeatRows, Transparency, rfNone, FreeTables, Operation);
    return;
  }

  Integer lastRow = IEMin(DestY + DestHeight - 1, dh - 1), lastCol = IEMin(DestX + DestWidth - 1, dw - 1);
  Integer firstCol = DestX, firstRow = DestY;
  if (Clip) {
    firstCol = IEMax(Clip->Left, firstCol);
    lastCol = IEMin(Clip->Right, lastCol);
    firstRow = IEMax(Clip->Top, firstRow);
    lastRow = IEMin(Clip->Bottom, lastRow);
  }
  firstCol = IEMax(firstCol, 0);
  firstRow = IEMax(firstRow, 0);
  lastCol = IEMin(lastCol, dw - 1);
  lastRow = IEMin(lastRow, dh - 1);
  if (lastCol < firstCol || lastRow < firstRow) return;

  // The steps serve only to recognise the 1 : 1 case. Truncation lets a ratio slightly above 1
  // pass as well: 20000 on 19999 pixels gives 16384.8, so 16384. That is why the row copy below
  // limits itself to the source instead of relying on equal sizes.
  const Integer yStep = SafeTrunc<Integer>(static_cast<double>(SrcHeight) / DestHeight * OneStep);
  const Integer xStep = SafeTrunc<Integer>(static_cast<double>(SrcWidth) / DestWidth * OneStep);
  const bool alphaBlend = alphaInPlay && !alpha->Full;
  const bool effects = UseChannelOffsets || Contrast != 0 || Operation != 0;
  const bool effectFormat = format == ie24RGB || format == ie32RGB || format == ieRGB48;
  // Done only now, so the 1 : 1 test and the blending below see a value within 0..255.
  Transparency = IEClamp255(Transparency);

  if (xStep == OneStep && yStep == OneStep && format == ie24RGB && Transparency >= 255 && !alphaBlend && !effects) {
    // The common 1 : 1 opaque case is a plain row copy, held inside the source.
    const Integer sx = firstCol + SrcX - DestX;
    // sx is the source column under the first visible column: with DestX = 10, a clip from 15 and
    // SrcX = 3 it is 8. The count stops at the source's right edge and may come out as 0 or less,
    // in which case nothing is copied.
    const Integer count = IEMin(lastCol - firstCol + 1, sw - sx);
    for (Integer r = firstRow; r <= lastRow && count > 0; ++r) {
      const Integer sy = r + SrcY - DestY;
      if (sy < 0 || sy >= sh) continue;
      const TRGB* from = static_cast<const TRGB*>(GetScanline(sy)) + sx;
      // The pixels are set aside before the destination row is fetched, so no source address is
      // used after that fetch, and a destination that is this same image causes no overlapping
      // copy.
      const std::vector<TRGB> row(from, from + count);
      std::memcpy(static_cast<TRGB*>(Dest->GetScanline(r)) + firstCol, row.data(), row.size() * sizeof(TRGB));
    }
    return;
  }

  TIERenderTables local;
  TIERenderTables& t = Tables ? *Tables : local;
  // Remembered before the flags change, because only tables built in this call may be released by
  // it. A caller's filled table is reused as it is and must start at the same first column or row,
  // since its entry 0 is taken for that position.
  const bool builtX = !t.HasX, builtY = !t.HasY;
  if (builtX) {
    t.XTable.resize(static_cast<size_t>(lastCol - firstCol + 1));
    for (Integer c = firstCol; c <= lastCol; ++c)
      t.XTable[c - firstCol] = IEClamp(SafeTrunc<Integer>((c - DestX) * zx + SrcX), 0, sw - 1);
    t.HasX = true;
  } else {
    // Cached tables may have been made for a larger source or area.
    lastCol = IEMin(lastCol, firstCol + static_cast<Integer>(t.XTable.size()) - 1);
    while (lastCol >= firstCol && (t.XTable[lastCol - firstCol] < 0 || t.XTable[lastCol - firstCol] >= sw)) --lastCol;
  }
  if (builtY) {
    t.YTable.resize(static_cast<size_t>(lastRow - firstRow + 1));
    for (Integer r = firstRow; r <= lastRow; ++r)
      t.YTable[r - firstRow] = IEClamp(SafeTrunc<Integer>((r - DestY) * zy + SrcY), 0, sh - 1);
    t.HasY = true;
  } else {
    // Testing from the end is enough for tables built here, since their positions never decrease;
    // the first one inside the source ends the cut.
    lastRow = IEMin(lastRow, firstRow + static_cast<Integer>(t.YTable.size()) - 1);
    while (lastRow >= firstRow && (t.YTable[lastRow - firstRow] < 0 || t.YTable[lastRow - firstRow] >= sh)) --lastRow;
  }
  // Has to run on every way out from here on. Tables that came in already filled are kept even
  // when FreeTables is set.
  const auto release = [&] {
    if (FreeTables || !Tables) {
      if (builtX) { t.XTable.clear(); t.HasX = false; }
      if (builtY) { t.YTable.clear(); t.HasY = false; }
    }
  };
  if (lastCol < firstCol || lastRow < firstRow) {
    release();
    return;
  }

  // Alpha goes into the job only when it varies, so a Full channel costs no row reads. A contrast
  // of 5 gives 1.5, or 98304 in fixed point.
  RenderJob job{this, Dest, firstCol, lastCol, firstRow, lastRow, &t.XTable, &t.YTable, RepeatRows,
                Transparency < 255 || alphaBlend, alphaBlend ? alpha : nullptr, Transparency, Operation,
                effects && effectFormat, SafeTrunc<Integer>(ContrastFactor(Contrast) * 65536), ContrastFactor(Contrast),
                {ChannelOffsets[0], ChannelOffsets[1], ChannelOffsets[2]}};
  try {
    RenderRows(job);
  } catch (...) {
    // The caller learns of the failure; the tables it does not keep are released first.
    release();
    throw;
  }
  release();
}

void TIEBitmap::StretchRectTo(TIEBitmap* Dest, Integer DestX, Integer DestY, Integer DestWidth, Integer DestHeight,
                              Integer SrcX, Integer SrcY, Integer SrcWidth, Integer SrcHeight, TResampleFilter Filter,
                              Integer Transparency) {
  // Colours are replaced, not mixed: Transparency ends up in the destination's alpha channel and
  // leaves the colours alone.
  if (!Dest || Dest->GetPixelFormat() != ie24RGB) return;
  const TIEPixelFormat format = GetPixelFormat();
  const bool sourceAlpha = HasAlphaChannel();
  if (Filter != rfNone && (SrcWidth != DestWidth || SrcHeight != DestHeight) && IEProcessingServices.ResamplingAvailable() &&
      SrcWidth > 0 && SrcHeight > 0 && DestWidth > 0 && DestHeight > 0) {
    // A 1-bit image without alpha that does not grow in width is shrunk to 24-bit. Everything else
    // goes through ResampleRect, which also scales the alpha that the second call then copies.
    if (SrcWidth < DestWidth || format != ie1g || sourceAlpha) {
      TIEBitmap scaled;
      ResampleRect(this, sourceAlpha ? GetAlphaChannel() : nullptr, scaled, SrcX, SrcY, SrcWidth, SrcHeight, DestWidth,
                   DestHeight, Filter);
      scaled.StretchRectTo(Dest, DestX, DestY, DestWidth, DestHeight, 0, 0, DestWidth, DestHeight, rfNone, Transparency);
    } else {
      TIEBitmap shrunk(DestWidth, DestHeight, ie24RGB);
      IEProcessingServices.ShrinkBWRect(this, SrcX, SrcY, &shrunk, SrcY + SrcHeight - 1, SrcX + SrcWidth - 1);
      shrunk.StretchRectTo(Dest, DestX, DestY, DestWidth, DestHeight, 0, 0, DestWidth, DestHeight, rfNone, Transparency);
    }
    return;
  }
  if (DestWidth <= 0 || DestHeight <= 0 || SrcWidth <= 0 || SrcHeight <= 0) return;
  const Integer dw = Dest->GetWidth(), dh = Dest->GetHeight(), sw = GetWidth(), sh = GetHeight();
  // 64-bit steps keep the products below from overflowing: at 1 : 1 a 32-bit product would
  // overflow at column 131072. Doubling 100 columns to 200 gives a step of 8192, so column 7 reads
  // source column 3.
  const Int64 yStep = SafeTrunc<Int64>(static_cast<double>(SrcHeight) / DestHeight * OneStep);
  const Int64 xStep = SafeTrunc<Int64>(static_cast<double>(SrcWidth) / DestWidth * OneStep);
  const Integer firstCol = IEMax(DestX, 0), lastCol = IEMin(DestX + DestWidth - 1, dw - 1);
  const Integer firstRow = IEMax(DestY, 0), lastRow = IEMin(DestY + DestHeight - 1, dh - 1);
  if (lastCol < firstCol || lastRow < firstRow || sw <= 0 || sh <= 0) return;
  Transparency = IEClamp255(Transparency);
  // Source positions are kept inside the source whatever rectangle the caller names.
  std::vector<Integer> xTable(static_cast<size_t>(lastCol - firstCol + 1)), yTable(static_cast<size_t>(lastRow - firstRow + 1));
  for (Integer c = firstCol; c <= lastCol; ++c)
    xTable[c - firstCol] = static_cast<Integer>(IEClamp(static_cast<Integer>((c - DestX) * xStep / OneStep + SrcX), 0, sw - 1));
  for (Integer r = firstRow; r <= lastRow; ++r)
    yTable[r - firstRow] = static_cast<Integer>(IEClamp(static_cast<Integer>((r - DestY) * yStep / OneStep + SrcY), 0, sh - 1));

  TIEBitmap* destAlpha = Dest->GetAlphaChannel();
  // A Full alpha needs no copying: the fill below writes Transparency, just as the minimum with
  // 255 would.
  const bool copyAlpha = sourceAlpha && !GetAlphaChannel()->Full;
  if (destAlpha) {
    if (copyAlpha) {
      TIEBitmap* alpha = GetAlphaChannel();
      std::vector<Byte> row;
      for (Integer r = firstRow; r <= lastRow; ++r) {
        const Byte* a = static_cast<const Byte*>(alpha->GetScanline(yTable[r - firstRow]));
        row.assign(a, a + alpha->GetWidth());
        Byte* out = static_cast<Byte*>(destAlpha->GetScanline(r));
        // With Transparency 200, an alpha of 90 stays 90 and 255 becomes 200.
        for (Integer c = firstCol; c <= lastCol; ++c) out[c] = static_cast<Byte>(IEMin(Transparency, row[xTable[c - firstCol]]));
      }
    } else {
      destAlpha->FillRect(firstCol, firstRow, lastCol, lastRow, Transparency);
    }
  }
  // The alpha channel has been written by this point whatever the format; colours are copied for
  // these two only.
  if (format != ie1g && format != ie24RGB) return;
  std::vector<Byte> row(static_cast<size_t>(GetRowLen()));
  for (Integer r = firstRow; r <= lastRow; ++r) {
    // The whole source row is copied before the destination row is fetched, so the source address
    // is not needed after that.
    std::memcpy(row.data(), GetScanline(yTable[r - firstRow]), row.size());
    TRGB* out = static_cast<TRGB*>(Dest->GetScanline(r));
    for (Integer c = firstCol; c <= lastCol; ++c) {
      const Integer x = xTable[c - firstCol];
      if (format == ie24RGB) {
        out[c] = reinterpret_cast<const TRGB*>(row.data())[x];
      } else {
        const Byte v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
        out[c] = TRGB{v, v, v};
      }
    }
  }
}

void TIEBitmap::DrawToTIEBitmap(TIEBitmap* Dest, Integer DestX, Integer DestY, Integer DestWidth, Integer DestHeight,
                                Integer SrcX, Integer SrcY, Integer SrcWidth, Integer SrcHeight, Integer Transparency,
                                TResampleFilter Filter, TIEBlendOp Operation) {
  // No clip and no cached tables: the position tables are built for this one call, and the image's
  // own alpha is honoured.
  RenderToTIEBitmap(Dest, nullptr, nullptr, DestX, DestY, DestWidth, DestHeight, SrcX, SrcY, SrcWidth, SrcHeight, true,
                    false, Transparency, Filter, true, Operation);
}
