/*
 * Reads AVI files by walking their RIFF chunks, records where the frames of one video stream lie,
 * and decodes single frames on request. Open has to succeed before ReadFrame is of use: it resets
 * the reader's state, lets ReadHeaders and ReadStreamList find the stream and store its format in
 * FFormat, checks that format, and then has CollectFrames fill FFrames with offsets and sizes.
 * ReadFrame picks an entry of FFrames, loads its bytes and passes them to the DIB or the JPEG
 * path, chosen by FJpeg. Both wrap the bytes in a memory stream for the matching codec. Reasons
 * for failure go to Progress.
 */
#include "imaging/formats/avi/ie_avi.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_params.h"
#include "imaging/core/ie_stream_classes.h"
#include "imaging/formats/bmp/ie_bmp.h"
#include "imaging/formats/ie_le_bytes.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "platform/rtl/numerics.h"

namespace {

// Real files nest no deeper than "movi" > "rec " > frame; a few levels more are tolerated, and
// past them a crafted file is refused instead of being followed.
constexpr Integer kMaxListDepth = 4;
// A bitmap header with 256 colours and channel masks takes about 1 KB; a larger format chunk is
// not a video's.
constexpr Int64 kMaxFormatBytes = 64 * 1024;
// ReadStreamList refuses a shorter format chunk, so Open may read the fixed fields, the last of
// them at offset 32, without checking the size first.
constexpr Int64 kBitmapHeaderBytes = 40;

bool Is(const Byte* P, const char* Id) { return std::memcmp(P, Id, 4) == 0; }

// Fails unless the stream really stands at Offset after the move and then gives the full Count, so
// callers may use Buffer without a further check.
bool ReadAt(TStream* Stream, Int64 Offset, void* Buffer, Int64 Count) {
  if (Offset < 0) return false;
  Stream->SetPosition(Offset);
  return Stream->Position() == Offset && IEReadFully(Stream, Buffer, Count);
}

// One chunk inside a list: its id, where its data start and the size it claims.
struct TChunk {
  Byte Id[4] = {};
  Int64 Data = 0;
  Int64 Size = 0;
  // Size comes from an unsigned 32-bit field and is held in 64 bits, so this sum does not
  // overflow; it may well lie past the enclosing list, which the callers have to check.
  Int64 End() const { return Data + Size; }
  // Data at 100 with 5 bytes end at 105, and the next chunk header is looked for at 106.
  Int64 Next() const { return Data + Size + (Size & 1); }  // chunks are padded to even sizes
};

// False simply ends the callers' loops: either fewer than 8 bytes remain before End or the file
// stops. A chunk header takes 8 bytes, so even chunks of size 0 move a walk forward and it comes
// to an end.
bool ReadChunk(TStream* Stream, Int64 At, Int64 End, TChunk& C) {
  Byte H[8];
  if (End - At < 8 || !ReadAt(Stream, At, H, 8)) return false;
  std::memcpy(C.Id, H, 4);
  C.Data = At + 8;
  C.Size = IEGetLE32(H + 4);
  return true;
}

// The list type of a "LIST" chunk; False when it has none.
bool ListType(TStream* Stream, const TChunk& C, Byte* Type) {
  return std::memcmp(C.Id, "LIST", 4) == 0 && C.Size >= 4 && ReadAt(Stream, C.Data, Type, 4);
}

// Makes a coding's id fit for a quoted message: the bytes 58 56 00 22 come out as XV\x00\x22.
// Quotes and backslashes are escaped too, so the text stays unambiguous.
AnsiString FourCCText(const Byte* P) {
  AnsiString S;
  for (int i = 0; i < 4; ++i) {
    if (P[i] >= 0x20 && P[i] < 0x7F && P[i] != '"' && P[i] != '\\') {
      S += char(P[i]);
    } else {
      char Hex[8];
      std::snprintf(Hex, sizeof Hex, "\\x%02X", P[i]);
      S += Hex;
    }
  }
  return S;
}

// Only the file's side is turned to upper case, so Id has to be given in capitals: "mjpg" in the
// file matches "MJPG" here.
bool SameFourCC(const Byte* P, const char* Id) {
  for (int i = 0; i < 4; ++i)
    if (std::toupper(P[i]) != Id[i]) return false;
  return true;
}

AnsiString N(Int64 V) { return std::to_string(V); }

// Returns false so that a caller can report the reason and leave in one statement.
bool Fail(TIECodecProgress& Progress, const AnsiString& Reason) {
  IEFail(Progress, Reason);
  return false;
}

}  // namespace

