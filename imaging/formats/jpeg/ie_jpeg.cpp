#include "imaging/formats/jpeg/ie_jpeg.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <vector>

#include <jerror.h>

#include "imaging/core/ie_buffered_read_stream.h"
#include "imaging/core/ie_orientation.h"
#include "imaging/core/ie_stream_classes.h"
#include "imaging/core/ie_exif.h"
#include "imaging/core/ie_icc.h"
#include "imaging/core/ie_markers.h"
#include "imaging/core/ie_xmp.h"
#include "imaging/formats/ie_cmyk_inks.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/ie_pending_colors.h"
#include "platform/rtl/numerics.h"

namespace {

constexpr Integer kBufferSize = 65536;

// The comment and application markers a read keeps for the parameter record, in file order.
// libjpeg's own keeping (jpeg_save_markers) walks its whole list for every marker it adds: a
// file of 60,000 comment markers took seconds. No real file carries more than a few dozen (an
// ICC profile is at most 255 of them); past these bounds the rest are read past and the cut is
// reported.
constexpr size_t kMaxKeptMarkers = 4096;
constexpr size_t kMaxKeptMarkerBytes = 16 << 20;

struct TKeptMarker {
  Byte Type;
  std::vector<Byte> Data;
};

struct TJpegMarkers {
  std::vector<TKeptMarker> List;
  size_t Bytes = 0;
  size_t Dropped = 0;
  Byte Payload[65535];
};

// The scans a progressive file may have. A real encoder writes about ten; each scan costs a pass
// over the whole picture's coefficients, and a file can repeat one scan at a few bytes a time.
constexpr int kMaxJpegScans = 500;

struct TScanLimit {
  jpeg_progress_mgr Pub{};
  bool Over = false;
};

// The source manager: libjpeg pulls the stream through it. Everything here runs inside
// libjpeg's frames, so nothing may be thrown: a stream that raises counts as one that ended.
struct TJpegSource {
  jpeg_source_mgr Pub{};
  TStream* Stream = nullptr;
  TIECodecProgress* Progress = nullptr;  // nil: no failure is recorded here
  bool StartOfFile = true;
  bool RanDry = false;  // the data ended and an end-of-image marker was made up
  TJpegMarkers* Markers = nullptr;  // where KeepMarker puts the markers
  Byte Buffer[kBufferSize];
  Byte Eoi[2] = {0xFF, JPEG_EOI};
};

void InitSource(j_decompress_ptr Info) { reinterpret_cast<TJpegSource*>(Info->src)->StartOfFile = true; }

boolean FillInputBuffer(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<TJpegSource*>(Info->src);
  Integer got = 0;
  try {
    got = src->Stream->Read(src->Buffer, kBufferSize);
  } catch (...) {
    got = 0;
  }
  if (got <= 0) {
    if (src->StartOfFile && src->Progress) IEFail(*src->Progress, "the JPEG data is empty");
    // An end-of-image marker lets libjpeg finish the image from what it has.
    src->RanDry = true;
    src->Pub.next_input_byte = src->Eoi;
    src->Pub.bytes_in_buffer = 2;
  } else {
    src->Pub.next_input_byte = src->Buffer;
    src->Pub.bytes_in_buffer = static_cast<size_t>(got);
  }
  src->StartOfFile = false;
  return TRUE;
}

void SkipInputData(j_decompress_ptr Info, long Count) {
  if (Count <= 0) return;
  auto* src = reinterpret_cast<TJpegSource*>(Info->src);
  size_t n = static_cast<size_t>(Count);
  // Through the installed procedure: a caller may have replaced ours with its own.
  while (n > src->Pub.bytes_in_buffer) {
    n -= src->Pub.bytes_in_buffer;
    src->Pub.bytes_in_buffer = 0;
    if (!(*src->Pub.fill_input_buffer)(Info) || src->RanDry) return;
  }
  src->Pub.next_input_byte += n;
  src->Pub.bytes_in_buffer -= n;
}

void TermSource(j_decompress_ptr) {}

// What libjpeg learns from the markers it reads itself: the JFIF resolution (APP0) and the Adobe
// colour transform (APP14). Only the first bytes of a marker are looked at, as libjpeg does.
void ExamineMarker(j_decompress_ptr Info, int Marker, const Byte* Data, size_t Length) {
  if (Marker == JPEG_APP0 && Length >= 14 && std::memcmp(Data, "JFIF", 5) == 0) {
    Info->saw_JFIF_marker = TRUE;
    Info->JFIF_major_version = Data[5];
    Info->JFIF_minor_version = Data[6];
    Info->density_unit = Data[7];
    Info->X_density = static_cast<UINT16>(Data[8] << 8 | Data[9]);
    Info->Y_density = static_cast<UINT16>(Data[10] << 8 | Data[11]);
  } else if (Marker == JPEG_APP0 + 14 && Length >= 12 && std::memcmp(Data, "Adobe", 5) == 0) {
    Info->saw_Adobe_marker = TRUE;
    Info->Adobe_transform = Data[11];
  }
}

// libjpeg's procedure for a COM or APPn marker: the payload is read whole and kept while the
// bounds allow, in constant time a marker. It runs inside libjpeg's frames and throws nothing;
// our source never suspends (its refill always answers), so the payload is read at once.
boolean KeepMarker(j_decompress_ptr Info) {
  auto* src = reinterpret_cast<TJpegSource*>(Info->src);
  TJpegMarkers& kept = *src->Markers;
  size_t want = 2, got = 0;
  Byte head[2];
  for (Byte* into = head;; into = kept.Payload) {
    got = 0;
    while (got < want) {
      if (src->Pub.bytes_in_buffer == 0 && !(*src->Pub.fill_input_buffer)(Info)) return FALSE;
      const size_t take = std::min(want - got, src->Pub.bytes_in_buffer);
      std::memcpy(into + got, src->Pub.next_input_byte, take);
      src->Pub.next_input_byte += take;
      src->Pub.bytes_in_buffer -= take;
      got += take;
    }
    if (into == kept.Payload) break;
    const size_t length = size_t(head[0]) << 8 | head[1];
    want = length > 2 ? length - 2 : 0;  // a length below 2 holds nothing, as libjpeg reads it
  }
  const int marker = Info->unread_marker;
  ExamineMarker(Info, marker, kept.Payload, want);
  if (kept.List.size() >= kMaxKeptMarkers || kept.Bytes + want > kMaxKeptMarkerBytes) {
    ++kept.Dropped;
    return TRUE;
  }
  try {
    kept.List.push_back({static_cast<Byte>(marker), std::vector<Byte>(kept.Payload, kept.Payload + want)});
    kept.Bytes += want;
  } catch (...) {
    ++kept.Dropped;
  }
  return TRUE;
}

// Called by libjpeg as it reads: a file past the scan bound ends as an error of the library (the
// reason is given by the reader, which sees Over).
void CountScans(j_common_ptr Info) {
  auto* limit = reinterpret_cast<TScanLimit*>(Info->progress);
  if (reinterpret_cast<j_decompress_ptr>(Info)->input_scan_number <= kMaxJpegScans) return;
  limit->Over = true;
  Info->err->msg_code = JERR_NOTIMPL;
  (*Info->err->error_exit)(Info);
}

void SetSource(jpeg_decompress_struct& Info, TJpegSource& Src, TStream* Stream, TIECodecProgress* Progress) {
  Src.Pub.init_source = InitSource;
  Src.Pub.fill_input_buffer = FillInputBuffer;
  Src.Pub.skip_input_data = SkipInputData;
  Src.Pub.resync_to_restart = jpeg_resync_to_restart;
  Src.Pub.term_source = TermSource;
  Src.Pub.next_input_byte = nullptr;
  Src.Pub.bytes_in_buffer = 0;
  Src.Stream = Stream;
  Src.Progress = Progress;
  Src.RanDry = false;
  Info.src = &Src.Pub;
}

}  // namespace

