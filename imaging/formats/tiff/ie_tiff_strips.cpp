#include "imaging/formats/tiff/ie_tiff_strips.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>

#include "imaging/core/ie_stream_classes.h"
#include "imaging/formats/compression/ie_ccitt.h"
#include "imaging/formats/compression/ie_deflate_streams.h"
#include "imaging/formats/compression/ie_inflate_ahead.h"
#include "imaging/formats/compression/ie_lzw.h"
#include "imaging/formats/compression/ie_packbits.h"
#include "imaging/formats/ie_cmyk_inks.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/ie_pending_colors.h"
#include "imaging/formats/jpeg/ie_jpeg.h"
#include "imaging/formats/tiff/ie_tiff_samples.h"

namespace {

Byte ReverseBits(Byte B) {
  B = Byte((B & 0xF0) >> 4 | (B & 0x0F) << 4);
  B = Byte((B & 0xCC) >> 2 | (B & 0x33) << 2);
  return Byte((B & 0xAA) >> 1 | (B & 0x55) << 1);
}

// The stored bytes of one strip or tile: Size bytes at Data, kept alive by Owner, which may be
// shared with other blocks (the read-ahead window); Data is nil when nothing could be read.
struct TBlock {
  std::shared_ptr<Byte[]> Owner;
  Byte* Data = nullptr;
  size_t Size = 0;
};

// Whether a strip's bytes start with a zlib header only once each byte's bits are turned around.
bool ZlibHeaderTurned(const TBlock& Data) {
  const auto isHeader = [](unsigned Cmf, unsigned Flg) { return (Cmf & 0x0F) == 8 && (Cmf * 256 + Flg) % 31 == 0; };
  if (Data.Size < 2) return false;
  const Byte* d = Data.Data;
  return !isHeader(d[0], d[1]) && isHeader(ReverseBits(d[0]), ReverseBits(d[1]));
}

// A block of Size bytes of its own, uninitialised.
TBlock NewBlock(size_t Size) {
  TBlock b;
  b.Owner = std::shared_ptr<Byte[]>(new Byte[std::max<size_t>(Size, 1)]);
  b.Data = b.Owner.get();
  b.Size = Size;
  return b;
}

// Where one strip or tile lies: Size bytes at At, as far as the stream holds them; Size 0 when
// its offset lies outside the stream.
struct TBlockPlace {
  UInt64 At = 0, Size = 0;
  // The block's byte count runs past the end of the file: the file was cut inside it.
  bool Cut = false;
};

TBlockPlace PlaceBlock(const TTIFFDirectory& Dir, const std::vector<DWORD>& Offsets, const std::vector<DWORD>& Counts,
                       size_t Index, Int64 Least) {
  TBlockPlace p;
  if (Index >= Offsets.size()) return p;
  const UInt64 at = Offsets[Index];
  if (at >= Dir.Size()) return p;
  UInt64 size = Index < Counts.size() ? Counts[Index] : 0;
  // An uncompressed strip whose count is too small still holds its rows; a count of 0 means
  // "up to the end".
  if (size == 0) size = Dir.Size() - at;
  if (Least > 0 && UInt64(Least) > size) size = UInt64(Least);
  p.At = at;
  p.Size = std::min<UInt64>(size, Dir.Size() - at);
  p.Cut = Index < Counts.size() && Counts[Index] > Dir.Size() - at;
  return p;
}

// The bytes of one strip or tile, read in one piece; empty when they cannot be read.
TBlock ReadBlock(const TTIFFDirectory& Dir, const TBlockPlace& Place) {
  if (Place.Size == 0) return TBlock{};
  TBlock b = NewBlock(size_t(Place.Size));
  if (!Dir.ReadAt(Place.At, b.Data, Place.Size)) return TBlock{};
  return b;
}

// The bytes of one strip or tile read ahead of its rows into a room of Ahead's, which takes the
// room back for another block when the block is done with; empty when they cannot be read.
TBlock ReadBlockAhead(const TTIFFDirectory& Dir, const TBlockPlace& Place, TIEInflateAhead& Ahead) {
  if (Place.Size == 0) return TBlock{};
  TBlock b;
  b.Owner = Ahead.CodedRoom(size_t(Place.Size));
  if (!b.Owner || !Dir.ReadAt(Place.At, b.Owner.get(), Place.Size)) return TBlock{};
  b.Data = b.Owner.get();
  b.Size = size_t(Place.Size);
  return b;
}

// Strips and tiles mostly lie one after the other: small ones are taken from a window read
// ahead of them, one read for many blocks instead of a seek and a read each. A block taken from
// the window points into it and keeps it alive; the next window then gets a buffer of its own.
class TBlockReader {
 public:
  explicit TBlockReader(const TTIFFDirectory& Dir) : FDir(Dir) {}
  const TTIFFDirectory& Dir() const { return FDir; }

  // Whether a block of Size bytes is read on its own, not from the window.
  static bool ReadApart(UInt64 Size) { return Size > kWindowBytes / 4; }
  TBlock Read(const TBlockPlace& Place) {
    if (Place.Size == 0 || ReadApart(Place.Size)) return ReadBlock(FDir, Place);
    if (Place.At < FStart || Place.At + Place.Size > FStart + FFill) {
      // The place lies inside the stream (PlaceBlock saw to it), so the window holds it whole.
      const UInt64 n = std::min<UInt64>(kWindowBytes, FDir.Size() - Place.At);
      if (!FWindow || FWindow.use_count() > 1) FWindow = std::shared_ptr<Byte[]>(new Byte[size_t(kWindowBytes)]);
      FFill = 0;
      if (!FDir.ReadAt(Place.At, FWindow.get(), n)) return ReadBlock(FDir, Place);
      FStart = Place.At;
      FFill = n;
    }
    TBlock b;
    b.Owner = FWindow;
    b.Data = FWindow.get() + (Place.At - FStart);
    b.Size = size_t(Place.Size);
    return b;
  }

 private:
  static constexpr UInt64 kWindowBytes = UInt64(512) << 10;
  const TTIFFDirectory& FDir;
  std::shared_ptr<Byte[]> FWindow;
  UInt64 FStart = 0, FFill = 0;
};

// The memory one plane's strips or tiles decode into, kept for the whole page and grown to the
// largest block: a page of many small strips then costs one allocation, not one a strip, and
// its speed does not depend on how the C allocator hands back and takes again freed memory.
class TBlockBuffers {
 public:
  // Size bytes, uninitialised; what a block before left there is not kept.
  Byte* Take(Int64 Size) {
    const size_t n = size_t(std::max<Int64>(Size, 1));
    if (n > FCapacity) {
      FData.reset();
      FData = std::make_unique_for_overwrite<Byte[]>(n);
      FCapacity = n;
    }
    return FData.get();
  }
  // A row of Size bytes, all zeros.
  Byte* BlankRow(size_t Size) {
    FRow.assign(Size, 0);
    return FRow.data();
  }

 private:
  std::unique_ptr<Byte[]> FData;
  size_t FCapacity = 0;
  std::vector<Byte> FRow;
};

// Deflate blocks inflated ahead of the rows: only blocks of at most this many bytes of rows
// (a page of one huge strip is inflated where it is read, not held twice) and of at least this
// many coded bytes; at most this many bytes of rows queued, and this many blocks, at a time.
// Small blocks (strips of a row) are queued far ahead: with only a few queued, the reader met
// blocks no thread had begun yet (a thread's wake-up takes as long as inflating one) and
// inflated most of them itself.
constexpr UInt64 kMostAheadBlockBytes = UInt64(8) << 20;
constexpr size_t kLeastAheadCodedBytes = size_t(16) << 10;
constexpr size_t kMostAheadBytes = size_t(4) << 20;
constexpr Integer kMostAheadBlocks = 64;

// Uncompressed rows are read this many bytes at a time (whole rows, at least one): a page
// stored as one strip is not held twice.
constexpr Int64 kPlainChunkBytes = Int64(1) << 20;

// One strip or tile of one plane: its stored bytes, and the decoded rows one at a time.
// Uncompressed rows come from the stream a piece at a time; the other codings read the whole
// block first.
class TRowSource {
 public:
  // A Deflate block that Ahead holds (queued under its Index) is taken from it, inflated.
  TRowSource(const TTIFFVars& V, TBlockReader& Blocks, TBlockBuffers& Buffers, const TBlockPlace& Place, Int64 RowBytes,
             Integer Width, Integer Rows, Integer Index, TIEInflateAhead* Ahead = nullptr)
      : FV(V),
        FDir(Blocks.Dir()),
        FBuffers(Buffers),
        FPlace(Place),
        FRowBytes(RowBytes),
        FWidth(Width),
        FRows(Rows),
        FIndex(Index) {
    if (Ahead && (V.Compression == 8 || V.Compression == 32946) && Ahead->Holds(Index)) {
      FAhead = Ahead;
      FData.Data = const_cast<Byte*>(Ahead->Data(Index, FData.Size, FData.Owner));
    } else if (V.Compression != 1) {
      FData = Blocks.Read(Place);
    }
    if (!FData.Data) FData.Size = 0;
    // A page stored with the lowest bit first holds its PackBits data so turned; LZW and fax codes
    // are read in either order where they are decoded. libtiff turns Deflate data around too, where
    // other writers leave it as zlib made it: the stream's header says which.
    if (V.FillOrder == 2 && FData.Data &&
        (V.Compression == 32773 || ((V.Compression == 8 || V.Compression == 32946) && ZlibHeaderTurned(FData)))) {
      // Turned around in a copy: the bytes may be the window's, and strips may overlap.
      TBlock own = NewBlock(FData.Size);
      std::memcpy(own.Data, FData.Data, FData.Size);
      FData = std::move(own);
      Reverse(FData.Data, FData.Size);
    }
  }
  ~TRowSource() {
    if (FLZWState && FV.LZW) FV.LZW(nullptr, 0, FLZWState, FV.FillOrder, 0);
    if (FAhead && FAheadPlain) FAhead->GiveBack(std::move(FAheadPlain));
  }
  TRowSource(const TRowSource&) = delete;
  TRowSource& operator=(const TRowSource&) = delete;