// With Rate 30000 and Scale 1001 there are about 29.97 frames a second, which gives 33. A zero in
// either field would mean a division by zero or a meaningless rate, hence the early 0.
Integer TIEAviReader::FrameDelay() const {
  if (FInfo.Rate == 0 || FInfo.Scale == 0) return 0;
  return SafeTrunc<Integer>(1000.0 / (double(FInfo.Rate) / double(FInfo.Scale)));
}

// Clears what an earlier call left, so one reader can open several files in turn. The frames are
// collected last because CollectFrames needs the stream number and FWanted.
bool TIEAviReader::Open(TStream* Stream, TIECodecProgress& Progress) {
  FStream = Stream;
  FFileSize = Stream->Size();
  FInfo = TIEAviStreamInfo();
  FHaveVideo = false;
  FVideoNumber = -1;
  FFormat.clear();
  FMovies.clear();
  FFrames.clear();
  FTooDeep = false;

  Byte H[12];
  if (!ReadAt(Stream, 0, H, 12) || !Is(H, "RIFF") || !Is(H + 8, "AVI "))
    return Fail(Progress, "not an AVI file: it does not begin with a RIFF \"AVI \" header");
  // The RIFF size leaves out its own 8-byte header, so they are added. The claim is kept apart
  // from the clamped end because the next RIFF chunk is found from the claim.
  const Int64 RiffClaim = 8 + Int64(IEGetLE32(H + 4));
  const Int64 RiffEnd = std::min(RiffClaim, FFileSize);
  bool HaveHeaders = false;
  TChunk C;
  for (Int64 At = 12; ReadChunk(Stream, At, RiffEnd, C); At = C.Next()) {
    Byte Type[4];
    if (!ListType(Stream, C, Type)) continue;
    if (Is(Type, "hdrl") && !HaveHeaders) {
      // Headers have to be whole, while a "movi" list that is cut short is still taken, clamped to
      // the end of the RIFF chunk, for the frames it has left.
      if (C.End() > RiffEnd) return Fail(Progress, "the AVI headers are cut short: the file ends inside them");
      if (!ReadHeaders(C.Data + 4, C.End(), Progress)) return false;
      HaveHeaders = true;
    } else if (Is(Type, "movi")) {
      FMovies.emplace_back(C.Data + 4, std::min(C.End(), RiffEnd));
    }
  }
  if (!HaveHeaders) return Fail(Progress, "the AVI file has no header list");

  // Files larger than one RIFF chunk may hold (OpenDML) go on in "AVIX" chunks after it.
  for (Int64 Riff = RiffClaim + (RiffClaim & 1); Riff + 12 <= FFileSize;) {
    Byte X[12];
    if (!ReadAt(Stream, Riff, X, 12) || !Is(X, "RIFF") || !Is(X + 8, "AVIX")) break;
    const Int64 Claim = 8 + Int64(IEGetLE32(X + 4));
    const Int64 End = std::min(Riff + Claim, FFileSize);
    for (Int64 At = Riff + 12; ReadChunk(Stream, At, End, C); At = C.Next()) {
      Byte Type[4];
      if (ListType(Stream, C, Type) && Is(Type, "movi")) FMovies.emplace_back(C.Data + 4, std::min(C.End(), End));
    }
    // Claim is at least 8, so the walk moves on even when the size field is 0.
    Riff += Claim + (Claim & 1);
  }

  if (!FHaveVideo) return Fail(Progress, "the AVI file has no video stream");
  if (FMovies.empty()) return Fail(Progress, "the AVI file holds no frame data (it has no \"movi\" list)");

  // The format: a bitmap info header, then colours or channel masks.
  Byte* F = FFormat.data();
  // FHaveVideo is set only after FFormat was filled with at least 40 bytes, so the fixed fields
  // below can be read from here on.
  const Int64 HeaderSize = IEGetLE32(F);
  if (HeaderSize < kBitmapHeaderBytes || HeaderSize > Int64(FFormat.size()))
    return Fail(Progress, "the video's format is damaged: a bitmap header of " + N(HeaderSize) + " bytes in a chunk of " +
                              N(Int64(FFormat.size())));
  // Both sizes are signed in the file; a negative height marks rows stored from the top down and
  // is allowed, a negative width is not.
  const Int64 Width = int32_t(IEGetLE32(F + 4));
  const Int64 Height = int32_t(IEGetLE32(F + 8));
  const Integer Bits = IEGetLE16(F + 14);
  // The change is made in FFormat itself, because ReadDIBFrame copies that header in front of the
  // pixels and the BMP reader has to find compression 0 there.
  if (SameFourCC(F + 16, "DIB ") || SameFourCC(F + 16, "RGB ") || SameFourCC(F + 16, "RAW ")) IEPutLE32(F + 16, 0);
  const DWORD Compression = IEGetLE32(F + 16);
  if (Width <= 0 || Height == 0)
    return Fail(Progress, "the video's frames are " + N(Width) + " x " + N(Height) + " pixels");
  if (Compression <= 3) {
    const bool Fits = (Compression == 0 && (Bits == 1 || Bits == 4 || Bits == 8 || Bits == 16 || Bits == 24 || Bits == 32)) ||
                      (Compression == 1 && Bits == 8) || (Compression == 2 && Bits == 4) ||
                      (Compression == 3 && (Bits == 16 || Bits == 32));
    if (!Fits)
      return Fail(Progress, "the video's frames are bitmaps of " + N(Bits) + " bits in coding " + N(Compression) +
                                ", which no bitmap uses");
    // The colours (or masks) come with the format, not with each frame: a format that lacks
    // them would make the decoder take them from the frame's own bytes.
    Int64 Colours = IEGetLE32(F + 32);
    if (Colours > 256) Colours = 0;
    if (Colours == 0 && Bits <= 8) Colours = Int64(1) << Bits;
    if (Compression == 3 && HeaderSize < 52) Colours = 3;
    if (HeaderSize + Colours * 4 > Int64(FFormat.size()))
      return Fail(Progress, "the video's colour table is incomplete: " + N(Colours) + " entries need " +
                                N(HeaderSize + Colours * 4) + " bytes, the format has " + N(Int64(FFormat.size())));
    FJpeg = false;
    FBitCount = Bits;
  } else if (SameFourCC(F + 16, "MJPG") || SameFourCC(F + 16, "JPEG") || SameFourCC(F + 16, "AVRN") ||
             SameFourCC(F + 16, "AVDJ") || SameFourCC(F + 16, "DMB1")) {
    FJpeg = true;
    FBitCount = 24;
  } else {
    return Fail(Progress, "the video is coded as \"" + FourCCText(F + 16) + "\", which cannot be decoded here");
  }
  // Width and Height are 64-bit here, so negating even the lowest 32-bit height does not overflow.
  if (!IECheckImageSize(Progress, Width, Height < 0 ? -Height : Height, 24)) return false;

  // Every frame needs a chunk header of 8 bytes at least.
  if (Int64(FInfo.Length) > FFileSize / 8 || FInfo.Length > Cardinal(INT_MAX))
    return Fail(Progress, "the video's header claims " + N(FInfo.Length) + " frames, more than a file of " +
                              N(FFileSize) + " bytes can hold");
  // A header that gives no length (as some writers leave it) says nothing: the frames are the
  // ones the data lists hold, as a player counts them.
  FWanted = FInfo.Length > 0 ? FInfo.Length : Cardinal(std::min<Int64>(FFileSize / 8, INT_MAX));
  // The lists are taken in file order, so the place of an entry in FFrames is its frame number.
  for (const auto& M : FMovies) {
    if (FFrames.size() >= FWanted) break;
    CollectFrames(M.first, M.second, 1);
    if (FTooDeep) return Fail(Progress, "the AVI frame data nests lists more than " + N(kMaxListDepth) + " deep");
  }
  // A length given by the header is kept even when fewer frames were found. With 100 announced and
  // 60 found, FrameCount stays 100 and ReadFrame refuses frame 60 as missing.
  if (FInfo.Length == 0) {
    if (FFrames.empty()) return Fail(Progress, "the video stream gives no length and its data hold no frame");
    FInfo.Length = Cardinal(FFrames.size());
  }
  return true;
}

