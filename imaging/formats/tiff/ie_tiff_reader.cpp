#include "imaging/formats/tiff/ie_tiff_reader.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "imaging/core/ie_annot.h"
#include "imaging/core/ie_orientation.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_markers.h"
#include "imaging/core/ie_stream_classes.h"
#include "imaging/formats/ie_cmyk_inks.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/ie_pending_colors.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/formats/tiff/ie_exif_tiff_reader.h"
#include "imaging/formats/tiff/ie_tiff_directory.h"
#include "imaging/formats/tiff/ie_tiff_samples.h"
#include "imaging/formats/tiff/ie_tiff_strips.h"
#include "platform/rtl/exceptions.h"

namespace {

constexpr Integer kThumbnailLimit = 400;
constexpr Integer kMaxSamples = 16;

Byte CompressionCode(Integer Compression, Integer T4Options) {
  switch (Compression) {
    case 1:
      return 0;
    case 2:
      return 1;
    case 3:
      return (T4Options & 1) ? 3 : 2;
    case 4:
      return 4;
    case 5:
      return 5;
    case 6:
      return 6;
    case 7:
      return 7;
    case 8:
      return 10;
    case 32773:
      return 8;
    case 32946:
      return 9;
    default:
      return 11;
  }
}

// The colour map holds as many entries as its tag (three values each), never more than the
// bits can index: reading 1 shl BitsPerSample entries whatever the tag holds would read past it.
void ReadColorMap(const TTIFFDirectory& D, TTIFFVars& V) {
  std::vector<DWORD> values;
  const Integer n = D.GetTagArray(320, values);
  if (n < 3 || V.BitsPerSample > 16) return;
  const size_t entries = std::min<size_t>(size_t(n) / 3, size_t(1) << V.BitsPerSample);
  const size_t third = size_t(n) / 3;
  const bool bytes = std::all_of(values.begin(), values.end(), [](DWORD v) { return v < 256; });
  V.ColorMap.resize(entries);
  for (size_t i = 0; i < entries; ++i) {
    auto c = [&](size_t plane) { return Byte(bytes ? values[plane * third + i] : values[plane * third + i] >> 8); };
    V.ColorMap[i] = TRGB{c(2), c(1), c(0)};
  }
}

void ReadMetadataBlocks(const TTIFFDirectory& D, TIOParamsVals* P) {
  std::vector<Byte> block;
  if (P->IptcInfo) {
    const TTIFFEntry* e = D.Entry(33723);
    if (e && D.GetTagBlock(33723, block))
      P->IptcInfo->LoadFromBuffer(block.data(), Integer(block.size()));
    else
      P->IptcInfo->Clear();
  }
  P->XMP.clear();
  const TTIFFEntry* xmp = D.Entry(700);
  if (xmp && (xmp->Type == 1 || xmp->Type == 7) && D.GetTagBlock(700, block)) P->XMP.assign(block.begin(), block.end());
  if (D.GetTagBlock(32932, block)) P->GetImagingAnnot()->LoadFromBuffer(block.data(), Integer(block.size()));
  if (D.GetTagBlock(34675, block)) P->GetEmbeddedICCProfile()->LoadFromBuffer(block.data(), Integer(block.size()));
}

// What the head of an old-style JPEG page's interchange stream holds, read marker segment by
// marker segment from its start up to its scan.
struct TOldJPEGHead {
  bool Found = false;         // it begins with a start of image
  bool Scan = false;          // a scan header follows the tables: a whole datastream
  std::vector<Byte> Tables;   // the start of image and the table segments (DQT, DHT, DRI, DAC)
  std::vector<Byte> Frame;    // the frame header segment, empty when there is none
};

// Reads the head of the interchange stream at At, no further than Length bytes (0: the end of
// the file).
TOldJPEGHead ReadOldJPEGHead(const TTIFFDirectory& D, UInt64 At, UInt64 Length) {
  TOldJPEGHead h;
  if (At == 0 || At >= D.Size()) return h;
  const UInt64 end = Length > 0 ? std::min(D.Size(), At + Length) : D.Size();
  Byte b[4];
  if (At + 2 > end || !D.ReadAt(At, b, 2) || b[0] != 0xFF || b[1] != 0xD8) return h;
  h.Found = true;
  h.Tables = {0xFF, 0xD8};
  UInt64 at = At + 2;
  // A head holds a handful of segments; thousands of tiny ones are no head.
  for (Integer segments = 0; segments < 256 && at + 2 <= end; ++segments) {
    if (!D.ReadAt(at, b, 2) || b[0] != 0xFF) break;
    const Byte marker = b[1];
    if (marker == 0xFF) {  // fill byte before a marker
      ++at;
      continue;
    }
    if (marker == 0xDA) {
      h.Scan = true;
      break;
    }
    if (marker == 0xD9) break;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    if (at + 4 > end || !D.ReadAt(at, b, 4)) break;
    const UInt64 length = UInt64(b[2]) << 8 | b[3];
    if (length < 2 || at + 2 + length > end) break;
    std::vector<Byte>* keep = nullptr;
    if (marker == 0xDB || marker == 0xC4 || marker == 0xDD || marker == 0xCC)
      keep = &h.Tables;
    else if (marker >= 0xC0 && marker <= 0xCF && length >= 8)
      keep = &h.Frame;
    if (keep) {
      if (keep == &h.Frame) h.Frame.clear();
      const size_t from = keep->size();
      keep->resize(from + 2 + size_t(length));
      if (!D.ReadAt(at, keep->data() + from, 2 + length)) {
        keep->resize(from);
        break;
      }
    }
    at += 2 + length;
  }
  return h;
}

// Old-style JPEG pages whose interchange stream is a whole datastream (or, without one, whose
// first strip is): that datastream, decoded whole. Without its length the datastream runs to its
// end-of-image marker. A page's chroma is shown as the page's decoders have always shown it,
// repeated; an EXIF thumbnail's as JPEG decoders show a JPEG file's.
void ReadOldJPEG(const TTIFFDirectory& D, TTIFFVars& V, TIEBitmap* Bitmap, TIECodecProgress& Progress,
                 bool Thumbnail) {
  UInt64 at = V.JPEGInterchangeFormat, length = V.JPEGInterchangeFormatLength;
  if (at == 0 && !V.StripOffsets.empty()) {
    at = V.StripOffsets[0];
    length = D.Size() > at ? D.Size() - at : 0;
  }
  if (at != 0 && at < D.Size() && length == 0) {
    TStream* s = D.Stream();
    s->SetPosition(D.Base() + Int64(at));
    length = UInt64(std::max<Integer>(GetJPEGStreamLength(s), 0));
  }
  if (at == 0 || length == 0 || at >= D.Size())
    return IEFail(Progress, "the old-style JPEG TIFF page has no JPEG data inside the file");
  length = std::min<UInt64>(length, D.Size() - at);
  std::vector<Byte> data(static_cast<size_t>(length));
  if (!D.ReadAt(at, data.data(), length))
    return IEFail(Progress, "the old-style JPEG data of the TIFF page is truncated");
  TIEMemStream stream(data.data(), Int64(data.size()));
  TIOParamsVals params(nullptr);
  TIEJpegPiece piece;
  piece.RepeatChroma = !Thumbnail;
  params.SamplesPerPixel = 0;
  ReadJPEGStream(&stream, nullptr, Bitmap, params, Progress, false, false, false, false, true, false, -1, false,
                 nullptr, nullptr, &piece);
  // A page that does not say how many samples it has holds those of its JPEG data (libtiff takes
  // them so too); the default of one would have a colour page saved back as a palette.
  if (!D.Entry(277) && V.IOParams && params.SamplesPerPixel > 0) {
    V.SamplesPerPixel = params.SamplesPerPixel;
    V.IOParams->SamplesPerPixel = params.SamplesPerPixel;
  }
}

// The scan header the first strip or tile of an old-style JPEG page begins with, as a whole
// marker segment; empty when it begins otherwise.
std::vector<Byte> FirstBlockScanHeader(const TTIFFDirectory& D, const TTIFFVars& V) {
  const bool tiled = V.TileWidth > 0 && V.TileLength > 0 && !V.TileOffsets.empty();
  const std::vector<DWORD>& offsets = tiled ? V.TileOffsets : V.StripOffsets;
  const std::vector<DWORD>& counts = tiled ? V.TileByteCounts : V.StripByteCounts;
  if (offsets.empty()) return {};
  Byte b[4];
  const UInt64 at = offsets[0];
  if (!D.ReadAt(at, b, 4) || b[0] != 0xFF || b[1] != 0xDA) return {};
  const UInt64 length = UInt64(b[2]) << 8 | b[3];
  // Its component count and the three bytes after the components, at the least.
  if (length < 6 || (!counts.empty() && counts[0] > 0 && 2 + length > counts[0])) return {};
  std::vector<Byte> scan(static_cast<size_t>(2 + length));
  if (!D.ReadAt(at, scan.data(), scan.size())) return {};
  return scan;
}

// Old-style JPEG pages without an interchange stream: their tables, each at the offset its tag
// gives for its component, as the marker segments of a JPEG datastream (DQT, DHT and DRI). False
// after IEFail when a table is missing or lies outside the file.
bool ReadOldJPEGTables(const TTIFFDirectory& D, TTIFFVars& V, TIECodecProgress& Progress) {
  const Integer n = V.SamplesPerPixel;
  // Baseline JPEG has four table slots of each kind, one per component here.
  if (n > 4 || V.BitsPerSample != 8 || V.PlanarConfig != 1)
    return IEFail(Progress, "old-style JPEG TIFF pages of " + std::to_string(n) + " samples of " +
                                std::to_string(V.BitsPerSample) + " bits" +
                                (V.PlanarConfig != 1 ? " in separate planes" : "") + " are not supported"),
           false;
  const Word tags[3] = {519, 520, 521};
  const char* names[3] = {"quantisation", "DC Huffman", "AC Huffman"};
  std::vector<Byte>& out = V.OldJPEGTables;
  out.clear();
  auto segment = [&](Byte Marker, const std::vector<Byte>& Body) {
    out.push_back(0xFF);
    out.push_back(Marker);
    out.push_back(Byte((Body.size() + 2) >> 8));
    out.push_back(Byte(Body.size() + 2));
    out.insert(out.end(), Body.begin(), Body.end());
  };
  std::vector<Byte> dqt, dht;
  for (Integer t = 0; t < 3; ++t) {
    const TTIFFEntry* e = D.Entry(tags[t]);
    for (Integer k = 0; k < n; ++k) {
      const Int64 at = e && e->Count > DWORD(k) ? D.GetTagItem(tags[t], k) : 0;
      auto fail = [&] {
        return IEFail(Progress, std::string("the old-style JPEG TIFF page's ") + names[t] + " table " +
                                    std::to_string(k) + " is missing or lies outside the file"),
               false;
      };
      if (at <= 0) return fail();
      if (t == 0) {
        Byte q[64];
        if (!D.ReadAt(UInt64(at), q, 64)) return fail();
        dqt.push_back(Byte(k));
        dqt.insert(dqt.end(), q, q + 64);
        continue;
      }
      // Sixteen counts of codes by length, then the values, at most 256 of them.
      Byte counts[16];
      if (!D.ReadAt(UInt64(at), counts, 16)) return fail();
      Integer values = 0;
      for (Byte c : counts) values += c;
      if (values > 256) return fail();
      std::vector<Byte> v(static_cast<size_t>(values));
      if (values > 0 && !D.ReadAt(UInt64(at) + 16, v.data(), UInt64(values))) return fail();
      dht.push_back(Byte((t == 1 ? 0x00 : 0x10) | k));
      dht.insert(dht.end(), counts, counts + 16);
      dht.insert(dht.end(), v.begin(), v.end());
    }
  }
  out.push_back(0xFF);
  out.push_back(0xD8);
  segment(0xDB, dqt);
  segment(0xC4, dht);
  const Int64 restart = D.GetTagValue(515, 0);
  if (restart > 0 && restart <= 0xFFFF) segment(0xDD, {Byte(restart >> 8), Byte(restart)});
  return true;
}

// Strips or tiles the page lacks (offsets that run out, are 0 or point past the file) leave
// area no data describes: a page with any missing is held to the blank-canvas limit, and is
// refused above it before anything of its size is allocated. Below it, what is there is decoded
// and the page reported damaged. False after IEFail.
bool AllBlocksPresent(const TTIFFDirectory& D, const TTIFFVars& V, TIECodecProgress& Progress) {
  if (V.GetTile >= 0) return true;
  const bool tiled = V.TileWidth > 0 && V.TileLength > 0;
  const std::vector<DWORD>& offsets = tiled && !V.TileOffsets.empty() ? V.TileOffsets : V.StripOffsets;
  const Int64 unitH = tiled ? V.TileLength : std::max(1, std::min(V.RowsPerStrip, V.ImageLength));
  const Int64 across = tiled ? (Int64(V.ImageWidth) + V.TileWidth - 1) / V.TileWidth : 1;
  const Int64 down = (Int64(V.ImageLength) + unitH - 1) / unitH;
  const Int64 planes = V.PlanarConfig == 2 && V.SamplesPerPixel > 1 ? V.SamplesPerPixel : 1;
  const long double needed = static_cast<long double>(across) * down * planes;
  Int64 present = 0;
  for (size_t i = 0; i < offsets.size() && static_cast<long double>(i) < needed; ++i)
    if (offsets[i] != 0 && offsets[i] < D.Size()) ++present;
  if (static_cast<long double>(present) >= needed) return true;
  const char* unit = tiled ? "tiles" : "strips";
  return IECheckSparseImage(Progress,
                            "a TIFF page that holds " + std::to_string(present) + " of its " +
                                std::to_string(static_cast<UInt64>(needed)) + " " + unit,
                            V.ImageWidth, V.ImageLength);
}

// The decoding reads every sample as an unsigned integer (a format of "no particular kind" is
// read so too). Floating-point and complex samples read that way give a wrong picture: such a
// page is refused. Signed samples of a byte or less, and 16-bit signed red, green and blue, are
// read as the bit patterns they are stored as, which is how libtiff's tools and ImageMagick all
// show them; 16-bit grey (and other colours) ImageMagick moves by half their range where libtiff's
// tools do not, so no one picture of them is right and they are refused. Empty when the samples
// can be read, else the reason.
AnsiString UnreadableSamples(const TTIFFDirectory& D, const TTIFFVars& V) {
  // Log-luminance pages hold samples whose meaning lies in their photometric interpretation,
  // whatever their sample format says.
  if (V.Photometric == 32844 || V.Photometric == 32845)
    return AnsiString("TIFF pages of the ") + (V.Photometric == 32844 ? "LogL" : "LogLuv") +
           " photometric interpretation (" + std::to_string(V.Photometric) + ") are not supported";
  std::vector<DWORD> formats;
  if (D.GetTagArray(339, formats) <= 0) formats.assign(1, 1);
  // One value a sample; what a writer put after them describes nothing.
  for (size_t k = 1; k < formats.size() && k < size_t(V.SamplesPerPixel); ++k)
    if (formats[k] != formats[0]) return "the TIFF page's samples have different sample formats";
  const AnsiString depth = std::to_string(V.BitsPerSample) + "-bit ";
  switch (formats[0]) {
    case 1:
    case 4:
      break;
    case 2:
      if (V.BitsPerSample <= 8 || (V.BitsPerSample == 16 && V.Photometric == 2 && V.SamplesPerPixel >= 3)) break;
      return "TIFF pages of " + depth + "signed integer samples are not supported";
    case 3:
      return "TIFF pages of " + depth + "floating-point samples are not supported";
    case 5:
    case 6:
      return "TIFF pages of " + depth + "complex samples are not supported";
    default:
      return "the TIFF page's sample format " + std::to_string(formats[0]) + " is not a known one";
  }
  // The predictor belongs to the codings that difference their rows (LZW and Deflate); others
  // ignore the tag, as libtiff does. A predictor no one defined cannot be undone: reading the
  // rows as they are would show the differences as the picture.
  if (V.Compression == 5 || V.Compression == 8 || V.Compression == 32946) {
    // The floating-point predictor rearranges the bytes of floating-point samples.
    if (V.Predictor == 3) return "the TIFF page's floating-point predictor (3) is not supported";
    if (V.Predictor != 1 && V.Predictor != 2)
      return "the TIFF page's predictor " + std::to_string(V.Predictor) + " is not a known one (1, 2 or 3)";
  }
  return {};
}

}  // namespace