  // True when the block holds no byte at all.
  bool Empty() const { return FV.Compression == 1 ? FPlace.Size == 0 : FData.Size == 0; }

  // The next row, RowBytes bytes (zeros where the data ended early); nil after IEFail. The row
  // may be changed in place until the next call.
  Byte* Next(TIECodecProgress& P) {
    const size_t rb = static_cast<size_t>(FRowBytes);
    const Int64 size = static_cast<Int64>(FData.Size);
    const Byte* data = FData.Data;
    Byte* row = nullptr;
    FRowFinished = false;
    switch (FV.Compression) {
      case 1: {
        row = NextPlain();
        break;
      }
      case 32773: {
        // A run that crosses the row's end is cut there; the next row starts after it.
        row = BlankRow();
        const TIEPackBitsResult r =
            IEPackBitsDecode(data + std::min(FCursor, size), size_t(size - std::min(FCursor, size)), row, rb);
        FCursor += Int64(r.Read);
        if (r.Written < rb) FShort = true;
        if (r.Clipped) FClipped = true;
        break;
      }
      case 5: {
        if (!FV.LZW) {
          IEFail(P, "the TIFF page is LZW-compressed and no LZW decoder is installed");
          return nullptr;
        }
        if (size == 0) {
          row = BlankRow();
          FShort = true;
          break;
        }
        // Early writers coded LZW with the codes' bits in the other order (least significant
        // first) and the code width growing one code later; their strips start with the clear
        // code so stored, 00 then a byte whose lowest bit is set (libtiff tells them so too).
        if (FRowIndex == 0 && size >= 2 &&
            (FV.FillOrder == 2 ? ReverseBits(data[0]) == 0 && (ReverseBits(data[1]) & 1)
                               : data[0] == 0 && (data[1] & 1))) {
          IEFail(P, "TIFF " + Unit() +
                        " uses the old-style LZW coding of early writers (codes stored least significant bit "
                        "first), which is not read");
          return nullptr;
        }
        Byte* r = FV.LZW(data, static_cast<Integer>(FRowBytes), FLZWState, FV.FillOrder, size);
        if (!r) {
          IEFail(P, "the LZW data of TIFF " + Unit() + " is damaged");
          return nullptr;
        }
        // The decoder's own row: it is not read again once handed out.
        row = r;
        break;
      }
      case 8:
      case 32946: {
        if (!FInflated) {
          FInflated = true;
          if (size > 0 && !TakeInflated() && !Inflate(P)) return nullptr;
        }
        const Int64 at = FRowIndex * FRowBytes;
        if (at + FRowBytes <= FPlainSize) {
          row = FPlain + at;
          FRowFinished = bool(FAheadPlain);
        } else {
          row = BlankRow();
          if (at < FPlainSize) std::memcpy(row, FPlain + at, size_t(FPlainSize - at));
          FShort = true;
        }
        break;
      }
      case 2:
      case 3:
      case 4:
        row = BlankRow();
        if (FRowIndex == 0) FCoding = TIFFCCITTCodingOf(FV, FWidth, FRows, data, size);
        if (!TIFFDecodeCCITTRow(FV, FWidth, data, size, FBitPos, row, FRef, P, FCoding)) return nullptr;
        break;
      default:
        IEFail(P, "TIFF compression " + std::to_string(FV.Compression) + " is not supported");
        return nullptr;
    }
    ++FRowIndex;
    return row;
  }

 private:
  // The source's own row, all zeros (with a little room behind it): made only for the codings
  // and the ends of data that need it, since most rows are handed out where they lie.
  Byte* BlankRow() { return FBuffers.BlankRow(size_t(FRowBytes) + 8); }
  static void Reverse(Byte* Data, size_t Size) {
    for (size_t i = 0; i < Size; ++i) Data[i] = ReverseBits(Data[i]);
  }

  // The next uncompressed row: in place in the piece read last, or, at the end of the data,
  // what is left followed by zeros.
  Byte* NextPlain() {
    const Int64 size = Int64(FPlace.Size);
    if (FCursor >= FChunkEnd && FCursor < size) {
      const Int64 rows = std::max<Int64>(1, kPlainChunkBytes / std::max<Int64>(FRowBytes, 1));
      const Int64 n = std::min<Int64>(rows * FRowBytes, size - FCursor);
      FChunk = FBuffers.Take(n);
      if (!FDir.ReadAt(FPlace.At + UInt64(FCursor), FChunk, UInt64(n))) {
        // The stream ended early after all: what is beyond counts as missing.
        FPlace.Size = UInt64(FCursor);
        FChunkEnd = FCursor;
      } else {
        if (FV.FillOrder == 2 && FV.BitsPerSample < 8) Reverse(FChunk, size_t(n));
        FChunkStart = FCursor;
        FChunkEnd = FCursor + n;
      }
    }
    Byte* row = nullptr;
    if (FCursor + FRowBytes <= FChunkEnd && FCursor >= FChunkStart) {
      row = FChunk + (FCursor - FChunkStart);
    } else {
      row = BlankRow();
      if (FCursor < FChunkEnd && FCursor >= FChunkStart)
        std::memcpy(row, FChunk + (FCursor - FChunkStart), size_t(FChunkEnd - FCursor));
      FShort = true;
    }
    FCursor += FRowBytes;
    return row;
  }

  // The block as inflated ahead, when it was and its data filled no more than its rows; else
  // it is inflated here, where damaged data are told apart.
  bool TakeInflated() {
    if (!FAhead) return false;
    Int64 got = -1;
    if (!FAhead->Take(FIndex, FAheadPlain, got)) return false;
    if (got < 0 || FAheadPlain.Size() != size_t(FRowBytes * FRows)) {
      FAhead->GiveBack(std::move(FAheadPlain));
      return false;
    }
    FPlain = FAheadPlain.Data();
    FPlainSize = got;
    return true;
  }

  // The whole strip inflated: at most its rows are kept (more is never used, and the limit keeps
  // a small strip from inflating to gigabytes).
  bool Inflate(TIECodecProgress& P) {
    const Int64 want = FRowBytes * FRows;
    FPlain = FBuffers.Take(want);
    const Int64 got = ZDecompressInto(FData.Data, FData.Size, FPlain, size_t(want));
    if (got >= 0) {
      FPlainSize = got;
      return true;
    }
    // Damaged, cut short or longer than its rows: the streaming inflater says which, and takes
    // what a little too long a strip holds.
    void* out = nullptr;
    Integer n = 0;
    try {
      ZDecompressBuf(FData.Data, static_cast<Integer>(FData.Size), out, n,
                     static_cast<Integer>(std::min<Int64>(want, 1 << 30)), want + 65536);
    } catch (const Exception& e) {
      IEFail(P, "the Deflate data of TIFF " + Unit() + " is damaged (" + e.Message + ")");
      return false;
    }
    FPlainSize = std::min<Int64>(n, want);
    std::memcpy(FPlain, out, size_t(FPlainSize));
    std::free(out);
    return true;
  }

  AnsiString Unit() const { return (FV.TileWidth > 0 ? "tile " : "strip ") + std::to_string(FIndex); }
  const TTIFFVars& FV;
  const TTIFFDirectory& FDir;
  TBlockBuffers& FBuffers;
  TBlockPlace FPlace;
  TBlock FData;
  // The inflated strip, or the piece of uncompressed rows read last: both in the plane's buffer.
  Byte* FPlain = nullptr;
  Byte* FChunk = nullptr;
  Int64 FPlainSize = 0, FChunkStart = 0, FChunkEnd = 0;
  Int64 FRowBytes;
  Integer FWidth, FRows, FIndex;
  // The row above for the two-dimensional codings: none (all white) at the strip's start.
  std::vector<Integer> FRef;
  Int64 FCursor = 0, FBitPos = 0, FRowIndex = 0;
  // The fax coding the strip's data are in (its first row tells).
  Integer FCoding = 0;
  void* FLZWState = nullptr;
  // The queue the block was inflated in ahead, and the room it was inflated into.
  TIEInflateAhead* FAhead = nullptr;
  TIEAheadRoom FAheadPlain;
  bool FRowFinished = false;
  bool FInflated = false;
  bool FShort = false;
  bool FClipped = false;

