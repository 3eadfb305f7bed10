#include "imaging/formats/ie_cmyk_inks.h"

#include <algorithm>
#include <cstring>

#include "imaging/core/ie_orientation.h"
#include "imaging/core/ie_params.h"
#include "imaging/formats/ie_color_convert.h"
#include "imaging/formats/compression/ie_deflate_streams.h"

namespace {

// About the bytes of a cell: large enough for Deflate to find its repeats and to code a page in
// few calls, small enough to be a fraction of any band of rows.
constexpr Int64 kCellBytes = Int64(64) << 10;
// The most a band of cells across the page may take whole (what a save decodes at a time).
constexpr Int64 kBandBytes = Int64(16) << 20;
// Cells held whole at most, by their bytes, when rows arrive in another order than the blocks
// the inks were made for.
constexpr size_t kHeldBytes = size_t(32) << 20;
// Coded and stored cells kept in memory at most, as a share of the colours (3 bytes a pixel),
// and at least.
constexpr Int64 kMemoryShareOfColours = 6;
constexpr Int64 kLeastMemoryBudget = Int64(8) << 20;
// Cells in a row that coding did not make smaller, after which only every eighth is tried.
constexpr Integer kPlainRunToSkip = 4;
constexpr Int64 kTryEvery = 8;
// The first bytes of a cell, coded on their own, tell whether the whole cell is worth coding:
// only where they code to at most three quarters of their size. Grain codes a little smaller
// (an eighth, where one ink is mostly low), which would save a little memory for as much coding
// time as the rest of a load: cells the budget cannot hold go to the temporary file anyway.
constexpr size_t kTrialBytes = size_t(16) << 10;

// A cell's pixels as runs of the same inks (a byte of the count less one, then the four inks),
// when the runs take at most a quarter of its bytes; nil when they would take more (found
// within the first few pixels for grain and photographs).
std::unique_ptr<Byte[]> RunsOf(const Byte* Data, size_t Bytes, size_t& Size) {
  const size_t most = Bytes / 4;
  auto out = std::make_unique_for_overwrite<Byte[]>(most + 5);
  size_t o = 0;
  for (size_t i = 0; i + 4 <= Bytes;) {
    // A run ends at 256 pixels or at the end of the cell; two pixels are compared at a time
    // while both match, then one.
    const size_t limit = std::min<size_t>(256 * 4, Bytes - i);
    DWORD inks;
    std::memcpy(&inks, Data + i, 4);
    const UInt64 pair = UInt64(inks) << 32 | inks;
    size_t n = 4;
    for (UInt64 next; n + 8 <= limit; n += 8) {
      std::memcpy(&next, Data + i + n, 8);
      if (next != pair) break;
    }
    for (DWORD next; n + 4 <= limit; n += 4) {
      std::memcpy(&next, Data + i + n, 4);
      if (next != inks) break;
    }
    if (o + 5 > most) return nullptr;
    out[o] = Byte(n / 4 - 1);
    std::memcpy(out.get() + o + 1, Data + i, 4);
    o += 5;
    i += n;
  }
  Size = o;
  return out;
}

// Runs back into Bytes bytes of pixels; false when they do not make exactly that many.
bool ExpandRuns(const Byte* Runs, size_t Size, Byte* Out, size_t Bytes) {
  if (Size % 5 != 0) return false;
  size_t o = 0;
  for (size_t i = 0; i < Size; i += 5) {
    const size_t n = (size_t(Runs[i]) + 1) * 4;
    if (o + n > Bytes) return false;
    for (size_t k = 0; k < n; k += 4) std::memcpy(Out + o + k, Runs + i + 1, 4);
    o += n;
  }
  return o == Bytes;
}

bool WorthCoding(const Byte* Data, size_t Size) {
  if (Size <= kTrialBytes) return true;
  size_t size = 0;
  ZCompressWhole(Data, kTrialBytes, size, zcFastest);
  return size <= kTrialBytes - kTrialBytes / 4;
}

}  // namespace

TIECMYKInks::TIECMYKInks(Integer Width, Integer Height, Integer BlockWidth, Integer BlockRows)
    : FWidth(std::max<Integer>(Width, 0)), FHeight(std::max<Integer>(Height, 0)) {
  Layout(BlockWidth, BlockRows);
  FMemoryBudget = std::max(kLeastMemoryBudget, Int64(FWidth) * FHeight * 3 / kMemoryShareOfColours);
}

