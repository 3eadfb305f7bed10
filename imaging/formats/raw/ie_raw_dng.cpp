// DNG files, whatever camera or converter made them: the file's own tags say where its raw image
// is, how it is stored, its colour mosaic, its black and white levels and the white the camera
// saw, so no camera table is needed. The raw image is the full-size mosaic (NewSubFileType 0,
// photometric CFA) in the first directory or one of its sub-directories, in strips or tiles,
// uncompressed or in lossless JPEG.
//
// Every number here comes from the file: sizes are checked by the reader before the image is
// allocated, samples go through set_cell (nothing is stored outside the image), a strip or tile
// that runs past the end of the file reads as missing and is reported.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/formats/dicom/ie_lossless_jpeg.h"
#include "imaging/formats/raw/ie_raw.h"
#include "imaging/formats/raw/ie_raw_decoders.h"
#include "imaging/formats/tiff/ie_tiff_directory.h"

namespace {

constexpr Word kNewSubFileType = 254, kPhotometric = 262, kSubIFDs = 330, kCFARepeatDim = 33421,
               kCFAPattern = 33422, kDNGVersion = 50706, kUniqueCameraModel = 50708, kBlackLevel = 50714,
               kWhiteLevel = 50717, kAsShotNeutral = 50728;
constexpr Int64 kCFA = 32803;
constexpr Integer kMaxSubIFDs = 16;

void CopyName(char* Name, const AnsiString& Text) {
  std::memset(Name, 0, kRawNamesLength);
  std::strncpy(Name, Text.c_str(), kRawNamesLength - 1);
}

// The raw image's layout from its directory; Mosaic stays false when it is not one the loader
// reads (a pattern other than 2 x 2 of red, green and blue, samples of other depths, other
// codings, several samples a pixel).
void ReadRawImage(TIERawDecoder& S, const TTIFFDirectory& D) {
  TIERawDng& G = S.dng;
  S.sensor_width = Integer(std::clamp<Int64>(D.GetTagValue(256), 0, 0x7FFFFFFF));
  S.sensor_height = Integer(std::clamp<Int64>(D.GetTagValue(257), 0, 0x7FFFFFFF));
  G.Bits = Integer(D.GetTagValue(258, 1));
  G.Compression = Integer(D.GetTagValue(259, 1));
  if (D.Entry(322)) {
    G.TileWidth = Integer(std::clamp<Int64>(D.GetTagValue(322), 0, 0x7FFFFFFF));
    G.TileLength = Integer(std::clamp<Int64>(D.GetTagValue(323), 0, 0x7FFFFFFF));
    D.GetTagArray(324, G.Offsets);
    D.GetTagArray(325, G.Counts);
  } else {
    G.RowsPerStrip = Integer(std::clamp<Int64>(D.GetTagValue(278, S.sensor_height), 0, 0x7FFFFFFF));
    D.GetTagArray(273, G.Offsets);
    D.GetTagArray(279, G.Counts);
  }
  std::vector<DWORD> pattern;
  D.GetTagArray(kCFAPattern, pattern);
  bool colours[3] = {};
  bool plain = D.GetTagItem(kCFARepeatDim, 0) == 2 && D.GetTagItem(kCFARepeatDim, 1) == 2 && pattern.size() == 4;
  for (size_t i = 0; plain && i < 4; ++i) {
    plain = pattern[i] <= 2;
    if (plain) colours[pattern[i]] = true;
  }
  if (plain && colours[0] && colours[1] && colours[2]) {
    // The same 2 x 2 pattern in each pair of the 8 x 2 cells the filter word describes.
    G.Filters = 0;
    for (Integer row = 0; row < 8; ++row)
      for (Integer col = 0; col < 2; ++col) G.Filters |= Cardinal(pattern[size_t((row & 1) * 2 + col)]) << ((row * 2 + col) * 2);
  } else {
    plain = false;
  }
  const Integer top = G.Bits >= 1 && G.Bits <= 16 ? (1 << G.Bits) - 1 : 0xFFFF;
  G.Black = Integer(std::clamp(D.Item(kBlackLevel, 0, 0), 0.0, double(top)));
  G.White = Integer(std::clamp(D.Item(kWhiteLevel, 0, top), 1.0, 65535.0));
  G.Mosaic = plain && D.GetTagValue(277, 1) == 1 && G.Bits >= 8 && G.Bits <= 16 &&
             (G.Compression == 1 || G.Compression == 7) && !G.Offsets.empty() && G.White > G.Black;
  if (!G.Offsets.empty()) S.data_offset = Integer(std::min<DWORD>(G.Offsets[0], 0x7FFFFFFF));
}

bool IsRawImage(const TTIFFDirectory& D) {
  return D.GetTagValue(kNewSubFileType, 0) == 0 && D.GetTagValue(kPhotometric) == kCFA;
}

// Samples of one uncompressed row: 8 bits, 16 in the file's byte order, or packed most
// significant bit first.
void PutPlainRow(TIERawDecoder& S, const Byte* Row, Integer Count, Integer Y, Integer X0) {
  const Integer bits = S.dng.Bits;
  for (Integer i = 0; i < Count; ++i) {
    Integer v;
    if (bits == 8) {
      v = Row[i];
    } else if (bits == 16) {
      const Byte* p = Row + 2 * size_t(i);
      v = S.order == kRawOrderIntel ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
    } else {
      const size_t at = size_t(i) * size_t(bits);
      uint32_t w = 0;
      for (size_t k = 0; k < 4; ++k) w = w << 8 | Row[at / 8 + k];
      v = Integer((w >> (32 - bits - at % 8)) & ((1u << bits) - 1));
    }
    set_cell(S, Y, X0 + i, v);
  }
}

void LoadPlainUnit(TIERawDecoder& S, Integer X0, Integer Y0, Integer Width, Integer Rows) {
  const Int64 rowBytes = (Int64(Width) * S.dng.Bits + 7) / 8;
  // Three bytes of room behind the row for the packed reads of its last samples.
  std::vector<Byte> row(size_t(rowBytes) + 3);
  for (Integer r = 0; r < Rows && Y0 + r < S.height; ++r) {
    read_block(S, row.data(), Integer(rowBytes));
    PutPlainRow(S, row.data(), std::min(Width, S.width - X0), Y0 + r, X0);
    if (RawInputEnded(S)) return;
  }
}

// The frame header of a JPEG datastream: its marker (0xC3 for the lossless process), precision,
// size and components; False when there is none before the scan.
bool ReadFrame(const std::vector<Byte>& Data, Byte& Marker, Integer& Precision, Integer& Width, Integer& Height,
               Integer& Components) {
  size_t at = 2;
  while (at + 4 <= Data.size() && Data[at] == 0xFF) {
    const Byte marker = Data[at + 1];
    const size_t length = size_t(Data[at + 2]) << 8 | Data[at + 3];
    if (marker == 0xDA || length < 2) return false;
    const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame && length >= 8 && at + 2 + length <= Data.size()) {
      Marker = marker;
      Precision = Data[at + 4];
      Height = Data[at + 5] << 8 | Data[at + 6];
      Width = Data[at + 7] << 8 | Data[at + 8];
      Components = Data[at + 9];
      return true;
    }
    at += 2 + length;
  }
  return false;
}