 public:
  // True once a row was asked for that the data did not hold.
  bool Short() const { return FShort; }
  // The row handed out last had its predictor undone already, where it was inflated ahead.
  bool RowFinished() const { return FRowFinished; }
  // PackBits data that do not make the rows asked for exactly: a run or literal ran past a row's
  // end, or bytes are left after the last row.
  bool Misfit() const { return FClipped || FCursor + 1 < Int64(FData.Size); }
  // The stored bytes of a coded block (nil when none could be read).
  const Byte* Stored(size_t& Size) const {
    Size = FData.Size;
    return FData.Data;
  }
};

// The coding that a block's first bytes look like, whatever the page's compression tag says: a
// JPEG datastream, a zlib stream (Deflate: method 8, a window of at most 32 KB, no preset
// dictionary, a header check that holds) or LZW data (the clear code first, as every LZW strip
// starts). Empty when they look like none of them. A look proves nothing: stored samples may
// begin as any of them do (a 16-bit mid grey is 80 00, a pixel 128, 16 is 80 10).
AnsiString LookalikeCoding(const Byte* D, size_t Size) {
  if (Size >= 3 && D[0] == 0xFF && D[1] == 0xD8 && D[2] == 0xFF) return "JPEG";
  if (Size >= 2 && (D[0] & 0x0F) == 8 && (D[0] >> 4) <= 7 && !(D[1] & 0x20) && (D[0] << 8 | D[1]) % 31 == 0)
    return "Deflate";
  if (Size >= 2 && D[0] == 0x80 && !(D[1] & 0x80)) return "LZW";
  return {};
}

// What one strip or tile must decode to for its data to prove another coding: Width pixels by
// Rows rows, which are Bytes bytes as the page stores them; a last strip may have been coded at
// a whole strip's FullRows (FullBytes).
struct TBlockShape {
  Integer Width = 0, Rows = 0, FullRows = 0;
  UInt64 Bytes = 0, FullBytes = 0;
  Integer FillOrder = 1;
  // The page's JPEG tables, which a JPEG strip's abbreviated datastream leaves out.
  const std::vector<Byte>* JpegTables = nullptr;
};

// The coding the Size bytes at D belong to when they decode as it, without a fault, to exactly
// the block's rows: a JPEG datastream of the block's width and rows, a zlib stream or LZW data
// of the block's bytes. Empty when they do not.
AnsiString ProvenCoding(const Byte* D, size_t Size, const TBlockShape& Shape) {
  const AnsiString look = LookalikeCoding(D, Size);
  if (look.empty() || Shape.Bytes == 0) return {};
  const UInt64 most = std::max(Shape.Bytes, Shape.FullBytes);
  auto fits = [&](UInt64 Got) { return Got == Shape.Bytes || Got == Shape.FullBytes; };
  if (look == "JPEG") {
    TIEMemStream stream(D, static_cast<Int64>(Size));
    TIEBitmap picture;
    TIOParamsVals params(nullptr);
    TIEJpegPiece piece;
    TIEJpegTables tables;
    if (Shape.JpegTables && !Shape.JpegTables->empty() && tables.Load(Shape.JpegTables->data(), Shape.JpegTables->size()))
      piece.Tables = &tables;
    piece.Misfit = [&](Integer W, Integer H, Integer) -> AnsiString {
      return W == Shape.Width && (H == Shape.Rows || H == Shape.FullRows) ? AnsiString() : AnsiString("misfit");
    };
    std::atomic<bool> aborting{false};
    AnsiString reason;
    TIECodecProgress p;
    p.Aborting = &aborting;
    p.FailureReason = &reason;
    Integer rows = 0;
    try {
      rows = ReadJPEGStream(&stream, nullptr, &picture, params, p, false, false, false, true, false, false, -1, false,
                            nullptr, nullptr, &piece);
    } catch (const Exception&) {
      return {};
    }
    return !aborting && (rows == Shape.Rows || rows == Shape.FullRows) ? look : AnsiString();
  }
  if (most > (UInt64(1) << 32)) return {};
  if (look == "Deflate") {
    std::unique_ptr<Byte[]> out(new (std::nothrow) Byte[size_t(most) + 1]);
    if (!out) return {};
    const Int64 got = ZDecompressInto(D, Size, out.get(), size_t(most) + 1);
    return got >= 0 && fits(UInt64(got)) ? look : AnsiString();
  }
  const Int64 got = TIFFLZWDecodedSize(D, Int64(Size), Int64(most), Shape.FillOrder);
  return got >= 0 && fits(UInt64(got)) ? look : AnsiString();
}

// Whether a strip or tile that the page calls uncompressed, whose byte count Count is not what
// its rows take, holds data of another coding: LZW, Deflate or JPEG data that decode to its
// rows, or PackBits data that make exactly its rows of exactly its bytes (which stored samples
// next to never do). Empty when it does not; else that coding's name.
AnsiString UncompressedBlockCoding(const TTIFFDirectory& Dir, UInt64 At, UInt64 Count, const TBlockShape& Shape) {
  const UInt64 Need = Shape.Bytes;
  if (Count == 0 || Count == Need || At >= Dir.Size() || Count > Dir.Size() - At) return {};
  Byte head[4] = {};
  if (!Dir.ReadAt(At, head, std::min<UInt64>(Count, 4))) return {};
  const bool lookalike = !LookalikeCoding(head, size_t(std::min<UInt64>(Count, 4))).empty();
  // PackBits packs a row of N bytes into N and one more for every 128 started; a few bytes may
  // make a few rows by chance.
  if (!lookalike && (Count > 2 * Need + 16 || Need < 16)) return {};
  std::vector<Byte> data(static_cast<size_t>(Count));
  if (!Dir.ReadAt(At, data.data(), Count)) return {};
  if (lookalike) return ProvenCoding(data.data(), data.size(), Shape);
  // Whole packets only, which make exactly the rows.
  UInt64 in = 0, out = 0;
  while (in < Count && out <= Need) {
    const Byte c = data[size_t(in++)];
    if (c < 128) {
      if (in + c + 1 > Count) return {};
      in += c + 1;
      out += c + 1;
    } else if (c > 128) {
      if (in + 1 > Count) return {};
      ++in;
      out += 257 - c;
    }
  }
  return in == Count && out == Need ? "PackBits" : "";
}

void UndoPredictor(const TTIFFVars& V, Byte* Row, Integer Width, Integer Samples) {
  if (V.Predictor != 2 || !(V.Compression == 5 || V.Compression == 8 || V.Compression == 32946)) return;
  const size_t n = size_t(Width) * Samples;
  if (V.BitsPerSample == 8) {
    for (size_t i = Samples; i < n; ++i) Row[i] = Byte(Row[i] + Row[i - Samples]);
  } else if (V.BitsPerSample == 16) {
    // Samples in the file's byte order, whatever the machine's.
    for (size_t i = Samples; i < n; ++i) {
      Byte* p = Row + 2 * i;
      const Byte* q = Row + 2 * (i - Samples);
      const Word a = V.Little ? Word(p[0] | p[1] << 8) : Word(p[0] << 8 | p[1]);
      const Word b = V.Little ? Word(q[0] | q[1] << 8) : Word(q[0] << 8 | q[1]);
      const Word s = Word(a + b);
      if (V.Little)
        p[0] = Byte(s), p[1] = Byte(s >> 8);
      else
        p[0] = Byte(s >> 8), p[1] = Byte(s);
    }
  }
}

// Samples below 8 bits (other than bilevel rows) one per byte, grey scaled to 0..255.
void ExpandSamples(const TTIFFVars& V, const Byte* Row, Byte* Out, size_t Count) {
  const Integer b = V.BitsPerSample;
  const Integer max = (1 << b) - 1;
  const bool grey = V.Photometric == 0 || V.Photometric == 1;
  size_t bit = 0;
  for (size_t i = 0; i < Count; ++i, bit += size_t(b)) {
    Integer v = 0;
    for (Integer k = 0; k < b; ++k) {
      const size_t at = bit + size_t(k);
      v = v << 1 | ((Row[at / 8] >> (7 - at % 8)) & 1);
    }
    Out[i] = grey ? Byte((v * 255 + max / 2) / max) : Byte(v);
  }
}

// An old-style JPEG strip or tile as a JPEG datastream of its own: the page's tables, a frame
// header for its size, a scan of all components and its entropy-coded data. Empty when the size
// does not fit a frame.
TBlock OldJPEGStream(const TTIFFVars& V, const TBlock& Data, Integer Width, Integer Rows) {
  if (Width < 1 || Rows < 1 || Width > 0xFFFF || Rows > 0xFFFF) return TBlock{};
  const Integer n = V.SamplesPerPixel;
  std::vector<Byte> head(V.OldJPEGTables);
  if (!V.OldJPEGFrame.empty()) {
    // The interchange stream's own frame header, sized to the block, and its scan header; the
    // block's data without the scan header the first one begins with, and without the end of
    // image the last one ends with.
    const size_t frameAt = head.size();
    head.insert(head.end(), V.OldJPEGFrame.begin(), V.OldJPEGFrame.end());
    head[frameAt + 5] = Byte(Rows >> 8), head[frameAt + 6] = Byte(Rows);
    head[frameAt + 7] = Byte(Width >> 8), head[frameAt + 8] = Byte(Width);
    head.insert(head.end(), V.OldJPEGScan.begin(), V.OldJPEGScan.end());
    const Byte* d = Data.Data;
    size_t size = Data.Size;
    if (size >= 4 && d[0] == 0xFF && d[1] == 0xDA) {
      const size_t skip = std::min(size, 2 + (size_t(d[2]) << 8 | d[3]));
      d += skip;
      size -= skip;
    }
    if (size >= 2 && d[size - 2] == 0xFF && d[size - 1] == 0xD9) size -= 2;
    TBlock b = NewBlock(head.size() + size + 2);
    std::memcpy(b.Data, head.data(), head.size());
    if (size > 0) std::memcpy(b.Data + head.size(), d, size);
    b.Data[b.Size - 2] = 0xFF;
    b.Data[b.Size - 1] = 0xD9;
    return b;
  }
  // RGB pages name their components R, G and B, which tells the decoder not to take them for
  // YCbCr.
  auto id = [&](Integer k) { return V.Photometric == 2 && n == 3 ? Byte("RGB"[k]) : Byte(k + 1); };
  const Integer sof = 8 + 3 * n;
  head.insert(head.end(), {0xFF, 0xC0, Byte(sof >> 8), Byte(sof), 8, Byte(Rows >> 8), Byte(Rows), Byte(Width >> 8),
                           Byte(Width), Byte(n)});
  for (Integer k = 0; k < n; ++k) {
    // Luma carries the page's subsampling; everything else is sampled once a pixel.
    const bool luma = V.Photometric == 6 && k == 0;
    const Integer h = luma ? V.YCbCrSubsampling[0] : 1, v = luma ? V.YCbCrSubsampling[1] : 1;
    head.insert(head.end(), {id(k), Byte((h & 15) << 4 | (v & 15)), Byte(k)});
  }
  const Integer sos = 6 + 2 * n;
  head.insert(head.end(), {0xFF, 0xDA, Byte(sos >> 8), Byte(sos), Byte(n)});
  for (Integer k = 0; k < n; ++k) head.insert(head.end(), {id(k), Byte(k << 4 | k)});
  head.insert(head.end(), {0, 63, 0});
  TBlock b = NewBlock(head.size() + Data.Size + 2);
  std::memcpy(b.Data, head.data(), head.size());
  std::memcpy(b.Data + head.size(), Data.Data, Data.Size);
  b.Data[b.Size - 2] = 0xFF;
  b.Data[b.Size - 1] = 0xD9;
  return b;
}

// Paints black what lies on the 24-bit page of the area of Width x Rows pixels at (X, Y).
void ClearArea(TIEBitmap* Page, Integer X, Integer Y, Integer Width, Integer Rows) {
  const Integer w = std::min(Width, Page->GetWidth() - X), h = std::min(Rows, Page->GetHeight() - Y);
  if (w <= 0) return;
  for (Integer r = 0; r < h; ++r)
    std::memset(static_cast<Byte*>(Page->GetScanline(Y + r)) + size_t(X) * 3, 0, size_t(w) * 3);
}

// An RGB page holds red, green and blue whatever the JPEG data names its components: data the
// JPEG library would take for YCbCr (components 1, 2, 3 and no marker saying otherwise) are
// decoded as RGB all the same.
bool RgbComponents(const TTIFFVars& V) { return V.Photometric == 2; }

// The quantisation and Huffman tables at the head of a page's first JPEG strip or tile (up to its
// scan), as a datastream of tables alone; empty when it holds none. Writers that give a page no
// JPEGTables may put the tables in the first strip only: libtiff decodes all the strips of a page
// with one decompressor, which keeps the tables it has read, so the strips after it decode with
// them.
std::vector<Byte> FirstBlockTables(const TTIFFDirectory& Dir, const std::vector<DWORD>& Offsets,
                                   const std::vector<DWORD>& Counts) {
  const TBlockPlace place = PlaceBlock(Dir, Offsets, Counts, 0, 0);
  Byte head[4];
  if (place.Size < 4 || !Dir.ReadAt(place.At, head, 2) || head[0] != 0xFF || head[1] != 0xD8) return {};
  std::vector<Byte> tables = {0xFF, 0xD8};
  const UInt64 end = place.At + place.Size;
  UInt64 at = place.At + 2;
  // A header holds a handful of segments; a block of thousands of tiny ones is no header.
  for (Integer segments = 0; segments < 256 && at + 4 <= end; ++segments) {
    if (!Dir.ReadAt(at, head, 4) || head[0] != 0xFF) break;
    const Byte marker = head[1];
    // The scan (or an end) comes after every table the strip holds.
    if (marker == 0xDA || marker == 0xD9) break;
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 2;
      continue;
    }
    const UInt64 length = UInt64(head[2]) << 8 | head[3];
    if (length < 2 || at + 2 + length > end) break;
    if (marker == 0xDB || marker == 0xC4) {
      const size_t from = tables.size();
      tables.resize(from + 2 + size_t(length));
      if (!Dir.ReadAt(at, tables.data() + from, 2 + length)) {
        tables.resize(from);
        break;
      }
    }
    at += 2 + length;
  }
  if (tables.size() == 2) return {};
  tables.insert(tables.end(), {0xFF, 0xD9});
  return tables;
}

