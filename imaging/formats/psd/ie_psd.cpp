#include "imaging/formats/psd/ie_psd.h"

#include <algorithm>
#include <cstdint>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "imaging/core/ie_cmyk.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_markers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/formats/compression/ie_packbits.h"
#include "imaging/formats/compression/ie_zlib_glue.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/ie_pending_colors.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/formats/psd/ie_psd_ink_planes.h"
#include "platform/rtl/exceptions.h"

namespace {

constexpr Integer kHeaderSize = 26;

AnsiString Num(Int64 V) { return std::to_string(V); }

Word GetBE16(const Byte* p) { return Word(p[0] << 8 | p[1]); }
DWORD GetBE32(const Byte* p) { return DWORD(p[0]) << 24 | DWORD(p[1]) << 16 | DWORD(p[2]) << 8 | DWORD(p[3]); }

struct THeader {
  Integer Channels = 0, Depth = 0, Mode = 0;
  Int64 Width = 0, Height = 0;
};

bool ParseHeader(const Byte* h, THeader& H) {
  if (std::memcmp(h, "8BPS", 4) != 0 || GetBE16(h + 4) != 1) return false;
  H.Channels = GetBE16(h + 12);
  H.Height = GetBE32(h + 14);
  H.Width = GetBE32(h + 18);
  H.Depth = GetBE16(h + 22);
  H.Mode = GetBE16(h + 24);
  return H.Channels >= 1 && H.Channels <= 24 && H.Depth >= 1 && H.Depth <= 16 && H.Mode <= 9;
}

// The pixel format the channels of a colour mode and depth are decoded into; ieNull for the
// ones this reader does not decode.
TIEPixelFormat FormatFor(Integer Mode, Integer Depth) {
  switch (Mode) {
    case 0: return Depth == 1 ? ie1g : ieNull;
    case 1:
    case 8: return Depth == 8 ? ie8g : Depth == 16 ? ie16g : ieNull;
    case 2: return Depth == 8 ? ie8p : ieNull;
    case 3: return Depth == 8 ? ie24RGB : Depth == 16 ? ieRGB48 : ieNull;
    case 4: return Depth == 8 || Depth == 16 ? ieCMYK : ieNull;
    case 9: return Depth == 8 || Depth == 16 ? ieCIELab : ieNull;
    default: return ieNull;
  }
}

Integer ColourChannels(Integer Mode) { return Mode == 3 || Mode == 9 ? 3 : Mode == 4 ? 4 : 1; }

// Photoshop keeps the merged image of a transparent RGB picture blended over white: stored =
// colour x A + white x (1 - A). The colour under a 16-bit stored sample, worked as ImageMagick
// works it and cut to a whole level, so that its reading and ours agree to the level.
Word UnderWhite(double Stored, double A) {
  const double v = (Stored - (1.0 - A) * 65535.0) / A;
  return v <= 0 ? Word(0) : v >= 65535.0 ? Word(65535) : Word(v);
}
// The same for an 8-bit sample and alpha.
Integer UnderWhite8(Integer Stored, Integer Alpha) { return UnderWhite(Stored * 257.0, Alpha * 257 / 65535.0) / 257; }

// A progress record of its own, for the embedded JPEG thumbnail: its failure is not the file's.
struct TOwnProgress {
  std::atomic<bool> Aborting{false};
  AnsiString Reason;
  TIECodecProgress Progress;
  TOwnProgress() {
    Progress.Aborting = &Aborting;
    Progress.FailureReason = &Reason;
  }
};

// A read past what the file holds; Where names the part of the file.
struct TShort {
  AnsiString Where;
};

struct TRecord;

class TPsdReader {
 public:
  TPsdReader(TStream* S, TIOParamsVals& P, TIECodecProgress& Progress)
      : FS(S), FP(P), FProgress(Progress), FStart(S->Position()), FEnd(S->Size()) {}

  void Run(TIEBitmap* Bitmap, bool LoadLayers, TIEPSDLayers* Layers);

 private:
  Int64 Pos() const { return FS->Position(); }
  Int64 Left() const { return std::max<Int64>(0, FEnd - Pos()); }
  void Read(void* Buffer, Int64 Count, const char* Where) {
    if (Count > Left() || !IEReadFully(FS, Buffer, Count)) throw TShort{Where};
  }
  Word U16(const char* Where) {
    Byte b[2];
    Read(b, 2, Where);
    return GetBE16(b);
  }
  DWORD U32(const char* Where) {
    Byte b[4];
    Read(b, 4, Where);
    return GetBE32(b);
  }
  Integer S32(const char* Where) { return static_cast<Integer>(static_cast<int32_t>(U32(Where))); }
  void Seek(Int64 To) { FS->SetPosition(std::min(To, FEnd)); }
  // The end of a section of Length bytes from here, refused when the file does not hold it.
  bool SectionEnd(Int64 Length, Int64 Limit, const char* What, Int64& End) {
    End = Pos() + Length;
    if (End <= Limit) return true;
    IEFail(FProgress, AnsiString("the Photoshop ") + What + " claims " + Num(Length) + " bytes, the file holds " +
                          Num(std::max<Int64>(0, Limit - Pos())));
    return false;
  }

  void ReadResources(Int64 End);
  void ApplyResource(Integer Id, const std::vector<Byte>& Data);
  bool ReadLayers(bool LoadLayers, TIEPSDLayers* Layers);
  // The additional information after the global layer mask info, up to End: what says the
  // merged image's first extra channel is its transparency.
  void ReadSectionTail(Int64 InfoEnd, Int64 End);
  // The merged image made from the layers, for a file whose merged planes are a placeholder.
  bool ComposeMerged(TIEBitmap* Work, const TIEPSDLayers& From, size_t First);
  bool ReadLayerChannels(TIEPSDLayers& Out, Integer Count);
  // Whether the layer lists each of its inks at most once, its black after the others.
  static bool BlackComesLast(const TRecord& R);
  bool ReadMerged(TIEBitmap* Work);
  // A CMYK image whose colours come from the printer profile, by a conversion threads may share
  // (not its own embedded profile, not kept as inks).
  bool InksThroughPrinterProfile() const {
    return FFormat == ieCMYK && !FP.NativePixelFormat && !(FHadICC && IEEnableCMS && FP.EmbeddedICCProfile) &&
           IEConvertColorShared(&FP);
  }
  // Decodes Rows rows of RowBytes each, raw or packed, from the position up to Limit, handing
  // each to Place. Counts: the packed length of each row (packed data only).
  template <class TPlace>
  bool DecodeRows(bool Packed, const std::vector<Word>& Counts, size_t CountAt, Int64 Rows, size_t RowBytes,
                  Int64 Limit, const AnsiString& What, TPlace Place, TIERowStepper* Step);
  // Inflates Length bytes at the position into exactly Size bytes, undoing the row prediction
  // of compression 3 (rows of RowBytes at Depth bits); False with a reason when they do not
  // hold that much.
  bool Inflate(Int64 Length, size_t Size, bool Predicted, size_t RowBytes, const AnsiString& What,
               std::vector<Byte>& Out);
  // ExtraIsAlpha: the channel after the colour channels is the image's transparency (always so
  // in a layer; in the merged image only where the file says so).
  void PlaceRow(TIEBitmap* B, Integer Channel, Integer Y, const Byte* Row, bool ExtraIsAlpha);
  void ApplyTransparentIndex(TIEBitmap* B);
  // Photoshop keeps the merged image of a transparent RGB picture blended over white: each
  // colour of a pixel that is partly transparent is taken back to what lies under that white.
  // Alpha16: the 16-bit transparency samples of a deep file, row after row.
  void RemoveWhiteMatte(TIEBitmap* B, const std::vector<Word>& Alpha16);
  // Through the embedded profile when UseProfile, else by plain conversion.
  void ToDisplayFormat(TIEBitmap* B, bool UseProfile);