void ReadTIFFStream(TIEBitmap* Bitmap, TStream* Stream, Integer& PageCount, TIOParamsVals* IOParams,
                    TIECodecProgress& Progress, bool Preview, TIEMask*& AlphaChannel, bool TranslateBase,
                    bool IgnoreAlpha, bool IsExifThumb) {
  PageCount = 0;
  try {
    const Int64 base = TranslateBase ? Stream->Position() : 0;
    Byte head[8] = {};
    Stream->SetPosition(base);
    if (Stream->Size() - base < 8 || Stream->Read(head, 8) != 8)
      return IEFail(Progress, "not a TIFF file: it is too short");
    if (!((head[0] == 'I' && head[1] == 'I') || (head[0] == 'M' && head[1] == 'M')))
      return IEFail(Progress, "not a TIFF file: it does not start with \"II\" or \"MM\"");
    TTIFFDirectory dir(Stream, head[0] == 'I', base);
    if (dir.U16(head + 2) == 43)
      return IEFail(Progress, "the file is a BigTIFF (64-bit offsets), which is not read: only classic TIFF files are");
    const DWORD firstOffset = dir.U32(head + 4);
    if (firstOffset == 0) {
      if (IOParams) IEFail(Progress, "the TIFF file holds no image directory");
      return;
    }
    const Integer index = IOParams ? IOParams->TiffImageIndex : -1;
    const bool loaded = dir.LoadIFD(index, firstOffset, PageCount);
    if (!IOParams) return;
    if (!loaded) {
      if (PageCount == 0)
        return IEFail(Progress, "the TIFF file's first image directory is damaged or outside the file");
      return IEFail(Progress, "the TIFF file has no page " + std::to_string(index) + " (it holds " +
                                  std::to_string(PageCount) + (PageCount == 1 ? " page)" : " pages)"));
    }
    if (IOParams->TiffSubIndex >= 0) {
      const Int64 sub = dir.GetTagItem(330, IOParams->TiffSubIndex);
      if (sub > 0 && !dir.LoadAt(sub))
        return IEFail(Progress, "the TIFF page's sub-image directory is damaged or outside the file");
    }

    TIOParamsVals* P = IOParams;
    // The EXIF and GPS directories and the page's camera tags, read by the EXIF reader from the
    // same structure.
    if (P->TiffSubIndex < 0) {
      Stream->SetPosition(base);
      IEReadExifTiffDirectory(nullptr, Stream, P, true, false);
    }
    P->ExifHasEXIFData = dir.GetTagValue(34665) > 0;

    TTIFFVars V;
    V.Little = dir.Little;
    V.IOParams = P;
    V.IgnoreAlpha = IgnoreAlpha;
    V.GetTile = P->TiffGetTile;
    V.TileWidth = Integer(std::min<Int64>(dir.GetTagValue(322, -1), INT_MAX));
    V.TileLength = Integer(std::min<Int64>(dir.GetTagValue(323, -1), INT_MAX));
    Int64 width = dir.GetTagValue(256, 0), height = dir.GetTagValue(257, 0);
    if (V.GetTile >= 0) {
      width = V.TileWidth;
      height = V.TileLength;
    }
    if (width > INT_MAX || height > INT_MAX || width < 0 || height < 0)
      return IEFail(Progress, "the TIFF page's size " + std::to_string(width) + " x " + std::to_string(height) +
                                  " is not possible");
    V.ImageWidth = Integer(width);
    V.ImageLength = Integer(height);
    V.SamplesPerPixel = Integer(dir.GetTagValue(277, 1));
    std::vector<DWORD> bits;
    if (dir.GetTagArray(258, bits) > 0) {
      for (DWORD b : bits)
        if (b != bits[0]) return IEFail(Progress, "the TIFF page's samples have different bit depths");
      V.BitsPerSample = Integer(std::min<DWORD>(bits[0], 64));
    }
    const Int64 rows = dir.GetTagValue(278, -1);
    // A strip of 0 rows would never end; no count, or one beyond the page, is the whole page.
    V.RowsPerStrip = rows <= 0 || rows > V.ImageLength ? V.ImageLength : Integer(rows);
    V.Photometric = Word(dir.GetTagValue(262, 2));
    V.PlanarConfig = Word(dir.GetTagValue(284, 1));
    V.Orientation = Word(dir.GetTagValue(274, 1));
    V.Compression = Word(dir.GetTagValue(259, 1));
    V.Predictor = Integer(dir.GetTagValue(317, 1));
    const Integer unit = Integer(dir.GetTagValue(296, 2));
    const double xres = dir.GetRational(282), yres = dir.GetRational(283);
    V.T4Options = Integer(dir.GetTagValue(292, 0));
    V.T6Options = Integer(dir.GetTagValue(293, 0));
    V.FillOrder = Integer(dir.GetTagValue(266, 1));
    const double xpos = dir.GetRational(286), ypos = dir.GetRational(287);
    V.Software = dir.GetString(305);
    V.JPEGProc = Integer(dir.GetTagValue(512, 0));
    V.JPEGInterchangeFormat = DWORD(dir.GetTagValue(513, 0));
    V.JPEGInterchangeFormatLength = DWORD(dir.GetTagValue(514, 0));
    std::vector<DWORD> extra;
    dir.GetTagArray(338, extra);
    for (size_t i = 0; i < extra.size() && i < 10; ++i) V.ExtraSamples.push_back(Integer(extra[i]));
    for (Integer k = 0; k < 2; ++k) {
      const Int64 s = dir.Entry(530) ? dir.GetTagItem(530, k) : 2;
      V.YCbCrSubsampling[k] = s == 0 ? 2 : Integer(s);
    }
    if (dir.Entry(532))
      for (Integer k = 0; k < 6; ++k) V.ReferenceBlackWhite[k] = dir.GetRational(532, k);
    dir.GetTagArray(273, V.StripOffsets);
    dir.GetTagArray(279, V.StripByteCounts);
    dir.GetTagArray(324, V.TileOffsets);
    dir.GetTagArray(325, V.TileByteCounts);
    dir.GetTagBlock(347, V.JPEGTables);
    ReadColorMap(dir, V);
    if (V.SamplesPerPixel < 1 || V.SamplesPerPixel > kMaxSamples)
      return IEFail(Progress, "the TIFF page claims " + std::to_string(V.SamplesPerPixel) + " samples per pixel");
    if (V.BitsPerSample == 1 && V.SamplesPerPixel == 1 && V.Compression >= 1 && V.Compression <= 4 &&
        V.Photometric == 2)
      V.Photometric = 0;

    P->BitsPerSample = V.BitsPerSample;
    P->SamplesPerPixel = V.SamplesPerPixel;
    P->Width = P->OriginalWidth = V.ImageWidth;
    P->Height = P->OriginalHeight = V.ImageLength;
    P->TiffByteOrder = V.Little;
    P->SetImageCount(PageCount);
    P->SetTiffOrientation(V.Orientation);
    P->TiffCompression = CompressionCode(V.Compression, V.T4Options);
    if (V.Photometric <= 6)
      P->TiffPhotometInterpret = Byte(V.Photometric);
    else if (V.Photometric == 8)
      P->TiffPhotometInterpret = 7;
    P->TiffPlanarConfig = V.PlanarConfig;
    P->TiffDocumentName = dir.GetString(269);
    P->TiffImageDescription = dir.GetString(270);
    P->TiffPageName = dir.GetString(285);
    P->TiffPageNumber = Integer(dir.GetTagItem(297, 0));
    P->TiffPageCount = Integer(dir.GetTagItem(297, 1));
    P->TiffFillOrder = V.FillOrder;
    std::free(P->ColorMap);
    P->ColorMap = nullptr;
    P->ColorMapCount = 0;
    if (!V.ColorMap.empty()) {
      P->ColorMap = static_cast<TRGB*>(std::malloc(V.ColorMap.size() * sizeof(TRGB)));
      if (P->ColorMap) {
        std::memcpy(P->ColorMap, V.ColorMap.data(), V.ColorMap.size() * sizeof(TRGB));
        P->ColorMapCount = Integer(V.ColorMap.size());
      }
    }
    const double f = unit == 3 ? 2.54 : 1;
    auto dpi = [](double v, Integer fallback) {
      const double r = std::nearbyint(v);
      return r >= 1 && r <= INT_MAX ? Integer(r) : fallback;
    };
    // The DPI rounded, the EXIF resolution exact (each setter sets the other field too).
    P->SetDpiX(dpi(xres * f, IEGlobalDefaultDpiX));
    P->SetDpiY(dpi(yres * f, IEGlobalDefaultDpiY));
    P->ExifXResolution = xres * f;
    P->ExifYResolution = yres * f;
    P->TiffXPos = std::isfinite(xpos * f) && std::fabs(xpos * f) < INT_MAX ? Integer(xpos * f) : 0;
    P->TiffYPos = std::isfinite(ypos * f) && std::fabs(ypos * f) < INT_MAX ? Integer(ypos * f) : 0;
    ReadMetadataBlocks(dir, P);

    if ((P->Width == 0 || P->Height == 0) && !IsExifThumb)
      return IEFail(Progress, "the TIFF page has no width or height");
    if (V.Compression == 5) {
      V.LZW = IETiffLZWDecompressOf(*P);
      if (!V.LZW) return IEFail(Progress, "the TIFF page is LZW-compressed and no LZW decoder is installed");
    }
    if (Preview || !Bitmap) return;
    P->CMYKInks.reset();

    const TTIFFConversion conv = TIFFChooseConversion(V);
    // The mask is made once the image itself passed the size checks and was allocated.
    auto makeMask = [&] {
      // JPEG data carry no alpha of their own, but a page's alpha plane of them does, and so do
      // the four components of an RGB page with a fourth sample.
      const bool hasAlpha = conv.AlphaSample >= 0 && (!V.JpegBlocks() || V.JpegPlanes() || V.JpegFourSamples());
      if (!IgnoreAlpha && hasAlpha && !AlphaChannel) AlphaChannel = new TIEMask();
      if (!AlphaChannel) return;
      AlphaChannel->AllocateBits(V.ImageWidth, V.ImageLength, 8);
      AlphaChannel->Fill(255);
      if (!IgnoreAlpha && conv.AlphaSample >= 0) {
        AlphaChannel->Full = false;
        V.Alpha = AlphaChannel;
      }
    };
    if (IsExifThumb && (V.ImageWidth > kThumbnailLimit || V.ImageLength > kThumbnailLimit))
      return IEFail(Progress, "the TIFF thumbnail is larger than 400 pixels");
    if (const AnsiString why = UnreadableSamples(dir, V); !why.empty()) return IEFail(Progress, why);
    // Old-style JPEG: the interchange stream when it is a whole datastream; else a JPEG
    // datastream made for each strip or tile from the tables and its coded data. The tables and
    // frame header come from the interchange stream when it holds them (the first strip then
    // begins the scan), else from the page's table tags. A page whose compression says new-style
    // JPEG is read as such, also when a writer left the old-style tags beside it: its strips are
    // its JPEG data, decoded as the page's own tags describe them.
    const bool oldStyle = (V.Compression == 6 || (V.JPEGInterchangeFormat != 0 && V.Compression != 5 &&
                                                  V.Compression != 7)) &&
                          V.JPEGProc < 2;
    bool oldBlocks = false;
    if (oldStyle && V.Compression == 6 && (!V.StripOffsets.empty() || !V.TileOffsets.empty())) {
      const TOldJPEGHead head = ReadOldJPEGHead(dir, V.JPEGInterchangeFormat, V.JPEGInterchangeFormatLength);
      if (head.Found && !head.Scan && !head.Frame.empty()) {
        V.OldJPEGScan = FirstBlockScanHeader(dir, V);
        if (!V.OldJPEGScan.empty()) {
          V.OldJPEGTables = head.Tables;
          V.OldJPEGFrame = head.Frame;
          oldBlocks = true;
        }
      }
      if (!oldBlocks && (!head.Found || !head.Scan) && dir.Entry(519)) {
        if (!ReadOldJPEGTables(dir, V, Progress)) return;
        oldBlocks = true;
      }
      if (!oldBlocks && head.Found && !head.Scan)
        return IEFail(Progress,
                      "the old-style JPEG TIFF page's interchange stream holds no scan, and neither its first strip "
                      "begins one nor does the page give its tables");
    }
    if (oldStyle && !oldBlocks) {
      ReadOldJPEG(dir, V, Bitmap, Progress, IsExifThumb);
    } else {
      if (V.ImageWidth == 0 || V.ImageLength == 0) return IEFail(Progress, "the TIFF page has no width or height");
      const bool tiled = V.TileWidth > 0 && V.TileLength > 0;
      if (V.TileWidth == 0 || V.TileLength == 0) return IEFail(Progress, "the TIFF page's tiles have no size");
      // A tile is decoded whole, also where it reaches past the page: one far larger than the
      // page would allocate what the image never needs.
      // The areas in floating point: a page of 2^31 x 2^31 times four overflows 64 bits.
      const long double tileArea = static_cast<long double>(V.TileWidth) * V.TileLength;
      const long double pageArea = static_cast<long double>(V.ImageWidth) * V.ImageLength;
      if (tiled && tileArea > std::max<long double>(pageArea * 4, 1 << 20))
        return IEFail(Progress, "the TIFF page's tiles of " + std::to_string(V.TileWidth) + " x " +
                                    std::to_string(V.TileLength) + " pixels do not fit its size");
      if (V.StripOffsets.empty() && V.TileOffsets.empty())
        return IEFail(Progress, "the TIFF page has no strip or tile offsets: its image data cannot be found");
      if (V.GetTile >= 0) {
        const std::vector<DWORD>& o = V.TileOffsets.empty() ? V.StripOffsets : V.TileOffsets;
        if (!tiled || size_t(V.GetTile) >= o.size())
          return IEFail(Progress, "the TIFF page has no tile " + std::to_string(V.GetTile));
      }
      if (!V.JpegBlocks() && conv.Kind == TTIFFSampleKind::Unsupported)
        return IEFail(Progress, TIFFUnsupportedText(V));
      // YCbCr planes with subsampled chroma: the chroma planes are smaller than the luma plane.
      // libtiff's tools refuse such a page, and other readers take each plane at the full size,
      // which shows a distorted picture: no one reads them alike, and they are refused.
      if (V.Photometric == 6 && V.PlanarConfig == 2 && V.SamplesPerPixel > 1 && !V.JpegBlocks() &&
          V.YCbCrSubsampling[0] * V.YCbCrSubsampling[1] > 1)
        return IEFail(Progress, "TIFF pages of YCbCr whose chroma is subsampled (" +
                                    std::to_string(V.YCbCrSubsampling[0]) + " x " +
                                    std::to_string(V.YCbCrSubsampling[1]) +
                                    ") and stored in separate planes are not supported");
      // Palette indexes mean nothing without their colours (libtiff refuses such a page too).
      if (V.Photometric == 3 && V.ColorMap.empty() && !V.JpegBlocks())
        return IEFail(Progress, "the TIFF page's colour map is missing or lies outside the file (truncated?)");
      // A map shorter than three values (red, green, blue) for every index the bits can spell
      // leaves indexes without a colour (libtiff refuses such a page too).
      if (V.Photometric == 3 && !V.JpegBlocks() && V.BitsPerSample <= 16) {
        const TTIFFEntry* map = dir.Entry(320);
        const UInt64 needed = UInt64(3) << V.BitsPerSample;
        if (map && map->Count < needed)
          return IEFail(Progress, "the TIFF page's colour map holds " + std::to_string(map->Count) +
                                      " values where its " + std::to_string(V.BitsPerSample) + "-bit indexes need " +
                                      std::to_string(needed) + " (red, green and blue for each of " +
                                      std::to_string(needed / 3) + " colours)");
      }
      {
        const std::vector<DWORD>& o = tiled && !V.TileOffsets.empty() ? V.TileOffsets : V.StripOffsets;
        const size_t firstBlock = V.GetTile >= 0 ? size_t(V.GetTile) : 0;
        if (o.empty() || o[firstBlock] >= dir.Size())
          return IEFail(Progress, "the TIFF page's image data lies outside the file (truncated?)");
      }
      if (!AllBlocksPresent(dir, V, Progress)) return;
      // The densest each coding packs the pixels: the file must hold at least that much.
      Int64 raw = (Int64(V.ImageWidth) * V.SamplesPerPixel * V.BitsPerSample + 7) / 8 * V.ImageLength;
      // Subsampled YCbCr stores a block of SubH x SubV luma samples and one chroma pair for every
      // SubH x SubV pixels.
      if (conv.Kind == TTIFFSampleKind::YCbCr && !V.JpegBlocks() && V.PlanarConfig != 2) {
        const Int64 subH = V.YCbCrSubsampling[0], subV = V.YCbCrSubsampling[1];
        const Int64 across = (Int64(V.ImageWidth) + subH - 1) / subH, down = (Int64(V.ImageLength) + subV - 1) / subV;
        raw = (across * (subH * subV + 2) * V.BitsPerSample + 7) / 8 * down;
      }
      Int64 ratio = 0;
      switch (V.Compression) {
        case 1:
          ratio = 1;
          break;
        case 32773:
          ratio = 64;
          break;
        case 5:
          ratio = 4096;
          break;
        case 8:
        case 32946:
          ratio = IEDeflateMaxRatio;
          break;
      }
      const bool fax = V.Compression == 2 || V.Compression == 3 || V.Compression == 4;
      // The fax codings carry one bilevel sample a pixel (libtiff refuses other depths too). A
      // page claiming more would be decoded as one sample and read as several: noise, in a
      // picture and mask far larger than a few hundred bytes of coding ask for.
      if (fax && (V.SamplesPerPixel != 1 || V.BitsPerSample != 1))
        return IEFail(Progress, "the TIFF page is fax-coded (compression " + std::to_string(V.Compression) +
                                    ") but claims " + std::to_string(V.SamplesPerPixel) + " samples of " +
                                    std::to_string(V.BitsPerSample) + " bits: fax coding holds one sample of one bit");
      if (ratio > 0) {
        if (!IECheckInputHolds(Progress, "the TIFF file", V.ImageWidth, V.ImageLength, raw / ratio, Int64(dir.Size())))
          return;
      } else if (fax) {
        // A fax coding spends at least one bit a row (a row equal to the one above is one
        // vertical code), so a tall page cannot come out of a few bytes. Rows coded on their own
        // (Modified Huffman, and Group 3 without its two-dimensional option) spell out every run
        // in codes of which the densest covers 2560 pixels in twelve bits: fewer than 256 pixels
        // a bit, so a wide page cannot either.
        const bool ownRows = V.Compression == 2 || (V.Compression == 3 && !(V.T4Options & 1));
        const Int64 rowBits = ownRows ? std::max<Int64>(1, V.ImageWidth / 256) : 1;
        if (!IECheckInputHolds(Progress, "the TIFF file", V.ImageWidth, V.ImageLength,
                               (Int64(V.ImageLength) * rowBits + 7) / 8, Int64(dir.Size())))
          return;
      } else if (V.JpegBlocks()) {
        // Baseline JPEG spends at least two bits on each block of a component, and a block
        // covers at most 32 x 32 pixels (sampling factors reach 4); denser scans leave area no
        // data describes.
        const Int64 blocks = Int64(pageArea / 1024.0L) + 1;
        if (!IECheckBlankCanvas(Progress, "JPEG-compressed TIFF data", V.ImageWidth, V.ImageLength, blocks / 4,
                                Int64(dir.Size())))
          return;
      } else if (!IECheckSparseImage(Progress, "compressed TIFF data", V.ImageWidth, V.ImageLength)) {
        return;
      }
      const bool native = P->NativePixelFormat;
      const Integer b = V.BitsPerSample, s = V.SamplesPerPixel, ph = V.Photometric;
      TIEPixelFormat fmt = ie24RGB;
      if (b == 1 && s == 1 && ph != 3)
        fmt = ie1g;
      else if (native && !V.JpegBlocks()) {
        if (b == 8 && s == 1 && ph == 3)
          fmt = ie8p;
        else if (b == 8 && s == 1 && ph <= 1)
          fmt = ie8g;
        else if (b == 16 && s == 1 && ph <= 1)
          fmt = ie16g;
        else if ((b == 8 || b == 16) && s >= 4 && ph == 5)
          fmt = ieCMYK;
        else if (b == 16 && s == 3 && ph == 2)
          fmt = ieRGB48;
      }
      // Inks converted through the printer profile: its transform is made while the page's
      // memory is taken.
      std::unique_ptr<TIEColorWarmUp> warmUp;
      if (fmt == ie24RGB && (conv.Kind == TTIFFSampleKind::CMYK8 || conv.Kind == TTIFFSampleKind::CMYK16) &&
          IEConvertColorShared(V.IOParams))
        warmUp = std::make_unique<TIEColorWarmUp>(iecCMYK, 4, V.IOParams);
      const TIEPixelFormat got =
          IEAllocateImage(Progress, Bitmap, V.ImageWidth, V.ImageLength, fmt, fmt == ie16g ? ie8g : ieNull);
      if (got == ieNull) return;
      makeMask();
      if (got == ie8p) {
        for (Integer i = 0; i < 256; ++i)
          Bitmap->SetPaletteEntry(i, size_t(i) < V.ColorMap.size() ? V.ColorMap[size_t(i)] : TRGB{0, 0, 0});
      }
      // A CMYK page loaded as colours keeps its inks beside them, for a save as CMYK, in cells
      // laid over the tiles the rows arrive in.
      std::shared_ptr<TIECMYKInks> inks;
      if (got == ie24RGB && conv.Kind == TTIFFSampleKind::CMYK8 && !V.JpegBlocks()) {
        inks = std::make_shared<TIECMYKInks>(V.ImageWidth, V.ImageLength, tiled ? V.TileWidth : 0,
                                             tiled ? V.TileLength : 0);
        V.Inks = inks.get();
      }
      TIFFReadImage(dir, V, Bitmap, Progress);
      V.Inks = nullptr;
      if (inks && !IEAborting(Progress)) {
        inks->Finish();
        if (!P->TiffEnableAdjustOrientation || inks->Orient(V.Orientation)) P->CMYKInks = inks;
      }
    }
    if (P->TiffEnableAdjustOrientation && !Bitmap->IsEmpty()) IEApplyExifOrientation(Bitmap, V.Orientation);
  } catch (const std::bad_alloc&) {
    IEFail(Progress, "not enough memory to read the TIFF page");
  } catch (const Exception& e) {
    IEFail(Progress, e.Message.empty() ? AnsiString("the TIFF page cannot be read") : e.Message);
  }
}
