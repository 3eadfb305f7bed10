// The ink samples of a CMYK page that the reader turned into colours, kept for a save as CMYK
// (TIOParamsVals.CMYKInks): turning the colours back into inks would not give the same inks. At
// four bytes a pixel the inks outweigh the colours themselves (576 MB for a 12000 x 12000 print
// scan). They are kept in cells: rectangles laid over the blocks in which the page's rows arrive
// (its tiles, or whole rows for a page of strips), so that the decoding fills each cell from one
// block after another and each cell is coded once, when its last byte arrives. A cell is kept as
// runs of pixels of the same inks where they take a quarter of its bytes or less (even areas,
// far cheaper to code than Deflate), else Deflate-coded, or as it is where coding does not make
// it smaller (grain and noise); cells
// beyond a share of the colours' size go to a temporary file, so that a page whose inks do not
// code small costs little more memory than its colours. The bitmap part of the object holds no
// rows; the inks are reached through Put and ReadRow, four bytes a pixel as an ieCMYK bitmap
// stores them.
#pragma once

#include <deque>
#include <memory>
#include <vector>

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_streams.h"

class TIOParamsVals;

class TIECMYKInks : public TIEBitmap {
 public:
  // Inks of Width x Height whose rows arrive in blocks of BlockWidth x BlockRows pixels, block
  // after block along each row of blocks (0 for either: whole rows, from the top).
  TIECMYKInks(Integer Width, Integer Height, Integer BlockWidth = 0, Integer BlockRows = 0);
  Integer InkWidth() const { return FWidth; }
  Integer InkHeight() const { return FHeight; }
  // Count pixels' inks (4 bytes each) into row Y from pixel X; what lies outside the inks is
  // left out. A cell is coded as soon as all its bytes were written once; a cell written to
  // after that is decoded again first.
  void Put(Integer Y, Integer X, const Byte* Inks, Integer Count);
  // Codes the cells still held whole. Afterwards the inks are only read, from any thread.
  void Finish();
  // Row Y's inks into Out (InkWidth x 4 bytes), of inks that are finished. Band and Buffer keep
  // the band of cells decoded last for the caller's next row (Band -1 at first). False when
  // they cannot be decoded.
  bool ReadRow(Integer Y, Byte* Out, Integer& Band, std::vector<Byte>& Buffer) const;
  // Turned and flipped as the picture is by an EXIF orientation (finished inks); false, the inks
  // left as they were, when there is no memory for it.
  bool Orient(Integer Orientation);
  // How many times cells were coded since the inks were made (each cell once when its rows
  // arrive in the blocks the inks were made for).
  Int64 Codings() const { return FCodings; }
  Int64 Cells() const { return Int64(FCells.size()); }
  // Bytes of coded and stored cells held in memory, and in the temporary file.
  Int64 HeldBytes() const { return FMemoryBytes; }
  Int64 FileBytes() const { return FFile ? FFile->Size() : 0; }

 private:
  struct TCell {
    std::vector<Byte> Data;         // coded (or stored) in memory
    std::unique_ptr<Byte[]> Whole;  // held whole while being filled
    Int64 FileAt = -1;              // coded (or stored) in the temporary file
    size_t FileSize = 0;
    size_t Filled = 0;  // bytes written to the cell held whole
    bool Stored = false;  // kept as it is, not coded
    bool Runs = false;    // kept as runs: a count less one and the four inks, for each run
  };
  void Layout(Integer BlockWidth, Integer BlockRows);
  Integer BandOf(Integer Y) const;
  Integer BandTop(Integer Band) const;
  Integer BandRows(Integer Band) const;
  Integer CellLeft(Integer Column) const { return Column * FCellWidth; }
  Integer CellWidth(Integer Column) const;
  size_t CellBytes(size_t Cell) const;
  void Code(size_t Cell);
  void Keep(size_t Cell, const Byte* Data, size_t Size, bool Stored, bool Runs = false);
  bool Decode(size_t Cell, Byte* Out) const;

  Integer FWidth, FHeight;
  Integer FBlockRows = 1;  // rows of a block; bands never straddle two blocks' rows
  Integer FBandRows = 1;   // rows of a band of cells (the last of a block may have fewer)
  Integer FBandsPerBlock = 1;
  Integer FCellWidth = 1;
  Integer FColumns = 1, FBands = 0;
  // The band (rows FPutTop up to FPutEnd) and the column of cells (pixels FPutLeft up to
  // FPutRight) that Put wrote to last.
  Integer FPutBand = 0, FPutTop = 0, FPutEnd = 0;
  Integer FPutColumn = 0, FPutLeft = 0, FPutRight = 0;
  std::vector<TCell> FCells;       // band after band, column after column
  std::deque<size_t> FHeld;        // the cells held whole, the longest held first
  std::unique_ptr<Byte[]> FSpare;  // the bytes of a cell coded last, for the next one
  size_t FSpareBytes = 0;
  size_t FHeldWhole = 0;           // their bytes
  Int64 FMemoryBytes = 0;          // coded and stored bytes in memory
  Int64 FMemoryBudget = 0;         // beyond which they go to the temporary file
  std::unique_ptr<TIEScratchFile> FFile;
  Int64 FCodings = 0;
  Integer FPlainRun = 0;  // cells in a row that coding did not make smaller
  Int64 FSkipped = 0;     // cells stored since coding was last tried
  bool FCodesWell = false;  // the cell coded last took at most three quarters of its bytes
};

// Writes a picture that was loaded from inks as inks again: a pixel whose colour is still the one
// its loaded inks give keeps those inks; the others take the inks their colours separate into.
// The inks are those of Params (CMYKInks), used only when they are of the picture's size.
class TIELoadedInks {
 public:
  TIELoadedInks(TIOParamsVals* Params, Integer Width, Integer Height);
  bool Held() const { return FInks != nullptr; }
  // Row Y's colours (B, G, R) and the inks they were separated into (4 bytes a pixel, 255 = no
  // ink, as ieCMYK holds them): the loaded inks go where the colour is unchanged.
  void Apply(Integer Y, const Byte* Colours, Byte* Inks);

 private:
  TIOParamsVals* FParams;
  const TIECMYKInks* FInks = nullptr;
  Integer FWidth;
  Integer FBand = -1;
  std::vector<Byte> FBandRows, FRow, FShown;
};