  TStream* FS;
  TIOParamsVals& FP;
  TIECodecProgress& FProgress;
  // Damage of the layer section found while passing over it, reported once the merged image is read.
  AnsiString FLayerDamage;
  Int64 FStart, FEnd;
  THeader FH;
  TIEPixelFormat FFormat = ieNull;
  Integer FColours = 1;
  Integer FTransparentIndex = -1;
  bool FHadICC = false;
  bool FThumbnailTaken = false;
  TIEBitmap* FBitmap = nullptr;  // the caller's, for the thumbnail
  bool FLoadLayers = false;
  std::vector<TRGB> FPalette;
  // The version info resource says the merged planes are not the picture (maximum
  // compatibility off): the layers make it.
  bool FMergedNotReal = false;
  // The merged image's first extra channel is its transparency: a negative layer count or a
  // merged transparency block. Otherwise extra channels are saved selections or spot colours.
  bool FMergedAlpha = false;
  // The layers are read for the merged image even where the caller does not ask for them;
  // those it does not ask for are kept here.
  bool FCompose = false;
  TIEPSDLayers FOwnLayers;
};

size_t RowBytesOf(Int64 Width, Integer Depth) { return size_t((Width * Depth + 7) / 8); }

// The fewest bytes a channel of Rows x RowBytes can be coded in: packed, two bytes repeat up to
// 128, after a table of two bytes a row; raw, every byte.
// Claims past what 64 bits hold answer the largest value: no input holds them.
Int64 DensestChannel(bool Packed, Int64 Rows, size_t RowBytes) {
  const Int64 PerRow = Packed ? 2 + 2 * ((Int64(RowBytes) + 127) / 128) : Int64(RowBytes);
  Int64 Bytes = 0;
  if (Rows < 0 || PerRow < 0 || __builtin_mul_overflow(Rows, PerRow, &Bytes)) return INT64_MAX;
  return Bytes;
}

// The fewest bytes Deflate can pack a channel of Rows x RowBytes into.
Int64 DensestDeflated(Int64 Rows, size_t RowBytes) {
  const Int64 Raw = DensestChannel(false, Rows, RowBytes);
  return Raw / IEDeflateMaxRatio + (Raw % IEDeflateMaxRatio != 0);
}

template <class TPlace>
bool TPsdReader::DecodeRows(bool Packed, const std::vector<Word>& Counts, size_t CountAt, Int64 Rows,
                            size_t RowBytes, Int64 Limit, const AnsiString& What, TPlace Place, TIERowStepper* Step) {
  std::vector<Byte> row(RowBytes), packed;
  for (Int64 y = 0; y < Rows; ++y) {
    bool whole = true;
    if (!Packed) {
      whole = Pos() + Int64(RowBytes) <= Limit && IEReadFully(FS, row.data(), Int64(RowBytes));
    } else {
      const size_t n = Counts[CountAt + size_t(y)];
      packed.resize(n);
      if (Pos() + Int64(n) > Limit || !IEReadFully(FS, packed.data(), Int64(n))) {
        whole = false;
      } else {
        const TIEPackBitsResult r = IEPackBitsDecode(packed.data(), n, row.data(), RowBytes);
        if (r.Written < RowBytes) {
          std::fill(row.begin() + Int64(r.Written), row.end(), 0);
          Place(Integer(y), row.data());
          IEFail(FProgress, "row " + Num(y) + " of the Photoshop " + What + " unpacks to " + Num(Int64(r.Written)) +
                                " of its " + Num(Int64(RowBytes)) + " bytes");
          return false;
        }
      }
    }
    if (!whole) {
      IEFail(FProgress, "the Photoshop " + What + " ends after " + Num(y) + " of its " + Num(Rows) + " rows");
      return false;
    }
    Place(Integer(y), row.data());
    if (Step && !Step->Next()) return false;
  }
  return true;
}

bool TPsdReader::Inflate(Int64 Length, size_t Size, bool Predicted, size_t RowBytes, const AnsiString& What,
                         std::vector<Byte>& Out) {
  std::vector<Byte> in(static_cast<size_t>(Length));
  Read(in.data(), Length, "layer channels");
  Out.assign(Size, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) throw std::bad_alloc();
  z.next_in = in.data();
  z.avail_in = uInt(in.size());
  z.next_out = Out.data();
  z.avail_out = uInt(Size);
  const int result = inflate(&z, Z_FINISH);
  const size_t got = Size - z.avail_out;
  inflateEnd(&z);
  // Data that goes on past the pixels (Z_BUF_ERROR with the output full) loses nothing.
  if (got < Size || (result != Z_STREAM_END && result != Z_BUF_ERROR)) {
    IEFail(FProgress, "the Photoshop " + What + " inflates to " + Num(Int64(got)) + " of its " + Num(Int64(Size)) +
                          " bytes" + (result < 0 && result != Z_BUF_ERROR ? AnsiString(" (") + IEZlibErrorText(result) + ")" : ""));
    return false;
  }
  if (Predicted)
    for (size_t row = 0; row + RowBytes <= Size && RowBytes > 0; row += RowBytes) {
      Byte* r = Out.data() + row;
      if (FH.Depth == 16) {
        for (size_t i = 2; i + 1 < RowBytes; i += 2) {
          const Word v = Word(GetBE16(r + i) + GetBE16(r + i - 2));
          r[i] = Byte(v >> 8);
          r[i + 1] = Byte(v);
        }
      } else {
        for (size_t i = 1; i < RowBytes; ++i) r[i] = Byte(r[i] + r[i - 1]);
      }
    }
  return true;
}

void TPsdReader::PlaceRow(TIEBitmap* B, Integer Channel, Integer Y, const Byte* Row, bool ExtraIsAlpha) {
  const Integer w = B->GetWidth();
  const bool wide = FH.Depth == 16;
  const TIEPixelFormat f = B->GetPixelFormat();
  const bool alpha = Channel == -1 || (ExtraIsAlpha && Channel == FColours && f != ie1g && f != ie8p);
  if (alpha) {
    Byte* d = static_cast<Byte*>(B->GetAlphaChannel()->GetScanline(Y));
    for (Integer x = 0; x < w; ++x) d[x] = wide ? Row[2 * x] : Row[x];
    return;
  }
  if (Channel < 0 || Channel >= FColours) return;  // spot colours and masks of the user
  Byte* d = static_cast<Byte*>(B->GetScanline(Y));
  switch (f) {
    case ie1g:
      for (size_t i = 0, n = RowBytesOf(w, 1); i < n; ++i) d[i] = Byte(~Row[i]);
      break;
    case ie8g:
    case ie8p: std::memcpy(d, Row, size_t(w)); break;
    case ie16g:
      for (Integer x = 0; x < w; ++x) {
        const Word v = GetBE16(Row + 2 * x);
        std::memcpy(d + 2 * x, &v, 2);
      }
      break;
    case ie24RGB:
      for (Integer x = 0; x < w; ++x) d[3 * x + 2 - Channel] = Row[x];
      break;
    case ieRGB48:
      for (Integer x = 0; x < w; ++x) {
        const Word v = GetBE16(Row + 2 * x);
        std::memcpy(d + 6 * x + 2 * Channel, &v, 2);
      }
      break;
    case ieCMYK:
      for (Integer x = 0; x < w; ++x) d[4 * x + Channel] = wide ? Row[2 * x] : Row[x];
      break;
    case ieCIELab:
      for (Integer x = 0; x < w; ++x) {
        const Byte v = wide ? Row[2 * x] : Row[x];
        d[3 * x + Channel] = Channel == 0 ? v : Byte(v - 128);
      }
      break;
    default: break;
  }
}

void TPsdReader::ApplyTransparentIndex(TIEBitmap* B) {
  if (B->GetPixelFormat() != ie8p || FTransparentIndex < 0) return;
  TIEBitmap* a = B->GetAlphaChannel();
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    const Byte* s = static_cast<const Byte*>(B->GetScanline(y));
    Byte* d = static_cast<Byte*>(a->GetScanline(y));
    for (Integer x = 0; x < B->GetWidth(); ++x) d[x] = s[x] == FTransparentIndex ? 0 : 255;
  }
  a->Full = false;
}

void TPsdReader::ToDisplayFormat(TIEBitmap* B, bool UseProfile) {
  if (B->IsEmpty() || B->GetPixelFormat() == ie1g) return;
  TIEICC* embedded = FP.EmbeddedICCProfile;
  if (UseProfile) {
    if (!embedded->IsValid()) embedded->OpenProfile();
    TIEICC* target = FP.GetSystemICCProfile();
    if (!target->IsValid()) target->OpenProfile();
    if (embedded->IsValid() && target->IsValid() && embedded->TransformBitmap(B, ie24RGB, target)) return;
  }
  B->SetPixelFormat(ie24RGB);
}