void SetJPEGStreamSource(jpeg_decompress_struct& Info, TStream* Stream, TIECodecProgress* Progress) {
  void* block = (*Info.mem->alloc_large)(reinterpret_cast<j_common_ptr>(&Info), JPOOL_PERMANENT, sizeof(TJpegSource));
  SetSource(Info, *new (block) TJpegSource(), Stream, Progress);
}

namespace {

struct TJpegDest {
  jpeg_destination_mgr Pub{};
  TStream* Stream = nullptr;
  TIECodecProgress* Progress = nullptr;
  Byte Buffer[kBufferSize];
};

void PutBytes(TJpegDest* Dest, Integer Count) {
  if (Count <= 0 || IEAborting(*Dest->Progress)) return;
  Integer put = 0;
  try {
    put = Dest->Stream->Write(Dest->Buffer, Count);
  } catch (...) {
    put = 0;
  }
  if (put < Count) IEFail(*Dest->Progress, "the destination accepted fewer bytes than written (disk full?)");
}

void InitDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<TJpegDest*>(Info->dest);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutputBuffer(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<TJpegDest*>(Info->dest);
  PutBytes(dest, kBufferSize);
  dest->Pub.next_output_byte = dest->Buffer;
  dest->Pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr Info) {
  auto* dest = reinterpret_cast<TJpegDest*>(Info->dest);
  PutBytes(dest, kBufferSize - static_cast<Integer>(dest->Pub.free_in_buffer));
}

// Sets the Orientation entry (tag 274) of the first directory of an EXIF APP1 payload to 1,
// once the pixels have been turned upright, so that a later save is not turned again.
void ClearExifOrientation(Byte* Payload, Integer Length) {
  if (Length < 6 + 8) return;
  const Byte* tiff = Payload + 6;
  const Integer size = Length - 6;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  if (!little && !(tiff[0] == 'M' && tiff[1] == 'M')) return;
  auto u16 = [&](Integer at) -> DWORD {
    return little ? DWORD(tiff[at]) | DWORD(tiff[at + 1]) << 8 : DWORD(tiff[at]) << 8 | DWORD(tiff[at + 1]);
  };
  auto u32 = [&](Integer at) -> DWORD { return little ? u16(at) | u16(at + 2) << 16 : u16(at) << 16 | u16(at + 2); };
  const DWORD ifd = u32(4);
  if (ifd > DWORD(size) - 2 || size < 2) return;
  const DWORD count = u16(static_cast<Integer>(ifd));
  for (DWORD i = 0; i < count; ++i) {
    const DWORD at = ifd + 2 + i * 12;
    if (at + 12 > DWORD(size)) return;
    if (u16(static_cast<Integer>(at)) == 274 && u16(static_cast<Integer>(at + 2)) == 3) {
      Byte* value = const_cast<Byte*>(tiff) + at + 8;
      value[0] = little ? 1 : 0;
      value[1] = little ? 0 : 1;
      return;
    }
  }
}

TIEPixelFormat OutputFormat(J_COLOR_SPACE Out, bool Native) {
  if (!Native) return ie24RGB;
  switch (Out) {
    case JCS_GRAYSCALE: return ie8g;
    case JCS_CMYK: return ieCMYK;
    case JCS_UNKNOWN: return ieNull;
    default: return ie24RGB;
  }
}

}  // namespace

Int64 FindJPEGStart(TStream* Stream) {
  const Int64 pos = Stream->Position();
  Byte buf[152];
  Integer got = 0;
  try {
    got = Stream->Read(buf, sizeof buf);
  } catch (...) {
    got = 0;
  }
  Stream->SetPosition(pos);
  for (Integer k = 0; k + 2 < got && k < 150; ++k)
    if (buf[k] == 0xFF && buf[k + 1] == 0xD8 && buf[k + 2] == 0xFF) return pos + k;
  return -1;
}

