#include "platform/gui/coverage_raster.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "platform/gui/pixel_spans.h"

namespace {

constexpr int kShift = 8;
constexpr int kOne = 1 << kShift;  // sub-pixel steps per pixel

// Winding area (in units of half a sub-pixel square) to coverage 0..255. A whole pixel is
// 2 * 256 * 256; like the desktop's rasteriser, coverage is cut to 8 bits by truncation.
inline uint32_t Coverage(int64_t Area) {
  const int64_t a = Area < 0 ? -Area : Area;
  const int64_t c = a >> (2 * kShift + 1 - 8);
  return c >= 255 ? 255u : static_cast<uint32_t>(c);
}

}  // namespace

void TCoverageRaster::Reset(int Width, int Height) {
  FWidth = std::max(Width, 0);
  FHeight = std::max(Height, 0);
  FEdges.clear();
  FMinX = FMinY = INT_MAX;
  FMaxX = FMaxY = INT_MIN;
  FOpen = false;
}

int CoverageSubpixel(double V, int Limit) {
  // Points are held on the surface so that no edge can walk outside it; callers keep their
  // shapes inside, so this never bends a real outline.
  if (!(V > 0)) return 0;
  if (V >= Limit) return Limit << kShift;
  return static_cast<int>(V * 64.0 + 0.5) << (kShift - 6);
}

void TCoverageRaster::MoveTo(double X, double Y) {
  Close();
  FStartX = FLastX = CoverageSubpixel(X, FWidth);
  FStartY = FLastY = CoverageSubpixel(Y, FHeight);
  FOpen = true;
}

void TCoverageRaster::LineTo(double X, double Y) {
  if (!FOpen) {
    MoveTo(X, Y);
    return;
  }
  const int x = CoverageSubpixel(X, FWidth), y = CoverageSubpixel(Y, FHeight);
  AddEdge(FLastX, FLastY, x, y);
  FLastX = x, FLastY = y;
}

void TCoverageRaster::Close() {
  if (!FOpen) return;
  AddEdge(FLastX, FLastY, FStartX, FStartY);
  FOpen = false;
}

void TCoverageRaster::AddEdge(int X1, int Y1, int X2, int Y2) {
  if (Y1 == Y2) return;
  FMinX = std::min(FMinX, std::min(X1, X2)), FMaxX = std::max(FMaxX, std::max(X1, X2));
  FMinY = std::min(FMinY, std::min(Y1, Y2)), FMaxY = std::max(FMaxY, std::max(Y1, Y2));
  if (Y1 < Y2)
    FEdges.push_back(Edge{X1, Y1, X2, Y2, 1});
  else
    FEdges.push_back(Edge{X2, Y2, X1, Y1, -1});
}

namespace {

// The part of an edge inside one row, from (XA, YA) down to (XB, YB), YA and YB within the row,
// split at each pixel boundary it crosses: Add(Column, Row, Cover, Area) for each piece.
template <class AddPiece>
void AddRowSegment(int Row, int XA, int YA, int XB, int YB, int Sign, AddPiece& Add) {
  const int ca = XA >> kShift, cb = XB >> kShift;
  auto piece = [&](int CellX, int FromX, int FromY, int ToX, int ToY) {
    const int base = CellX << kShift;
    const int cover = ToY - FromY;
    Add(CellX, Row, Sign * cover, Sign * ((FromX - base) + (ToX - base)) * cover);
  };
  if (ca == cb) {
    piece(ca, XA, YA, XB, YB);
    return;
  }
  const int64_t dx = int64_t(XB) - XA, dy = int64_t(YB) - YA;
  int x = XA, y = YA;
  if (XA < XB) {
    for (int c = ca; c < cb; ++c) {
      const int bound = (c + 1) << kShift;
      const int yn = static_cast<int>(YA + dy * (bound - XA) / dx);
      piece(c, x, y, bound, yn);
      x = bound, y = yn;
    }
  } else {
    for (int c = ca; c > cb; --c) {
      const int bound = c << kShift;
      const int yn = static_cast<int>(YA + dy * (bound - XA) / dx);
      piece(c, x, y, bound, yn);
      x = bound, y = yn;
    }
  }
  piece(cb, x, y, XB, YB);
}

// The pieces an edge leaves in the rows FirstRow .. LastRow.
template <class AddPiece>
void AddEdgeRows(int X1, int Y1, int X2, int Y2, int Sign, int FirstRow, int LastRow, AddPiece& Add) {
  const int first = std::max(Y1 >> kShift, FirstRow), last = std::min((Y2 - 1) >> kShift, LastRow);
  if (first > last) return;
  if (X1 == X2) {
    // Upright edges, the sides of most outlines, stay in one column.
    const int column = X1 >> kShift, twiceX = 2 * (X1 - (column << kShift));
    for (int row = first; row <= last; ++row) {
      const int ya = std::max(Y1, row << kShift), yb = std::min(Y2, (row + 1) << kShift);
      const int cover = Sign * (yb - ya);
      Add(column, row, cover, twiceX * cover);
    }
    return;
  }
  const int64_t dx = int64_t(X2) - X1, dy = int64_t(Y2) - Y1;
  // The crossing with a row boundary is computed the same way for both rows that share it, so
  // the covers of a closed contour add up to exactly zero outside it.
  const auto crossing = [&](int Y) { return Y == Y2 ? X2 : static_cast<int>(X1 + dx * (Y - Y1) / dy); };
  int ya = std::max(Y1, first << kShift), xa = ya == Y1 ? X1 : crossing(ya);
  for (int row = first; row <= last; ++row) {
    const int rowTop = row << kShift;
    const int yb = std::min(Y2, rowTop + kOne), xb = crossing(yb);
    AddRowSegment(row, xa, ya - rowTop, xb, yb - rowTop, Sign, Add);
    xa = xb, ya = yb;
  }
}

// Pixels in a window: a band of rows this many pixels in all at most (two counts a pixel).
constexpr int kWindowPixels = 1 << 16;
// Each edge adds at most one piece to a cell, of an area of at most 2^17: with fewer edges than
// this the sums of a cell stay below 2^30.
constexpr size_t kEdgesFor32Bits = 1 << 13;

}  // namespace