// What the JPEG strips or tiles of one page share: the memory their decompressors take, and the
// page's tables, read once: its JPEGTables, or without them those of its first strip or tile.
struct TJPEGCoding {
  TIEJpegMemoryPool Pool;
  TIEJpegTables Tables;
  bool HaveTables = false;
  TJPEGCoding(const TTIFFVars& V, const TTIFFDirectory& Dir, const std::vector<DWORD>& Offsets,
              const std::vector<DWORD>& Counts) {
    if (!V.JpegBlocks()) return;
    if (!V.JPEGTables.empty()) {
      Tables.Load(V.JPEGTables.data(), V.JPEGTables.size());
      HaveTables = true;
    } else if (V.Compression == 7) {
      // Damaged tables there are left to the strip's own decoding to report.
      const std::vector<Byte> first = FirstBlockTables(Dir, Offsets, Counts);
      HaveTables = !first.empty() && Tables.Load(first.data(), first.size());
    }
  }
};

// Decodes the JPEG data of one strip or tile (with the page's tables) into the 24-bit picture
// Into names or, without one, into Apart (in the JPEG data's own layout when Native), through a
// progress record of its own: answers the rows decoded, or -1 with the reason in Reason when the
// data fail or Misfit refuses their frame (its width, height and components; it answers why).
// At most Rows rows are decoded. Params receive what the JPEG data say of themselves.
Integer DecodeJPEGPart(const TTIFFVars& V, const TBlock& Data, const TIEJpegPlacement* Into, TIEBitmap* Apart,
                       bool Native, TIOParamsVals& Params, TJPEGCoding& Coding, Integer Rows,
                       const std::function<AnsiString(Integer, Integer, Integer)>& Misfit, AnsiString& Reason) {
  TIEMemStream stream(Data.Data, static_cast<Int64>(Data.Size));
  TIEJpegPiece piece;
  piece.Tables = Coding.HaveTables ? &Coding.Tables : nullptr;
  piece.Misfit = Misfit;
  piece.Rows = Rows;
  piece.RepeatChroma = V.Compression == 6;
  std::atomic<bool> aborting{false};
  TIECodecProgress p;
  p.Aborting = &aborting;
  p.FailureReason = &Reason;
  Integer rows = 0;
  try {
    rows = ReadJPEGStream(&stream, nullptr, Apart, Params, p, false, RgbComponents(V) && !V.JpegPlanes(), false, true,
                          false, true, -1, Native, Into, &Coding.Pool, &piece);
  } catch (const Exception& e) {
    if (!aborting) IEFail(p, e.Message);
  }
  return aborting ? -1 : rows;
}