void TPsdReader::ApplyResource(Integer Id, const std::vector<Byte>& Data) {
  const Integer size = Integer(Data.size());
  switch (Id) {
    case 1005:
      if (size >= 16) {
        FP.SetDpiX(Integer(GetBE32(Data.data()) >> 16));
        FP.SetDpiY(Integer(GetBE32(Data.data() + 8) >> 16));
      }
      break;
    case 1028: FP.IptcInfo->LoadFromBuffer(Data.data(), size); break;
    case 1036: {
      if (size <= 28) break;
      TMemoryStream jpeg;
      jpeg.WriteBuffer(Data.data() + 28, size - 28);
      jpeg.SetPosition(0);
      TIOParamsVals params(nullptr);
      TOwnProgress own;
      TIEBitmap* thumb = FP.GetExifBitmap();
      ReadJPEGStream(&jpeg, nullptr, thumb, params, own.Progress, false, false, false, false, true, true, -1, false);
      // A damaged thumbnail costs the thumbnail, not the image.
      if (own.Aborting) {
        thumb->FreeImage(true);
        break;
      }
      if (FP.GetExifThumbnail && FBitmap) {
        FBitmap->Assign(thumb);
        FLoadLayers = false;
        FThumbnailTaken = true;
      }
      break;
    }
    case 1039:
      FP.GetEmbeddedICCProfile()->LoadFromBuffer(Data.data(), size);
      FHadICC = true;
      break;
    case 1047:
      if (size >= 2) FTransparentIndex = GetBE16(Data.data());
      break;
    case 1057:
      // Version info: a 32-bit version, then whether the merged planes are the real picture.
      if (size >= 5) FMergedNotReal = Data[4] == 0;
      break;
    case 1060: FP.XMP.assign(reinterpret_cast<const char*>(Data.data()), Data.size()); break;
    default: break;
  }
}

void TPsdReader::ReadResources(Int64 End) {
  // Resource names are Pascal strings padded to an even length, data padded to an even length.
  while (End - Pos() >= 12) {
    if ((Pos() - FStart) & 1) Seek(Pos() + 1);
    if (End - Pos() < 12) break;
    Byte sig[4];
    Read(sig, 4, "image resources");
    if (std::memcmp(sig, "8BIM", 4) != 0) break;
    const Integer id = U16("image resources");
    Byte nameLength;
    Read(&nameLength, 1, "image resources");
    Seek(Pos() + nameLength + ((nameLength & 1) ? 0 : 1));
    if (End - Pos() < 4) break;
    const Int64 size = U32("image resources");
    if (size > End - Pos()) break;
    std::vector<Byte> data(static_cast<size_t>(size));
    if (size > 0) Read(data.data(), size, "image resources");
    ApplyResource(id, data);
  }
}

bool TPsdReader::ReadMerged(TIEBitmap* Work) {
  const Integer compression = U16("merged image");
  if (compression > 3) {
    IEFail(FProgress, "the Photoshop merged image has compression " + Num(compression) + ", which is not supported");
    return false;
  }
  const bool packed = compression == 1, zipped = compression >= 2;
  const Int64 rows = Int64(FH.Channels) * FH.Height;
  const size_t rowBytes = RowBytesOf(FH.Width, FH.Depth);
  const Int64 densest = zipped ? DensestDeflated(rows, rowBytes)
                               : DensestChannel(packed, rows, rowBytes);
  if (!IECheckInputHolds(FProgress, "the Photoshop merged image", FH.Width, FH.Height, densest, Left())) return false;
  // The transparency of a deep merged image, kept whole for taking out the white.
  const bool matted = FMergedAlpha && FH.Mode == 3 && FH.Channels > FColours;
  std::vector<Word> alpha16;
  // Inks become colours as their black plane arrives.
  const bool inksToColours = InksThroughPrinterProfile();
  const TIEPixelFormat format = inksToColours ? ie24RGB : FFormat;
  std::unique_ptr<TIEPsdInkPlanes> inks;
  auto place = [&](Integer c, Integer y, const Byte* Row) {
    if (inks && c < FColours) inks->Place(c, y, Row);
    else PlaceRow(Work, c, y, Row, FMergedAlpha);
    if (matted && FH.Depth == 16 && c == FColours) {
      if (alpha16.empty()) alpha16.resize(size_t(FH.Width) * size_t(FH.Height));
      Word* d = alpha16.data() + size_t(y) * size_t(FH.Width);
      for (Int64 x = 0; x < FH.Width; ++x) d[x] = GetBE16(Row + 2 * x);
    }
  };
  if (zipped) {
    std::vector<Byte> all;
    if (IEAllocateImage(FProgress, Work, FH.Width, FH.Height, format) == ieNull) return false;
    if (!Inflate(Left(), size_t(rows) * rowBytes, compression == 3, rowBytes, "merged image", all)) return false;
    if (inksToColours) inks = std::make_unique<TIEPsdInkPlanes>(Work, &FP, FH.Depth == 16);
    for (Integer c = 0; c < FH.Channels; ++c)
      for (Integer y = 0; y < FH.Height; ++y) place(c, y, all.data() + (size_t(c) * size_t(FH.Height) + size_t(y)) * rowBytes);
    if (inks) inks->Finish();
    if (FFormat == ie8p)
      for (Integer i = 0; i < 256 && i < Integer(FPalette.size()); ++i) Work->SetPaletteEntry(i, FPalette[size_t(i)]);
    ApplyTransparentIndex(Work);
    if (matted) RemoveWhiteMatte(Work, alpha16);
    return true;
  }
  std::vector<Word> counts;
  if (packed) {
    std::vector<Byte> table(static_cast<size_t>(rows) * 2);
    Read(table.data(), Int64(table.size()), "merged image");
    counts.resize(static_cast<size_t>(rows));
    for (size_t i = 0; i < counts.size(); ++i) counts[i] = GetBE16(table.data() + 2 * i);
  }
  if (IEAllocateImage(FProgress, Work, FH.Width, FH.Height, format) == ieNull) return false;
  if (FFormat == ie8p)
    for (Integer i = 0; i < 256 && i < Integer(FPalette.size()); ++i) Work->SetPaletteEntry(i, FPalette[size_t(i)]);
  if (inksToColours) inks = std::make_unique<TIEPsdInkPlanes>(Work, &FP, FH.Depth == 16);
  TIERowStepper step(FProgress, rows);
  bool whole = true;
  for (Integer c = 0; c < FH.Channels && whole; ++c) {
    whole = DecodeRows(
        packed, counts, size_t(c) * size_t(FH.Height), FH.Height, rowBytes, FEnd, "merged image",
        [&](Integer y, const Byte* row) {
          place(c, y, row);
          // Whoever hears of a new percentage may look at the rows read so far.
          if (inks && step.NextReportMoves()) inks->Flush();
        },
        &step);
  }
  // The rows read have their colours, however the reading ended.
  if (inks) inks->Finish();
  if (!whole) return false;
  ApplyTransparentIndex(Work);
  if (matted) RemoveWhiteMatte(Work, alpha16);
  return true;
}

void TPsdReader::RemoveWhiteMatte(TIEBitmap* B, const std::vector<Word>& Alpha16) {
  const TIEPixelFormat f = B->GetPixelFormat();
  if ((f != ie24RGB && f != ieRGB48) || !B->HasAlphaChannel()) return;
  const Integer w = B->GetWidth(), h = B->GetHeight();
  const bool wide = f == ieRGB48 && Alpha16.size() >= size_t(w) * size_t(h);
  for (Integer y = 0; y < h; ++y) {
    const Byte* a = static_cast<const Byte*>(B->GetAlphaChannel()->GetScanline(y));
    Byte* row = static_cast<Byte*>(B->GetScanline(y));
    for (Integer x = 0; x < w; ++x) {
      const Integer level = wide ? Alpha16[size_t(y) * size_t(w) + size_t(x)] : a[x] * 257;
      if (level == 0 || level == 65535) continue;
      const double A = level / 65535.0;
      if (f == ie24RGB) {
        Byte* p = row + 3 * size_t(x);
        for (Integer c = 0; c < 3; ++c) p[c] = Byte(UnderWhite(p[c] * 257.0, A) / 257);
      } else {
        Word* p = reinterpret_cast<Word*>(row + 6 * size_t(x));
        for (Integer c = 0; c < 3; ++c) {
          Word v;
          std::memcpy(&v, p + c, 2);
          v = UnderWhite(v, A);
          std::memcpy(p + c, &v, 2);
        }
      }
    }
  }
}

struct TRecord {
  Int64 Top = 0, Left = 0, Bottom = 0, Right = 0;
  struct TChannel {
    Integer Id;
    Int64 Length;
  };
  std::vector<TChannel> Channels;
  bool HasMask = false;
  Int64 MaskTop = 0, MaskLeft = 0, MaskBottom = 0, MaskRight = 0;
  TIEPSDLayer* Layer = nullptr;
  TIEPSDLayer* Mask = nullptr;
};

