// Where an image lies on a view's client area: the zoom, the scroll position (the origin), the
// centring offsets, the zoomed size of the image (its extent) and the part of it that is
// visible, with the mapping between client pixels and bitmap pixels that follows from them. The
// view keeps one for what it shows; a render is handed one and changes nothing in it.
//
// The rounding of every step is part of what the rest of the view relies on (selection, hit
// tests, rendering), so the arithmetic follows one fixed order: Trunc toward zero, Round to even.
#pragma once

#include <vector>

#include "platform/rtl/geometry.h"
#include "platform/rtl/types.h"

struct TIEViewport {
  double ZoomX = 100, ZoomY = 100;      // per cent
  double ZoomD100X = 1, ZoomD100Y = 1;  // zoom / 100
  double Zoom100X = 1, Zoom100Y = 1;    // 100 / zoom
  // The scroll position: the zoomed pixel at the client area's left and top edge.
  Integer ViewX = 0, ViewY = 0;
  // Where the image starts in the client area when it is smaller than the area and centred.
  Integer OffsetX = 0, OffsetY = 0;
  // The zoomed size of the base image, and how much of it the client area shows.
  Integer ExtentX = 0, ExtentY = 0;
  Integer VisibleExtentX = 0, VisibleExtentY = 0;
  // The visible part of the base image: Left, Top are x, y and Right, Bottom width and height,
  // in bitmap pixels; it is drawn VisibleDestWidth x VisibleDestHeight client pixels large.
  TRect VisibleBitmapRect;
  Integer VisibleDestWidth = 0, VisibleDestHeight = 0;
  // The base image's size.
  Integer ImageWidth = 0, ImageHeight = 0;

  // Coordinate tables per axis: zoomed pixel -> bitmap pixel and bitmap pixel -> first zoomed
  // pixel; the windows are start indexes into them.
  struct TAxisTables {
    std::vector<Integer> ZoomedToBitmap;
    std::vector<Integer> BitmapToZoomed;
    Integer ScreenToBitmapCount = 0;
    Integer BitmapToScreenCount = 0;
    Integer ScreenToBitmapWindow = 0;
    Integer BitmapToScreenWindow = 0;
  };
  TAxisTables XTables, YTables;

  // The zoom factors from the zoom percentages.
  void RecomputeZoomFactors();
  // The visible part of the image from the image size, the extents, the scroll position and
  // the zoom.
  void ComputeVisibleArea();
  // The coordinate tables for the zoom and the visible part, rebuilt only when those changed;
  // none are built for an image without pixels (Usable False).
  void BuildCoordinateTables(bool Usable);

  Integer ScreenToBitmapX(Integer X) const;
  Integer ScreenToBitmapY(Integer Y) const;
  Integer BitmapToScreenX(Integer X) const;
  Integer BitmapToScreenY(Integer Y) const;
  // A zoomed pixel -> the first zoomed pixel of the bitmap pixel it shows.
  Integer MapScreenX(Integer Index) const;
  Integer MapScreenY(Integer Index) const;

 private:
  // What the tables were built for.
  double FTableZoomX = -1, FTableZoomY = -1;
  Integer FTableDestWidth = -1, FTableDestHeight = -1;
  Integer FTableImageWidth = -1, FTableImageHeight = -1;
};