// The size a strip's or tile's JPEG frame may have: that of the strip or tile, or less. Only the
// last strip may be coded taller (writers that coded it at the full strip height), up to the
// rows a strip has (RowsPerStrip): its extra rows lie below the page and are not decoded. A
// larger frame is damage (libtiff refuses it too); taken as it is, it would cover its
// neighbours' areas, or cost the memory and time of a picture far larger than the page.
struct TJPEGSegment {
  Integer Width = 0, Height = 0;
  bool Tile = false, LastStrip = false;
  Integer StripRows = 0;
  // Empty when a frame of Width x Height pixels fits, else why it does not.
  AnsiString Misfit(Integer FrameWidth, Integer FrameHeight) const {
    if (FrameWidth <= Width &&
        (FrameHeight <= Height || (LastStrip && FrameWidth == Width && FrameHeight <= StripRows)))
      return {};
    const char* what = Tile ? "tile" : "strip";
    return AnsiString("its JPEG picture of ") + std::to_string(FrameWidth) + " x " + std::to_string(FrameHeight) +
           " pixels is larger than the " + what + " of " + std::to_string(Width) + " x " +
           std::to_string(LastStrip ? std::max(Height, StripRows) : Height);
  }
};

// Why a frame of Width x Height pixels and Components components has no place in the segment of
// the page, empty when it has one. A plane holds one component; an interleaved strip or tile as
// many as the path that reads it takes: four on the pages whose fourth sample is read as it is,
// and only CMYK pages besides take four (anywhere else they would be turned into colours as
// CMYK, which they are not).
AnsiString FrameMisfit(const TTIFFVars& V, const TJPEGSegment& Segment, Integer Width, Integer Height,
                       Integer Components) {
  AnsiString why = Segment.Misfit(Width, Height);
  if (!why.empty()) return why;
  const std::string n = std::to_string(Components);
  if (V.JpegPlanes()) {
    if (Components != 1) return "a plane holds JPEG data of " + n + " components, not one";
  } else if (V.JpegFourSamples()) {
    if (Components != 4) return "it holds " + n + " components, not the page's 4 samples";
  } else if (Components == 4 && V.Photometric != 5) {
    return "it holds 4 components, which a page of photometric interpretation " + std::to_string(V.Photometric) +
           " with " + std::to_string(V.SamplesPerPixel) + " samples of " + std::to_string(V.BitsPerSample) +
           " bits does not take";
  }
  return {};
}

// Decodes one strip or tile of JPEG data straight into the 24-bit page at (X, Y). Its area of
// Width x Rows pixels is left defined whatever the data hold: black where the data are missing
// or fail to decode (none of a damaged block is kept), or where their frame is smaller than the
// area. A frame larger than the segment fails the page before any of it is decoded.
void ReadJPEGBlock(const TTIFFVars& V, TBlock& Data, TIEBitmap* Page, Integer X, Integer Y, Integer Width, Integer Rows,
                   const TJPEGSegment& Segment, TJPEGCoding& Coding, TIECodecProgress& Progress) {
  if (!Data.Data) return ClearArea(Page, X, Y, Width, Rows);
  TIOParamsVals params(nullptr);
  AnsiString reason;
  const TIEJpegPlacement into{Page, X, Y};
  const Integer rows = DecodeJPEGPart(V, Data, &into, nullptr, false, params, Coding, Rows,
                                      [&](Integer W, Integer H, Integer C) { return FrameMisfit(V, Segment, W, H, C); },
                                      reason);
  if (rows < 0) {
    ClearArea(Page, X, Y, Width, Rows);
    return IEFail(Progress, "the JPEG data of a TIFF strip or tile cannot be decoded: " + reason);
  }
  const Integer covered = std::min(rows, Rows), across = std::clamp(params.Width, 0, Width);
  ClearArea(Page, X + across, Y, Width - across, covered);
  ClearArea(Page, X, Y + covered, Width, Rows - covered);
}

// One strip or tile of an RGB page with a fourth sample: its four components decoded as they
// are into Part (the caller's scratch picture), then converted as the page's uncompressed
// samples would be, the fourth to the mask when it is alpha. The area is black and opaque where
// the data do not reach, and wholly so when they fail.
void ReadJPEGBlockFourSamples(const TTIFFVars& V, const TTIFFConversion& Conv, TBlock& Data, TIEBitmap* Page,
                              Integer X, Integer Y, Integer Width, Integer Rows, const TJPEGSegment& Segment,
                              TIEBitmap& Part, std::vector<Byte>& Scratch, TJPEGCoding& Coding,
                              TIECodecProgress& Progress) {
  ClearArea(Page, X, Y, Width, Rows);
  if (V.Alpha)
    for (Integer r = 0; r < Rows && Y + r < V.Alpha->Height; ++r)
      std::memset(V.Alpha->GetScanline(Y + r) + X, 255, size_t(std::max(0, std::min(Width, V.Alpha->Width - X))));
  if (!Data.Data) return;
  TIOParamsVals params(nullptr);
  AnsiString reason;
  Integer rows = DecodeJPEGPart(V, Data, nullptr, &Part, true, params, Coding, Rows,
                                [&](Integer W, Integer H, Integer C) { return FrameMisfit(V, Segment, W, H, C); },
                                reason);
  if (rows >= 0 && Part.GetPixelFormat() != ieCMYK) {
    reason = "it holds " + std::to_string(params.SamplesPerPixel) + " components, not the page's 4 samples";
    rows = -1;
  }
  if (rows < 0) return IEFail(Progress, "the JPEG data of a TIFF strip or tile cannot be decoded: " + reason);
  const Integer covered = std::min(rows, std::min(Rows, Page->GetHeight() - Y));
  const Integer across = std::clamp(Part.GetWidth(), 0, std::min(Width, Page->GetWidth() - X));
  for (Integer r = 0; r < covered; ++r)
    TIFFConvertRow(V, Conv, static_cast<const Byte*>(Part.GetScanline(r)), Page, X, Y + r, across, Scratch);
}

// The same for a page of another pixel format (only a page claiming 1-bit samples gets one):
// decoded apart, and copied where the page can take the samples.
void ReadJPEGBlockApart(const TTIFFVars& V, TBlock& Data, TIEBitmap* Bitmap, Integer X, Integer Y, Integer Rows,
                        const TJPEGSegment& Segment, TJPEGCoding& Coding, TIECodecProgress& Progress) {
  if (!Data.Data) return;
  TIOParamsVals params(nullptr);
  TIEBitmap part;
  AnsiString reason;
  if (DecodeJPEGPart(V, Data, nullptr, &part, false, params, Coding, Rows,
                     [&](Integer W, Integer H, Integer C) { return FrameMisfit(V, Segment, W, H, C); }, reason) < 0)
    return IEFail(Progress, "the JPEG data of a TIFF strip or tile cannot be decoded: " + reason);
  if (part.GetPixelFormat() != ie24RGB) part.SetPixelFormat(ie24RGB);
  const Integer w = std::min(part.GetWidth(), V.ImageWidth - X), h = std::min(part.GetHeight(), V.ImageLength - Y);
  if (Bitmap->GetPixelFormat() != ie8g) return;
  for (Integer r = 0; r < h; ++r) {
    const TRGB* s = static_cast<const TRGB*>(part.GetScanline(r));
    Byte* d = static_cast<Byte*>(Bitmap->GetScanline(Y + r));
    for (Integer i = 0; i < w; ++i) d[X + i] = s[i].g;
  }
}