bool TPsdReader::BlackComesLast(const TRecord& R) {
  bool seen[4] = {false, false, false, false};
  for (const TRecord::TChannel& c : R.Channels) {
    if (c.Id < 0 || c.Id > 3) continue;
    if (seen[c.Id]) return false;
    seen[c.Id] = true;
    if (c.Id == 3 && !(seen[0] && seen[1] && seen[2])) return false;
  }
  return true;
}

bool TPsdReader::ReadLayers(bool LoadLayers, TIEPSDLayers* Layers) {
  const Int64 sectionLength = U32("layer section");
  Int64 sectionEnd;
  if (!SectionEnd(sectionLength, FEnd, "layer section", sectionEnd)) return false;
  if (sectionLength == 0) return true;
  const Int64 infoLength = U32("layer section");
  Int64 infoEnd;
  if (!SectionEnd(infoLength, sectionEnd, "layer information", infoEnd)) return false;
  Integer count = 0;
  if (infoLength >= 2) {
    const Integer written = int16_t(U16("layer information"));
    FMergedAlpha = written < 0;
    count = std::abs(written);
  }
  const Int64 recordsAt = Pos();
  ReadSectionTail(infoEnd, sectionEnd);
  Seek(recordsAt);
  // A record takes at least 34 bytes besides its channel list.
  const bool tooFew = Int64(count) * 34 > infoEnd - Pos();
  const AnsiString tooFewText = "the Photoshop layer information holds " + Num(infoEnd - Pos()) +
                                " bytes, too few for " + Num(count) + " layers";
  const bool asked = Layers && !(count > 1 && !LoadLayers);
  if (count == 0 || (!asked && !FCompose)) {
    // Passed over, but a count its records cannot hold is damage all the same: the merged
    // image is read and the damage reported after it.
    if (tooFew) FLayerDamage = tooFewText;
    Seek(sectionEnd);
    return true;
  }
  TIEPSDLayers* into = asked ? Layers : &FOwnLayers;
  if (tooFew) {
    IEFail(FProgress, tooFewText);
    return false;
  }
  const TIEPixelFormat layerFormat = FFormat;
  std::vector<TRecord> records(static_cast<size_t>(count));
  TIEPSDLayers read;
  for (Integer i = 0; i < count; ++i) {
    TRecord& r = records[size_t(i)];
    r.Top = S32("layer records");
    r.Left = S32("layer records");
    r.Bottom = S32("layer records");
    r.Right = S32("layer records");
    // A layer of no area (fill and adjustment layers are written with (0, 0) - (0, -1)) holds no
    // pixels: it goes like the layers of size 0, and the others load.
    r.Bottom = std::max(r.Bottom, r.Top);
    r.Right = std::max(r.Right, r.Left);
    const Integer channels = U16("layer records");
    if (Int64(channels) * 6 + 16 > infoEnd - Pos()) {
      IEFail(FProgress, "Photoshop layer " + Num(i) + " lists " + Num(channels) + " channels, more than its record holds");
      return false;
    }
    for (Integer c = 0; c < channels; ++c) {
      const Integer id = int16_t(U16("layer records"));
      const Int64 length = U32("layer records");
      r.Channels.push_back({id, length});
    }
    Byte blend[12];
    Read(blend, 12, "layer records");
    auto layer = std::make_unique<TIEPSDLayer>();
    layer->PosX = Integer(r.Left);
    layer->PosY = Integer(r.Top);
    layer->Opacity = blend[8];
    layer->Clip = blend[9] != 0;
    layer->Visible = (blend[10] & 2) == 0;
    const Int64 extraLength = U32("layer records");
    Int64 extraEnd;
    if (!SectionEnd(extraLength, infoEnd, "layer record", extraEnd)) return false;
    if (extraEnd - Pos() >= 4) {
      const Int64 maskLength = U32("layer records");
      const Int64 maskEnd = Pos() + maskLength;
      if (maskEnd > extraEnd) {
        IEFail(FProgress, "the mask of Photoshop layer " + Num(i) + " runs past its record");
        return false;
      }
      if (maskLength >= 16) {
        r.MaskTop = S32("layer records");
        r.MaskLeft = S32("layer records");
        r.MaskBottom = S32("layer records");
        r.MaskRight = S32("layer records");
        r.HasMask = true;
        if (r.MaskBottom < r.MaskTop || r.MaskRight < r.MaskLeft) {
          IEFail(FProgress, "the mask of Photoshop layer " + Num(i) + " has a negative size");
          return false;
        }
      }
      Seek(maskEnd);
    }
    if (extraEnd - Pos() >= 4) {
      const Int64 blendingLength = U32("layer records");
      Seek(std::min(extraEnd, Pos() + blendingLength));
    }
    if (extraEnd - Pos() >= 1) {
      const Int64 nameAt = Pos();
      Byte nameLength;
      Read(&nameLength, 1, "layer records");
      const Int64 n = std::min<Int64>(nameLength, extraEnd - Pos());
      std::string name(static_cast<size_t>(n), '\0');
      if (n > 0) Read(name.data(), n, "layer records");
      layer->LayerName = name;
      // The name is padded to a multiple of 4 bytes; tagged blocks follow, the fill opacity
      // among them.
      Seek(std::min(extraEnd, nameAt + ((Int64(nameLength) + 4) & ~Int64(3))));
      while (extraEnd - Pos() >= 12) {
        Byte tag[12];
        Read(tag, 12, "layer records");
        const Int64 length = GetBE32(tag + 8);
        if ((std::memcmp(tag, "8BIM", 4) != 0 && std::memcmp(tag, "8B64", 4) != 0) || length > extraEnd - Pos()) break;
        const Int64 next = Pos() + length;
        if (std::memcmp(tag + 4, "iOpa", 4) == 0 && length >= 1) {
          Byte fill;
          Read(&fill, 1, "layer records");
          layer->FillOpacity = fill;
        }
        Seek(next);
      }
    }
    Seek(extraEnd);
    layer->Owned = std::make_unique<TIEBitmap>();
    layer->Bitmap = layer->Owned.get();
    r.Layer = layer.get();
    read.push_back(std::move(layer));
    for (const TRecord::TChannel& c : r.Channels)
      if (c.Id == -2 && r.HasMask) {
        auto mask = std::make_unique<TIEPSDLayer>();
        mask->PosX = Integer(r.MaskLeft);
        mask->PosY = Integer(r.MaskTop);
        mask->MaskLayer = true;
        mask->Visible = false;
        mask->Owned = std::make_unique<TIEBitmap>();
        mask->Bitmap = mask->Owned.get();
        r.Mask = mask.get();
        read.push_back(std::move(mask));
        break;
      }
  }
  // The channel data of every layer follows the records: what they claim must be there.
  Int64 claimed = 0;
  for (const TRecord& r : records)
    for (const TRecord::TChannel& c : r.Channels) claimed += c.Length;
  if (claimed > infoEnd - Pos()) {
    IEFail(FProgress, "the channels of the Photoshop layers claim " + Num(claimed) + " bytes, the file holds " +
                          Num(infoEnd - Pos()));
    return false;
  }
  for (Integer i = 0; i < count; ++i) {
    TRecord& r = records[size_t(i)];
    // The inks of a layer the merged image is not made from become colours as its black
    // arrives, where its other inks come before it.
    const bool inksToColours = !FMergedNotReal && InksThroughPrinterProfile() && BlackComesLast(r);
    std::unique_ptr<TIEPsdInkPlanes> inks;
    for (const TRecord::TChannel& c : r.Channels) {
      const Int64 start = Pos(), end = start + c.Length;
      const bool isMask = c.Id == -2;
      if (isMask && !r.Mask) {
        Seek(end);
        continue;
      }
      const Int64 w = isMask ? r.MaskRight - r.MaskLeft : r.Right - r.Left;
      const Int64 h = isMask ? r.MaskBottom - r.MaskTop : r.Bottom - r.Top;
      if (w == 0 || h == 0 || c.Length < 2 || (!isMask && c.Id < -1)) {
        Seek(end);
        continue;
      }
      const Integer compression = U16("layer channels");
      if (compression > 3) {
        IEFail(FProgress, "a channel of Photoshop layer " + Num(i) + " has compression " + Num(compression) +
                              ", which is not supported");
        return false;
      }
      const bool packed = compression == 1, zipped = compression >= 2;
      // A rectangle beyond the image limits (edges at -2^31 and 2^31 - 1) is refused by its
      // fields before any size is worked out from it.
      const AnsiString outOfRange = IEImageSizeRefusal(w, h, IEPixelFormatBits[isMask ? ie8g : layerFormat]);
      if (!outOfRange.empty()) {
        const Int64 top = isMask ? r.MaskTop : r.Top, left = isMask ? r.MaskLeft : r.Left;
        IEFail(FProgress, AnsiString("the ") + (isMask ? "mask rectangle" : "rectangle") + " of Photoshop layer " + Num(i) +
                              " (top " + Num(top) + ", left " + Num(left) + ", bottom " + Num(top + h) + ", right " +
                              Num(left + w) + ") is out of range: " + outOfRange);
        return false;
      }
      const Integer depth = isMask ? 8 : FH.Depth;
      const size_t rowBytes = RowBytesOf(w, depth);
      const AnsiString what = "channel " + Num(c.Id) + " of layer " + Num(i);
      const Int64 densest = zipped ? DensestDeflated(h, rowBytes)
                                   : DensestChannel(packed, h, rowBytes);
      if (!IECheckInputHolds(FProgress, "the Photoshop " + what, w, h, densest, end - Pos())) return false;
      TIEBitmap* target = isMask ? r.Mask->Bitmap : r.Layer->Bitmap;
      if (target->IsEmpty()) {
        const TIEPixelFormat format = isMask ? ie8g : inksToColours ? ie24RGB : layerFormat;
        if (IEAllocateImage(FProgress, target, w, h, format) == ieNull) return false;
        if (target->GetPixelFormat() == ie8p)
          for (Integer k = 0; k < 256 && k < Integer(FPalette.size()); ++k) target->SetPaletteEntry(k, FPalette[size_t(k)]);
        if (!isMask && inksToColours) {
          // What a picture of inks filled with black holds where the layer lists no ink.
          const DWORD blank = IERGB2CMYK(0);
          Byte samples[4];
          std::memcpy(samples, &blank, 4);
          inks = std::make_unique<TIEPsdInkPlanes>(target, &FP, FH.Depth == 16, samples);
        } else if (!isMask) {
          target->Fill(0);
        }
      }
      const Integer id = isMask ? 0 : c.Id;
      auto place = [&](Integer y, const Byte* row) {
        if (isMask) std::memcpy(target->GetScanline(y), row, size_t(w));
        else if (inks && id >= 0 && id < FColours) inks->Place(id, y, row);
        else PlaceRow(target, id, y, row, true);
      };
      if (zipped) {
        std::vector<Byte> all;
        if (!Inflate(end - Pos(), size_t(h) * rowBytes, compression == 3, rowBytes, what, all)) return false;
        for (Integer y = 0; y < h; ++y) place(y, all.data() + size_t(y) * rowBytes);
        Seek(end);
        continue;
      }
      std::vector<Word> counts;
      if (packed) {
        std::vector<Byte> table(static_cast<size_t>(h) * 2);
        Read(table.data(), Int64(table.size()), "layer channels");
        counts.resize(static_cast<size_t>(h));
        for (size_t k = 0; k < counts.size(); ++k) counts[k] = GetBE16(table.data() + 2 * k);
      }
      const bool ok = DecodeRows(packed, counts, 0, h, rowBytes, end, what, place, nullptr);
      if (!ok) return false;
      Seek(end);
    }
    if (inks) inks->Finish();
    if (!r.Layer->Bitmap->IsEmpty()) ApplyTransparentIndex(r.Layer->Bitmap);
    if (FProgress.OnProgress) FProgress.OnProgress(FProgress.Sender, Integer(Int64(i) * 100 / count));
    if (IEAborting(FProgress)) return false;
  }
  Seek(sectionEnd);
  // Layers without pixels go, with their masks; so do masks without pixels, which mask nothing.
  for (size_t k = 0; k < read.size();) {
    const bool empty = read[k]->Bitmap->GetWidth() == 0 || read[k]->Bitmap->GetHeight() == 0;
    if (!empty) {
      ++k;
      continue;
    }
    const bool mask = read[k]->MaskLayer;
    read.erase(read.begin() + Int64(k));
    if (!mask && k < read.size() && read[k]->MaskLayer) read.erase(read.begin() + Int64(k));
  }
  for (auto& l : read) into->push_back(std::move(l));
  return true;
}