template <class Count>
void TCoverageRaster::CompositeBands(uint32_t* Rows, std::ptrdiff_t StridePixels, uint32_t Colour) {
  // Pieces at or right of the surface's right edge change no pixel on it.
  const int left = FMinX >> kShift, right = std::min(FMaxX >> kShift, FWidth - 1);
  const int top = FMinY >> kShift, bottom = (FMaxY - 1) >> kShift;
  if (right < left || bottom < top) return;
  const int width = right - left + 1, words = (width + 63) / 64;
  const int bandRows = std::max(1, std::min(kWindowPixels / width, bottom - top + 1));
  std::vector<Count>& cells = [this]() -> std::vector<Count>& {
    if constexpr (sizeof(Count) == 4) return FCells32; else return FCells64;
  }();
  if (cells.size() < size_t(2) * size_t(width) * size_t(bandRows)) cells.resize(size_t(2) * size_t(width) * size_t(bandRows));
  if (FTouched.size() < size_t(words) * size_t(bandRows)) FTouched.resize(size_t(words) * size_t(bandRows));

  for (int bandTop = top; bandTop <= bottom; bandTop += bandRows) {
    const int bandBottom = std::min(bottom, bandTop + bandRows - 1);
    auto add = [&](int X, int Y, int Cover, int Area) {
      if (Cover == 0 || X > right) return;
      const size_t row = size_t(Y - bandTop), i = size_t(X - left);
      Count* cell = cells.data() + 2 * (row * size_t(width) + i);
      cell[0] += Cover, cell[1] += Area;
      FTouched[row * size_t(words) + (i >> 6)] |= uint64_t(1) << (i & 63);
    };
    for (const Edge& e : FEdges) AddEdgeRows(e.X1, e.Y1, e.X2, e.Y2, e.Sign, bandTop, bandBottom, add);

    for (int y = bandTop; y <= bandBottom; ++y) {
      const size_t row = size_t(y - bandTop);
      uint64_t* touched = FTouched.data() + row * size_t(words);
      Count* rowCells = cells.data() + 2 * row * size_t(width);
      uint32_t* line = Rows + std::ptrdiff_t(y) * StridePixels;
      int64_t cover = 0;  // the covers of every cell left of the current pixel
      int x = left;       // the first pixel not yet painted
      for (int w = 0; w < words; ++w) {
        for (uint64_t bits = touched[w]; bits != 0; bits &= bits - 1) {
          const int i = w * 64 + __builtin_ctzll(bits), cellX = left + i;
          // The pixels between two cells have the coverage of the winding left of them.
          if (cover != 0 && cellX > x) BlendSpan(line + x, cellX - x, Colour, Coverage(cover << (kShift + 1)));
          Count* cell = rowCells + 2 * i;
          const int64_t cellCover = cell[0], cellArea = cell[1];
          cell[0] = cell[1] = 0;
          if (const uint32_t a = Coverage(((cover + cellCover) << (kShift + 1)) - cellArea); a != 0)
            line[cellX] = OverOpaque(line[cellX], Colour, a);
          cover += cellCover;
          x = cellX + 1;
        }
        touched[w] = 0;
      }
      // A shape held against the surface's right edge has its last cells beyond it.
      if (cover != 0 && x < FWidth) BlendSpan(line + x, FWidth - x, Colour, Coverage(cover << (kShift + 1)));
    }
  }
}