// One strip or tile of a page whose planes are stored apart (the page is 24-bit): each plane's
// JPEG data, a picture of one component, decoded into its channel (grey pages into all three)
// and the alpha plane into the mask when the page has one. The area of Width x Rows pixels at
// (X, Y) is black first, so what the planes do not cover stays defined; a plane that fails to
// decode leaves the whole area black. Plane is the caller's scratch picture.
void ReadJPEGPlanes(const TTIFFVars& V, const TTIFFConversion& Conv, TBlockReader& Blocks,
                    const std::vector<DWORD>& Offsets, const std::vector<DWORD>& Counts, Int64 PerPlane, Int64 Index,
                    TIEBitmap* Page, Integer X, Integer Y, Integer Width, Integer Rows, const TJPEGSegment& Segment,
                    TIEBitmap& Plane, TJPEGCoding& Coding, TIECodecProgress& Progress, bool& Missing) {
  ClearArea(Page, X, Y, Width, Rows);
  Width = std::min(Width, Page->GetWidth() - X);
  Rows = std::min(Rows, Page->GetHeight() - Y);
  if (Width <= 0 || Rows <= 0) return;
  if (Plane.GetWidth() != Width || Plane.GetHeight() != Rows || Plane.GetPixelFormat() != ie24RGB)
    if (!Plane.Allocate(Width, Rows, ie24RGB) || Plane.GetPixelFormat() != ie24RGB)
      return IEFail(Progress, "not enough memory to read the TIFF page");
  TIEMask* mask = Conv.AlphaSample >= 0 ? V.Alpha : nullptr;
  const Integer colours = V.Photometric == 2 ? 3 : 1;
  // The alpha plane first: premultiplied colours are divided by it as they arrive.
  std::vector<Integer> order;
  if (mask) order.push_back(Conv.AlphaSample);
  for (Integer s = 0; s < colours; ++s) order.push_back(s);
  for (const Integer s : order) {
    TBlock data = Blocks.Read(PlaceBlock(Blocks.Dir(), Offsets, Counts, size_t(s * PerPlane + Index), 0));
    if (!data.Data) {
      Missing = true;
      continue;
    }
    TIOParamsVals params(nullptr);
    AnsiString reason;
    const TIEJpegPlacement into{&Plane, 0, 0};
    const Integer rows = DecodeJPEGPart(
        V, data, &into, nullptr, false, params, Coding, Rows,
        [&](Integer W, Integer H, Integer C) { return FrameMisfit(V, Segment, W, H, C); }, reason);
    if (rows < 0) {
      ClearArea(Page, X, Y, Width, Rows);
      return IEFail(Progress, "the JPEG data of a TIFF strip or tile cannot be decoded: " + reason);
    }
    const Integer covered = std::min(rows, Rows), across = std::clamp(params.Width, 0, Width);
    for (Integer r = 0; r < covered; ++r) {
      const Byte* src = static_cast<const Byte*>(Plane.GetScanline(r));
      if (s == Conv.AlphaSample) {
        Byte* m = mask->GetScanline(Y + r) + X;
        for (Integer k = 0; k < across; ++k) m[k] = src[size_t(k) * 3];
        continue;
      }
      Byte* dst = static_cast<Byte*>(Page->GetScanline(Y + r)) + size_t(X) * 3;
      const Byte* a = mask && Conv.AssociatedAlpha ? mask->GetScanline(Y + r) + X : nullptr;
      for (Integer k = 0; k < across; ++k) {
        Integer v = src[size_t(k) * 3];
        // Colours stored premultiplied: divided back by alpha (an alpha of 0 leaves them black).
        if (a) v = a[k] == 0 ? 0 : std::min(255, v * 255 / a[k]);
        if (colours == 1)
          dst[size_t(k) * 3] = dst[size_t(k) * 3 + 1] = dst[size_t(k) * 3 + 2] = Byte(v);
        else
          dst[size_t(k) * 3 + size_t(2 - s)] = Byte(v);  // B, G, R in the page
      }
    }
  }
}

}  // namespace

namespace {

// Where the first end-of-line code of a Group 3 strip begins. Rows of that coding each begin after
// one, and fax readers pass over whatever bits come before the first (a writer that began the page
// with a row of its own without its EOL): 0 when the strip begins with an EOL (after fill zeros),
// or holds none.
Int64 FirstEndOfLine(const Byte* Data, Int64 DataSize, Integer FillOrder) {
  Integer zeros = 0;
  bool onlyZeros = true;
  for (Int64 bit = 0; bit < DataSize * 8; ++bit) {
    const Byte b = FillOrder == 2 ? ReverseBits(Data[bit >> 3]) : Data[bit >> 3];
    if (!((b >> (7 - (bit & 7))) & 1)) {
      ++zeros;
      continue;
    }
    if (zeros >= 11) return onlyZeros ? 0 : bit - 11;
    onlyZeros = false;
    zeros = 0;
  }
  return 0;
}

// Whether the bits from Bit on could begin with an end-of-line code: eleven zeros or more (fill
// zeros included) before the next one, or the end of the data before a one.
bool AtEndOfLine(const Byte* Data, Int64 DataSize, Int64 Bit, Integer FillOrder) {
  Integer zeros = 0;
  for (; Bit < DataSize * 8; ++Bit) {
    const Byte b = FillOrder == 2 ? ReverseBits(Data[Bit >> 3]) : Data[Bit >> 3];
    if ((b >> (7 - (Bit & 7))) & 1) return zeros >= 11;
    ++zeros;
  }
  return true;
}

// How many of a strip's Rows rows read in Coding (2 or 3) before the first that cannot, as the
// strip decoder reads them. In Group 3 every row must also begin with an end-of-line code: data
// of another coding read from a run of zeros that happened to look like one gives rows of noise
// that end anywhere.
Integer CCITTRowsRead(const TTIFFVars& Vars, Integer Width, Integer Rows, const Byte* Data, Int64 DataSize,
                      Integer Coding) {
  const Integer Fill = Vars.FillOrder == 2 ? 2 : 1;
  std::vector<Byte> row((size_t(Width) + 7) / 8 + 8);
  std::vector<Integer> ref;
  TIECodecProgress quiet;
  Int64 bit = 0;
  for (Integer n = 0; n < Rows; ++n) {
    if (Coding == 3) {
      const Int64 at = n == 0 ? FirstEndOfLine(Data, DataSize, Fill) : bit;
      if (!AtEndOfLine(Data, DataSize, at, Fill)) return n;
    }
    if (!TIFFDecodeCCITTRow(Vars, Width, Data, DataSize, bit, row.data(), ref, quiet, Coding)) return n;
  }
  return Rows;
}

}  // namespace

Integer TIFFCCITTCodingOf(const TTIFFVars& Vars, Integer Width, Integer Rows, const Byte* Data, Int64 DataSize) {
  if (Vars.Compression != 3 || (Vars.T4Options & 1) || DataSize <= 0) return Vars.Compression;
  const Integer Fill = Vars.FillOrder == 2 ? 2 : 1;
  // A Group 3 strip starts with an end-of-line code (after fill zeros): at least 11 zeros, then
  // a one.
  Integer zeros = 0;
  for (Int64 bit = 0; bit < DataSize * 8; ++bit) {
    const Byte b = Fill == 2 ? ReverseBits(Data[bit >> 3]) : Data[bit >> 3];
    if ((b >> (7 - (bit & 7))) & 1) break;
    ++zeros;
  }
  if (zeros >= 11) return 3;
  // Without it, the strip may still be Group 3 whose first row has no EOL before it (fax
  // readers pass over that row), or Modified Huffman rows under the wrong tag, each starting on
  // a byte. Group 3 is what the tag says and is kept wherever it reads the rows; Modified
  // Huffman only where it reads more of them.
  const Integer g3 = CCITTRowsRead(Vars, Width, Rows, Data, DataSize, 3);
  if (g3 >= Rows) return 3;
  return CCITTRowsRead(Vars, Width, Rows, Data, DataSize, 2) > g3 ? 2 : 3;
}

bool TIFFDecodeCCITTRow(const TTIFFVars& Vars, Integer Width, const Byte* Data, Int64 DataSize, Int64& BitPos,
                        Byte* Row, std::vector<Integer>& RefChanges, TIECodecProgress& Progress, Integer Coding) {
  AnsiString Fault;
  const Integer Fill = Vars.FillOrder == 2 ? 2 : 1;
  switch (Coding ? Coding : Vars.Compression) {
    case 2: {
      // Modified Huffman rows start on byte boundaries.
      const Int64 At = (BitPos + 7) / 8;
      if (At >= DataSize) {
        Fault = "it ends before the row";
        break;
      }
      BitPos = (At + IECCITTDecodeMHRow(Row, Data + At, DataSize - At, Width, Fill, &Fault)) * 8;
      break;
    }
    case 3: {
      // A Group 3 row that an end-of-line code cuts short, and nothing else, is kept (white to its
      // end) and the page goes on at that code, as fax readers take such a page: each row starts
      // after an EOL of its own, so the rows after it are as sound as the code says.
      bool cutShort = false;
      if (BitPos == 0) BitPos = FirstEndOfLine(Data, DataSize, Fill);
      BitPos = (Vars.T4Options & 1)
                   ? IECCITTDecode2DRow(Row, Data, DataSize, Width, RefChanges, BitPos, Fill, true, &Fault, &cutShort)
                   : IECCITTDecode1DRow(Row, Data, DataSize, Width, BitPos, Fill, &Fault, &cutShort);
      if (cutShort) return true;
      break;
    }
    default: BitPos = IECCITTDecode2DRow(Row, Data, DataSize, Width, RefChanges, BitPos, Fill, false, &Fault); break;
  }
  if (Fault.empty()) return true;
  IEFail(Progress, "the CCITT fax data (compression " + std::to_string(Vars.Compression) + ") of the TIFF page " +
                       (Coding && Coding != Vars.Compression
                            ? "are coded as compression " + std::to_string(Coding) + " and damaged: "
                            : std::string("is damaged: ")) +
                       Fault);
  return false;
}