void TPsdReader::ReadSectionTail(Int64 InfoEnd, Int64 End) {
  Seek(InfoEnd);
  if (End - Pos() < 4) return;
  const Int64 maskLength = U32("layer section");
  if (maskLength > End - Pos()) return;
  Seek(Pos() + maskLength);
  while (End - Pos() >= 12) {
    Byte tag[12];
    Read(tag, 12, "layer section");
    const Int64 length = GetBE32(tag + 8);
    if ((std::memcmp(tag, "8BIM", 4) != 0 && std::memcmp(tag, "8B64", 4) != 0) || length > End - Pos()) return;
    const Int64 next = Pos() + length;
    const char* key = reinterpret_cast<const char*>(tag + 4);
    if (std::memcmp(key, "Mtrn", 4) == 0 || std::memcmp(key, "Mt16", 4) == 0 || std::memcmp(key, "Mt32", 4) == 0) {
      FMergedAlpha = true;
    } else if ((std::memcmp(key, "Lr16", 4) == 0 || std::memcmp(key, "Lr32", 4) == 0 || std::memcmp(key, "Layr", 4) == 0) &&
               length >= 2) {
      // The layers of deep files, counted as in the layer information.
      if (int16_t(U16("layer section")) < 0) FMergedAlpha = true;
    }
    Seek(next);
  }
}

bool TPsdReader::ComposeMerged(TIEBitmap* Work, const TIEPSDLayers& From, size_t First) {
  std::vector<const TIEPSDLayer*> shown;
  Int64 filled = 0;
  for (size_t k = First; k < From.size(); ++k) {
    const TIEPSDLayer* l = From[k].get();
    if (l->MaskLayer || !l->Visible || l->Bitmap->IsEmpty()) continue;
    shown.push_back(l);
    filled += Int64(l->Bitmap->GetWidth()) * l->Bitmap->GetHeight();
  }
  if (shown.empty()) {
    IEFail(FProgress, "the Photoshop file holds no merged image (its version info says the merged planes are not "
                      "the picture) and no layers to make one from");
    return false;
  }
  // The canvas is the header's claim: what the layers leave of it is blank.
  if (static_cast<long double>(FH.Width) * static_cast<long double>(FH.Height) - filled >
          static_cast<long double>(IESparseImageMaxPixels) &&
      !IECheckSparseImage(FProgress, "the Photoshop picture made from its layers", FH.Width, FH.Height))
    return false;
  if (IEAllocateImage(FProgress, Work, FH.Width, FH.Height, ie24RGB) == ieNull) return false;
  Work->Fill(0);
  TIEBitmap* canvasAlpha = Work->GetAlphaChannel();
  canvasAlpha->Fill(0);
  canvasAlpha->Full = false;
  // Each shown layer over what lies beneath, bottom first, by its alpha times its opacity.
  for (const TIEPSDLayer* l : shown) {
    TIEBitmap colour;
    colour.Location = ieMemory;
    colour.Assign(l->Bitmap);
    if (colour.GetPixelFormat() != ie24RGB) colour.SetPixelFormat(ie24RGB);
    TIEBitmap* alpha = l->Bitmap->HasAlphaChannel() ? l->Bitmap->GetAlphaChannel() : nullptr;
    const double opacity = l->Opacity / 255.0 * (l->FillOpacity / 255.0);
    const Int64 x0 = std::max<Int64>(0, l->PosX), y0 = std::max<Int64>(0, l->PosY);
    const Int64 x1 = std::min<Int64>(FH.Width, Int64(l->PosX) + colour.GetWidth());
    const Int64 y1 = std::min<Int64>(FH.Height, Int64(l->PosY) + colour.GetHeight());
    for (Int64 y = y0; y < y1; ++y) {
      const Integer sy = Integer(y - l->PosY);
      const Byte* s = static_cast<const Byte*>(colour.GetScanline(sy));
      const Byte* sa = alpha ? static_cast<const Byte*>(alpha->GetScanline(sy)) : nullptr;
      Byte* d = static_cast<Byte*>(Work->GetScanline(Integer(y)));
      Byte* da = static_cast<Byte*>(canvasAlpha->GetScanline(Integer(y)));
      for (Int64 x = x0; x < x1; ++x) {
        const Int64 sx = x - l->PosX;
        const double a = (sa ? sa[sx] : 255) / 255.0 * opacity, below = da[x] / 255.0 * (1 - a);
        const double out = a + below;
        if (out <= 0) continue;
        for (Integer c = 0; c < 3; ++c)
          d[3 * x + c] = Byte(std::lround((s[3 * sx + c] * a + d[3 * x + c] * below) / out));
        da[x] = Byte(std::lround(out * 255));
      }
    }
  }
  return true;
}

