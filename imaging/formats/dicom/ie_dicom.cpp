#include "imaging/formats/dicom/ie_dicom.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include <sys/mman.h>

#include "imaging/core/ie_buffered_read_stream.h"
#include "imaging/core/ie_dicom_tags.h"
#include "imaging/core/ie_text.h"
#include "imaging/formats/compression/ie_packbits.h"
#include "imaging/formats/dicom/ie_lossless_jpeg.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

namespace {

struct TDictionaryRow {
  Word Group, Element;
  char VR[3];
};

constexpr TDictionaryRow DICOMDictionary[] = {
#include "ie_dicom_dictionary.inc"
};

const char* const kExplicitLittle = "1.2.840.10008.1.2.1";
const char* const kImplicitLittle = "1.2.840.10008.1.2";
const char* const kExplicitBig = "1.2.840.10008.1.2.2";
const char* const kDeflated = "1.2.840.10008.1.2.1.99";
const char* const kBaseline = "1.2.840.10008.1.2.4.50";
const char* const kLossless = "1.2.840.10008.1.2.4.70";
const char* const kLosslessAny = "1.2.840.10008.1.2.4.57";
const char* const kRLE = "1.2.840.10008.1.2.5";

// A data set with more elements than this is not an image header but a bomb: each element
// costs a tag in the list.
constexpr Integer kMaxElements = 1 << 20;
// Fragments of the pixel data kept in view to find a frame's own.
constexpr size_t kMaxFragments = 1 << 20;

struct TDICOMContext {
  TIOParamsVals* Params = nullptr;
  TIEBitmap* Bitmap = nullptr;
  TIECodecProgress* Progress = nullptr;
  TStream* Stream = nullptr;
  Int64 StreamSize = 0;
  bool Little = true;
  AnsiString TransferSyntax;
  Integer SamplesPerPixel = 1;
  AnsiString Photometric;
  Integer Planar = 0;
  Integer Frames = 1;
  Integer PixelRepresentation = 0;
  Integer Columns = 0;
  Integer Rows = 0;
  Integer BitsAllocated = 0;
  Integer BitsStored = 0;
  double WindowCentre = -1;
  double WindowWidth = -1;
  double Intercept = 0;
  double Slope = 1;
  // An enhanced multi-frame file gives each frame its window in its own functional group, the
  // one all frames share in the shared group; a level that gives none leaves the next one's
  // (the frame's, then the shared, then the data set's own).
  struct TVoi {
    bool Window = false;
    double Centre = -1, Width = -1;
  };
  TVoi Shared;
  std::map<Integer, TVoi> PerFrame;
  Int64 PixelLength = -1;  // the pixel data element's length, -1 when undefined
  bool PixelWords = false;  // the pixel data are stored as 16-bit words (OW)
  Integer Frame = 0;       // the frame being loaded
  // The red, green and blue lookup tables of PALETTE COLOR: each descriptor's entry count,
  // first index mapped and bits per entry, and the table's raw bytes as the file holds them.
  struct TLut {
    bool Described = false;
    Integer Entries = 0, First = 0, Bits = 0;
    std::vector<Byte> Data;
  } Lut[3];
};

AnsiString Coding(const TDICOMContext& C) { return UpperCase(Trim(C.Photometric)); }

void Fail(TDICOMContext& C, const AnsiString& Reason) { IEFail(*C.Progress, Reason); }

Word Swap16(Word V) { return static_cast<Word>(V >> 8 | V << 8); }
Cardinal Swap32(Cardinal V) { return __builtin_bswap32(V); }

bool Read16(TStream* S, Word& V) {
  Byte b[2];
  if (S->Read(b, 2) != 2) return false;
  V = static_cast<Word>(b[0] | b[1] << 8);
  return true;
}

bool Read32(TStream* S, Cardinal& V) {
  Byte b[4];
  if (S->Read(b, 4) != 4) return false;
  V = Cardinal(b[0]) | Cardinal(b[1]) << 8 | Cardinal(b[2]) << 16 | Cardinal(b[3]) << 24;
  return true;
}

Cardinal LE32(const Byte* P) { return Cardinal(P[0]) | Cardinal(P[1]) << 8 | Cardinal(P[2]) << 16 | Cardinal(P[3]) << 24; }

// The first value of a multi-valued text ("40\400" gives 40).
double FirstNumber(const Byte* Data, Integer Length, double Default) {
  AnsiString text(reinterpret_cast<const char*>(Data), static_cast<size_t>(Length));
  text = text.substr(0, text.find('\0'));
  text = Trim(text.substr(0, text.find('\\')));
  const long double v = IEStrToFloatDef(text, Default);
  // A value the arithmetic cannot carry counts as no value.
  return std::isfinite(static_cast<double>(v)) && std::fabs(static_cast<double>(v)) < 1e12 ? static_cast<double>(v)
                                                                                            : Default;
}

AnsiString Text(const Byte* Data, Integer Length) {
  AnsiString text(reinterpret_cast<const char*>(Data), static_cast<size_t>(Length));
  return text.substr(0, text.find('\0'));
}

Integer ClampedNumber(Cardinal V) { return V > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<Integer>(V); }

// --- rescale, window and stretch ------------------------------------------------------------

// The window of the frame loaded, from the most particular level that gives one.
void UseFrameWindow(TDICOMContext& C) {
  const auto own = C.PerFrame.find(C.Frame);
  for (const TDICOMContext::TVoi* level : {own == C.PerFrame.end() ? nullptr : &own->second, &C.Shared}) {
    if (level && level->Window) {
      C.WindowCentre = level->Centre;
      C.WindowWidth = level->Width;
      break;
    }
  }
}

// 16-bit grey samples of the work bitmap: rescaled by the slope and intercept, put through the
// window when the file gives one, shifted to non-negative values and stretched over the whole
// range. The result depends only on a sample's value, so it is computed once per value that
// occurs and applied through a table.
void ApplyDICOMWindow16(TDICOMContext& C) {
  UseFrameWindow(C);
  TIEBitmap* b = C.Bitmap;
  const Integer h = b->GetHeight();
  const Integer n = b->GetWidth();
  const bool sign = C.PixelRepresentation == 1;
  const double top = 65535.0;
  auto value = [&](Word raw) -> int32_t { return sign ? static_cast<int16_t>(raw) : static_cast<int32_t>(raw); };
  int32_t lo = INT32_MAX, hi = INT32_MIN;
  for (Integer y = 0; y < h; ++y) {
    const Word* row = static_cast<const Word*>(b->GetScanline(y));
    for (Integer i = 0; i < n; ++i) {
      const int32_t x = value(row[i]);
      lo = std::min(lo, x);
      hi = std::max(hi, x);
    }
  }
  if (lo > hi) return;
  const bool windowOn = C.WindowCentre != -1 && C.WindowWidth != -1;
  // The window's linear function is made for whole values: its ends lie half a value inside
  // the width. A width below 1 belongs to rescaled values that are fractions (a slope far below
  // 1), and takes the exact function, whose ends are the centre less and plus half the width.
  // Neither the ends nor the rescaled values are cut to whole numbers.
  const bool exact = C.WindowWidth < 1;
  const double centre = exact ? C.WindowCentre : C.WindowCentre - 0.5;
  const double width = exact ? C.WindowWidth : C.WindowWidth - 1;
  const double low = centre - width / 2, high = centre + width / 2;
  auto rescale = [&](double x) {
    double v = x * C.Slope + C.Intercept;
    if (windowOn) {
      if (v <= low) v = 0;
      else if (v >= high) v = top;
      else v = ((v - centre) / width + 0.5) * top;
    }
    return v;
  };
  // The function is monotonic in the sample, so its extremes lie at the extreme samples. The
  // offset lifts the most negative value to 0 for every sample alike.
  const double v1 = rescale(lo), v2 = rescale(hi);
  const double offset = std::max(0.0, -std::min(v1, v2));
  auto stored = [&](double v) { return std::clamp(v + offset, 0.0, top); };
  const double smin = stored(std::min(v1, v2)), smax = stored(std::max(v1, v2));
  // One value all over has no range of its own to stretch over. It is shown where it lies in the
  // range of values the bits stored can hold, rescaled (a window places it itself); a slope of 0,
  // which makes every sample one value, places the stored samples instead.
  const Integer bits = std::clamp(C.BitsStored, 1, 16);
  const double least = sign ? -std::ldexp(1.0, bits - 1) : 0.0, most = least + std::ldexp(1.0, bits) - 1;
  auto placed = [&](int32_t x) {
    double from = least, to = most, v = x;
    if (C.Slope != 0) from = from * C.Slope + C.Intercept, to = to * C.Slope + C.Intercept, v = v * C.Slope + C.Intercept;
    if (from > to) std::swap(from, to);
    // A slope far below the intercept can leave the rescaled range no width in doubles. The
    // rescale keeps the order of values (or mirrors it), so the stored value stands at the same
    // place in the stored range.
    if (!(to > from)) from = least, to = most, v = C.Slope < 0 ? least + most - x : x;
    return std::trunc((v - from) / (to - from) * top);
  };
  std::vector<uint16_t> table(static_cast<size_t>(static_cast<int64_t>(hi) - lo + 1));
  for (int64_t x = lo; x <= hi; ++x) {
    double s = stored(rescale(static_cast<double>(x)));
    if (smax > smin) s = std::trunc((s - smin) / (smax - smin) * top);
    else if (!windowOn) s = placed(static_cast<int32_t>(x));
    table[static_cast<size_t>(x - lo)] = SafeTrunc<uint16_t>(std::clamp(s, 0.0, top));
  }
  for (Integer y = 0; y < h; ++y) {
    Word* p = static_cast<Word*>(b->GetScanline(y));
    for (Integer i = 0; i < n; ++i) p[i] = table[static_cast<size_t>(value(p[i]) - lo)];
  }
}

void DICOMInvertMonochrome(TDICOMContext& C, bool Wide) {
  if (UpperCase(Trim(C.Photometric)) != "MONOCHROME1") return;
  TIEBitmap* b = C.Bitmap;
  const Integer n = b->GetWidth() * (b->GetPixelFormat() == ie24RGB ? 3 : 1);
  for (Integer y = 0; y < b->GetHeight(); ++y) {
    void* row = b->GetScanline(y);
    if (Wide) {
      Word* p = static_cast<Word*>(row);
      for (Integer i = 0; i < n; ++i) p[i] = static_cast<Word>(65535 - p[i]);
    } else {
      Byte* p = static_cast<Byte*>(row);
      for (Integer i = 0; i < n; ++i) p[i] = static_cast<Byte>(255 - p[i]);
    }
  }
}

void DICOMInvertMonochrome16(TDICOMContext& C) { DICOMInvertMonochrome(C, true); }
void DICOMInvertMonochrome8(TDICOMContext& C) { DICOMInvertMonochrome(C, false); }

// What every decoding ends with, whatever the transfer syntax. Samples of more than 8 bits are
// rescaled, windowed and stretched over the 16-bit range. Samples of 8 bits or fewer, grey and
// colour, are shown as stored, as dcmtk shows them: only moved up to the byte's top when fewer
// bits are stored.
bool ApplyPalette(TDICOMContext& C);

void Finish(TDICOMContext& C, bool Wide) {
  if (C.SamplesPerPixel == 1 && Coding(C) == "PALETTE COLOR") {
    ApplyPalette(C);
    return;
  }
  if (Wide) {
    ApplyDICOMWindow16(C);
    DICOMInvertMonochrome16(C);
    return;
  }
  TIEBitmap* b = C.Bitmap;
  const Integer shift = 8 - std::clamp(C.BitsStored, 1, 8);
  const Integer n = b->GetWidth() * (b->GetPixelFormat() == ie24RGB ? 3 : 1);
  for (Integer y = 0; y < b->GetHeight() && shift > 0; ++y) {
    Byte* p = static_cast<Byte*>(b->GetScanline(y));
    for (Integer i = 0; i < n; ++i) p[i] = static_cast<Byte>(p[i] << shift);
  }
  if (C.SamplesPerPixel == 1) DICOMInvertMonochrome8(C);
}

// The samples of a PALETTE COLOR image are indices into its red, green and blue lookup tables:
// the work bitmap becomes 24-bit colour through them. Entries of 16 bits give their high byte.
// False after Fail when a table is missing or does not hold its entries.
bool ApplyPalette(TDICOMContext& C) {
  static const char* const kNames[3] = {"red", "green", "blue"};
  std::vector<Byte> table[3];
  for (Integer k = 0; k < 3; ++k) {
    const TDICOMContext::TLut& l = C.Lut[k];
    if (!l.Described || l.Data.empty()) {
      C.Bitmap->FreeImage(true);
      Fail(C, AnsiString("the PALETTE COLOR image has no ") + kNames[k] + " lookup table");
      return false;
    }
    // An entry count of 0 stands for 65536 entries.
    const Integer entries = l.Entries == 0 ? 65536 : l.Entries;
    // Entries of 8 bits come one a byte or one a 16-bit word; 16-bit entries one a word.
    const bool bytes = l.Bits <= 8 && Int64(l.Data.size()) < 2 * Int64(entries);
    if (Int64(l.Data.size()) < (bytes ? 1 : 2) * Int64(entries)) {
      C.Bitmap->FreeImage(true);
      Fail(C, AnsiString("the ") + kNames[k] + " lookup table of the PALETTE COLOR image holds " +
                  std::to_string(l.Data.size()) + " bytes, too few for its " + std::to_string(entries) + " entries");
      return false;
    }
    table[k].resize(size_t(entries));
    for (Integer i = 0; i < entries; ++i) {
      if (bytes) {
        table[k][size_t(i)] = l.Data[size_t(i)];
        continue;
      }
      Word w = static_cast<Word>(l.Data[2 * size_t(i)] | l.Data[2 * size_t(i) + 1] << 8);
      if (!C.Little) w = Swap16(w);
      table[k][size_t(i)] = static_cast<Byte>(l.Bits <= 8 ? w & 0xFF : w >> 8);
    }
  }
  TIEBitmap* b = C.Bitmap;
  const bool wide = b->GetPixelFormat() == ie16g;
  TIEBitmap indices;
  indices.Location = ieMemory;
  indices.Assign(b);
  if (IEAllocateImage(*C.Progress, b, C.Columns, C.Rows, ie24RGB) == ieNull) return false;
  const bool sign = C.PixelRepresentation == 1;
  for (Integer y = 0; y < C.Rows; ++y) {
    const Byte* s = static_cast<const Byte*>(indices.GetScanline(y));
    Byte* d = static_cast<Byte*>(b->GetScanline(y));
    for (Integer x = 0; x < C.Columns; ++x, d += 3) {
      Integer v;
      if (wide) {
        Word w;
        std::memcpy(&w, s + 2 * x, 2);
        v = sign ? Integer(int16_t(w)) : Integer(w);
      } else {
        v = sign ? Integer(int8_t(s[x])) : Integer(s[x]);
      }
      // Indices below the first mapped one take the first entry, those past the last the last.
      for (Integer k = 0; k < 3; ++k) {
        const Integer first = C.Lut[k].First;
        const size_t at = size_t(std::clamp(v - first, 0, Integer(table[k].size()) - 1));
        d[2 - k] = table[k][at];
      }
    }
  }
  return true;
}

// Full-range luma and chroma to red, green and blue.
void YBRPixel(Integer Y, Integer Cb, Integer Cr, Byte* BGR) {
  const double cb = Cb - 128.0, cr = Cr - 128.0;
  BGR[2] = static_cast<Byte>(std::clamp<long>(std::lround(Y + 1.402 * cr), 0, 255));
  BGR[1] = static_cast<Byte>(std::clamp<long>(std::lround(Y - 0.344136 * cb - 0.714136 * cr), 0, 255));
  BGR[0] = static_cast<Byte>(std::clamp<long>(std::lround(Y + 1.772 * cb), 0, 255));
}

// Three samples a pixel that the data set codes as YBR_FULL (read into the red, green and blue
// bytes in file order) become red, green and blue.
void YBRFullToRGB(TDICOMContext& C) {
  if (C.SamplesPerPixel != 3 || Coding(C) != "YBR_FULL" || C.Bitmap->GetPixelFormat() != ie24RGB) return;
  for (Integer y = 0; y < C.Rows; ++y) {
    Byte* d = static_cast<Byte*>(C.Bitmap->GetScanline(y));
    for (Integer x = 0; x < C.Columns; ++x, d += 3) YBRPixel(d[2], d[1], d[0], d);
  }
}

// --- pixel data -----------------------------------------------------------------------------

// The coded bytes of one frame. A frame of tens of megabytes is asked for in huge pages where the
// system gives them: in small pages its first touch alone costs as much as decoding it.
class TFrameData {
 public:
  TFrameData() = default;
  TFrameData(const TFrameData&) = delete;
  TFrameData& operator=(const TFrameData&) = delete;
  ~TFrameData() { std::free(FData); }
  void Resize(size_t Size) {
    std::free(FData);
    FData = nullptr;
    FSize = 0;
    constexpr size_t kHuge = size_t(2) << 20;
    void* p = nullptr;
    if (Size >= 4 * kHuge) {
      if (posix_memalign(&p, kHuge, (Size + kHuge - 1) / kHuge * kHuge) == 0)
        madvise(p, (Size + kHuge - 1) / kHuge * kHuge, MADV_HUGEPAGE);
      else
        p = nullptr;
    } else {
      p = std::malloc(Size ? Size : 1);
    }
    if (!p) throw std::bad_alloc();
    FData = static_cast<Byte*>(p);
    FSize = Size;
  }
  Byte* data() { return FData; }
  size_t size() const { return FSize; }
  bool empty() const { return FSize == 0; }