void TIECMYKInks::Layout(Integer BlockWidth, Integer BlockRows) {
  const Integer w = std::max<Integer>(FWidth, 1), h = std::max<Integer>(FHeight, 1);
  const Integer bw = BlockWidth <= 0 || BlockWidth > w ? w : BlockWidth;
  FBlockRows = BlockRows <= 0 || BlockRows > h ? h : BlockRows;
  // A band is at most a block's rows, about a cell's bytes in a block's width and at most
  // kBandBytes across the page, but at least 16 rows where the block has them.
  const Int64 forCell = std::max<Int64>(16, kCellBytes / (Int64(bw) * 4));
  const Int64 forBand = std::max<Int64>(16, kBandBytes / (Int64(w) * 4));
  FBandRows = Integer(std::max<Int64>(1, std::min<Int64>({Int64(FBlockRows), forCell, forBand})));
  // Narrow blocks are joined across into cells of about kCellBytes: the blocks of a row of blocks
  // arrive one after another, so a cell still fills before the next one starts.
  const Int64 joined = std::max<Int64>(1, kCellBytes / (Int64(bw) * FBandRows * 4));
  FCellWidth = Integer(std::min<Int64>(w, joined * bw));
  FColumns = Integer((Int64(FWidth) + FCellWidth - 1) / FCellWidth);
  FBandsPerBlock = (FBlockRows + FBandRows - 1) / FBandRows;
  FBands = FHeight == 0 ? 0 : Integer((Int64(FHeight) + FBlockRows - 1) / FBlockRows * FBandsPerBlock);
  FCells.clear();
  FCells.resize(size_t(FBands) * size_t(FColumns));
  FPutTop = FPutEnd = FPutLeft = FPutRight = 0;
}

Integer TIECMYKInks::BandOf(Integer Y) const { return Y / FBlockRows * FBandsPerBlock + Y % FBlockRows / FBandRows; }

Integer TIECMYKInks::BandTop(Integer Band) const {
  return Band / FBandsPerBlock * FBlockRows + Band % FBandsPerBlock * FBandRows;
}

Integer TIECMYKInks::BandRows(Integer Band) const {
  const Integer inBlock = Band % FBandsPerBlock * FBandRows;
  return std::max<Integer>(0, std::min({FBandRows, FBlockRows - inBlock, FHeight - BandTop(Band)}));
}

Integer TIECMYKInks::CellWidth(Integer Column) const {
  return std::max<Integer>(0, std::min(FCellWidth, FWidth - CellLeft(Column)));
}

size_t TIECMYKInks::CellBytes(size_t Cell) const {
  return size_t(CellWidth(Integer(Cell % size_t(FColumns)))) * 4 *
         size_t(BandRows(Integer(Cell / size_t(FColumns))));
}

void TIECMYKInks::Keep(size_t Cell, const Byte* Data, size_t Size, bool Stored, bool Runs) {
  TCell& c = FCells[Cell];
  c.Stored = Stored;
  c.Runs = Runs;
  c.Data.clear();
  c.Data.shrink_to_fit();
  c.FileAt = -1;
  c.FileSize = 0;
  if (FMemoryBytes + Int64(Size) > FMemoryBudget) {
    if (!FFile) FFile = std::make_unique<TIEScratchFile>();
    c.FileAt = FFile->Append(Data, Size);
    if (c.FileAt >= 0) {
      c.FileSize = Size;
      return;
    }
    // A disk that refuses them leaves them in memory, where they were kept before.
  }
  c.Data.assign(Data, Data + Size);
  FMemoryBytes += Int64(Size);
}

