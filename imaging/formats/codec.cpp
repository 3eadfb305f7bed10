/*
 * Supplies what image readers share: size and input checks, complete reads, bitmap allocation,
 * progress steps and a buffered input. The checks and the allocator write their refusal into the
 * progress record and return false or ieNull, so a caller only has to stop. A stream length of -1
 * means unknown and lets the input checks pass, leaving a shortage to be found while reading.
 * TIERowStepper turns finished steps into percentages and passes on aborts, while TIEBufferedInput
 * hands out bytes or converted units from the window between FPos and FLen.
 */
#include "imaging/formats/codec.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <string>

#include "imaging/core/ie_bitmap_stores.h"

bool IECheckImageSize(TIECodecProgress& Progress, Int64 Width, Int64 Height, Int64 BitsPerPixel) {
  const AnsiString reason = IEImageSizeRefusal(Width, Height, BitsPerPixel);
  if (reason.empty()) return true;
  IEFail(Progress, reason);
  return false;
}

Int64 IEStreamRemaining(TStream* Stream) {
  try {
    const Int64 size = Stream->Size(), pos = Stream->Position();
    // A header may send the position past the end (a pixel-data offset beyond the file): no
    // bytes are left there, which is not the same as a stream that cannot tell.
    if (size < 0 || pos < 0) return -1;
    return size > pos ? size - pos : 0;
  } catch (...) {
    // A stream that throws when asked for its size or position counts as one that cannot tell.
    return -1;
  }
}

// Repeats short reads until Count bytes have arrived; a zero Count succeeds without reading. On
// failure the bytes already received stay in Buffer and the stream has moved past them.
bool IEReadFully(TStream* Stream, void* Buffer, Int64 Count) {
  Byte* p = static_cast<Byte*>(Buffer);
  while (Count > 0) {
    // The request is capped at 2^30 bytes so that a 64-bit Count fits the Integer that Read takes.
    const Integer got = Stream->Read(p, static_cast<Integer>(std::min<Int64>(Count, 1 << 30)));
    if (got <= 0) return false;
    p += got;
    Count -= got;
  }
  return true;
}

namespace {

const char* FormatName(TIEPixelFormat Format) {
  // The format's value is the index, so the names must stay in the order of the enumeration.
  static constexpr const char* names[IEPixelFormatCount] = {"ieNull", "ie1g",   "ie8p",    "ie8g",     "ie16g", "ie24RGB",
                                                            "ie32f",  "ieCMYK", "ieRGB48", "ieCIELab", "ie32RGB"};
  return IEIsValidPixelFormat(Format) ? names[Format] : "an unknown pixel format";
}

AnsiString SizeText(Int64 Width, Int64 Height) { return std::to_string(Width) + " x " + std::to_string(Height); }

}  // namespace

bool IECheckInputHolds(TIECodecProgress& Progress, const AnsiString& What, Int64 Width, Int64 Height,
                       Int64 NeededBytes, Int64 Available) {
  if (Available < 0 || NeededBytes <= Available) return true;
  IEFail(Progress, What + " holds " + std::to_string(Available) + " bytes, too few for " + SizeText(Width, Height) +
                       " pixels (at least " + std::to_string(NeededBytes) + " bytes)");
  return false;
}

bool IECheckSparseImage(TIECodecProgress& Progress, const AnsiString& What, Int64 Width, Int64 Height) {
  // The product is taken in floating point because it can exceed Int64: 4,000,000,000 squared is
  // 1.6e19, above the limit of about 9.2e18.
  if (Width >= 0 && Height >= 0 &&
      static_cast<long double>(Width) * static_cast<long double>(Height) <= static_cast<long double>(IESparseImageMaxPixels))
    return true;
  IEFail(Progress, SizeText(Width, Height) + " pixels of " + What + " is above the limit of " +
                       std::to_string(IESparseImageMaxPixels) + " pixels for a picture its data does not fill");
  return false;
}

bool IECheckBlankCanvas(TIECodecProgress& Progress, const AnsiString& What, Int64 Width, Int64 Height,
                        Int64 NeededBytes, Int64 Available) {
  // Enough data passes at any size; the pixel limit applies only when the input is known to be too
  // short to fill the picture.
  if (Available < 0 || NeededBytes <= Available) return true;
  return IECheckSparseImage(Progress, What, Width, Height);
}