 private:
  Byte* FData = nullptr;
  size_t FSize = 0;
};

AnsiString SizeText(const TDICOMContext& C) {
  return std::to_string(C.Columns) + " x " + std::to_string(C.Rows) + " pixels of " + std::to_string(C.SamplesPerPixel) +
         " samples (" + std::to_string(C.BitsStored) + " bits stored in " + std::to_string(C.BitsAllocated) + ")";
}

// The encapsulated bytes of the frame to load: its fragments joined. False after Fail.
bool ReadFrameFragments(TDICOMContext& C, TFrameData& Out) {
  TStream* s = C.Stream;
  Word g = 0, e = 0;
  Cardinal len = 0;
  if (!Read16(s, g) || !Read16(s, e) || g != 0xFFFE || e != 0xE000 || !Read32(s, len)) {
    Fail(C, "the encapsulated pixel data does not start with its offset table item");
    return false;
  }
  Int64 remaining = C.StreamSize - s->Position();
  if (len > remaining) {
    Fail(C, "the offset table of the pixel data claims " + std::to_string(len) + " bytes where " +
                std::to_string(remaining) + " remain");
    return false;
  }
  // Only the offsets of the frames the file has count; a longer table is passed over.
  const Cardinal entries = std::min<Cardinal>(len / 4, static_cast<Cardinal>(C.Frames));
  std::vector<Cardinal> offsets(entries);
  for (Cardinal i = 0; i < entries; ++i)
    if (!Read32(s, offsets[i])) {
      Fail(C, "the offset table of the pixel data is cut short");
      return false;
    }
  s->SetPosition(s->Position() + (len - Int64(entries) * 4));
  const Int64 first = s->Position();

  struct TFragment {
    Int64 Start, Length, Offset;
  };
  std::vector<TFragment> fragments;
  while (true) {
    const Int64 at = s->Position();
    if (!Read16(s, g) || !Read16(s, e) || !Read32(s, len)) break;  // a missing delimiter is tolerated
    if (g == 0xFFFE && e == 0xE0DD) break;
    if (g != 0xFFFE || e != 0xE000) {
      Fail(C, "the pixel data holds an element (" + IntToHex(g, 4) + "," + IntToHex(e, 4) + ") where a fragment must be");
      return false;
    }
    remaining = C.StreamSize - s->Position();
    if (len > remaining) {
      Fail(C, "a fragment of the pixel data claims " + std::to_string(len) + " bytes where " + std::to_string(remaining) +
                  " remain");
      return false;
    }
    if (fragments.size() >= kMaxFragments) {
      Fail(C, "the pixel data has more than " + std::to_string(kMaxFragments) + " fragments");
      return false;
    }
    fragments.push_back({s->Position(), Int64(len), at - first});
    s->SetPosition(s->Position() + len);
  }
  if (fragments.empty()) {
    Fail(C, "the encapsulated pixel data has no fragments");
    return false;
  }
  const Integer index = std::clamp(C.Params->ImageIndex, 0, C.Frames - 1);
  size_t from = 0, to = fragments.size();
  if (entries > 0) {
    const Integer k = std::min<Integer>(index, static_cast<Integer>(entries) - 1);
    C.Frame = k;
    const Int64 start = offsets[static_cast<size_t>(k)];
    const Int64 end = k + 1 < static_cast<Integer>(entries) ? Int64(offsets[static_cast<size_t>(k) + 1]) : INT64_MAX;
    from = fragments.size();
    for (size_t i = 0; i < fragments.size(); ++i)
      if (fragments[i].Offset == start) {
        from = i;
        break;
      }
    if (from == fragments.size()) {
      Fail(C, "the offset table points frame " + std::to_string(k + 1) + " at byte " + std::to_string(start) +
                  ", where no fragment starts");
      return false;
    }
    to = from + 1;
    while (to < fragments.size() && fragments[to].Offset < end) ++to;
  } else if (C.Frames > 1) {
    // Without offsets the frames can be told apart only when each has one fragment.
    if (fragments.size() != static_cast<size_t>(C.Frames)) {
      if (index > 0) {
        Fail(C, "the pixel data has " + std::to_string(fragments.size()) + " fragments for " + std::to_string(C.Frames) +
                    " frames and no offset table to tell where frame " + std::to_string(index + 1) + " starts");
        return false;
      }
      to = 1;
    } else {
      from = static_cast<size_t>(index);
      to = from + 1;
    }
    C.Frame = static_cast<Integer>(from);
  }
  Int64 total = 0;
  for (size_t i = from; i < to; ++i) total += fragments[i].Length;
  Out.Resize(static_cast<size_t>(total));
  Int64 put = 0;
  for (size_t i = from; i < to; ++i) {
    s->SetPosition(fragments[i].Start);
    if (!IEReadFully(s, Out.data() + put, fragments[i].Length)) {
      Fail(C, "the pixel data ends inside a fragment");
      return false;
    }
    put += fragments[i].Length;
  }
  return true;
}

TIEPixelFormat Allocate(TDICOMContext& C, TIEPixelFormat Format) {
  return IEAllocateImage(*C.Progress, C.Bitmap, C.Columns, C.Rows, Format);
}

void DecodeLossless(TDICOMContext& C, TFrameData& Data) {
  const bool grey = C.SamplesPerPixel == 1, rgb = C.SamplesPerPixel == 3 && C.BitsStored <= 8;
  if (!grey && !rgb) return Fail(C, "lossless JPEG pixel data of " + SizeText(C) + " is not supported");
  const bool wide = C.BitsStored > 8;
  const TIEPixelFormat format = rgb ? ie24RGB : wide ? ie16g : ie8g;
  // At least one bit a sample: a smaller datastream cannot hold the image.
  if (!IECheckImageSize(*C.Progress, C.Columns, C.Rows, IEPixelFormatBits[format])) return;
  if (!IECheckInputHolds(*C.Progress, "the lossless JPEG pixel data", C.Columns, C.Rows,
                         (Int64(C.Columns) * C.Rows * C.SamplesPerPixel + 7) / 8, Int64(Data.size())))
    return;
  if (Allocate(C, format) == ieNull) return;
  TIELosslessJPEGFrame frame;
  frame.Width = C.Columns;
  frame.Height = C.Rows;
  frame.Components = C.SamplesPerPixel;
  frame.Wide = wide;
  TIEBitmap* b = C.Bitmap;
  const size_t rowBytes = static_cast<size_t>(C.Columns) * (wide ? 2 : 1) * C.SamplesPerPixel;
  AnsiString reason;
  bool truncated = false;
  const bool ok = DecodeLosslessJPEG(
      Data.data(), Int64(Data.size()), frame,
      [&](Integer y, const Word* Row16, const Byte* Row8) {
        Byte* d = static_cast<Byte*>(b->GetScanline(y));
        if (rgb) {
          for (Integer x = 0; x < C.Columns; ++x, d += 3, Row8 += 3) {
            d[0] = Row8[2];
            d[1] = Row8[1];
            d[2] = Row8[0];
          }
        } else {
          std::memcpy(d, wide ? static_cast<const void*>(Row16) : static_cast<const void*>(Row8), rowBytes);
        }
        return !IEAborting(*C.Progress);
      },
      reason, &truncated);
  if (!ok) {
    b->FreeImage(true);
    return Fail(C, reason);
  }
  Finish(C, wide);
  if (truncated) Fail(C, reason);
}

// The JPEG carries a JFIF or Adobe marker before its first scan: its own word on its colours.
bool JPEGNamesItsColours(const Byte* P, size_t Size) {
  size_t at = 2;
  while (at + 4 <= Size && P[at] == 0xFF) {
    const Byte marker = P[at + 1];
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = size_t(P[at + 2]) << 8 | P[at + 3];
    const Byte* body = P + at + 4;
    const size_t held = std::min(length >= 2 ? length - 2 : 0, Size - (at + 4));
    if (marker == 0xE0 && held >= 5 && std::memcmp(body, "JFIF", 5) == 0) return true;
    if (marker == 0xEE && held >= 5 && std::memcmp(body, "Adobe", 5) == 0) return true;
    at += 2 + length;
  }
  return false;
}

void DecodeBaseline(TDICOMContext& C, TFrameData& Data) {
  // Three components the data set calls RGB are red, green and blue when the JPEG itself says
  // nothing of its colours: the library would take them for YCbCr by their ids.
  const bool rgb = C.SamplesPerPixel == 3 && Coding(C) == "RGB" && !JPEGNamesItsColours(Data.data(), Data.size());
  TMemoryStream m;
  if (!Data.empty()) m.WriteBuffer(Data.data(), Int64(Data.size()));
  m.SetPosition(0);
  TIOParamsVals params(nullptr);
  TIECodecProgress progress;
  progress.Aborting = C.Progress->Aborting;
  progress.FailureReason = C.Progress->FailureReason;
  ReadJPEGStream(&m, nullptr, C.Bitmap, params, progress, false, rgb, false, false, true, true, -1, true);
  if (IEAborting(*C.Progress) || C.Bitmap->GetWidth() == 0) {
    if (!IEAborting(*C.Progress)) Fail(C, "the JPEG pixel data holds no image");
    return;
  }
  if (C.Bitmap->GetPixelFormat() == ie8g || C.Bitmap->GetPixelFormat() == ie24RGB) Finish(C, false);
}

}  // namespace