void TIECMYKInks::Code(size_t Cell) {
  TCell& c = FCells[Cell];
  if (!c.Whole) return;
  const size_t bytes = CellBytes(Cell);
  ++FCodings;
  size_t runsSize = 0;
  const std::unique_ptr<Byte[]> runs = RunsOf(c.Whole.get(), bytes, runsSize);
  // Grain does not code smaller: once a few cells in a row did not, only every few cells are
  // tried, so that such a page is not coded in vain throughout (and a smooth part after it is).
  bool coded = false;
  if (runs) {
    Keep(Cell, runs.get(), runsSize, false, true);
    coded = true;
  } else if (FPlainRun < kPlainRunToSkip || ++FSkipped % kTryEvery == 0) {
    size_t size = 0;
    // After a cell that coded well the next is coded without a trial.
    const std::unique_ptr<Byte[]> data = FCodesWell || WorthCoding(c.Whole.get(), bytes)
                                             ? ZCompressWhole(c.Whole.get(), bytes, size, zcFastest)
                                             : nullptr;
    FCodesWell = data && size <= bytes - bytes / 4;
    if (data && size < bytes - bytes / 16) {
      FPlainRun = 0;
      FSkipped = 0;
      Keep(Cell, data.get(), size, false);
      coded = true;
    } else {
      ++FPlainRun;
    }
  }
  if (!coded) Keep(Cell, c.Whole.get(), bytes, true);
  // Its bytes take the next cell's: a cell freshly taken from the system costs more to fill than
  // to code.
  if (!FSpare || FSpareBytes < bytes) {
    FSpare = std::move(c.Whole);
    FSpareBytes = bytes;
  }
  c.Whole.reset();
  FHeldWhole -= std::min(FHeldWhole, bytes);
  FHeld.erase(std::remove(FHeld.begin(), FHeld.end(), Cell), FHeld.end());
}

bool TIECMYKInks::Decode(size_t Cell, Byte* Out) const {
  const TCell& c = FCells[Cell];
  const size_t bytes = CellBytes(Cell);
  if (c.Whole) {
    std::memcpy(Out, c.Whole.get(), bytes);
    return true;
  }
  if (c.FileAt >= 0) {
    if (c.Stored) return c.FileSize == bytes && FFile && FFile->Read(c.FileAt, Out, bytes);
    std::vector<Byte> coded(c.FileSize);
    if (!FFile || !FFile->Read(c.FileAt, coded.data(), coded.size())) return false;
    if (c.Runs) return ExpandRuns(coded.data(), coded.size(), Out, bytes);
    return ZDecompressInto(coded.data(), coded.size(), Out, bytes) == Int64(bytes);
  }
  // A cell no row was written to holds no ink.
  if (c.Data.empty()) {
    std::memset(Out, 0, bytes);
    return true;
  }
  if (c.Stored) {
    if (c.Data.size() != bytes) return false;
    std::memcpy(Out, c.Data.data(), bytes);
    return true;
  }
  if (c.Runs) return ExpandRuns(c.Data.data(), c.Data.size(), Out, bytes);
  return ZDecompressInto(c.Data.data(), c.Data.size(), Out, bytes) == Int64(bytes);
}

void TIECMYKInks::Put(Integer Y, Integer X, const Byte* Inks, Integer Count) {
  if (Y < 0 || Y >= FHeight || X < 0 || X >= FWidth || Count <= 0) return;
  Count = std::min(Count, FWidth - X);
  // Rows of narrow tiles arrive a few pixels at a time, row under row of one cell: the band and
  // the cell of the last call are kept rather than worked out again by division each time.
  if (Y < FPutTop || Y >= FPutEnd) {
    FPutBand = BandOf(Y);
    FPutTop = BandTop(FPutBand);
    FPutEnd = FPutTop + BandRows(FPutBand);
  }
  const Integer band = FPutBand, top = FPutTop;
  const size_t rows = size_t(FPutEnd - FPutTop);
  while (Count > 0) {
    if (X < FPutLeft || X >= FPutRight) {
      FPutColumn = X / FCellWidth;
      FPutLeft = CellLeft(FPutColumn);
      FPutRight = FPutLeft + CellWidth(FPutColumn);
    }
    const Integer left = FPutLeft, width = FPutRight - FPutLeft;
    const Integer n = std::min(Count, FPutRight - X);
    const size_t cell = size_t(band) * size_t(FColumns) + size_t(FPutColumn);
    TCell& c = FCells[cell];
    const size_t bytes = size_t(width) * 4 * rows;
    if (!c.Whole) {
      while (!FHeld.empty() && FHeldWhole + bytes > kHeldBytes) Code(FHeld.front());
      std::unique_ptr<Byte[]> fresh =
          FSpare && FSpareBytes >= bytes ? std::move(FSpare) : std::make_unique_for_overwrite<Byte[]>(bytes);
      if (!Decode(cell, fresh.get())) std::memset(fresh.get(), 0, bytes);
      if (c.FileAt < 0) FMemoryBytes -= Int64(c.Data.size());
      c.Data.clear();
      c.Data.shrink_to_fit();
      c.FileAt = -1;
      c.Whole = std::move(fresh);
      c.Filled = 0;
      FHeld.push_back(cell);
      FHeldWhole += bytes;
    }
    std::memcpy(c.Whole.get() + (size_t(Y - top) * size_t(width) + size_t(X - left)) * 4, Inks, size_t(n) * 4);
    c.Filled += size_t(n) * 4;
    if (c.Filled >= bytes) Code(cell);
    Inks += size_t(n) * 4;
    X += n;
    Count -= n;
  }
}