// Counts the "strl" lists, whatever their kind, since a stream's place among them is the number
// its chunks carry: a video after one audio stream is number 1. Once a video is found, the later
// lists are counted but not read.
bool TIEAviReader::ReadHeaders(Int64 Start, Int64 End, TIECodecProgress& Progress) {
  Integer StreamNumber = 0;
  TChunk C;
  for (Int64 At = Start; ReadChunk(FStream, At, End, C); At = C.Next()) {
    if (C.End() > End) return Fail(Progress, "the AVI headers are damaged: a chunk runs past the list that holds it");
    Byte Type[4];
    if (!ListType(FStream, C, Type) || !Is(Type, "strl")) continue;
    if (!FHaveVideo && !ReadStreamList(C.Data + 4, C.End(), StreamNumber, Progress)) return false;
    ++StreamNumber;
  }
  return true;
}

// True without FHaveVideo set means that the list belongs to another kind of stream and the search
// goes on. The "strh" chunk has to come before "strf", because a format is taken only once the
// stream is known to be video.
bool TIEAviReader::ReadStreamList(Int64 Start, Int64 End, Integer StreamNumber, TIECodecProgress& Progress) {
  bool Video = false;
  TChunk C;
  for (Int64 At = Start; ReadChunk(FStream, At, End, C); At = C.Next()) {
    if (C.End() > End) return Fail(Progress, "the AVI stream headers are damaged: a chunk runs past its list");
    if (Is(C.Id, "strh")) {
      // 36 bytes reach just past the length field at offset 32, the last one used.
      Byte S[36];
      if (C.Size < Int64(sizeof S)) return Fail(Progress, "the AVI stream header is " + N(C.Size) + " bytes, too short");
      if (!ReadAt(FStream, C.Data, S, sizeof S)) return Fail(Progress, "the AVI file ends inside a stream header");
      // Frames of streams past the 100th cannot be told apart by their two-digit chunk ids.
      Video = Is(S, "vids") && StreamNumber < 100;
      if (!Video) return true;
      FInfo.Scale = IEGetLE32(S + 20);
      FInfo.Rate = IEGetLE32(S + 24);
      FInfo.Length = IEGetLE32(S + 32);
    } else if (Is(C.Id, "strf") && Video) {
      // The upper limit is checked before the resize, so a false size cannot cause a large
      // allocation.
      if (C.Size < kBitmapHeaderBytes || C.Size > kMaxFormatBytes)
        return Fail(Progress, "the video's format chunk is " + N(C.Size) + " bytes, not a bitmap header");
      FFormat.resize(size_t(C.Size));
      if (!ReadAt(FStream, C.Data, FFormat.data(), C.Size)) return Fail(Progress, "the AVI file ends inside the video's format");
      FHaveVideo = true;
      FVideoNumber = StreamNumber;
      return true;
    }
  }
  if (Video) return Fail(Progress, "the video stream has no format chunk");
  return true;
}