void TPsdReader::Run(TIEBitmap* Bitmap, bool LoadLayers, TIEPSDLayers* Layers) {
  FProgress.Val = 0;
  if (FProgress.OnProgress) FProgress.OnProgress(FProgress.Sender, 0);
  Byte h[kHeaderSize];
  if (Left() < kHeaderSize || !IEReadFully(FS, h, kHeaderSize)) return IEFail(FProgress, "the Photoshop file is too short for its header");
  if (!ParseHeader(h, FH)) {
    if (std::memcmp(h, "8BPS", 4) != 0 || GetBE16(h + 4) != 1)
      return IEFail(FProgress, "not a Photoshop image: the header is not one of version 1");
    return IEFail(FProgress, "Photoshop images of " + Num(FH.Channels) + " channels, colour mode " + Num(FH.Mode) +
                                 " with " + Num(FH.Depth) + " bits per channel are not supported");
  }
  FBitmap = Bitmap;
  FLoadLayers = LoadLayers;
  FP.Width = FP.OriginalWidth = Integer(std::min<Int64>(FH.Width, 0x7FFFFFFF));
  FP.Height = FP.OriginalHeight = Integer(std::min<Int64>(FH.Height, 0x7FFFFFFF));
  FP.BitsPerSample = FH.Depth;
  FP.SamplesPerPixel = FH.Channels;
  FP.SetDpiX(96);
  FP.SetDpiY(96);
  FFormat = FormatFor(FH.Mode, FH.Depth);
  FColours = ColourChannels(FH.Mode);

  const Int64 colourLength = U32("colour mode data");
  Int64 colourEnd;
  if (!SectionEnd(colourLength, FEnd, "colour mode data", colourEnd)) return;
  if (colourLength == 768) {
    Byte map[768];
    Read(map, 768, "colour mode data");
    FPalette.resize(256);
    for (Integer i = 0; i < 256; ++i) FPalette[size_t(i)] = TRGB{map[512 + i], map[256 + i], map[i]};
  }
  Seek(colourEnd);
  const Int64 resourceLength = U32("image resources");
  Int64 resourceEnd;
  if (!SectionEnd(resourceLength, FEnd, "image resources", resourceEnd)) return;
  ReadResources(resourceEnd);
  Seek(resourceEnd);
  if (FFormat == ieNull) {
    return IEFail(FProgress, "Photoshop images of colour mode " + Num(FH.Mode) + " with " + Num(FH.Depth) +
                                 " bits per channel are not supported");
  }
  // Inks shown through the printer profile: its transform is made while the planes are read.
  std::unique_ptr<TIEColorWarmUp> warmUp;
  if (InksThroughPrinterProfile()) warmUp = std::make_unique<TIEColorWarmUp>(iecCMYK, 4, &FP);
  // A framework bitmap cannot hold every format decoded here: decode aside, then hand over.
  std::unique_ptr<TIEBitmap> aside;
  TIEBitmap* work = Bitmap;
  if (Bitmap && Bitmap->Location == ieTBitmap) {
    aside = std::make_unique<TIEBitmap>();
    aside->Location = ieMemory;
    work = aside.get();
  }
  const size_t before = Layers ? Layers->size() : 0;
  FCompose = FMergedNotReal && work && !FThumbnailTaken;
  if (!ReadLayers(FLoadLayers, Layers)) return;
  const bool gotLayers = Layers && Layers->size() > before;

  const bool merged = work && !FThumbnailTaken && !(FLoadLayers && gotLayers);
  // Decided once: a transform marks the profile applied, and the merged image needs it as much
  // as the layers converted before it.
  const bool useProfile = FHadICC && IEEnableCMS && FP.EmbeddedICCProfile && !FP.EmbeddedICCProfile->Applied;
  auto showLayers = [&] {
    if (Layers)
      for (size_t k = before; k < Layers->size(); ++k)
        if (!(*Layers)[k]->MaskLayer) ToDisplayFormat((*Layers)[k]->Bitmap, useProfile);
  };
  // Layers the merged image is not made from take their colours before it is read: a layer of
  // inks gives its memory back before the merged picture takes its own.
  const bool layersFirst = !FP.NativePixelFormat && !FMergedNotReal;
  if (layersFirst) showLayers();
  if (merged) {
    if (!FMergedNotReal) {
      if (!ReadMerged(work)) return;
    } else if (!FOwnLayers.empty() || !Layers) {
      if (!ComposeMerged(work, FOwnLayers, 0)) return;
    } else if (!ComposeMerged(work, *Layers, before)) {
      return;
    }
  }
  if (!FP.NativePixelFormat) {
    if (!layersFirst) showLayers();
    if (merged) ToDisplayFormat(work, useProfile);
  }
  if (merged && aside) Bitmap->Assign(aside.get());
  if (!FLayerDamage.empty() && !IEAborting(FProgress)) IEFail(FProgress, FLayerDamage);
}

}  // namespace

bool IsPSD(TStream* Stream) {
  try {
    const Int64 pos = Stream->Position();
    Byte h[kHeaderSize];
    const bool got = Stream->Read(h, kHeaderSize) == kHeaderSize;
    Stream->SetPosition(pos);
    THeader header;
    return got && ParseHeader(h, header);
  } catch (...) {
    return false;
  }
}

void ReadPSDStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress,
                   bool LoadLayers, TIEPSDLayers* Layers) {
  try {
    TPsdReader reader(Stream, IOParams, Progress);
    reader.Run(Bitmap, LoadLayers, Layers);
  } catch (const TShort& e) {
    IEFail(Progress, "the Photoshop file ends in its " + e.Where);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the Photoshop image");
  } catch (const Exception& e) {
    IEFail(Progress, e.Message.empty() ? AnsiString("the Photoshop image cannot be read") : e.Message);
  }
}

// --- writing -----------------------------------------------------------------------------------