// One strip or tile in lossless JPEG. Its frame may fold the tile's rows differently (two
// components of half the width, or rows twice as long): the samples are taken in order.
bool LoadJpegUnit(TIERawDecoder& S, size_t Index, Integer X0, Integer Y0, Integer Width, Integer Rows) {
  const Int64 left = std::max<Int64>(0, raw_size(S) - raw_tell(S));
  const Int64 count = Index < S.dng.Counts.size() ? S.dng.Counts[Index] : 0;
  const std::string unit = "DNG strip or tile " + std::to_string(Index);
  if (count <= 0 || std::min(count, left) > 0x7FFFFFFF) {
    raw_damaged(S, "the " + unit + " has no usable byte count (dng_load_raw())");
    return true;
  }
  std::vector<Byte> data = raw_work_buffer<Byte>(std::min(count, left), "dng_load_raw()");
  if (read_block(S, data.data(), Integer(data.size())) < Integer(data.size()) || count > left) {
    raw_damaged(S, "the " + unit + " runs past the end of the file (dng_load_raw())");
    return false;
  }
  Integer precision = 0, fw = 0, fh = 0, nc = 0;
  Byte marker = 0;
  const bool framed = data.size() >= 2 && data[0] == 0xFF && data[1] == 0xD8 && ReadFrame(data, marker, precision, fw, fh, nc);
  // Some cameras write their tiles as DCT-coded (lossy) JPEG under the lossless compression code:
  // the lossless decoder cannot read them, and every other tile is the same, so the load stops
  // at the first with the reason rather than decoding noise or trying each.
  if (framed && marker != 0xC3) {
    static const char* const kHex = "0123456789ABCDEF";
    raw_damaged(S, "the " + unit + " is a DCT-coded JPEG of " + std::to_string(precision) + "-bit samples (frame marker FF" +
                       kHex[marker >> 4] + kHex[marker & 15] + "), not a lossless one: it is not read (dng_load_raw())");
    // Nothing of the picture has been decoded, so there is nothing to develop and keep: the read
    // ends here with the reason, before the buffers are interpolated and converted for nothing.
    throw TIERawAborted{};
  }
  if (!framed || precision < 2 || precision > 16 || Int64(fw) * nc * fh != Int64(Width) * Rows) {
    raw_damaged(S, "the " + unit + " is not a lossless JPEG of its " + std::to_string(Width) + " x " +
                       std::to_string(Rows) + " samples (dng_load_raw())");
    return true;
  }
  TIELosslessJPEGFrame frame;
  frame.Width = fw;
  frame.Height = fh;
  frame.Components = nc;
  frame.Wide = precision > 8;
  const Int64 perRow = Int64(fw) * nc;
  AnsiString reason;
  bool truncated = false;
  const bool ok = DecodeLosslessJPEG(
      data.data(), Int64(data.size()), frame,
      [&](Integer Y, const Word* Row16, const Byte* Row8) {
        for (Int64 i = 0; i < perRow; ++i) {
          const Int64 k = Int64(Y) * perRow + i;
          const Integer x = Integer(k % Width), y = Integer(k / Width);
          if (X0 + x < S.width) set_cell(S, Y0 + y, X0 + x, Row16 ? Row16[i] : Row8[i]);
        }
        return true;
      },
      reason, &truncated);
  if (!ok || truncated) raw_damaged(S, "the " + unit + ": " + reason + " (dng_load_raw())");
  return true;
}

}  // namespace