void ReadJPEGICCProfile(TStream* Stream, TIOParamsVals& IOParams) {
  const Int64 pos = Stream->Position();
  std::vector<std::vector<Byte>> chunks;
  Integer found = 0;
  size_t total = 0;
  {
    TIEBufferedReadStream in(Stream, 8192, false);
    auto byte = [&](Byte& b) { return in.Read(&b, 1) == 1; };
    auto word = [&](DWORD& w) {
      Byte hi, lo;
      if (!byte(hi) || !byte(lo)) return false;
      w = DWORD(hi) << 8 | lo;
      return true;
    };
    Byte b, m;
    DWORD len;
    while (byte(b)) {
      if (b != 0xFF) continue;
      if (!byte(m)) break;
      const bool frame = (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) || m == 0xD9;
      if (frame) break;
      if (m == 0xC4 || m == 0xC8 || m == 0xCC || (m >= 0xDA && m <= 0xFE)) {
        if (!word(len) || len < 2) break;
        if (m != 0xE2) {
          in.Seek(len - 2, soCurrent);
          continue;
        }
        std::vector<Byte> payload(len - 2);
        if (!payload.empty() && in.Read(payload.data(), static_cast<Integer>(payload.size())) != Integer(payload.size())) break;
        if (payload.size() < 14 || std::memcmp(payload.data(), "ICC_PROFILE", 12) != 0) continue;
        const Integer n = payload[12], count = payload[13];
        if (n < 1) continue;
        if (Integer(chunks.size()) < n) chunks.resize(static_cast<size_t>(n));
        total += payload.size() - 14;
        payload.erase(payload.begin(), payload.begin() + 14);
        chunks[static_cast<size_t>(n) - 1] = std::move(payload);
        if (++found == count) break;
      }
    }
  }
  Stream->SetPosition(pos);
  if (total == 0) return;
  std::vector<Byte> profile;
  profile.reserve(total);
  for (const auto& c : chunks) profile.insert(profile.end(), c.begin(), c.end());
  IOParams.GetEmbeddedICCProfile()->LoadFromBuffer(profile.data(), static_cast<Integer>(profile.size()));
}

Integer GetJPEGStreamLength(TStream* Stream) {
  const Int64 pos = Stream->Position();
  Int64 end = pos;
  {
    TIEBufferedReadStream in(Stream, 8192, false);
    Byte b, m;
    while (in.Read(&b, 1) == 1) {
      if (b != 0xFF) continue;
      if (in.Read(&m, 1) != 1) break;
      if (m == 0xD9) break;
      if ((m >= 0xC0 && m <= 0xCF) || (m >= 0xDA && m <= 0xFE)) {
        Byte l[2];
        if (in.Read(l, 2) != 2) break;
        const Int64 len = Int64(l[0]) << 8 | l[1];
        const Int64 target = std::min(in.Position() + std::max<Int64>(len - 2, 0), in.Size());
        in.Seek(target, soBeginning);
      }
    }
    end = in.Position();
  }
  Stream->SetPosition(pos);
  return static_cast<Integer>(std::min<Int64>(end - pos, 0x7FFFFFFF));
}

namespace {

// The least scan data a JPEG of this header can have. A Huffman-coded sequential scan spends at
// least a bit on each block's DC difference and one on its end of block, and the first scan
// codes at least one component whole; a progressive file's DC scan needs a bit a block.
// Arithmetic coding, and a progressive file that leaves its DC scan out, can be far denser:
// such an image, when its data are shorter than that, is held to the sparse-image limit.
// A caller that takes only the first Rows rows (a strip of a TIFF) needs only their share of it.
bool ScanDataCanHold(jpeg_decompress_struct& info, TIECodecProgress& Progress, Int64 Available, Integer Rows) {
  Int64 fewest = -1;
  for (int c = 0; c < info.num_components; ++c) {
    const Int64 blocks = Int64(info.comp_info[c].width_in_blocks) * Int64(info.comp_info[c].height_in_blocks);
    if (fewest < 0 || blocks < fewest) fewest = blocks;
  }
  if (fewest < 0) return true;
  const bool sequential = !info.progressive_mode && !info.arith_code;
  Int64 needed = ((sequential ? 2 : 1) * fewest + 7) / 8;
  if (Rows >= 0 && info.output_height > 0 && JDIMENSION(Rows) < info.output_height)
    needed = needed * Rows / Int64(info.output_height);
  if (sequential)
    return IECheckInputHolds(Progress, "the JPEG data", info.image_width, info.image_height, needed, Available);
  if (Available < 0 || needed <= Available) return true;
  return IECheckSparseImage(Progress, info.arith_code ? "arithmetic-coded JPEG data" : "progressive JPEG data",
                            info.image_width, info.image_height);
}

// Whether a placed JPEG's rows can go into its page: a 24-bit picture that holds the placement's
// top left corner.
bool PlacementTakes(TIECodecProgress& Progress, const TIEJpegPlacement& Into, TIEPixelFormat Format) {
  if (Into.Page && Format == ie24RGB && Into.Page->GetPixelFormat() == ie24RGB && Into.X >= 0 && Into.Y >= 0 &&
      Into.X < Into.Page->GetWidth() && Into.Y < Into.Page->GetHeight())
    return true;
  IEFail(Progress, "the JPEG data has no place in the picture it belongs to");
  return false;
}

}  // namespace

bool TIEJpegTables::Load(const Byte* Data, size_t Size) {
  FValid = false;
  FFault.clear();
  std::fill(std::begin(FHaveQuant), std::end(FHaveQuant), false);
  std::fill(std::begin(FHaveDC), std::end(FHaveDC), false);
  std::fill(std::begin(FHaveAC), std::end(FHaveAC), false);
  TIEMemStream stream(Data, Int64(Size));
  TIEJpegErrorManager err;
  jpeg_decompress_struct info{};
  info.err = IEJpegErrorManager(err);
  auto source = std::make_unique_for_overwrite<TJpegSource>();
  int read = 0;
  try {
    IEJpegCall(err, [&] {
      jpeg_create_decompress(&info);
      SetSource(info, *source, &stream, nullptr);
      read = jpeg_read_header(&info, FALSE);
    });
    // A frame among the tables would be taken for each strip's own.
    if (read != JPEG_HEADER_TABLES_ONLY) FFault = "they hold more than tables";
  } catch (const EIEJpegError& e) {
    FFault = e.Message;
  }
  if (FFault.empty()) {
    for (int i = 0; i < NUM_QUANT_TBLS; ++i)
      if (info.quant_tbl_ptrs[i]) FQuant[i] = *info.quant_tbl_ptrs[i], FHaveQuant[i] = true;
    for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
      if (info.dc_huff_tbl_ptrs[i]) FDC[i] = *info.dc_huff_tbl_ptrs[i], FHaveDC[i] = true;
      if (info.ac_huff_tbl_ptrs[i]) FAC[i] = *info.ac_huff_tbl_ptrs[i], FHaveAC[i] = true;
    }
  }
  jpeg_destroy_decompress(&info);
  FValid = FFault.empty();
  return FValid;
}