// Appends the stream's frame chunks to FFrames in file order, following nested lists, until
// FWanted are found or the data end. Open starts it at Depth 1; FTooDeep carries the refusal up
// through the recursion.
void TIEAviReader::CollectFrames(Int64 Start, Int64 End, Integer Depth) {
  if (Depth > kMaxListDepth) {
    FTooDeep = true;
    return;
  }
  // Stream 7 gives "07". ReadStreamList accepts video streams below 100 only, so two digits are
  // enough.
  const char Tens = char('0' + FVideoNumber / 10), Units = char('0' + FVideoNumber % 10);
  TChunk C;
  for (Int64 At = Start; FFrames.size() < FWanted && ReadChunk(FStream, At, End, C); At = C.Next()) {
    Byte Type[4];
    if (ListType(FStream, C, Type)) {
      // A nested list may claim more than the list around it, so the smaller end counts.
      CollectFrames(C.Data + 4, std::min(C.End(), End), Depth + 1);
      if (FTooDeep) return;
    } else if (C.Id[0] == Tens && C.Id[1] == Units && C.Id[2] == 'd' && (C.Id[3] == 'b' || C.Id[3] == 'c')) {
      // Recorded before the check for an overrun below, so a frame cut off at the end still takes
      // its number; ReadFrame then compares its size with the file's.
      FFrames.push_back({C.Data, Cardinal(C.Size)});
    }
    // A chunk that runs past its list is where the file was cut: nothing after it is whole.
    if (C.End() > End) return;
  }
}