namespace {

void DecodeRLE(TDICOMContext& C, TFrameData& Data) {
  const bool grey8 = C.SamplesPerPixel == 1 && C.BitsAllocated <= 8;
  const bool grey16 = C.SamplesPerPixel == 1 && C.BitsAllocated == 16;
  const bool rgb = C.SamplesPerPixel == 3 && C.BitsAllocated <= 8;
  if (!grey8 && !grey16 && !rgb) return Fail(C, "RLE pixel data of " + SizeText(C) + " is not supported");
  const Integer segments = grey8 ? 1 : grey16 ? 2 : 3;
  const Int64 size = Int64(Data.size());
  if (size < 64) return Fail(C, "the RLE pixel data is shorter than its header");
  const Cardinal count = LE32(Data.data());
  if (count < Cardinal(segments) || count > 15)
    return Fail(C, "the RLE pixel data has " + std::to_string(count) + " segments where " + std::to_string(segments) +
                       " are needed");
  Int64 starts[16];
  for (Cardinal i = 0; i < count; ++i) {
    starts[i] = LE32(Data.data() + 4 + 4 * i);
    if (starts[i] < 64 || starts[i] > size) return Fail(C, "an RLE segment starts outside the pixel data");
  }
  starts[count] = size;
  const Int64 plane = Int64(C.Columns) * C.Rows;
  const TIEPixelFormat format = rgb ? ie24RGB : grey16 ? ie16g : ie8g;
  if (!IECheckImageSize(*C.Progress, C.Columns, C.Rows, IEPixelFormatBits[format])) return;
  // A run of 128 bytes takes two: the densest the coding gets.
  if (!IECheckInputHolds(*C.Progress, "the RLE pixel data", C.Columns, C.Rows, (plane + 127) / 128 * 2 * segments, size))
    return;
  if (Allocate(C, format) == ieNull) return;
  std::vector<Byte> planes(static_cast<size_t>(plane * segments));
  for (Integer k = 0; k < segments; ++k) {
    const Int64 end = std::max(starts[k], std::min(starts[k + 1] > starts[k] ? starts[k + 1] : size, size));
    const Int64 got = Int64(
        IEPackBitsDecode(Data.data() + starts[k], size_t(end - starts[k]), planes.data() + plane * k, size_t(plane))
            .Written);
    if (got < plane)
      Fail(C, "RLE segment " + std::to_string(k + 1) + " ends after " + std::to_string(got) + " of its " +
                  std::to_string(plane) + " bytes");
  }
  const Byte* p0 = planes.data();
  for (Integer y = 0; y < C.Rows; ++y) {
    Byte* d = static_cast<Byte*>(C.Bitmap->GetScanline(y));
    const Int64 at = Int64(y) * C.Columns;
    if (grey8) {
      std::memcpy(d, p0 + at, static_cast<size_t>(C.Columns));
    } else if (grey16) {
      Word* w = reinterpret_cast<Word*>(d);
      for (Integer x = 0; x < C.Columns; ++x) w[x] = static_cast<Word>(p0[at + x] << 8 | p0[plane + at + x]);
    } else {
      for (Integer x = 0; x < C.Columns; ++x, d += 3) {
        d[2] = p0[at + x];
        d[1] = p0[plane + at + x];
        d[0] = p0[2 * plane + at + x];
      }
    }
  }
  YBRFullToRGB(C);
  Finish(C, grey16);
}

// The bytes of native pixel data in sample order. A big-endian file that stores 8-bit samples
// as 16-bit words (OW) keeps each pair of them exchanged; they are put back in order here.
class TNativeBytes {
 public:
  TNativeBytes(TStream* Stream, Int64 End, Int64 Skip, bool Pairs)
      : FStream(Stream), FStart(Stream->Position()), FEnd(End), FAt(Skip), FPairs(Pairs) {
    Stream->SetPosition(FStart + Skip);
  }
  bool Read(Byte* Dest, Int64 Count) {
    if (!FPairs) {
      FAt += Count;
      return IEReadFully(FStream, Dest, Count);
    }
    // Whole words around the bytes wanted; the last word may stop at the stream's end.
    const Int64 from = FAt & ~Int64(1), to = std::min((FAt + Count + 1) & ~Int64(1), FEnd - FStart);
    const Int64 last = FAt + Count - 1, farthest = Count > 1 ? last | 1 : last ^ 1;
    if (Count < 1 || farthest >= to) return Count == 0;
    FWords.resize(static_cast<size_t>(to - from));
    FStream->SetPosition(FStart + from);
    if (!IEReadFully(FStream, FWords.data(), to - from)) return false;
    for (Int64 i = 0; i < Count; ++i) Dest[i] = FWords[static_cast<size_t>(((FAt + i) ^ 1) - from)];
    FAt += Count;
    return true;
  }