void TIECMYKInks::Finish() {
  while (!FHeld.empty()) Code(FHeld.front());
}

bool TIECMYKInks::ReadRow(Integer Y, Byte* Out, Integer& Band, std::vector<Byte>& Buffer) const {
  if (Y < 0 || Y >= FHeight) return false;
  const Integer band = BandOf(Y);
  const size_t row = size_t(FWidth) * 4;
  if (band != Band) {
    Band = -1;
    const size_t rows = size_t(BandRows(band));
    // The band across the page, then room for one cell decoded before it is spread over the rows.
    const size_t cell = size_t(FCellWidth) * 4 * rows;
    Buffer.resize(row * rows + (FColumns > 1 ? cell : 0));
    for (Integer col = 0; col < FColumns; ++col) {
      const size_t index = size_t(band) * size_t(FColumns) + size_t(col);
      if (FColumns == 1) {
        if (!Decode(index, Buffer.data())) return false;
        continue;
      }
      Byte* scratch = Buffer.data() + row * rows;
      if (!Decode(index, scratch)) return false;
      const size_t across = size_t(CellWidth(col)) * 4;
      for (size_t r = 0; r < rows; ++r)
        std::memcpy(Buffer.data() + r * row + size_t(CellLeft(col)) * 4, scratch + r * across, across);
    }
    Band = band;
  }
  std::memcpy(Out, Buffer.data() + size_t(Y - BandTop(band)) * row, row);
  return true;
}

bool TIECMYKInks::Orient(Integer Orientation) {
  if (Orientation <= 1 || Orientation > 8 || FWidth == 0 || FHeight == 0) return true;
  // Turned as a picture of its own, which costs its whole size for a while: pages that say they
  // are to be turned are rare.
  TIEBitmap plain;
  if (!plain.Allocate(FWidth, FHeight, ieCMYK) || plain.GetPixelFormat() != ieCMYK) return false;
  Integer band = -1;
  std::vector<Byte> buffer;
  for (Integer y = 0; y < FHeight; ++y)
    if (!ReadRow(y, static_cast<Byte*>(plain.GetScanline(y)), band, buffer)) return false;
  IEApplyExifOrientation(&plain, Orientation);
  FWidth = plain.GetWidth();
  FHeight = plain.GetHeight();
  Layout(0, 0);
  FHeld.clear();
  FHeldWhole = 0;
  FMemoryBytes = 0;
  FFile.reset();
  FPlainRun = 0;
  FSkipped = 0;
  FCodesWell = false;
  for (Integer y = 0; y < FHeight; ++y) Put(y, 0, static_cast<const Byte*>(plain.GetScanline(y)), FWidth);
  Finish();
  return true;
}

TIELoadedInks::TIELoadedInks(TIOParamsVals* Params, Integer Width, Integer Height) : FParams(Params), FWidth(Width) {
  const auto* inks = Params ? dynamic_cast<const TIECMYKInks*>(Params->CMYKInks.get()) : nullptr;
  if (inks && inks->InkWidth() == Width && inks->InkHeight() == Height) FInks = inks;
}

void TIELoadedInks::Apply(Integer Y, const Byte* Colours, Byte* Inks) {
  if (!FInks) return;
  FRow.resize(size_t(FWidth) * 4);
  // Inks that cannot be decoded are inks no more: the colours give the rest of the page's.
  if (!FInks->ReadRow(Y, FRow.data(), FBand, FBandRows)) {
    FInks = nullptr;
    return;
  }
  FShown.resize(size_t(FWidth) * 3);
  IEConvertColorFunction(FRow.data(), iecCMYK, FShown.data(), iecBGR, FWidth, FParams);
  for (Integer x = 0; x < FWidth; ++x)
    if (std::memcmp(&FShown[size_t(x) * 3], Colours + size_t(x) * 3, 3) == 0)
      std::memcpy(Inks + size_t(x) * 4, FRow.data() + size_t(x) * 4, 4);
}