namespace {

// The file is built in memory: its sections begin with lengths known only at their ends.
class TOut {
 public:
  std::vector<Byte> B;
  size_t Size() const { return B.size(); }
  void U8(Integer V) { B.push_back(Byte(V)); }
  void U16(Integer V) {
    B.push_back(Byte(V >> 8));
    B.push_back(Byte(V));
  }
  void U32(DWORD V) {
    for (int i = 0; i < 4; ++i) B.push_back(Byte(V >> (24 - 8 * i)));
  }
  void Bytes(const void* P, size_t N) { B.insert(B.end(), static_cast<const Byte*>(P), static_cast<const Byte*>(P) + N); }
  void Text(const char* T) { Bytes(T, std::strlen(T)); }
  // A 32-bit length to be patched: its position.
  size_t Placeholder() {
    U32(0);
    return B.size() - 4;
  }
  void Patch32(size_t At, DWORD V) {
    for (int i = 0; i < 4; ++i) B[At + size_t(i)] = Byte(V >> (24 - 8 * i));
  }
  void Patch16(size_t At, Integer V) {
    B[At] = Byte(V >> 8);
    B[At + 1] = Byte(V);
  }
  // Everything written since the placeholder at At, as its length.
  void Close(size_t At) { Patch32(At, DWORD(B.size() - At - 4)); }
};

TIEPixelFormat WriteFormat(Integer Mode, Integer Depth) {
  switch (Mode) {
    case 0: return ie1g;
    case 1: return Depth == 16 ? ie16g : ie8g;
    case 2: return ie8p;
    case 3: return Depth == 16 ? ieRGB48 : ie24RGB;
    case 4: return ieCMYK;
    case 9: return ieCIELab;
    default: return ieNull;
  }
}

Integer DepthOf(TIEBitmap* B) {
  const Integer channels = B->GetChannelCount();
  return channels > 0 ? B->GetBitCount() / channels : 0;
}

// Channel -1 (alpha), -2 (the mask layer's bitmap) or a colour channel of row Y in file order.
void ChannelRow(TIEBitmap* B, Integer Channel, Integer Depth, Integer Y, std::vector<Byte>& Row) {
  const Integer w = B->GetWidth();
  const bool wide = Depth == 16;
  if (Channel == -1) {
    const Byte* a = static_cast<const Byte*>(B->GetAlphaChannel()->GetScanline(Y));
    Row.resize(size_t(w) * (wide ? 2 : 1));
    for (Integer x = 0; x < w; ++x) {
      if (wide) Row[2 * size_t(x)] = Row[2 * size_t(x) + 1] = a[x];  // v x 257
      else Row[size_t(x)] = a[x];
    }
    return;
  }
  const Byte* s = static_cast<const Byte*>(B->GetScanline(Y));
  if (Channel == -2) {
    Row.assign(s, s + w);
    return;
  }
  switch (B->GetPixelFormat()) {
    case ie1g: {
      const size_t n = RowBytesOf(w, 1);
      Row.resize(n);
      for (size_t i = 0; i < n; ++i) Row[i] = Byte(~s[i]);
      // Bits past the last pixel are paper, as the reader's inversion expects.
      if (w % 8) Row[n - 1] &= Byte(0xFF00 >> (w % 8));
      return;
    }
    case ie16g:
    case ieRGB48: {
      const Integer step = B->GetPixelFormat() == ie16g ? 1 : 3;
      Row.resize(size_t(w) * 2);
      for (Integer x = 0; x < w; ++x) {
        Word v;
        std::memcpy(&v, s + 2 * (size_t(x) * step + size_t(Channel)), 2);
        Row[2 * size_t(x)] = Byte(v >> 8);
        Row[2 * size_t(x) + 1] = Byte(v);
      }
      return;
    }
    default: {
      const Integer step = B->GetChannelCount();
      const Integer at = B->GetPixelFormat() == ie24RGB ? 2 - Channel : Channel;
      const Byte add = B->GetPixelFormat() == ieCIELab && Channel > 0 ? 128 : 0;
      Row.resize(size_t(w));
      for (Integer x = 0; x < w; ++x) Row[size_t(x)] = Byte(s[size_t(x) * step + size_t(at)] + add);
      return;
    }
  }
}

// Packed rows of the given channels of B, after one table of their row lengths.
void PackChannels(TOut& O, TIEBitmap* B, const std::vector<Integer>& Channels, Integer Depth) {
  const Integer h = B->GetHeight();
  const size_t table = O.Size();
  for (size_t i = 0; i < Channels.size() * size_t(h); ++i) O.U16(0);
  std::vector<Byte> row, packed;
  size_t entry = table;
  for (Integer c : Channels)
    for (Integer y = 0; y < h; ++y) {
      ChannelRow(B, c, Depth, y, row);
      packed.resize(IEPackBitsMaxPacked(row.size()));
      Integer n = 0;
      PackBitsRow(row.data(), Integer(row.size()), packed.data(), n);
      O.Bytes(packed.data(), size_t(n));
      O.Patch16(entry, n);
      entry += 2;
    }
}

void Resource(TOut& O, Integer Id, const void* Data, size_t Size) {
  if (O.Size() & 1) O.U8(0);
  O.Text("8BIM");
  O.U16(Id);
  O.U16(0);
  O.U32(DWORD(Size));
  O.Bytes(Data, Size);
}

bool UsesIndex(TIEBitmap* B, Byte Index) {
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    const Byte* s = static_cast<const Byte*>(B->GetScanline(y));
    if (std::memchr(s, Index, size_t(B->GetWidth()))) return true;
  }
  return false;
}

void WriteResources(TOut& O, TIOParamsVals& P, TIEBitmap* Merged) {
  const size_t at = O.Placeholder();
  Byte res[16] = {};
  auto fixed = [](Byte* p, Integer Dpi) {
    const DWORD v = DWORD(std::clamp(Dpi, 0, 32767)) << 16;
    for (int i = 0; i < 4; ++i) p[i] = Byte(v >> (24 - 8 * i));
    p[5] = 1;  // pixels per inch
    p[7] = 1;  // inches
  };
  fixed(res, P.DpiX);
  fixed(res + 8, P.DpiY);
  Resource(O, 1005, res, 16);
  // Index 255 is said to be transparent only when no pixel shows it: an opaque image read back
  // would lose those pixels otherwise.
  if (Merged->GetPixelFormat() == ie8p && !UsesIndex(Merged, 255)) {
    const Byte index[2] = {0, 255};
    Resource(O, 1047, index, 2);
  }
  if (P.IptcInfo && P.IptcInfo->Count() > 0) {
    void* block = nullptr;
    Integer length = 0;
    P.IptcInfo->SaveToBuffer(block, length, false);
    if (block && length > 0) Resource(O, 1028, block, size_t(length));
    std::free(block);
  }
  if (P.EmbeddedICCProfile && P.EmbeddedICCProfile->RawLength() > 0)
    Resource(O, 1039, P.EmbeddedICCProfile->RawData(), size_t(P.EmbeddedICCProfile->RawLength()));
  if (P.ExifBitmap && !P.ExifBitmap->IsEmpty()) {
    TIEBitmap thumb;
    thumb.Location = ieMemory;
    thumb.Assign(P.ExifBitmap);
    thumb.SetPixelFormat(ie24RGB);
    TMemoryStream jpeg;
    TIOParamsVals params(nullptr);
    TOwnProgress own;
    WriteJPEGStream(&jpeg, &thumb, params, own.Progress);
    if (!own.Aborting && jpeg.Size() > 0) {
      TOut t;
      const DWORD w = DWORD(thumb.GetWidth()), h = DWORD(thumb.GetHeight());
      t.U32(1);
      t.U32(w);
      t.U32(h);
      t.U32(w * 3);
      t.U32(w * h * 3);
      t.U32(DWORD(jpeg.Size()));
      t.U16(24);
      t.U16(1);
      const size_t head = t.Size();
      t.B.resize(head + size_t(jpeg.Size()));
      jpeg.SetPosition(0);
      jpeg.ReadBuffer(t.B.data() + head, jpeg.Size());
      Resource(O, 1036, t.B.data(), t.Size());
    }
  }
  if (!P.XMP.empty()) Resource(O, 1060, P.XMP.data(), P.XMP.size());
  if (O.Size() & 1) O.U8(0);
  O.Close(at);
}

// The colours of an RGB picture blended over white by its alpha, as the merged image of a
// transparent picture holds them. Of the stored values next to the blend, the one a reader takes
// back nearest to the colour is written: where the alpha leaves room, the very colour.
void MatteWithWhite(TIEBitmap* B) {
  auto best = [](Integer Colour, Integer Top, Integer Blend, auto Under) {
    Integer chosen = Blend, miss = std::abs(Under(Blend) - Colour);
    for (Integer s : {Blend - 1, Blend + 1})
      if (s >= 0 && s <= Top && std::abs(Under(s) - Colour) < miss) {
        chosen = s;
        miss = std::abs(Under(s) - Colour);
      }
    return chosen;
  };
  const bool wide = B->GetPixelFormat() == ieRGB48;
  TIEBitmap* alpha = B->GetAlphaChannel();
  for (Integer y = 0; y < B->GetHeight(); ++y) {
    const Byte* a = static_cast<const Byte*>(alpha->GetScanline(y));
    Byte* row = static_cast<Byte*>(B->GetScanline(y));
    for (Integer x = 0; x < B->GetWidth(); ++x) {
      const DWORD k = a[x];
      if (k == 255) continue;
      // Nothing of a wholly transparent pixel shows over the white.
      if (k == 0) {
        std::memset(row + (wide ? 6 : 3) * size_t(x), 0xFF, wide ? 6 : 3);
        continue;
      }
      if (wide) {
        for (Integer c = 0; c < 3; ++c) {
          Word v;
          std::memcpy(&v, row + 6 * size_t(x) + 2 * size_t(c), 2);
          const double A = k * 257 / 65535.0;
          v = Word(best(v, 65535, Integer((v * k + 65535 * (255 - k) + 127) / 255),
                        [A](Integer S) { return Integer(UnderWhite(S, A)); }));
          std::memcpy(row + 6 * size_t(x) + 2 * size_t(c), &v, 2);
        }
      } else {
        Byte* p = row + 3 * size_t(x);
        for (Integer c = 0; c < 3; ++c)
          p[c] = Byte(best(p[c], 255, Integer((p[c] * k + 255 * (255 - k) + 127) / 255),
                           [k](Integer S) { return UnderWhite8(S, Integer(k)); }));
      }
    }
  }
}