bool identify_dng(TIERawDecoder& S) {
  S.dng = TIERawDng{};
  TTIFFDirectory first(S.stream, S.order == kRawOrderIntel, 0);
  Byte head[8];
  Integer count = 0;
  if (!first.ReadAt(0, head, 8) || !first.LoadIFD(0, first.U32(head + 4), count)) return false;
  const TTIFFEntry* version = first.Entry(kDNGVersion);
  if (!version || version->Type != 1 || version->Count != 4) return false;
  S.dng.Present = true;
  const AnsiString make = first.GetString(271), model = first.GetString(272);
  CopyName(S.make, make.empty() ? AnsiString("DNG") : make);
  CopyName(S.model, model.empty() ? first.GetString(kUniqueCameraModel) : model);
  static const Integer kFlip[8] = {0, 1, 3, 2, 4, 6, 7, 5};
  if (first.Entry(274)) S.flip = kFlip[(first.GetTagValue(274) - 1) & 7];
  for (Integer c = 0; c < 3; ++c) S.dng.Neutral[c] = float(first.Item(kAsShotNeutral, c, 0));
  if (IsRawImage(first)) {
    ReadRawImage(S, first);
    return true;
  }
  std::vector<DWORD> subs;
  first.GetTagArray(kSubIFDs, subs);
  for (size_t i = 0; i < subs.size() && i < size_t(kMaxSubIFDs); ++i) {
    TTIFFDirectory sub(S.stream, first.Little, 0);
    if (sub.LoadAt(subs[i]) && IsRawImage(sub)) {
      ReadRawImage(S, sub);
      break;
    }
  }
  return true;
}

Integer apply_dng_tags(TIERawDecoder& S) {
  const TIERawDng& G = S.dng;
  if (!G.Mosaic) return 1;
  S.filters = G.Filters;
  S.colors = 3;
  S.black = G.Black;
  S.saturation_level = G.White;
  // The camera's balance: white reads as Neutral, so each channel is raised to green's level.
  if (G.Neutral[0] > 0 && G.Neutral[1] > 0 && G.Neutral[2] > 0) {
    for (Integer c = 0; c < 3; ++c) S.wb_multipliers[c] = G.Neutral[1] / G.Neutral[c];
    S.wb_multipliers[3] = S.wb_multipliers[1];
    S.camera_wb_red = S.wb_multipliers[0];
    S.camera_wb_blue = S.wb_multipliers[2];
  }
  S.load_raw = dng_load_raw;
  return 0;
}

void dng_load_raw(TIERawDecoder& S) {
  const char* stage = "dng_load_raw()";
  if (!raw_begin(S, stage, S.height)) return;
  const TIERawDng& G = S.dng;
  const bool tiled = G.TileWidth > 0 && G.TileLength > 0;
  const Integer uw = tiled ? G.TileWidth : S.width;
  const Integer uh = tiled ? G.TileLength : std::clamp(G.RowsPerStrip, 1, S.height);
  if (uw < 1 || uw > kRawMaxSide || uh > kRawMaxSide) {
    raw_damaged(S, "the DNG raw image has tiles of " + std::to_string(uw) + " x " + std::to_string(uh) +
                       " pixels (dng_load_raw())");
    return;
  }
  const Int64 across = (Int64(S.width) + uw - 1) / uw, down = (Int64(S.height) + uh - 1) / uh;
  const Int64 units = across * down;
  if (Int64(G.Offsets.size()) < units)
    raw_damaged(S, "the DNG raw image lists " + std::to_string(G.Offsets.size()) + " of its " + std::to_string(units) +
                       " strips or tiles (dng_load_raw())");
  for (Int64 u = 0; u < std::min<Int64>(units, Int64(G.Offsets.size())); ++u) {
    const Integer x0 = Integer(u % across) * uw, y0 = Integer(u / across) * uh;
    raw_progress_row(S, y0);
    raw_seek(S, G.Offsets[size_t(u)]);
    if (G.Compression == 7) {
      if (!LoadJpegUnit(S, size_t(u), x0, y0, uw, uh)) break;
    } else {
      LoadPlainUnit(S, x0, y0, uw, uh);
      if (RawInputEnded(S)) break;
    }
    if (IEAborting(S.progress)) break;
  }
  raw_check_truncated(S, stage);
}