void TIEJpegTables::Apply(jpeg_decompress_struct& Info) const {
  const auto common = reinterpret_cast<j_common_ptr>(&Info);
  for (int i = 0; i < NUM_QUANT_TBLS; ++i) {
    if (!FHaveQuant[i]) continue;
    if (!Info.quant_tbl_ptrs[i]) Info.quant_tbl_ptrs[i] = jpeg_alloc_quant_table(common);
    *Info.quant_tbl_ptrs[i] = FQuant[i];
  }
  for (int i = 0; i < NUM_HUFF_TBLS; ++i) {
    if (FHaveDC[i]) {
      if (!Info.dc_huff_tbl_ptrs[i]) Info.dc_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(common);
      *Info.dc_huff_tbl_ptrs[i] = FDC[i];
    }
    if (FHaveAC[i]) {
      if (!Info.ac_huff_tbl_ptrs[i]) Info.ac_huff_tbl_ptrs[i] = jpeg_alloc_huff_table(common);
      *Info.ac_huff_tbl_ptrs[i] = FAC[i];
    }
  }
}

Integer ReadJPEGStream(TStream* Stream, TStream* TablesStream, TIEBitmap* Bitmap, TIOParamsVals& IOParams,
                       TIECodecProgress& Progress, bool Preview, bool RgbComponents, bool ReadMetadata, bool InvertCMYK,
                       bool ApplyICC, bool ReadICC, Integer MaxRows, bool NativePixelFormat,
                       const TIEJpegPlacement* Into, TIEJpegMemoryPool* Pool, const TIEJpegPiece* Piece) {
  // A picture of its own (not a piece of another's) loaded from inks as colours keeps its inks
  // beside them, for a save as inks.
  const bool ownPicture = ReadMetadata && !Preview && !Into && !Piece;
  if (ownPicture) IOParams.CMYKInks.reset();
  std::shared_ptr<TIECMYKInks> inks;
  if (IOParams.JpegGetExifThumbnail && !Into) {
    if (IOParams.ExifBitmap) IOParams.ExifBitmap->FreeImage(true);
    IOParams.SetGetExifThumbnail(false);
    const Integer w = IOParams.Width, h = IOParams.Height;
    const Int64 start = Stream->Position();
    ReadJPEGStream(Stream, TablesStream, Bitmap, IOParams, Progress, true, RgbComponents, true, InvertCMYK, ApplyICC,
                   false, -1, IOParams.NativePixelFormat);
    Stream->SetPosition(start);
    IOParams.SetGetExifThumbnail(true);
    if (IOParams.ExifBitmap && !IOParams.ExifBitmap->IsEmpty()) {
      Bitmap->Assign(IOParams.ExifBitmap);
      return 0;
    }
    IOParams.Width = w;
    IOParams.Height = h;
  }

  IOParams.JpegWarningCount = 0;
  IOParams.JpegLastWarning = 0;
  const Int64 start = FindJPEGStart(Stream);
  if (start < 0) {
    IEFail(Progress, "no JPEG data (FF D8 FF) near the start of the stream");
    return 0;
  }
  Stream->SetPosition(start);
  const Int64 available = IEStreamRemaining(Stream);
  if (ReadICC) ReadJPEGICCProfile(Stream, IOParams);
  const bool iccOn = IOParams.EmbeddedICCProfile && IEEnableCMS;

  // Everything with a destructor lives out here: a libjpeg error longjmps out of the guarded
  // calls below and skips the destructors of whatever lives inside them.
  TIEJpegErrorManager err;
  jpeg_decompress_struct info{};
  info.err = IEJpegErrorManager(err);
  // Not value-initialised: its input buffer is filled before it is read, and clearing 64 KiB for
  // every strip of a JPEG-compressed TIFF page shows in its load time.
  auto source = std::make_unique_for_overwrite<TJpegSource>();
  auto markers = std::make_unique_for_overwrite<TJpegMarkers>();
  TScanLimit scans;
  scans.Pub.progress_monitor = CountScans;
  std::vector<Byte> work, wide, first;
  // The colours of a CMYK picture's rows convert many rows at a time, on several threads.
  std::unique_ptr<TIEPendingColors> pending;
  Integer rows = 0;
  bool started = false;
  std::exception_ptr tablesError;
  const TIEJpegTables* tables = Piece && Piece->Tables ? Piece->Tables : nullptr;
  if (tables && !tables->Valid()) {
    IEFail(Progress, AnsiString("damaged JPEG tables: ") + tables->Fault());
    return 0;
  }
  try {
    IEJpegCall(err, [&] {
      jpeg_create_decompress(&info);
      if (Pool) Pool->Serve(info, err);
      if (tables) tables->Apply(info);
    });
  } catch (const EIEJpegError& e) {
    IEFail(Progress, AnsiString("the JPEG library cannot start: ") + e.Message);
    jpeg_destroy_decompress(&info);
    return 0;
  }

  if (!tables && TablesStream && TablesStream != Stream && !IEAborting(Progress)) {
    SetSource(info, *source, TablesStream, &Progress);
    try {
      IEJpegCall(err, [&] { jpeg_read_header(&info, FALSE); });
    } catch (const EIEJpegError& e) {
      IEFail(Progress, AnsiString("damaged JPEG tables: ") + e.Message);
      tablesError = std::current_exception();
    }
  }

  J_COLOR_SPACE fileSpace = JCS_UNKNOWN;
  if (!tablesError && !IEAborting(Progress)) {
    SetSource(info, *source, Stream, &Progress);
    source->Markers = markers.get();
    info.progress = &scans.Pub;
    try {
      IEJpegCall(err, [&] {
        jpeg_set_marker_processor(&info, JPEG_COM, KeepMarker);
        for (int m = 0; m < 16; ++m) jpeg_set_marker_processor(&info, JPEG_APP0 + m, KeepMarker);
        jpeg_read_header(&info, TRUE);
      });
      // A piece whose frame does not fit where it belongs is refused before any of it is
      // decoded: a few bytes may claim a frame of gigabytes.
      if (Piece && Piece->Misfit) {
        const AnsiString misfit = Piece->Misfit(Integer(info.image_width), Integer(info.image_height), info.num_components);
        if (!misfit.empty()) {
          IEFail(Progress, misfit);
          throw EIEJpegError(misfit, 0);
        }
      }
      fileSpace = info.jpeg_color_space;
      IOParams.BitsPerSample = 8;
      J_COLOR_SPACE out = fileSpace;
      switch (fileSpace) {
        case JCS_GRAYSCALE: IOParams.JpegColorSpace = 1; IOParams.SamplesPerPixel = 1; break;
        case JCS_RGB: IOParams.JpegColorSpace = 0; IOParams.SamplesPerPixel = 3; break;
        case JCS_YCbCr: IOParams.JpegColorSpace = 2; IOParams.SamplesPerPixel = 3; out = JCS_RGB; break;
        case JCS_CMYK: IOParams.JpegColorSpace = 3; IOParams.SamplesPerPixel = 4; break;
        case JCS_YCCK: IOParams.JpegColorSpace = 4; IOParams.SamplesPerPixel = 4; out = JCS_CMYK; break;
        default: break;
      }
      // Components the library would take for YCbCr (ids 1, 2, 3) that the caller knows are
      // red, green and blue: decoded as RGB, so no colour conversion touches them. Four of them
      // are red, green, blue and a fourth sample, which an Adobe marker cannot make YCCK.
      if (RgbComponents && fileSpace == JCS_YCbCr) {
        info.jpeg_color_space = JCS_RGB;
        out = JCS_RGB;
      } else if (RgbComponents && fileSpace == JCS_YCCK) {
        info.jpeg_color_space = JCS_CMYK;
        out = JCS_CMYK;
      }
      switch (IOParams.JpegDCTMethod) {
        case 0: info.dct_method = JDCT_ISLOW; break;
        case 1: info.dct_method = JDCT_IFAST; break;
        case 2: info.dct_method = JDCT_FLOAT; break;
        default: break;
      }
      if (Piece && Piece->RepeatChroma) info.do_fancy_upsampling = FALSE;
      if (info.density_unit == 0 || info.density_unit == 1) {
        IOParams.SetDpiX(info.X_density);
        IOParams.SetDpiY(info.Y_density);
      } else if (info.density_unit == 2) {
        IOParams.SetDpiX(static_cast<Integer>(info.X_density * 2.54));
        IOParams.SetDpiY(static_cast<Integer>(info.Y_density * 2.54));
      }
      std::free(IOParams.ColorMap);
      IOParams.ColorMap = nullptr;
      IOParams.ColorMapCount = 0;
      IOParams.JpegProgressive = jpeg_has_multiple_scans(&info);
      IOParams.OriginalWidth = static_cast<Integer>(info.image_width);
      IOParams.OriginalHeight = static_cast<Integer>(info.image_height);

      Integer denom = 1;
      switch (IOParams.JpegScale) {
        case 1: denom = 1; break;
        case 2: denom = 2; break;
        case 3: denom = 4; break;
        case 4: denom = 8; break;
        case 0:
          if (IOParams.Width > 0 && IOParams.Height > 0) {
            for (Integer d : {8, 4, 2, 1}) {
              denom = d;
              if (Integer(info.image_width) / d >= IOParams.Width && Integer(info.image_height) / d >= IOParams.Height)
                break;
            }
          }
          break;
        default: break;
      }
      info.scale_num = 1;
      info.scale_denom = static_cast<unsigned>(denom);
      IOParams.JpegScaleUsed = denom;

      if (Preview) {
        IOParams.Width = static_cast<Integer>(info.image_width);
        IOParams.Height = static_cast<Integer>(info.image_height);
      } else {
        // The buffer-friendly layouts: libjpeg-turbo writes B, G, R itself.
        const bool viaWork = (out == JCS_RGB && iccOn) || (out == JCS_CMYK && !NativePixelFormat) ||
                             (out == JCS_GRAYSCALE && NativePixelFormat);
        if (out == JCS_GRAYSCALE && !NativePixelFormat) out = JCS_EXT_BGR;
        if (out == JCS_RGB && !iccOn) out = JCS_EXT_BGR;
        info.out_color_space = out;
        IEJpegCall(err, [&] { jpeg_calc_output_dimensions(&info); });
        const TIEPixelFormat format = OutputFormat(info.out_color_space, NativePixelFormat);
        // Everything that may refuse comes before jpeg_start_decompress: for a progressive file
        // it reads the whole input into coefficient buffers of the whole image.
        // A whole picture of its own is allocated once the data of its first rows are decoded:
        // a scan that holds nothing (restart markers and no data between them) is refused before
        // the size its header claims is taken. A placed picture's page exists already, and a
        // caller that takes only the first rows (a strip) has its own bound on them.
        const bool deferred = !Into && format != ieNull && MaxRows < 0;
        bool allocated = false;
        if (IECheckImageSize(Progress, info.output_width, info.output_height, 32) &&
            ScanDataCanHold(info, Progress, available, MaxRows) &&
            (format == ieNull || deferred ||
             (allocated = Into ? PlacementTakes(Progress, *Into, format)
                               : IEAllocateImage(Progress, Bitmap, info.output_width, info.output_height, format) !=
                                     ieNull))) {
          IEJpegCall(err, [&] { jpeg_start_decompress(&info); });
          started = true;
          IOParams.Width = static_cast<Integer>(info.output_width);
          IOParams.Height = static_cast<Integer>(info.output_height);
          work.resize(static_cast<size_t>(info.output_width) * std::max(4, info.output_components));
          const bool unknown = fileSpace != JCS_GRAYSCALE && fileSpace != JCS_RGB && fileSpace != JCS_YCbCr &&
                               fileSpace != JCS_CMYK && fileSpace != JCS_YCCK;
          if (unknown)
            IEFail(Progress, "JPEG colour space with " + std::to_string(info.num_components) + " components is not supported");
          if (MaxRows < 0) MaxRows = format == ieNull || Into || deferred ? IOParams.Height : Bitmap->GetHeight();
          if (Piece && Piece->Rows >= 0) MaxRows = std::min(MaxRows, Piece->Rows);
          TIERowStepper step(Progress, info.output_height, true);
          const Integer width = static_cast<Integer>(info.output_width);
          const J_COLOR_SPACE outSpace = info.out_color_space;
          const size_t pixelBytes = format == ie8g ? 1 : format == ieCMYK ? 4 : 3;
          // A placed picture's rows that the page holds whole go straight into it; the others
          // (past its right edge or its bottom) through a row of their own, cut to the page.
          const Integer pageRows = Into && allocated ? std::max(0, Into->Page->GetHeight() - Into->Y) : 0;
          const Integer pageColumns = Into && allocated ? std::clamp(Into->Page->GetWidth() - Into->X, 0, width) : 0;
          if (Into && (pageColumns < width || pageRows < Integer(info.output_height)))
            wide.resize(static_cast<size_t>(width) * 3);
          if (deferred) first.resize(static_cast<size_t>(width) * pixelBytes);
          if (ownPicture && outSpace == JCS_CMYK && !NativePixelFormat && MaxRows == IOParams.Height)
            inks = std::make_shared<TIECMYKInks>(width, IOParams.Height);
          // Only rows that go straight into a picture of their own wait for their colours: the
          // others are copied on as soon as they are converted.
          if (outSpace == JCS_CMYK && !NativePixelFormat && !Into && IEConvertColorShared(&IOParams)) {
            pending = std::make_unique<TIEPendingColors>(iecCMYK, 4, &IOParams);
            pending->Prepare(Int64(width) * Integer(info.output_height));
            if (TIECMYKInks* kept = inks.get())
              pending->KeepSamples([kept](Integer Y, Integer X, const Byte* Samples, Integer Count) {
                kept->Put(Y, X, Samples, Count);
              });
          }
          auto rowOf = [&](Integer r) -> Byte* {
            if (!Into) return allocated ? static_cast<Byte*>(Bitmap->GetScanline(r)) : first.data();
            if (r >= pageRows || pageColumns < width) return wide.data();
            return static_cast<Byte*>(Into->Page->GetScanline(Into->Y + r)) + size_t(Into->X) * 3;
          };
          bool stop = IEAborting(Progress) || unknown || (!allocated && !deferred);
          // Damage met while the first rows are decoded: a file of several scans has read them
          // all by now, and what they lacked was met before.
          const bool damagedBefore = err.DamageCode != 0 || source->RanDry;
          IEJpegCall(err, [&] {
            while (!stop && info.output_scanline < info.output_height && rows < MaxRows) {
              Byte* row = rowOf(rows);
              JSAMPROW target = viaWork ? work.data() : row;
              const JDIMENSION got = jpeg_read_scanlines(&info, &target, 1);
              if (got == 0) break;
              if (outSpace == JCS_RGB)
                IEConvertColorFunction(work.data(), iecRGB, row, iecBGR, width, &IOParams);
              else if (outSpace == JCS_CMYK && !NativePixelFormat && pending && allocated) {
                Byte* p = pending->Add(reinterpret_cast<TRGB*>(row), width, rows, 0);
                if (InvertCMYK)
                  for (Integer i = 0; i < width * 4; ++i) p[i] = static_cast<Byte>(255 - work[i]);
                else
                  std::memcpy(p, work.data(), size_t(width) * 4);
                // The pending colours put the samples into the inks themselves.
              } else if (outSpace == JCS_CMYK && !NativePixelFormat) {
                if (InvertCMYK)
                  for (Integer i = 0; i < width * 4; ++i) work[i] = static_cast<Byte>(255 - work[i]);
                IEConvertColorFunction(work.data(), iecCMYK, row, iecBGR, width, &IOParams);
                if (inks) inks->Put(rows, 0, work.data(), width);
              } else if (outSpace == JCS_GRAYSCALE && NativePixelFormat) {
                std::memcpy(row, work.data(), static_cast<size_t>(width));
              }
              if (Into && row == wide.data() && rows < pageRows && pageColumns > 0)
                std::memcpy(static_cast<Byte*>(Into->Page->GetScanline(Into->Y + rows)) + size_t(Into->X) * 3, row,
                            size_t(pageColumns) * 3);
              if (!allocated) {
                // The first row is decoded: the picture is made when its data were there.
                if (!damagedBefore && (err.DamageCode != 0 || source->RanDry)) break;
                allocated = IEAllocateImage(Progress, Bitmap, info.output_width, info.output_height, format) != ieNull;
                if (!allocated) break;
                std::memcpy(Bitmap->GetScanline(0), first.data(), first.size());
              }
              rows += static_cast<Integer>(got);
              if (pending && step.NextReportMoves()) pending->Flush();
              stop = !step.Next();
            }
          });
          if (deferred && !allocated && !IEAborting(Progress)) {
            // Nothing of the picture is kept: what its first rows lacked is the reason.
            if (err.DamageCode != 0) IEFail(Progress, AnsiString("damaged JPEG data: ") + err.Damage);
            else IEFail(Progress, "the JPEG data ends before the first rows of the image");
          }
          if (rows < MaxRows) IEFail(Progress, "the JPEG image ends after " + std::to_string(rows) + " rows");
          // The data ran out before the image was complete: libjpeg filled the rest grey.
          if (source->RanDry) IEFail(Progress, "the JPEG data ends before the image does");
          // A scan cut short or garbled inside the file (its end marker still in place) is
          // filled in the same way: the rows stay for the caller to show, but the load failed.
          if (err.DamageCode != 0) IEFail(Progress, AnsiString("damaged JPEG data: ") + err.Damage);
        }
      }
    } catch (const EIEJpegError& e) {
      if (scans.Over)
        IEFail(Progress, "the JPEG file has more than " + std::to_string(kMaxJpegScans) +
                             " scans, more than any encoder writes; it is not read");
      IEFail(Progress, AnsiString("damaged JPEG data: ") + e.Message);
    } catch (const std::bad_alloc&) {
      IEFail(Progress, "not enough memory to read the JPEG image");
    }
  }

  // The rows decoded have their colours, however the decoding ended.
  if (pending) {
    try {
      pending->Flush();
    } catch (const std::bad_alloc&) {
      IEFail(Progress, "not enough memory to read the JPEG image");
    }
  }

  // Closing steps, on every path from here.
  if (IOParams.JpegMarkerList) {
    IOParams.JpegMarkerList->Clear();
    bool firstApp0 = true;
    for (const TKeptMarker& m : markers->List) {
      if (m.Type == JPEG_APP0 && firstApp0) {
        firstApp0 = false;
        continue;
      }
      IOParams.JpegMarkerList->AddMarker(m.Type, m.Data.data(), static_cast<Word>(m.Data.size()));
    }
    // The picture is read, but a later save would go without the markers left out.
    if (markers->Dropped > 0)
      IEFail(Progress, "the JPEG file has " + std::to_string(markers->List.size() + markers->Dropped) +
                           " comment and application markers; only the first " +
                           std::to_string(markers->List.size()) + " are kept (at most " +
                           std::to_string(kMaxKeptMarkers) + " markers of " +
                           std::to_string(kMaxKeptMarkerBytes) + " bytes in all)");
  }
  if (ApplyICC && iccOn && IOParams.EmbeddedICCProfile->HasTransform()) {
    IOParams.EmbeddedICCProfile->FreeTransform();
    if (IOParams.JpegMarkerList)
      for (Integer i = IOParams.JpegMarkerList->Count() - 1; i >= 0; --i)
        if (IOParams.JpegMarkerList->MarkerType(i) == 0xE2) IOParams.JpegMarkerList->DeleteMarker(i);
  }
  // Inks of a picture read whole; any other picture goes without.
  if (inks && (rows < IOParams.Height || IEAborting(Progress))) inks.reset();
  if (inks) inks->Finish();
  if (started && !IEAborting(Progress) && info.output_scanline >= info.output_height) {
    try {
      IEJpegCall(err, [&] { jpeg_finish_decompress(&info); });
    } catch (const EIEJpegError&) {
      // The image is complete; what follows it does not matter.
    }
  }
  jpeg_destroy_decompress(&info);
  if (err.Pub.num_warnings > 0) {
    IOParams.JpegWarningCount = static_cast<Integer>(err.Pub.num_warnings);
    IOParams.JpegLastWarning = err.Pub.msg_code;
  }

  if (ReadMetadata && IOParams.JpegMarkerList) {
    TIEMarkerList* list = IOParams.JpegMarkerList;
    if (IOParams.IptcInfo)
      for (Integer i = 0; i < list->Count(); ++i)
        if (list->MarkerType(i) == 0xED && IOParams.IptcInfo->LoadFromBuffer(list->MarkerData(i), list->MarkerLength(i)))
          break;
    // The JFIF resolution as the header gave it: reading the EXIF block sets the DPI from the
    // EXIF resolution, and the choice between the two must be made on the JFIF values.
    const Integer jfifDpiX = IOParams.DpiX, jfifDpiY = IOParams.DpiY;
    for (Integer i = 0; i < list->Count(); ++i) {
      if (list->MarkerType(i) != 0xE1 || !IELoadEXIFFromBuffer(list->MarkerData(i), list->MarkerLength(i), &IOParams))
        continue;
      if (jfifDpiX == 1 && jfifDpiY == 1) {
        const double f = IOParams.ExifResolutionUnit == 3 ? 2.54 : 1.0;
        IOParams.SetDpiX(SafeTrunc<Integer>(IOParams.ExifXResolution * f));
        IOParams.SetDpiY(SafeTrunc<Integer>(IOParams.ExifYResolution * f));
      } else {
        IOParams.SetDpiX(jfifDpiX);
        IOParams.SetDpiY(jfifDpiY);
      }
      if (IOParams.JpegEnableAdjustOrientation && !Preview && !Into && rows > 0 && IOParams.ExifOrientation > 1) {
        IEApplyExifOrientation(Bitmap, IOParams.ExifOrientation);
        if (inks && !inks->Orient(IOParams.ExifOrientation)) inks.reset();
        // The pixels are upright now: the next save must not say they are still turned.
        IOParams.SetExifOrientation(1);
        std::vector<Byte> patched(list->MarkerData(i), list->MarkerData(i) + list->MarkerLength(i));
        ClearExifOrientation(patched.data(), static_cast<Integer>(patched.size()));
        list->SetMarker(i, 0xE1, patched.data(), list->MarkerLength(i));
      }
      break;
    }
    for (Integer i = 0; i < list->Count(); ++i)
      if (list->MarkerType(i) == 0xE1 && IEFindXMPPacket(list->MarkerData(i), list->MarkerLength(i))) {
        IEReadXMPFromAPP1(list->MarkerData(i), list->MarkerLength(i), &IOParams);
        break;
      }
  }
  if (inks) IOParams.CMYKInks = inks;
  if (tablesError) std::rethrow_exception(tablesError);
  return rows;
}