bool TIEAviReader::ReadFrame(Integer Index, TIEBitmap* Bitmap, TIECodecProgress& Progress, Integer& BitCount) {
  BitCount = FBitCount;
  if (!FStream) return Fail(Progress, "no AVI file is open");
  if (Index < 0 || Index >= FrameCount())
    return Fail(Progress, "frame " + N(Index) + " is out of range: the video has " + N(FrameCount()) + " frames");
  if (size_t(Index) >= FFrames.size())
    return Fail(Progress, "frame " + N(Index) + " is missing: the file ends after " + N(Int64(FFrames.size())) + " of its " +
                              N(FrameCount()) + " frames");
  // Walks back to the nearest frame that has data: with sizes 900, 0, 0 a request for frame 2
  // decodes frame 0.
  Integer Use = Index;
  while (Use >= 0 && FFrames[size_t(Use)].Size == 0) --Use;
  if (Use < 0) return Fail(Progress, "frame " + N(Index) + " holds no picture, nor does any frame before it");
  const TFrameChunk& Chunk = FFrames[size_t(Use)];
  // The claimed size is checked against the rest of the file before the buffer is allocated, so
  // the buffer never exceeds the file.
  const Int64 Have = std::max<Int64>(FFileSize - Chunk.Offset, 0);
  if (Int64(Chunk.Size) > Have)
    return Fail(Progress, "frame " + N(Use) + " is cut short: the file ends " + N(Have) + " bytes into its " +
                              N(Chunk.Size) + " bytes");
  std::vector<Byte> Data(Chunk.Size);
  if (!ReadAt(FStream, Chunk.Offset, Data.data(), Chunk.Size))
    return Fail(Progress, "frame " + N(Use) + " cannot be read: the file ends inside it");
  return FJpeg ? ReadJPEGFrame(Use, Data, Bitmap, Progress) : ReadDIBFrame(Use, Data, Bitmap, Progress);
}

// Puts the stored format and the frame's bytes together as a bitmap without a file header and has
// the BMP reader decode it.
bool TIEAviReader::ReadDIBFrame(Integer Index, const std::vector<Byte>& Data, TIEBitmap* Bitmap,
                                TIECodecProgress& Progress) {
  const Byte* F = FFormat.data();
  const Int64 Width = int32_t(IEGetLE32(F + 4));
  const Int64 Height = std::abs(Int64(int32_t(IEGetLE32(F + 8))));
  const Integer Bits = IEGetLE16(F + 14);
  // Uncompressed and masked rows have a size known beforehand. Run-length data do not, so their
  // check is left to the decoder.
  if (IEGetLE32(F + 16) == 0 || IEGetLE32(F + 16) == 3) {
    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which take 16 bytes.
    const Int64 RowBytes = (Width * Bits + 31) / 32 * 4;
    if (Int64(Data.size()) < RowBytes * Height)
      return Fail(Progress, "frame " + N(Index) + " holds " + N(Int64(Data.size())) + " bytes, too few for " + N(Width) +
                                " x " + N(Height) + " pixels of " + N(Bits) + " bits (" + N(RowBytes * Height) + " bytes)");
  }
  // The frame as a whole device-independent bitmap: the stream's header and colours, then the
  // frame's pixel data.
  std::vector<Byte> Dib(FFormat);
  // Offset 20 is the header's image size, set to what this frame really holds.
  IEPutLE32(Dib.data() + 20, DWORD(Data.size()));
  Dib.insert(Dib.end(), Data.begin(), Data.end());
  TIEMemStream Memory(Dib.data(), Int64(Dib.size()));
  TIOParamsVals Scratch(nullptr);
  TIEMask* Alpha = nullptr;
  ReadBMPStream(&Memory, Bitmap, Integer(std::min<size_t>(Dib.size(), INT_MAX)), Scratch, Progress, false, true, Alpha,
                true);
  delete Alpha;
  // The BMP reader returns nothing, so Progress is the one place that tells whether it failed.
  if (IEAborting(Progress)) return false;
  if (Bitmap->GetPixelFormat() != ie1g && Bitmap->GetPixelFormat() != ie24RGB) Bitmap->ConvertPixelFormat(ie24RGB);
  return true;
}

bool TIEAviReader::ReadJPEGFrame(Integer Index, const std::vector<Byte>& Data, TIEBitmap* Bitmap,
                                 TIECodecProgress& Progress) {
  // A JPEG picture begins with the start-of-image marker FF D8; anything else is refused before
  // the codec is called.
  if (Data.size() < 2 || Data[0] != 0xFF || Data[1] != 0xD8)
    return Fail(Progress, "frame " + N(Index) + " is not a JPEG picture");
  TIEMemStream Memory(Data.data(), Int64(Data.size()));
  TIOParamsVals Scratch(nullptr);
  ReadJPEGStream(&Memory, nullptr, Bitmap, Scratch, Progress, false, false, false, false, false, false, -1, false);
  if (IEAborting(Progress)) return false;
  if (Bitmap->GetPixelFormat() != ie24RGB) Bitmap->ConvertPixelFormat(ie24RGB);
  return true;
}