void TIFFReadImage(const TTIFFDirectory& Dir, TTIFFVars& V, TIEBitmap* Bitmap, TIECodecProgress& Progress) {
  // JPEG strips and tiles decode straight into a 24-bit page and see to every pixel of their
  // areas themselves; on other pages the rows of strips that turn out missing or damaged stay
  // black.
  const bool direct = V.JpegBlocks() && Bitmap->GetPixelFormat() == ie24RGB;
  if (!direct) Bitmap->Fill(0);
  const bool tiled = V.TileWidth > 0 && V.TileLength > 0;
  const std::vector<DWORD>& offsets = tiled && !V.TileOffsets.empty() ? V.TileOffsets : V.StripOffsets;
  const std::vector<DWORD>& counts = tiled && !V.TileOffsets.empty() ? V.TileByteCounts : V.StripByteCounts;
  const bool planar = V.PlanarConfig == 2 && V.SamplesPerPixel > 1;
  const Integer planes = planar ? V.SamplesPerPixel : 1;
  const Integer unitW = tiled ? V.TileWidth : V.ImageWidth;
  const Integer unitH = tiled ? V.TileLength : std::max(1, std::min(V.RowsPerStrip, V.ImageLength));
  const Int64 across = tiled ? (Int64(V.ImageWidth) + unitW - 1) / unitW : 1;
  const Int64 down = (Int64(V.ImageLength) + unitH - 1) / unitH;
  // A planar page's strips are its offsets shared out among the planes, whatever RowsPerStrip
  // makes of them: plane s starts at entry s x strips-per-plane. Rows no strip covers are
  // missing, not taken from the next plane.
  const bool planarStrips = planar && !tiled;
  const Int64 perPlane = planarStrips ? Int64(offsets.size()) / planes : across * down;
  bool missing = planarStrips && perPlane < down;
  Int64 first = 0, last = perPlane;
  if (tiled && V.GetTile >= 0) {
    first = V.GetTile;
    last = first + 1;
  }
  const bool bilevel = V.BitsPerSample == 1 && V.SamplesPerPixel == 1 && (V.Photometric == 0 || V.Photometric == 1);
  const Integer sampleBytes = V.BitsPerSample == 16 ? 2 : 1;
  const Integer rowSamples = planar ? 1 : V.SamplesPerPixel;
  Int64 rowBytes = (Int64(unitW) * rowSamples * V.BitsPerSample + 7) / 8;
  const TTIFFConversion conv = TIFFChooseConversion(V);
  // No sample has no bits: a depth of 0 would divide the scaling of small samples by zero.
  if (V.BitsPerSample < 1 || V.BitsPerSample > 16) return IEFail(Progress, TIFFUnsupportedText(V));
  if (!V.JpegBlocks() && conv.Kind == TTIFFSampleKind::Unsupported) return IEFail(Progress, TIFFUnsupportedText(V));
  if (!V.JpegBlocks() && V.BitsPerSample != 8 && V.BitsPerSample != 16 && (planar || V.BitsPerSample > 8))
    return IEFail(Progress, TIFFUnsupportedText(V));
  // Planes of JPEG data are one-component pictures of 8-bit samples: grey, or red, green and
  // blue, each with an alpha plane or not.
  if (V.JpegPlanes() &&
      (!direct || V.BitsPerSample != 8 || !(V.Photometric <= 1 || (V.Photometric == 2 && V.SamplesPerPixel >= 3))))
    return IEFail(Progress, "JPEG-compressed TIFF pages of photometric interpretation " +
                                std::to_string(V.Photometric) + " with " + std::to_string(V.SamplesPerPixel) +
                                " samples of " + std::to_string(V.BitsPerSample) +
                                " bits in separate planes are not supported");
  // Subsampled YCbCr comes in blocks of SubH x SubV luma samples and their chroma pair, a row of
  // blocks covering SubV rows of the image.
  const bool ycbcr = V.Photometric == 6 && !V.JpegBlocks() && !planar;
  const Integer subH = ycbcr ? V.YCbCrSubsampling[0] : 1, subV = ycbcr ? V.YCbCrSubsampling[1] : 1;
  const bool subsampled = subH * subV > 1;
  if (subsampled) rowBytes = (Int64(unitW) + subH - 1) / subH * (subH * subV + 2);
  // The rows of blocks are spread into whole rows of samples, which convert as unsubsampled.
  TTIFFVars full;
  if (subsampled) full = V;
  full.YCbCrSubsampling[0] = full.YCbCrSubsampling[1] = 1;
  std::vector<Byte> lines(subsampled ? size_t(unitW) * 3 * size_t(subV) : 0);

  std::vector<Byte> chunky(size_t(unitW) * V.SamplesPerPixel * sampleBytes + 16), scratch;
  if (planarStrips) last = std::min(perPlane, down);
  TIERowStepper step(Progress, last - first);
  TBlockReader blocks(Dir);
  std::vector<TBlockBuffers> buffers(static_cast<size_t>(planes));
  TJPEGCoding jpeg(V, Dir, offsets, counts);
  TIEBitmap jpegPlane;
  // However the page ends (a failure, the offsets running out, an exception), the blocks from
  // the first one not finished on are black: the rest of a grid of strips or tiles (one tile
  // alone covers the page).
  Int64 finished = first;
  struct TClearUnfinished {
    std::function<void()> Clear;
    ~TClearUnfinished() {
      try {
        Clear();
      } catch (...) {
        // Leaving the page as it is beats ending the program while an exception is under way.
      }
    }
  } clearUnfinished{[&] {
    if (!direct) return;
    const Int64 end = V.GetTile >= 0 ? last : across * down;
    for (Int64 k = finished; k < end; ++k)
      ClearArea(Bitmap, Integer((V.GetTile >= 0 ? 0 : k % across) * unitW),
                Integer((V.GetTile >= 0 ? 0 : k / across) * unitH), unitW, unitH);
  }};
  // The colours of a CMYK page's rows convert many rows at a time, on several threads. They are
  // in the page before each report of a new percentage and however the page ends, before the
  // blocks not finished on are cleared.
  std::unique_ptr<TIEPendingColors> pending;
  if ((conv.Kind == TTIFFSampleKind::CMYK8 || conv.Kind == TTIFFSampleKind::CMYK16) &&
      Bitmap->GetPixelFormat() == ie24RGB && IEConvertColorShared(V.IOParams)) {
    pending = std::make_unique<TIEPendingColors>(iecCMYK, 4, V.IOParams);
    // The inks are kept beside, on a thread of their own.
    if (TIECMYKInks* inks = V.Inks)
      pending->KeepSamples([inks](Integer Y, Integer X, const Byte* Samples, Integer Count) { inks->Put(Y, X, Samples, Count); });
    pending->Prepare(Int64(V.ImageWidth) * V.ImageLength);
  }
  struct TFlushPending {
    TTIFFVars& Vars;
    TIEPendingColors* Pending;
    ~TFlushPending() {
      Vars.PendingColors = nullptr;
      try {
        if (Pending) Pending->Flush();
      } catch (...) {
        // The page is already failing; the rows that did not convert stay black.
      }
    }
  } flushPending{V, pending.get()};
  V.PendingColors = pending.get();
  // The rows of a tile of four 8-bit inks a pixel go to the pending colours in one run (a page of
  // narrow tiles has a million rows of a few pixels), where its picture's rows allow.
  const bool inkTiles = tiled && pending && !planar && !subsampled && conv.Kind == TTIFFSampleKind::CMYK8 &&
                        V.SamplesPerPixel == 4 && V.BitsPerSample == 8 && conv.AlphaSample < 0 &&
                        (!V.Inks || pending->KeepsSamples());
  // Deflate blocks are inflated a few ahead of the rows on other threads, their predictor undone
  // there too; the rows of a block arrive as they would inflated here.
  const auto blockRows = [&](Int64 Block) {
    const Int64 y = Block / across * unitH;
    const Integer rows = tiled ? unitH : Integer(std::min<Int64>(unitH, V.ImageLength - y));
    return (rows + subV - 1) / subV;
  };
  std::unique_ptr<TIEInflateAhead> ahead;
  if ((V.Compression == 8 || V.Compression == 32946) && V.GetTile < 0 && (last - first) * planes > 1 &&
      UInt64(rowBytes) * UInt64(blockRows(first)) <= kMostAheadBlockBytes) {
    TIEInflateAhead::TFinish finish;
    if (!subsampled)
      finish = [&V, rowBytes, unitW, samples = planar ? 1 : V.SamplesPerPixel](Byte* Plain, Int64 Size) {
        for (Int64 at = 0; at + rowBytes <= Size; at += rowBytes) UndoPredictor(V, Plain + at, unitW, samples);
      };
    ahead = std::make_unique<TIEInflateAhead>(kMostAheadBytes, -1, std::move(finish));
    if (!ahead->Working()) ahead.reset();
  }
  Int64 nextAhead = first;
  const auto queueAhead = [&](Int64 Current) {
    for (; nextAhead < last && nextAhead < Current + kMostAheadBlocks; ++nextAhead) {
      const size_t room = size_t(rowBytes) * size_t(blockRows(nextAhead));
      if (!ahead->HasRoomFor(room * size_t(planes))) return;
      for (Integer s = 0; s < planes; ++s) {
        const size_t index = size_t(s * perPlane + nextAhead);
        if (index >= offsets.size()) {
          nextAhead = last;
          return;
        }
        const TBlockPlace place = PlaceBlock(Dir, offsets, counts, index, 0);
        // A block of few coded bytes inflates about as fast where it is read as a thread is
        // handed it. Deflate data are at most a little longer than what they hold: a byte count
        // far beyond its rows is left to the row source, which reads it as it did.
        if (place.Size < kLeastAheadCodedBytes || place.Size > UInt64(room) * 2 + (UInt64(64) << 10)) continue;
        // Several large blocks are held at a time: they are not left with the C allocator.
        TBlock data = TBlockReader::ReadApart(place.Size) ? ReadBlockAhead(Dir, place, *ahead) : blocks.Read(place);
        // Bits stored the other way round are turned in a copy by the row source itself.
        if (data.Data && !(V.FillOrder == 2 && ZlibHeaderTurned(data)))
          ahead->Queue(Int64(index), std::move(data.Owner), data.Data, data.Size, room);
      }
    }
  };
  auto next = [&] {
    if (pending && step.NextReportMoves()) pending->Flush();
    return step.Next();
  };
  for (Int64 i = first; i < last; ++i) {
    // Blocks come in order: once the offsets run out, the rest are missing too, and walking
    // them would only take time (a page of tiny tiles may claim millions).
    if (size_t((planes - 1) * perPlane + i) >= offsets.size()) {
      missing = true;
      break;
    }
    if (ahead) queueAhead(i);
    const Integer x = tiled ? Integer((V.GetTile >= 0 ? 0 : i % across) * unitW) : 0;
    const Integer y = Integer((V.GetTile >= 0 ? 0 : i / across) * unitH);
    const Integer rows = std::min<Integer>(unitH, V.ImageLength - y);
    const Integer visible = std::min<Integer>(unitW, V.ImageWidth - x);
    const TJPEGSegment segment{tiled ? unitW : V.ImageWidth, tiled ? unitH : rows, tiled,
                               !tiled && y + rows >= V.ImageLength, unitH};
    if (V.JpegPlanes()) {
      ReadJPEGPlanes(V, conv, blocks, offsets, counts, perPlane, i, Bitmap, x, y, visible, rows, segment, jpegPlane,
                     jpeg, Progress, missing);
      finished = i + 1;
      if (!next()) break;
      continue;
    }
    if (V.JpegBlocks()) {
      TBlock data = blocks.Read(PlaceBlock(Dir, offsets, counts, size_t(i), 0));
      if (!data.Data) missing = true;
      if (data.Data && V.Compression == 6) {
        data = OldJPEGStream(V, data, tiled ? unitW : V.ImageWidth, tiled ? unitH : rows);
        if (!data.Data) return IEFail(Progress, "the old-style JPEG TIFF page is too large for a JPEG frame");
      }
      if (direct && V.JpegFourSamples())
        ReadJPEGBlockFourSamples(V, conv, data, Bitmap, x, y, visible, rows, segment, jpegPlane, scratch, jpeg,
                                 Progress);
      else if (direct)
        ReadJPEGBlock(V, data, Bitmap, x, y, visible, rows, segment, jpeg, Progress);
      else
        ReadJPEGBlockApart(V, data, Bitmap, x, y, rows, segment, jpeg, Progress);
      finished = i + 1;
      if (!next()) break;
      continue;
    }
    std::vector<std::unique_ptr<TRowSource>> src;
    const Integer stored = ((tiled ? unitH : rows) + subV - 1) / subV;
    TBlockShape shape;
    shape.Width = unitW;
    shape.Rows = tiled ? unitH : rows;
    shape.FullRows = unitH;
    shape.Bytes = UInt64(rowBytes) * UInt64(stored);
    shape.FullBytes = UInt64(rowBytes) * UInt64((unitH + subV - 1) / subV);
    shape.FillOrder = V.FillOrder;
    shape.JpegTables = &V.JPEGTables;
    const char* unitName = tiled ? "tile " : "strip ";
    for (Integer s = 0; s < planes; ++s) {
      const size_t index = size_t(s * perPlane + i);
      // Data of another coding than the page's tag names would be shown as noise.
      if (V.Compression == 1 && index < counts.size() && index < offsets.size()) {
        const AnsiString coding = UncompressedBlockCoding(Dir, offsets[index], counts[index], shape);
        if (!coding.empty())
          return IEFail(Progress, "the TIFF page says its data are uncompressed, but " + AnsiString(unitName) +
                                      std::to_string(index) + " holds " + coding + " data");
      }
      // An uncompressed strip too short for its rows is read at their length (old writers
      // counted wrong), except in planar pages, where the bytes behind it are another plane's.
      const Int64 least = V.Compression == 1 && !planar ? rowBytes * stored : 0;
      const TBlockPlace place = PlaceBlock(Dir, offsets, counts, index, least);
      src.push_back(std::make_unique<TRowSource>(V, blocks, buffers[size_t(s)], place, rowBytes, unitW, stored,
                                                 Integer(index), ahead.get()));
      // A coded block cut off by the end of the file may still decode to whole rows (of what
      // the coder makes of nothing); uncompressed rows say themselves when they run short.
      if (src.back()->Empty() || (place.Cut && V.Compression != 1)) missing = true;
    }
    for (Integer r = 0; r < rows && subsampled; r += subV) {
      const Byte* blocks = src[0]->Next(Progress);
      if (!blocks) return;
      const Integer lumas = subH * subV;
      for (Integer k = 0; k < unitW; ++k) {
        const Byte* q = blocks + size_t(k / subH) * size_t(lumas + 2);
        for (Integer j = 0; j < subV; ++j) {
          Byte* p = &lines[(size_t(j) * unitW + k) * 3];
          p[0] = q[j * subH + k % subH], p[1] = q[lumas], p[2] = q[lumas + 1];
        }
      }
      for (Integer j = 0; j < subV && r + j < rows; ++j)
        TIFFConvertRow(full, conv, &lines[size_t(j) * unitW * 3], Bitmap, x, y + r + j, visible, scratch);
    }
    ptrdiff_t stride = 0;
    Byte* tileInks = nullptr;
    if (inkTiles && visible > 0 && Bitmap->RowsEvenlySpaced(y, rows, stride))
      tileInks = pending->AddRows(reinterpret_cast<TRGB*>(Bitmap->GetScanline(y)) + x, stride, visible, rows, y, x);
    for (Integer r = 0; r < rows && tileInks; ++r) {
      const Byte* row = src[0]->Next(Progress);
      if (!row) {
        pending->KeepFirstRows(r);
        return;
      }
      if (!src[0]->RowFinished()) UndoPredictor(V, const_cast<Byte*>(row), unitW, V.SamplesPerPixel);
      TIFFInvertInks(row, tileInks + size_t(r) * size_t(visible) * 4, visible);
    }
    for (Integer r = 0; r < rows && !subsampled && !tileInks; ++r) {
      const Byte* row = nullptr;
      if (!planar) {
        row = src[0]->Next(Progress);
        if (!row) return;
        if (!src[0]->RowFinished()) UndoPredictor(V, const_cast<Byte*>(row), unitW, V.SamplesPerPixel);
      } else {
        for (Integer s = 0; s < planes; ++s) {
          Byte* plane = const_cast<Byte*>(src[size_t(s)]->Next(Progress));
          if (!plane) return;
          if (!src[size_t(s)]->RowFinished()) UndoPredictor(V, plane, unitW, 1);
          for (Integer k = 0; k < unitW; ++k)
            std::memcpy(&chunky[(size_t(k) * planes + s) * sampleBytes], plane + size_t(k) * sampleBytes,
                        size_t(sampleBytes));
        }
        row = chunky.data();
      }
      if (V.BitsPerSample < 8 && !bilevel) {
        ExpandSamples(V, row, chunky.data(), size_t(unitW) * V.SamplesPerPixel);
        row = chunky.data();
      }
      TIFFConvertRow(V, conv, row, Bitmap, x, y + r, visible, scratch);
    }
    for (size_t s = 0; s < src.size(); ++s) {
      const auto& p = src[s];
      if (p->Short()) missing = true;
      // PackBits data that do not make the rows (too few or too many), of a block whose byte count
      // is just what its rows take uncompressed or that decodes as another coding to its rows,
      // are data of another coding. (A bottom tile holds rows below the page, which are not asked for.)
      size_t size = 0;
      const Byte* data = p->Stored(size);
      if (V.Compression == 32773 && (p->Short() || p->Misfit()) && data && (!tiled || rows == unitH)) {
        const size_t index = s * size_t(perPlane) + size_t(i);
        const bool plainSize = index < counts.size() && UInt64(counts[index]) == UInt64(rowBytes) * UInt64(stored);
        const AnsiString foreign = ProvenCoding(data, size, shape);
        if (plainSize || !foreign.empty())
          return IEFail(Progress, "the TIFF page says its data are PackBits-coded, but " + AnsiString(unitName) +
                                      std::to_string(index) + " holds " +
                                      (foreign.empty() ? AnsiString("uncompressed") : foreign) + " data");
      }
    }
    if (!next()) break;
  }
  if (pending) pending->Flush();
  if (!IEAborting(Progress) && missing)
    IEFail(Progress,
           "the TIFF file is truncated or damaged: some strips or tiles are missing or shorter than their rows");
}