void WriteJPEGStream(TStream* Stream, TIEBitmap* Bitmap, TIOParamsVals& IOParams, TIECodecProgress& Progress) {
  std::unique_ptr<TIEBitmap> copy;
  TIEBitmap* src = Bitmap;
  // A picture of inks stored as inks keeps them: turned into colours and separated again, they
  // would come back other inks (a black of K alone as four inks). ieCMYK rows hold the inks as
  // Adobe CMYK JPEGs do (255 = no ink), the convention the reader takes them back in.
  const bool inksStored = IOParams.JpegColorSpace == 3 || IOParams.JpegColorSpace == 4;
  const bool ownInks = inksStored && Bitmap->GetPixelFormat() == ieCMYK;
  if (Bitmap->GetPixelFormat() != ie24RGB && !ownInks) {
    copy = std::make_unique<TIEBitmap>();
    copy->Assign(Bitmap);
    copy->SetPixelFormat(ie24RGB);
    src = copy.get();
  }
  const Integer width = src->GetWidth(), height = src->GetHeight();
  if (width <= 0 || height <= 0) {
    IEFail(Progress, "an empty image cannot be saved as JPEG");
    return;
  }
  if (width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION) {
    IEFail(Progress, "JPEG holds at most 65500 pixels a side");
    return;
  }

  TIEJpegErrorManager err;
  jpeg_compress_struct info{};
  info.err = IEJpegErrorManager(err);
  auto dest = std::make_unique<TJpegDest>();
  dest->Stream = Stream;
  dest->Progress = &Progress;
  dest->Pub.init_destination = InitDestination;
  dest->Pub.empty_output_buffer = EmptyOutputBuffer;
  dest->Pub.term_destination = TermDestination;
  std::vector<Byte> work;
  // Colours loaded from inks are written as those inks where they are still those colours.
  const bool separated = (IOParams.JpegColorSpace == 3 || IOParams.JpegColorSpace == 4) && !ownInks;
  TIELoadedInks loaded(separated ? &IOParams : nullptr, width, height);
  bool created = false;
  if (IOParams.JpegMarkerList) IOParams.JpegMarkerList->Sort();
  TIEMarkerList* markers = IOParams.JpegMarkerList;

  try {
    IEJpegCall(err, [&] { jpeg_create_compress(&info); });
    created = true;
    info.dest = &dest->Pub;
    J_COLOR_SPACE stored = JCS_RGB;
    bool cmykInput = false;
    switch (IOParams.JpegColorSpace) {
      case 1: stored = JCS_GRAYSCALE; break;
      case 2: stored = JCS_YCbCr; break;
      case 3: stored = JCS_CMYK; cmykInput = true; break;
      case 4: stored = JCS_YCCK; cmykInput = true; break;
      default: stored = JCS_RGB; break;
    }
    if (cmykInput && !ownInks) work.resize(static_cast<size_t>(width) * 4);
    TIERowStepper step(Progress, height, true);
    bool stop = IEAborting(Progress);
    IEJpegCall(err, [&] {
      info.image_width = static_cast<JDIMENSION>(width);
      info.image_height = static_cast<JDIMENSION>(height);
      info.input_components = cmykInput ? 4 : 3;
      info.in_color_space = cmykInput ? JCS_CMYK : JCS_EXT_BGR;
      jpeg_set_defaults(&info);
      jpeg_set_colorspace(&info, stored);
      info.density_unit = 1;
      info.X_density = static_cast<UINT16>(IOParams.DpiX ? IOParams.DpiX : IEGlobalDefaultDpiX);
      info.Y_density = static_cast<UINT16>(IOParams.DpiY ? IOParams.DpiY : IEGlobalDefaultDpiY);
      switch (IOParams.JpegDCTMethod) {
        case 0: info.dct_method = JDCT_ISLOW; break;
        case 1: info.dct_method = JDCT_IFAST; break;
        case 2: info.dct_method = JDCT_FLOAT; break;
        default: break;
      }
      info.optimize_coding = IOParams.JpegOptimalHuffman ? TRUE : FALSE;
      info.smoothing_factor = std::clamp<Integer>(IOParams.JpegSmooth, 0, 100);
      jpeg_set_quality(&info, std::clamp<Integer>(IOParams.JpegQuality, 1, 100), TRUE);
      if (stored == JCS_YCbCr) {
        switch (IOParams.JpegChromaSubsampling) {
          case 0: info.comp_info[0].h_samp_factor = 2; info.comp_info[0].v_samp_factor = 1; break;
          case 1: info.comp_info[0].h_samp_factor = 2; info.comp_info[0].v_samp_factor = 2; break;
          case 2: info.comp_info[0].h_samp_factor = 1; info.comp_info[0].v_samp_factor = 1; break;
          default: break;
        }
        for (int c = 1; c < 3; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
      }
      // Inks are kept at full resolution, as ImageMagick writes YCCK (and Pillow CMYK): the
      // library's default halves the colour of the inks both ways, which shifts an ink by a
      // hundred levels where one meets another.
      if (stored == JCS_YCCK)
        for (int c = 0; c < 4; ++c) info.comp_info[c].h_samp_factor = info.comp_info[c].v_samp_factor = 1;
      if (stored == JCS_CMYK) info.write_JFIF_header = TRUE;
      if (IOParams.JpegProgressive) jpeg_simple_progression(&info);
      jpeg_start_compress(&info, TRUE);
      if (markers)
        for (Integer i = 0; i < markers->Count(); ++i)
          if (markers->MarkerType(i) != 0xEE)
            jpeg_write_marker(&info, markers->MarkerType(i), markers->MarkerData(i), markers->MarkerLength(i));
      while (!stop && info.next_scanline < info.image_height) {
        Byte* row = static_cast<Byte*>(src->GetScanline(static_cast<Integer>(info.next_scanline)));
        JSAMPROW rowPtr = row;
        if (cmykInput && !ownInks) {
          IEConvertColorFunction(row, iecBGR, work.data(), iecCMYK, width, nullptr);
          loaded.Apply(static_cast<Integer>(info.next_scanline), row, work.data());
          rowPtr = work.data();
        }
        jpeg_write_scanlines(&info, &rowPtr, 1);
        stop = !step.Next();
      }
      if (!stop) jpeg_finish_compress(&info);
    });
  } catch (const EIEJpegError& e) {
    IEFail(Progress, AnsiString("the JPEG image cannot be written: ") + e.Message);
    if (created) jpeg_destroy_compress(&info);
    throw;
  } catch (...) {
    // Raised by our own code between the library's calls (a progress handler): the
    // compressor's memory is the library's to free all the same.
    if (created) jpeg_destroy_compress(&info);
    throw;
  }
  jpeg_destroy_compress(&info);
}