void WriteLayerSection(TOut& O, TIEBitmap* Merged, TIEPSDLayers& Given, Integer Depth, bool MergedAlpha,
                       TIECodecProgress& Progress) {
  const size_t sectionAt = O.Placeholder();
  const size_t infoAt = O.Placeholder();
  // Without layers, one layer shows the merged image.
  TIEPSDLayers stand;
  TIEPSDLayers& layers = Given.empty() ? stand : Given;
  if (Given.empty()) {
    stand.push_back(std::make_unique<TIEPSDLayer>());
    stand.back()->Bitmap = Merged;
  }
  Integer count = 0;
  for (auto& l : layers) count += l->MaskLayer ? 0 : 1;
  // A negative count says the merged image's first channel after the colours is its
  // transparency.
  O.U16((MergedAlpha ? -count : count) & 0xFFFF);
  struct TPlan {
    TIEPSDLayer* Layer;
    TIEPSDLayer* Mask;
    std::vector<Integer> Channels;
    std::vector<size_t> LengthAt;
  };
  std::vector<TPlan> plans;
  for (size_t i = 0; i < layers.size(); ++i) {
    TIEPSDLayer* l = layers[i].get();
    if (l->MaskLayer) continue;
    TPlan plan{l, nullptr, {}, {}};
    if (i + 1 < layers.size() && layers[i + 1]->MaskLayer) plan.Mask = layers[i + 1].get();
    TIEBitmap* b = l->Bitmap;
    // 1-bit layers have no room for an alpha of bytes.
    if (b->HasAlphaChannel() && Depth != 1) plan.Channels.push_back(-1);
    for (Integer c = 0; c < b->GetChannelCount(); ++c) plan.Channels.push_back(c);
    if (plan.Mask) plan.Channels.push_back(-2);
    const Integer top = l->PosY, left = l->PosX;
    O.U32(DWORD(top));
    O.U32(DWORD(left));
    O.U32(DWORD(top + b->GetHeight()));
    O.U32(DWORD(left + b->GetWidth()));
    O.U16(Integer(plan.Channels.size()));
    for (Integer c : plan.Channels) {
      O.U16(c & 0xFFFF);
      plan.LengthAt.push_back(O.Placeholder());
    }
    O.Text("8BIMnorm");
    O.U8(std::clamp(l->Opacity, 0, 255));
    O.U8(0);
    O.U8(l->Visible ? 0 : 2);
    O.U8(0);
    const size_t extraAt = O.Placeholder();
    if (plan.Mask) {
      TIEBitmap* m = plan.Mask->Bitmap;
      O.U32(20);
      O.U32(DWORD(plan.Mask->PosY));
      O.U32(DWORD(plan.Mask->PosX));
      O.U32(DWORD(plan.Mask->PosY + m->GetHeight()));
      O.U32(DWORD(plan.Mask->PosX + m->GetWidth()));
      O.U8(0);
      O.U8(0);
      O.U16(0);
    } else {
      O.U32(0);
    }
    O.U32(0);  // blending ranges
    // A name is a length byte and at most 255 characters.
    const size_t nameLength = std::min<size_t>(l->LayerName.size(), 255);
    O.U8(Integer(nameLength));
    O.Bytes(l->LayerName.data(), nameLength);
    while ((O.Size() - extraAt - 4) % 4) O.U8(1);
    O.Close(extraAt);
    plans.push_back(std::move(plan));
  }
  for (size_t i = 0; i < plans.size(); ++i) {
    TPlan& plan = plans[i];
    for (size_t k = 0; k < plan.Channels.size(); ++k) {
      const size_t start = O.Size();
      O.U16(1);
      const Integer c = plan.Channels[k];
      TIEBitmap* b = c == -2 ? plan.Mask->Bitmap : plan.Layer->Bitmap;
      PackChannels(O, b, {c}, c == -2 ? 8 : Depth);
      O.Patch32(plan.LengthAt[k], DWORD(O.Size() - start));
    }
    if (Progress.OnProgress) Progress.OnProgress(Progress.Sender, Integer(Int64(i) * 100 / Int64(plans.size())));
  }
  // The layer information keeps an even length.
  if ((O.Size() - infoAt - 4) & 1) O.U8(0);
  O.Close(infoAt);
  O.U32(0);  // global layer mask information
  O.Close(sectionAt);
}

}  // namespace

Integer IEPSDColorMode(TIEPixelFormat Format) {
  switch (Format) {
    case ie1g: return 0;
    case ie8p: return 2;
    case ie8g:
    case ie16g: return 1;
    case ie24RGB:
    case ieRGB48:
    case ie32RGB: return 3;
    case ieCMYK: return 4;
    case ieCIELab: return 9;
    default: return -1;
  }
}

void PSDUnifyLayers(TIEBitmap* MergedBitmap, TIEPSDLayers& Layers) {
  TIEBitmap* model = MergedBitmap;
  if ((!model || IEPSDColorMode(model->GetPixelFormat()) < 0) && !Layers.empty()) model = Layers.front()->Bitmap;
  if (!model) return;
  const Integer mode = IEPSDColorMode(model->GetPixelFormat());
  if (mode < 0) return;
  const TIEPixelFormat target = WriteFormat(mode, DepthOf(model) == 16 ? 16 : 8);
  for (auto& l : Layers) {
    if (l->MaskLayer) {
      if (l->Bitmap->GetPixelFormat() != ie8g) l->Bitmap->SetPixelFormat(ie8g);
      continue;
    }
    l->Bitmap->SetPixelFormat(target);
    l->Bitmap->GetAlphaChannel();
  }
}

void WritePSDStream(TStream* Stream, TIOParamsVals& IOParams, TIECodecProgress& Progress, TIEBitmap* MergedBitmap,
                    TIEPSDLayers& Layers) {
  if (!MergedBitmap || IEPSDColorMode(MergedBitmap->GetPixelFormat()) < 0)
    return IEFail(Progress, "images of this pixel format cannot be saved as Photoshop files");
  if (MergedBitmap->IsEmpty()) return IEFail(Progress, "an empty image cannot be saved as a Photoshop file");
  // Pixels of ie32RGB are blue first: written as ie24RGB they keep red in the red channel. The
  // bitmap and indexed modes have no channel for transparency (readers refuse an indexed file
  // whose layer has one): black and white with some is written as grey, a palette picture as
  // colour.
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* merged = MergedBitmap;
  const TIEPixelFormat given = merged->GetPixelFormat();
  if (given == ie32RGB || ((given == ie1g || given == ie8p) && merged->HasAlphaBelow(255))) {
    copy = std::make_unique<TIEBitmap>();
    copy->Location = ieMemory;
    copy->Assign(MergedBitmap);
    copy->SetPixelFormat(given == ie1g ? ie8g : ie24RGB);
    merged = copy.get();
  }
  PSDUnifyLayers(merged, Layers);
  const Integer mode = IEPSDColorMode(merged->GetPixelFormat()), depth = DepthOf(merged);
  const Integer channels = merged->GetChannelCount();
  // Readers that show the merged image alone find a picture's transparency there, in one more
  // channel (palette and 1-bit pictures have theirs in the layer only).
  const bool mergedAlpha = mode != 0 && mode != 2 && merged->HasAlphaBelow(255);
  TOut o;
  o.Text("8BPS");
  o.U16(1);
  for (int i = 0; i < 6; ++i) o.U8(0);
  o.U16(channels + (mergedAlpha ? 1 : 0));
  o.U32(DWORD(merged->GetHeight()));
  o.U32(DWORD(merged->GetWidth()));
  o.U16(depth);
  o.U16(mode);
  if (merged->GetPixelFormat() == ie8p) {
    o.U32(768);
    for (Integer part = 0; part < 3; ++part)
      for (Integer i = 0; i < 256; ++i) {
        const TRGB c = merged->GetPaletteEntry(i);
        o.U8(part == 0 ? c.r : part == 1 ? c.g : c.b);
      }
  } else {
    o.U32(0);
  }
  WriteResources(o, IOParams, merged);
  WriteLayerSection(o, merged, Layers, depth, mergedAlpha, Progress);
  o.U16(1);
  std::vector<Integer> colour;
  for (Integer c = 0; c < channels; ++c) colour.push_back(c);
  if (mergedAlpha) colour.push_back(-1);
  // Photoshop keeps the colours of a transparent RGB merged image blended over white, and
  // readers take that white out again.
  TIEBitmap matted;
  if (mergedAlpha && mode == 3) {
    matted.Location = ieMemory;
    matted.Assign(merged);
    MatteWithWhite(&matted);
  }
  PackChannels(o, mergedAlpha && mode == 3 ? &matted : merged, colour, depth);

  bool aborting = IEAborting(Progress);
  for (size_t at = 0; at < o.Size() && !aborting; at += size_t(1) << 30)
    IESafeStreamWrite(Stream, aborting, o.B.data() + at, Integer(std::min(o.Size() - at, size_t(1) << 30)));
  if (aborting && !IEAborting(Progress)) IEFail(Progress, "the Photoshop file could not be written completely (disk full?)");
}
