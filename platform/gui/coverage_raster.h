// Anti-aliased coverage of filled outlines under the non-zero rule, composited straight into
// 32-bit rows. Each outline edge leaves, in every pixel it crosses, its signed height (cover)
// and the signed area it cuts off on a 256 x 256 sub-pixel grid; a sweep along each row then
// adds the covers up from the left, so a pixel's coverage is the area of the outline's winding
// over it, clamped to one. The cells are summed in place, in a window over the shape's box a
// band of rows at a time, with a bit per pixel marking those that hold one; the sweep skips
// from one marked pixel to the next. So work grows with the length of the edges and of the
// covered spans, not with the area of the box, which keeps thin outlines of large shapes cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class TCoverageRaster {
 public:
  // Starts a new shape on a Width x Height surface. Points given later are held inside it.
  void Reset(int Width, int Height);

  // Contours in pixel units (0, 0 is the top-left corner of the top-left pixel). Each contour
  // is closed by an edge back to its first point.
  void MoveTo(double X, double Y);
  void LineTo(double X, double Y);
  void Close();

  // Paints the shape in the opaque colour Rgb (0x00RRGGBB) over 32-bit pixels, either opaque or
  // premultiplied: Rows[y * StridePixels + x]. The surface must be Width x Height.
  void CompositeOpaque(uint32_t* Rows, std::ptrdiff_t StridePixels, uint32_t Rgb);

 private:
  // An edge walked downwards (Y1 < Y2); Sign keeps the direction it was drawn in.
  struct Edge {
    int X1, Y1, X2, Y2, Sign;
  };
  void AddEdge(int X1, int Y1, int X2, int Y2);
  template <class Count>
  void CompositeBands(uint32_t* Rows, std::ptrdiff_t StridePixels, uint32_t Colour);

  int FWidth = 0, FHeight = 0;
  int FStartX = 0, FStartY = 0, FLastX = 0, FLastY = 0;
  bool FOpen = false;
  // Sub-pixel bounds of the edges.
  int FMinX = 0, FMinY = 0, FMaxX = 0, FMaxY = 0;
  std::vector<Edge> FEdges;
  // The cells of one band of rows, a cover and an area per pixel, and a bit per pixel set where
  // a cell holds anything. Both are all zero between bands: the sweep clears what it reads.
  std::vector<int32_t> FCells32;
  std::vector<int64_t> FCells64;
  std::vector<uint64_t> FTouched;
};

// Pixels are snapped to 1/64 pixel, as the desktop's rasteriser snaps them, and kept within
// 0 .. Limit; the result is in 1/256 pixel.
int CoverageSubpixel(double V, int Limit);

// The frame between two upright rectangles (Left, Top, Right, Bottom in pixel units), Outer
// holding Inner, with edges at any fraction of a pixel: the pixels the raster above gives for
// the two contours, found without tracing edges. An Inner with no area leaves Outer filled.
// Both lie on the Width x Height surface.
void CompositeOpaqueFrame(uint32_t* Rows, std::ptrdiff_t StridePixels, int Width, int Height, const double Outer[4],
                          const double Inner[4], uint32_t Rgb);
