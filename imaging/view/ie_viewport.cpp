/*
 * Turns a zoom and a scroll position into the visible part of an image, and converts between
 * client pixels and bitmap pixels. The steps build on one another: first the zoom factors, then
 * the visible area, then the coordinate tables and the windows into them. A conversion reads its
 * axis' table where the coordinate falls inside the window and otherwise computes the result from
 * the same factors. The two axes are handled alike but separately, so one can use tables while the
 * other computes.
 */
#include "imaging/view/ie_viewport.h"

#include <algorithm>

#include "platform/rtl/numerics.h"

namespace {

Integer TruncI(double V) { return SafeTrunc<Integer>(V); }
Integer RoundI(double V) { return SafeRound<Integer>(V); }

// Coordinates far off the screen (a layer placed anywhere in the 32-bit range, an extreme zoom)
// are held at this distance, so that the callers can still add or subtract two of them.
constexpr Integer FarCoordinate = Integer(1) << 29;
// The limit is 536870912 either way, so the sum or difference of two results stays within 2^30.
Integer FarTrunc(double V) { return std::clamp(TruncI(V), -FarCoordinate, FarCoordinate); }
Integer FarRound(double V) { return std::clamp(RoundI(V), -FarCoordinate, FarCoordinate); }

// Tables longer than this would only serve absurd zooms; conversions then use the arithmetic
// fallback, which gives the same results without the memory.
constexpr Int64 MaxTableEntries = Int64(1) << 25;

}  // namespace

// At 200 per cent ZoomD100X becomes 2 and Zoom100X 0.5. Both percentages are divisors here and
// must not be zero. Run this after a zoom change and before the other steps, which read the
// factors.
void TIEViewport::RecomputeZoomFactors() {
  ZoomD100X = ZoomX / 100.0;
  ZoomD100Y = ZoomY / 100.0;
  Zoom100X = 100.0 / ZoomX;
  Zoom100Y = 100.0 / ZoomY;
}

void TIEViewport::ComputeVisibleArea() {
  auto Axis = [this](Integer Size, Integer Extent, Integer VisibleExtent, Integer View, double Zoom, double ZoomD100,
                     bool Horizontal, Integer& Start, Integer& Length, Integer& Dest) {
    Start = Length = Dest = 0;
    // An empty extent leaves all three results at zero and keeps the division below from seeing a
    // zero.
    if (Extent == 0) return;
    const double R = double(Size) / Extent;
    // The mapping reads the tables as the last build left them; while they are empty, the scroll
    // position is used as it is.
    Start = RoundI((Horizontal ? MapScreenX(View) : MapScreenY(View)) * R);
    Length = RoundI(R * VisibleExtent);
    // Start and Length are rounded separately and can overshoot together: with Size 3, Extent 6, a
    // mapped position of 3 and 3 visible pixels, both come to 1.5, round to 2, and 2 + 2 exceeds
    // 3.
    if (Start + Length > Size) --Length;
    if (Zoom > 100) {
      Dest = TruncI(Length * ZoomD100);
      // Whole bitmap pixels can fall short of the area, so one more is taken if the image has it.
      // At 200 per cent with 501 visible, 250 pixels cover 500; the 251st raises Dest to 502, past
      // the visible extent.
      if (Dest < VisibleExtent && Start + Length + 1 <= Size) {
        ++Length;
        Dest = TruncI(Length * ZoomD100);
      }
    } else {
      Dest = VisibleExtent;
    }
  };
  Axis(ImageWidth, ExtentX, VisibleExtentX, ViewX, ZoomX, ZoomD100X, true, VisibleBitmapRect.Left,
       VisibleBitmapRect.Right, VisibleDestWidth);
  Axis(ImageHeight, ExtentY, VisibleExtentY, ViewY, ZoomY, ZoomD100Y, false, VisibleBitmapRect.Top,
       VisibleBitmapRect.Bottom, VisibleDestHeight);
}