TIEPixelFormat IEAllocateImage(TIECodecProgress& Progress, TIEBitmap* Bitmap, Int64 Width, Int64 Height,
                               TIEPixelFormat Format, TIEPixelFormat Accepted) {
  if (!IEIsValidPixelFormat(Format) || Format == ieNull) {
    IEFail(Progress, "no pixel format to decode into");
    return ieNull;
  }
  // Must come before the narrowing to Integer below.
  if (!IECheckImageSize(Progress, Width, Height, IEPixelFormatBits[Format])) return ieNull;
  if (Width < 1 || Height < 1) {
    IEFail(Progress, "the image has no pixels: " + SizeText(Width, Height));
    return ieNull;
  }
  const Integer w = static_cast<Integer>(Width), h = static_cast<Integer>(Height);
  if (!Bitmap->Allocate(w, h, Format)) {
    // A reason given by the store takes precedence over the general message about memory.
    const AnsiString refusal = IEStoreRefusal(Bitmap->Location, Format);
    IEFail(Progress, !refusal.empty() ? refusal : "no memory for an image of " + SizeText(Width, Height) + " pixels");
    return ieNull;
  }
  // Rows narrower than the pixels asked for would be overrun by the first row the reader writes.
  const TIEPixelFormat got = Bitmap->GetPixelFormat();
  // The store may substitute the one format named in Accepted; ieNull there allows no substitute.
  // Callers must decode into the returned format, which can differ from the requested one.
  const bool asked = got == Format || (Accepted != ieNull && got == Accepted);
  // Rounds up to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
  const Int64 needed = (Width * IEPixelFormatBits[got] + 7) / 8;
  if (!asked || Bitmap->GetWidth() != w || Bitmap->GetHeight() != h || Bitmap->GetRowLen() < needed) {
    IEFail(Progress, "the image store gave " + std::to_string(Bitmap->GetWidth()) + " x " +
                         std::to_string(Bitmap->GetHeight()) + " pixels of " + FormatName(got) + " where " +
                         SizeText(Width, Height) + " pixels of " + FormatName(Format) + " were asked");
    // The mismatched image is released, so a caller that gets ieNull is not left with it.
    Bitmap->FreeImage(true);
    return ieNull;
  }
  return got;
}

TIERowStepper::TIERowStepper(TIECodecProgress& Progress, Int64 Steps, bool OnlyChanges)
    : FProgress(Progress), FOnlyChanges(OnlyChanges) {
  FProgress.Val = 0;
  // Per is the percentage one step is worth, 25 for four steps; with no steps it is 0 and each
  // report stays at 0.
  FProgress.Per = Steps > 0 ? 100.0 / static_cast<double>(Steps) : 0;
}

Integer TIERowStepper::ReportOf(Int64 Step) const {
  const double per = static_cast<double>(Step) * FProgress.Per;
  return per >= 100 ? 100 : (per > 0 ? static_cast<Integer>(per) : 0);
}

// Tells whether the coming Next would report a new percentage, without counting a step.
bool TIERowStepper::NextReportMoves() const {
  return FProgress.OnProgress && ReportOf(FDone) != FLastReport;
}

bool TIERowStepper::Next() {
  // The report uses the count before this step, so four steps give 0, 25, 50 and 75, while Val
  // runs from 1 to 4.
  const Int64 step = FDone++;
  FProgress.Val = static_cast<Integer>(FDone < INT_MAX ? FDone : INT_MAX);
  if (FProgress.OnProgress) {
    const Integer report = ReportOf(step);
    if (!FOnlyChanges || report != FLastReport) {
      FLastReport = report;
      FProgress.OnProgress(FProgress.Sender, report);
    }
  }
  // Tested after the callback, so an abort requested there stops the caller at this same step.
  return !IEAborting(FProgress);
}

bool TIEBufferedInput::Read(Byte* Dest, size_t Count) {
  while (Count > 0) {
    // Fill overwrites the buffer from its start, so it may run only once every buffered byte has
    // been used.
    if (FPos == FLen && !Fill()) return false;
    const size_t n = std::min(Count, FLen - FPos);
    std::memcpy(Dest, FBuffer.data() + FPos, n);
    FPos += n;
    Dest += n;
    Count -= n;
  }
  return true;
}

bool TIEBufferedInput::ReadConverted(Byte* Dest, size_t Count, size_t UnitBytes, TConvertUnits Convert) {
  // Count is in units, not bytes. A unit larger than the buffer could never become whole, and the
  // loop relies on this check.
  if (UnitBytes == 0 || UnitBytes > FBuffer.size()) return false;
  while (Count > 0) {
    // With 7 bytes left and 2-byte units, 3 units are converted; the odd byte makes the next
    // round's count 0 and leads to Refill.
    const size_t whole = std::min(Count, (FLen - FPos) / UnitBytes);
    if (whole == 0) {
      // A unit the buffer's end cuts in two is completed by the next fill.
      if (!Refill()) return false;
      continue;
    }
    Convert(FBuffer.data() + FPos, Dest, static_cast<Integer>(whole));
    const size_t bytes = whole * UnitBytes;
    FPos += bytes;
    // Dest moves as far as the source, so Convert must write as many bytes as it consumes.
    Dest += bytes;
    Count -= whole;
  }
  return true;
}

bool TIEBufferedInput::Refill() {
  const size_t kept = FLen - FPos;
  // Moves the unread tail to the front so the new bytes follow it directly; the two ranges may
  // overlap, hence memmove.
  if (kept > 0 && FPos > 0) std::memmove(FBuffer.data(), FBuffer.data() + FPos, kept);
  FPos = 0;
  FLen = kept;
  const Integer got = FStream->Read(FBuffer.data() + kept, static_cast<Integer>(FBuffer.size() - kept));
  if (got <= 0) return false;
  FLen += static_cast<size_t>(got);
  return true;
}

bool TIEBufferedInput::Fill() {
  const Integer got = FStream->Read(FBuffer.data(), static_cast<Integer>(FBuffer.size()));
  FPos = 0;
  // At the end of the data or on a failed read the window becomes empty, so a later Read tries the
  // stream again.
  FLen = got > 0 ? static_cast<size_t>(got) : 0;
  return FLen > 0;
}