 private:
  TStream* FStream;
  Int64 FStart, FEnd, FAt;
  bool FPairs;
  std::vector<Byte> FWords;
};

void DecodeNative(TDICOMContext& C) {
  TStream* s = C.Stream;
  const bool grey = C.SamplesPerPixel == 1, rgb = C.SamplesPerPixel == 3;
  const Integer bytes = C.BitsAllocated == 16 ? 2 : C.BitsAllocated == 8 ? 1 : 0;
  if (!(grey && bytes) && !(rgb && bytes == 1)) return Fail(C, "native pixel data of " + SizeText(C) + " is not supported");
  // 4:2:2: each pair of pixels is stored as their two luma samples and one pair of chroma samples.
  const bool halfChroma = rgb && Coding(C) == "YBR_FULL_422";
  if (halfChroma && C.Planar != 0)
    return Fail(C, "native pixel data in the colour coding YBR_FULL_422 stored by planes is not supported");
  const bool wide = bytes == 2;
  const TIEPixelFormat format = rgb ? ie24RGB : wide ? ie16g : ie8g;
  if (!IECheckImageSize(*C.Progress, C.Columns, C.Rows, IEPixelFormatBits[format])) return;
  const Int64 frameBytes = halfChroma ? (Int64(C.Columns) + 1) / 2 * 4 * C.Rows
                                      : Int64(C.Columns) * C.Rows * C.SamplesPerPixel * bytes;
  const Integer index = std::clamp(C.Params->ImageIndex, 0, C.Frames - 1);
  C.Frame = index;
  Int64 available = C.StreamSize - s->Position();
  if (C.PixelLength >= 0) available = std::min(available, C.PixelLength);
  // The frames before the one asked for must be there too (a count of billions of frames is a
  // claim like any other, and must not overflow the offset).
  const Int64 before = index > 0 && frameBytes > available / index ? available : frameBytes * index;
  if (!IECheckInputHolds(*C.Progress, "the pixel data of frame " + std::to_string(index + 1), C.Columns, C.Rows,
                         frameBytes, available - before < 0 ? 0 : available - before))
    return;
  if (Allocate(C, format) == ieNull) return;
  TNativeBytes in(s, C.StreamSize, before, !wide && !C.Little && C.PixelWords);
  const size_t rowBytes = halfChroma ? (static_cast<size_t>(C.Columns) + 1) / 2 * 4
                                     : static_cast<size_t>(C.Columns) * C.SamplesPerPixel * bytes;
  std::vector<Byte> line(rgb && C.Planar == 1 ? 0 : rowBytes);
  if (rgb && C.Planar == 1) {
    // Three planes, one after the other: each goes into its channel of every row.
    std::vector<Byte> plane(static_cast<size_t>(C.Columns));
    for (Integer c = 0; c < 3; ++c)
      for (Integer y = 0; y < C.Rows; ++y) {
        if (!in.Read(plane.data(), C.Columns)) return Fail(C, "the pixel data ends early");
        Byte* d = static_cast<Byte*>(C.Bitmap->GetScanline(y));
        for (Integer x = 0; x < C.Columns; ++x) d[3 * x + 2 - c] = plane[static_cast<size_t>(x)];
      }
    YBRFullToRGB(C);
    return Finish(C, false);
  }
  for (Integer y = 0; y < C.Rows; ++y) {
    if (!in.Read(line.data(), Int64(rowBytes))) return Fail(C, "the pixel data ends early");
    Byte* d = static_cast<Byte*>(C.Bitmap->GetScanline(y));
    if (wide) {
      Word* w = reinterpret_cast<Word*>(d);
      for (Integer x = 0; x < C.Columns; ++x) {
        const Word v = static_cast<Word>(line[2 * x] | line[2 * x + 1] << 8);
        w[x] = C.Little ? v : Swap16(v);
      }
    } else if (halfChroma) {
      for (Integer x = 0; x < C.Columns; ++x, d += 3) {
        const Byte* pair = line.data() + size_t(x / 2) * 4;
        YBRPixel(pair[x & 1], pair[2], pair[3], d);
      }
    } else if (rgb) {
      for (Integer x = 0; x < C.Columns; ++x, d += 3) {
        d[2] = line[3 * x];
        d[1] = line[3 * x + 1];
        d[0] = line[3 * x + 2];
      }
    } else {
      std::memcpy(d, line.data(), rowBytes);
    }
  }
  YBRFullToRGB(C);
  Finish(C, wide);
}

// The name of a transfer syntax the reader does not decode, for its refusal.
AnsiString SyntaxName(const AnsiString& Syntax) {
  static const std::pair<const char*, const char*> kNames[] = {
      {"1.2.840.10008.1.2.4.51", "JPEG extended, 12 bits"},
      {"1.2.840.10008.1.2.4.80", "JPEG-LS lossless"},
      {"1.2.840.10008.1.2.4.81", "JPEG-LS near-lossless"},
      {"1.2.840.10008.1.2.4.90", "JPEG 2000 lossless"},
      {"1.2.840.10008.1.2.4.91", "JPEG 2000"},
      {"1.2.840.10008.1.2.4.92", "JPEG 2000 multi-component lossless"},
      {"1.2.840.10008.1.2.4.93", "JPEG 2000 multi-component"},
      {"1.2.840.10008.1.2.4.94", "JPIP referenced"},
      {"1.2.840.10008.1.2.4.100", "MPEG-2"},
      {"1.2.840.10008.1.2.4.102", "MPEG-4 AVC/H.264"},
      {"1.2.840.10008.1.2.4.201", "High-Throughput JPEG 2000 lossless"},
      {"1.2.840.10008.1.2.4.203", "High-Throughput JPEG 2000"},
  };
  for (const auto& [uid, name] : kNames)
    if (Syntax == uid) return AnsiString(" (") + name + ")";
  return "";
}

bool Encapsulated(const AnsiString& Syntax) {
  return Syntax == kBaseline || Syntax == kLossless || Syntax == kLosslessAny || Syntax == kRLE;
}

// The frames the pixel data at the stream's position holds, at most the header's count (a count
// is a claim: 2147483647 frames over four bytes are one frame). Native data hold as many whole
// frames as their bytes (one at least, which a short frame then reports as cut); encapsulated
// data hold at most one frame for each fragment, and for each entry of a non-empty offset
// table. The stream's position is kept.
Integer FramesHeld(TDICOMContext& C) {
  if (C.Frames <= 1) return C.Frames;
  TStream* s = C.Stream;
  const Int64 start = s->Position();
  Int64 available = std::max<Int64>(C.StreamSize - start, 0);
  Int64 held = C.Frames;
  if (!Encapsulated(C.TransferSyntax) || C.PixelLength >= 0) {
    if (C.PixelLength >= 0) available = std::min(available, C.PixelLength);
    const Int64 bytes = C.BitsAllocated > 8 ? (C.BitsAllocated + 7) / 8 : 1;
    Int64 frameBytes = Int64(std::max(C.Columns, 1)) * std::max(C.Rows, 1) * std::max(C.SamplesPerPixel, 1) * bytes;
    if (C.SamplesPerPixel == 3 && bytes == 1 && Coding(C) == "YBR_FULL_422")
      frameBytes = (Int64(std::max(C.Columns, 1)) + 1) / 2 * 4 * std::max(C.Rows, 1);
    held = std::max<Int64>(available / frameBytes, 1);
  } else {
    Word g = 0, e = 0;
    Cardinal len = 0;
    Int64 fragments = 0, entries = -1;
    while (fragments < Int64(kMaxFragments) && Read16(s, g) && Read16(s, e) && Read32(s, len) && g == 0xFFFE &&
           e == 0xE000 && Int64(len) <= C.StreamSize - s->Position()) {
      if (entries < 0)
        entries = len / 4;
      else
        ++fragments;
      s->SetPosition(s->Position() + len);
    }
    held = std::max<Int64>(entries > 0 ? std::min(entries, fragments) : fragments, 1);
  }
  s->SetPosition(start);
  return Integer(std::min<Int64>(held, C.Frames));
}

void DecodeDICOMPixels(TDICOMContext& C) {
  if (C.Columns < 1 || C.Rows < 1) return Fail(C, "the DICOM image has no size: " + SizeText(C));
  if (C.BitsStored > C.BitsAllocated && C.BitsAllocated > 0)
    return Fail(C, "the DICOM image stores " + std::to_string(C.BitsStored) + " bits in " +
                       std::to_string(C.BitsAllocated));
  const AnsiString& ts = C.TransferSyntax;
  if (!Encapsulated(ts)) {
    if (!ts.empty() && ts != kExplicitLittle && ts != kImplicitLittle && ts != kExplicitBig)
      return Fail(C, "the DICOM transfer syntax " + ts + SyntaxName(ts) + " is not supported");
    return DecodeNative(C);
  }
  if (C.PixelLength >= 0) return Fail(C, "the compressed pixel data of the DICOM file is not encapsulated");
  TFrameData data;
  if (!ReadFrameFragments(C, data)) return;
  if (ts == kRLE) return DecodeRLE(C, data);
  if (ts == kBaseline) return DecodeBaseline(C, data);
  DecodeLossless(C, data);
}

void ReadBody(TDICOMContext& C, bool Preview) {
  TStream* s = C.Stream;
  TIOParamsVals& P = *C.Params;
  const Int64 start = s->Position();
  Byte magic[4] = {0, 0, 0, 0};
  s->SetPosition(start + 128);
  if (s->Read(magic, 4) != 4 || std::memcmp(magic, "DICM", 4) != 0) s->SetPosition(start);
  Integer elements = 0;
  // The sequences, items and nested pixel fragments the walk is inside. Only the data set's own
  // elements describe the image: an icon or a referenced image in a sequence has rows, columns
  // and pixel data of its own.
  enum class TNest { Sequence, Item, Fragments };
  struct TOpen {
    TNest Kind;
    Cardinal Tag;     // a sequence's tag
    Integer Items;    // a sequence's items so far; an item's index in its sequence
    Int64 End;        // where a defined length ends, -1 for a delimited one
  };
  std::vector<TOpen> nest;
  auto closeUntil = [&](TNest Kind) {
    if (std::none_of(nest.begin(), nest.end(), [&](const TOpen& O) { return O.Kind == Kind; })) return;
    while (!nest.empty()) {
      const TNest k = nest.back().Kind;
      nest.pop_back();
      if (k == Kind) break;
    }
  };
  // Which level of an enhanced multi-frame file's window an element gives: the frame's
  // own functional group, the shared one, or none (nil) when the element lies elsewhere.
  auto functionalLevel = [&](Cardinal Holder) -> TDICOMContext::TVoi* {
    if (nest.size() != 4 || nest[0].Kind != TNest::Sequence || nest[1].Kind != TNest::Item ||
        nest[2].Kind != TNest::Sequence || nest[2].Tag != Holder || nest[3].Kind != TNest::Item)
      return nullptr;
    if (nest[0].Tag == 0x52009229) return &C.Shared;
    if (nest[0].Tag == 0x52009230) return &C.PerFrame[nest[1].Items];
    return nullptr;
  };
  while (s->Position() < C.StreamSize) {
    while (!nest.empty() && nest.back().End >= 0 && s->Position() >= nest.back().End) nest.pop_back();
    Word group = 0, element = 0;
    if (!Read16(s, group) || !Read16(s, element)) break;
    if (group != 2 && !C.Little) {
      group = Swap16(group);
      element = Swap16(element);
    }
    if (++elements > kMaxElements)
      return Fail(C, "the DICOM data set has more than " + std::to_string(kMaxElements) + " elements");
    const bool swap = group != 2 && !C.Little;
    AnsiString vr = DICOMDictionaryVR(group, element);
    Byte e[2];
    if (s->Read(e, 2) != 2) break;
    Cardinal length = 0;
    const bool explicitVR = group == 2 || (e[0] >= 'A' && e[0] <= 'Z' && e[1] >= 'A' && e[1] <= 'Z');
    bool ok = true;
    if (explicitVR) {
      const AnsiString given(reinterpret_cast<const char*>(e), 2);
      if (vr == "xs") vr = given;
      if (vr == "!!") {
        s->SetPosition(s->Position() - 2);
        ok = Read32(s, length);
        if (swap) length = Swap32(length);
      } else if (given == "OB" || given == "UN" || given == "OW" || given == "SQ" || given == "OF" ||
                 given == "UT" || given == "OD" || given == "OL" || given == "UC" || given == "UR" ||
                 given == "OV" || given == "SV" || given == "UV") {
        Word reserved;
        ok = Read16(s, reserved) && Read32(s, length);
        if (swap) length = Swap32(length);
      } else {
        Word l16 = 0;
        ok = Read16(s, l16);
        if (swap) l16 = Swap16(l16);
        length = l16;
      }
    } else {
      s->SetPosition(s->Position() - 2);
      ok = Read32(s, length);
      if (swap) length = Swap32(length);
    }
    if (!ok) break;
    const bool undefined = length == 0xFFFFFFFF;
    Integer size = 1;
    if (vr == "SS" || vr == "US") size = 2;
    else if (vr == "UL" || vr == "SL" || vr == "FL") size = 4;
    else if (vr == "FD") size = 8;
    const Integer count = undefined ? 0 : length == 0 ? 1 : static_cast<Integer>(length / Cardinal(size));

    const Int64 valueAt = s->Position();
    const Int64 valueEnd = undefined ? -1 : std::min<Int64>(valueAt + Int64(length), C.StreamSize);
    // What the element opens: an item of a sequence, a sequence, or the fragments of a nested
    // encapsulated pixel data element; delimiters close what they end.
    bool opens = false;
    TOpen open{TNest::Sequence, Cardinal(group) << 16 | element, 0, valueEnd};
    if (group == 0xFFFE) {
      if (element == 0xE000 && !nest.empty() && nest.back().Kind == TNest::Sequence) {
        opens = true;
        open.Kind = TNest::Item;
        open.Items = nest.back().Items++;
      } else if (element == 0xE00D) {
        closeUntil(TNest::Item);
      } else if (element == 0xE0DD && !nest.empty()) {
        closeUntil(nest.back().Kind == TNest::Fragments ? TNest::Fragments : TNest::Sequence);
      }
    } else if (group == 0x7FE0 && element == 0x0010) {
      if (!nest.empty() && undefined) {
        opens = true;
        open.Kind = TNest::Fragments;
      }
    } else {
      opens = undefined || (explicitVR ? AnsiString(reinterpret_cast<const char*>(e), 2) == "SQ" : vr == "SQ");
    }

    if (group == 0x7FE0 && element == 0x0010 && nest.empty()) {
      P.BitsPerSample = C.BitsStored;
      P.SamplesPerPixel = C.SamplesPerPixel;
      P.Width = P.OriginalWidth = C.Columns;
      P.Height = P.OriginalHeight = C.Rows;
      C.PixelLength = undefined ? -1 : Int64(length);
      C.PixelWords = vr == "OW";
      C.Frames = FramesHeld(C);
      P.SetImageCount(C.Frames);
      if (!Preview) {
        DecodeDICOMPixels(C);
        if (!IEAborting(*C.Progress) || C.Bitmap->GetWidth() > 0) P.SetImageIndex(C.Frame);
      }
      return;
    }

    const Int64 remaining = C.StreamSize - s->Position();
    Byte* buffer = nullptr;
    Cardinal number = 0;
    if (!undefined && length > 0 && Int64(length) <= remaining) {
      buffer = static_cast<Byte*>(std::malloc(size_t(length) + 1));
      if (!buffer) throw std::bad_alloc();
      if (!IEReadFully(s, buffer, length)) {
        std::free(buffer);
        break;
      }
      buffer[length] = 0;
      if (size_t(size) * size_t(count) <= length) buffer[size_t(size) * size_t(count)] = 0;
      if (count == 1 && size == 1) number = buffer[0];
      if (count == 1 && size == 2) {
        const Word w = static_cast<Word>(buffer[0] | buffer[1] << 8);
        number = swap ? Swap16(w) : w;
      }
      if (count == 1 && size == 4) number = swap ? Swap32(LE32(buffer)) : LE32(buffer);
    }
    const Integer dataLength = buffer ? static_cast<Integer>(length) : undefined ? -1 : 0;
    P.DicomTags->AddTag(group, element, vr, buffer, dataLength);
    if (opens) {
      // A sequence or item of a given length is listed whole and walked into as well.
      if (buffer) s->SetPosition(valueAt);
      nest.push_back(open);
      continue;
    }
    if (!buffer) continue;
    if (!nest.empty()) {
      if (group == 0x0028 && (element == 0x1050 || element == 0x1051)) {
        if (TDICOMContext::TVoi* level = functionalLevel(0x00289132)) {
          level->Window = true;
          if (element == 0x1050) {
            level->Centre = FirstNumber(buffer, dataLength, -1);
            if (level->Centre == 0) level->Centre = -1;
          } else {
            level->Width = FirstNumber(buffer, dataLength, -1);
          }
        }
      }
      continue;
    }
    const Integer n = ClampedNumber(number);
    if (group == 2 && element == 0x0010) {
      C.TransferSyntax = Trim(Text(buffer, dataLength));
      if (C.TransferSyntax == kExplicitBig) C.Little = false;
      // The data set after a deflated meta group is one zlib stream: no element can be read from it.
      if (C.TransferSyntax == kDeflated) return Fail(C, "the DICOM transfer syntax " + C.TransferSyntax + " (deflated) is not supported");
    } else if (group == 0x0028) {
      switch (element) {
        case 0x0002: C.SamplesPerPixel = n; break;
        case 0x0004: C.Photometric = Text(buffer, dataLength); break;
        case 0x0006: C.Planar = n; break;
        case 0x0008: {
          const Integer f = StrToIntDef(Trim(Text(buffer, dataLength)), 1);
          C.Frames = f < 1 ? 1 : f;
          break;
        }
        case 0x0010: C.Rows = n; break;
        case 0x0011: C.Columns = n; break;
        case 0x0100:
          C.BitsAllocated = n;
          if (C.BitsStored == 0) C.BitsStored = n;
          break;
        case 0x0101:
          C.BitsStored = n;
          if (C.BitsAllocated == 0) C.BitsAllocated = n;
          break;
        case 0x0103: C.PixelRepresentation = n; break;
        case 0x1050:
          C.WindowCentre = FirstNumber(buffer, dataLength, -1);
          if (C.WindowCentre == 0) C.WindowCentre = -1;
          break;
        case 0x1051: C.WindowWidth = FirstNumber(buffer, dataLength, -1); break;
        case 0x1052: C.Intercept = FirstNumber(buffer, dataLength, -1); break;
        // A slope the text does not give leaves the samples as they are, not mirrored.
        case 0x1053: C.Slope = FirstNumber(buffer, dataLength, 1); break;
        case 0x1101:
        case 0x1102:
        case 0x1103:
          if (dataLength >= 6) {
            TDICOMContext::TLut& l = C.Lut[element - 0x1101];
            auto value = [&](Integer i) {
              const Word w = static_cast<Word>(buffer[2 * i] | buffer[2 * i + 1] << 8);
              return Integer(swap ? Swap16(w) : w);
            };
            l.Described = true;
            l.Entries = value(0);
            l.First = value(1);
            l.Bits = value(2);
          }
          break;
        case 0x1201:
        case 0x1202:
        case 0x1203: C.Lut[element - 0x1201].Data.assign(buffer, buffer + dataLength); break;
        default: break;
      }
    }
  }
  Fail(C, "the DICOM file has no pixel data");
}

}  // namespace