void TCoverageRaster::CompositeOpaque(uint32_t* Rows, std::ptrdiff_t StridePixels, uint32_t Rgb) {
  Close();
  if (FEdges.empty()) return;
  const uint32_t colour = 0xFF000000u | (Rgb & 0x00FFFFFFu);
  if (FEdges.size() < kEdgesFor32Bits)
    CompositeBands<int32_t>(Rows, StridePixels, colour);
  else
    CompositeBands<int64_t>(Rows, StridePixels, colour);
}

namespace {

// The length of Low .. High inside the pixel column or row P, in 1/256 pixel.
inline int Overlap(int Low, int High, int P) {
  const int from = std::max(Low, P << kShift), to = std::min(High, (P + 1) << kShift);
  return to > from ? to - from : 0;
}

}  // namespace

void CompositeOpaqueFrame(uint32_t* Rows, std::ptrdiff_t StridePixels, int Width, int Height, const double Outer[4],
                          const double Inner[4], uint32_t Rgb) {
  const uint32_t colour = 0xFF000000u | (Rgb & 0x00FFFFFFu);
  const int ox0 = CoverageSubpixel(Outer[0], Width), oy0 = CoverageSubpixel(Outer[1], Height);
  const int ox1 = CoverageSubpixel(Outer[2], Width), oy1 = CoverageSubpixel(Outer[3], Height);
  int ix0 = CoverageSubpixel(Inner[0], Width), iy0 = CoverageSubpixel(Inner[1], Height);
  int ix1 = CoverageSubpixel(Inner[2], Width), iy1 = CoverageSubpixel(Inner[3], Height);
  if (ox1 <= ox0 || oy1 <= oy0) return;
  if (ix1 <= ix0 || iy1 <= iy0) ix0 = ix1 = iy0 = iy1 = 0;
  ix0 = std::max(ix0, ox0), iy0 = std::max(iy0, oy0), ix1 = std::min(ix1, ox1), iy1 = std::min(iy1, oy1);
  // Pixel columns: [first, outerFull) and [outerEnd, end) hold the outer rectangle's side edges,
  // [innerFirst, innerFull) and [innerEnd, innerLast) the inner one's; between them the coverage
  // of a row is the same from pixel to pixel.
  const int first = ox0 >> kShift, outerFull = (ox0 + kOne - 1) >> kShift;
  const int outerEnd = ox1 >> kShift, end = (ox1 + kOne - 1) >> kShift;
  const int innerFirst = ix0 >> kShift, innerFull = (ix0 + kOne - 1) >> kShift;
  const int innerEnd = ix1 >> kShift, innerLast = (ix1 + kOne - 1) >> kShift;
  const bool ordered = outerFull <= innerFirst && innerFull <= innerEnd && innerLast <= outerEnd;
  for (int y = oy0 >> kShift; y < (oy1 + kOne - 1) >> kShift; ++y) {
    const int yo = Overlap(oy0, oy1, y), yi = Overlap(iy0, iy1, y);
    uint32_t* line = Rows + std::ptrdiff_t(y) * StridePixels;
    const auto pixels = [&](int From, int To) {
      for (int x = From; x < To; ++x) {
        const int area = Overlap(ox0, ox1, x) * yo - Overlap(ix0, ix1, x) * yi;  // in 1/65536 pixel
        if (const uint32_t a = std::min(area >> kShift, 255); a != 0) line[x] = OverOpaque(line[x], colour, a);
      }
    };
    const auto run = [&](int From, int To, int RowCover) {
      if (To > From) BlendSpan(line + From, To - From, colour, uint32_t(std::min(RowCover, 255)));
    };
    if (yi == 0 && outerFull <= outerEnd) {
      pixels(first, outerFull), run(outerFull, outerEnd, yo), pixels(outerEnd, end);
    } else if (yi != 0 && ordered) {
      pixels(first, outerFull), run(outerFull, innerFirst, yo), pixels(innerFirst, innerFull);
      run(innerFull, innerEnd, yo - yi);
      pixels(innerEnd, innerLast), run(innerLast, outerEnd, yo), pixels(outerEnd, end);
    } else {
      pixels(first, end);
    }
  }
}