void TIEViewport::BuildCoordinateTables(bool Usable) {
  if (ZoomX != FTableZoomX || ZoomY != FTableZoomY || VisibleDestWidth != FTableDestWidth ||
      VisibleDestHeight != FTableDestHeight || ImageWidth != FTableImageWidth || ImageHeight != FTableImageHeight) {
    XTables = TAxisTables();
    YTables = TAxisTables();
    if (Usable && VisibleDestWidth > 0 && VisibleDestHeight > 0) {
      auto Build = [](TAxisTables& T, Integer Extent, Integer VisibleDest, Integer Size, double Zoom, double Zoom100,
                      double ZoomD100) -> bool {
        const Int64 N = Int64(Extent) + VisibleDest + 1;
        const Int64 M = SafeTrunc<Int64>(N * Zoom100) + 1;
        if (N <= 0 || M <= 0 || N > MaxTableEntries || M > MaxTableEntries) return false;
        T.ZoomedToBitmap.assign(size_t(N + 1), 0);
        T.BitmapToZoomed.assign(size_t(M + 1), 0);
        const Integer Last = std::max(Size - 1, 0);
        if (Zoom > 100) {
          // Several zoomed pixels share one bitmap pixel here. Counting down lets the smallest J
          // write last, so the entry ends as the first zoomed pixel: at 200 per cent, 5 and then 4
          // both write entry 2, which keeps 4.
          for (Int64 J = N - 1; J >= 0; --J) {
            const Int64 I = SafeTrunc<Int64>(J * Zoom100);
            if (I >= 0 && I <= M) T.BitmapToZoomed[size_t(I)] = Integer(J);
            T.ZoomedToBitmap[size_t(J)] = Integer(std::min<Int64>(I, Last));
          }
        } else {
          // When shrinking, several bitmap pixels share a zoomed one, and counting down keeps the
          // first: at 50 per cent, 5 and then 4 write zoomed entry 2, which keeps 4.
          for (Int64 K = M - 1; K >= 0; --K) {
            const Int64 I = SafeTrunc<Int64>(K * ZoomD100);
            T.BitmapToZoomed[size_t(K)] = Integer(I);
            if (I >= 0 && I <= N) T.ZoomedToBitmap[size_t(I)] = Integer(std::min<Int64>(K, Last));
          }
        }
        T.ScreenToBitmapCount = VisibleDest;
        T.BitmapToScreenCount = SafeTrunc<Integer>(VisibleDest * Zoom100);
        return true;
      };
      const bool OkX = Build(XTables, ExtentX, VisibleDestWidth, ImageWidth, ZoomX, Zoom100X, ZoomD100X);
      const bool OkY = Build(YTables, ExtentY, VisibleDestHeight, ImageHeight, ZoomY, Zoom100Y, ZoomD100Y);
      if (!OkX) XTables = TAxisTables();
      if (!OkY) YTables = TAxisTables();
      // The key is stored even if an axis was refused for its size, so the refused build is not
      // repeated on each call.
      FTableZoomX = ZoomX;
      FTableZoomY = ZoomY;
      FTableDestWidth = VisibleDestWidth;
      FTableDestHeight = VisibleDestHeight;
      FTableImageWidth = ImageWidth;
      FTableImageHeight = ImageHeight;
    }
  }
  // Runs on every call, because scrolling moves the windows without making the tables stale.
  auto Windows = [](TAxisTables& T, Integer S, Integer VisibleStart) {
    if (T.ScreenToBitmapCount <= 0 || T.ZoomedToBitmap.empty()) return;
    S = std::clamp<Integer>(S, 0, Integer(T.ZoomedToBitmap.size()) - 1);
    T.ScreenToBitmapWindow = S;
    // Usually zero, as BitmapToScreenX already subtracts the visible start. With Left 50 and
    // scroll position 100 at 200 per cent, entry 100 holds 50, so bitmap pixel 60 reads entry 10
    // and lands on 20 plus the offset.
    T.BitmapToScreenWindow = std::max(0, T.ZoomedToBitmap[size_t(S)] - VisibleStart);
  };
  Windows(XTables, MapScreenX(ViewX), VisibleBitmapRect.Left);
  Windows(YTables, MapScreenY(ViewY), VisibleBitmapRect.Top);
}

namespace {

// The zoomed position of the bitmap pixel under screen index Index along one axis, or Index where
// the axis' tables do not reach it.
Integer MapScreen(const TIEViewport::TAxisTables& T, Integer Extent, Integer Index) {
  Index = std::max(Index, 0);
  if (Index < Extent && T.ScreenToBitmapCount > 0 && size_t(Index) < T.ZoomedToBitmap.size()) {
    const Integer B = T.ZoomedToBitmap[size_t(Index)];
    if (B >= 0 && size_t(B) < T.BitmapToZoomed.size()) return T.BitmapToZoomed[size_t(B)];
  }
  return Index;
}

}  // namespace

Integer TIEViewport::MapScreenX(Integer Index) const { return MapScreen(XTables, ExtentX, Index); }

Integer TIEViewport::MapScreenY(Integer Index) const { return MapScreen(YTables, ExtentY, Index); }

Integer TIEViewport::ScreenToBitmapX(Integer X) const {
  const Int64 A = Int64(X) - OffsetX;
  const auto& T = XTables;
  if (A >= 0 && A < T.ScreenToBitmapCount && size_t(T.ScreenToBitmapWindow) + A < T.ZoomedToBitmap.size())
    return T.ZoomedToBitmap[size_t(T.ScreenToBitmapWindow) + size_t(A)];
  return FarTrunc(double(A) * Zoom100X + VisibleBitmapRect.Left);
}

Integer TIEViewport::ScreenToBitmapY(Integer Y) const {
  const Int64 A = Int64(Y) - OffsetY;
  const auto& T = YTables;
  if (A >= 0 && A < T.ScreenToBitmapCount && size_t(T.ScreenToBitmapWindow) + A < T.ZoomedToBitmap.size())
    return T.ZoomedToBitmap[size_t(T.ScreenToBitmapWindow) + size_t(A)];
  return FarTrunc(double(A) * Zoom100Y + VisibleBitmapRect.Top);
}

Integer TIEViewport::BitmapToScreenX(Integer X) const {
  const Int64 D = Int64(X) - VisibleBitmapRect.Left;
  const auto& T = XTables;
  if (D >= 0 && D < T.BitmapToScreenCount && size_t(T.BitmapToScreenWindow) + D < T.BitmapToZoomed.size())
    return T.BitmapToZoomed[size_t(T.BitmapToScreenWindow) + size_t(D)] + OffsetX;
  const double C = double(RoundI(-MapScreenX(ViewX) * Zoom100X)) + X;
  return FarRound(C * ZoomD100X + OffsetX);
}

Integer TIEViewport::BitmapToScreenY(Integer Y) const {
  const Int64 D = Int64(Y) - VisibleBitmapRect.Top;
  const auto& T = YTables;
  if (D >= 0 && D < T.BitmapToScreenCount && size_t(T.BitmapToScreenWindow) + D < T.BitmapToZoomed.size())
    return T.BitmapToZoomed[size_t(T.BitmapToScreenWindow) + size_t(D)] + OffsetY;
  const double C = double(RoundI(-MapScreenY(ViewY) * Zoom100Y)) + Y;
  return FarRound(C * ZoomD100Y + OffsetY);
}