const char* DICOMDictionaryVR(Word Group, Word Element) {
  const Cardinal key = Cardinal(Group) << 16 | Element;
  const auto* end = std::end(DICOMDictionary);
  const auto* it = std::lower_bound(std::begin(DICOMDictionary), end, key, [](const TDictionaryRow& R, Cardinal K) {
    return (Cardinal(R.Group) << 16 | R.Element) < K;
  });
  return it != end && it->Group == Group && it->Element == Element ? it->VR : "xs";
}

bool IsDICOM(TStream* Stream) {
  try {
    const Int64 pos = Stream->Position();
    Byte magic[4] = {0, 0, 0, 0};
    bool found = false;
    if (Stream->Size() - pos >= 132) {
      Stream->SetPosition(pos + 128);
      found = Stream->Read(magic, 4) == 4 && std::memcmp(magic, "DICM", 4) == 0;
    }
    Stream->SetPosition(pos);
    return found;
  } catch (...) {
    return false;
  }
}

void ReadDICOMStream(TStream* Stream, TIOParamsVals& IOParams, TIEBitmap* Bitmap, TIECodecProgress& Progress,
                     bool Preview) {
  // The framework bitmap holds no 16-bit grey: decode beside it and hand it the result in colour.
  std::unique_ptr<TIEBitmap> work;
  if (Bitmap->Location == ieTBitmap) {
    work = std::make_unique<TIEBitmap>();
    work->Location = ieMemory;
  }
  try {
    TIEBufferedReadStream buffered(Stream, 8192, IEBufferedReadRelative);
    TDICOMContext c;
    c.Params = &IOParams;
    c.Bitmap = work ? work.get() : Bitmap;
    c.Progress = &Progress;
    c.Stream = &buffered;
    c.StreamSize = buffered.Size();
    ReadBody(c, Preview);
    IOParams.SetImageCount(c.Frames);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the DICOM file");
  } catch (const Exception& e) {
    IEFail(Progress, e.Message.empty() ? AnsiString("the DICOM file cannot be read") : e.Message);
  }
  if (work && work->GetWidth() > 0) {
    if (work->GetPixelFormat() != ie1g) work->SetPixelFormat(ie24RGB);
    Bitmap->Assign(work.get());
  }
}
