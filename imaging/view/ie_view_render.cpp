// Composing what the view shows into a 24-bit bitmap: the background, every visible layer at
// the view's zoom and scroll position, then the layer frames, grips and selection overlay.
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_limits.h"
#include "imaging/view/ie_view.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/sysutils.h"

namespace {

// Composes the layer stack into a 24-bit bitmap, from the base layer upwards. RenderToBitmap
// refreshes the view's own viewport and hands it to RenderViewport, which paints the background
// when it can show and then draws a lone unplaced layer directly or passes the others to
// RenderLayer for turning, magnifying and clipping. Drawing the view's own viewport also records
// in the layers where they landed; frames, grips, GripAt and the selection overlay read that
// record, so they need a render first. DrawLayersTo runs the same path with a private viewport,
// and FlattenLayers turns its result into the new base image.
Integer TruncI(double V) { return SafeTrunc<Integer>(V); }
Integer RoundI(double V) { return SafeRound<Integer>(V); }

// Layer geometry is whatever a caller or a layers file put there; positions far off the screen
// are held at the distance the coordinate mapping uses, so sums and differences stay in range.
constexpr Integer FarCoordinate = Integer(1) << 29;
// Two values held at opposite limits differ by 2^30, which still fits a 32-bit Integer.
Integer Far(double V) { return std::clamp(TruncI(V), -FarCoordinate, FarCoordinate); }

// A mask layer's grey values as converting it to ie8g (its alpha dropped) gives them, read from
// a copy: the layers a render is given stay as they are.
std::unique_ptr<TIEBitmap> GreyReading(TIEBitmap* Mask, TColor Background) {
  auto Grey = std::make_unique<TIEBitmap>();
  Grey->Assign(Mask);
  Grey->RemoveAlphaChannel(false, Background);
  Grey->SetPixelFormat(ie8g);
  return Grey;
}

}  // namespace

// Pivot, Corners and Box are in drawn layer pixels relative to the layer's top-left corner, so Box
// may start below zero. A 100 x 50 layer turned 90 degrees about its centre (0.5, 0.5) has its
// pivot at (50, 25) and a box of about (25, -25) to (75, 75). The result is false when a 24-bit
// image of the box's size would be refused; the outputs are filled in either way.
bool IERotatedLayerBox(TIELayer* L, Integer W, Integer H, TPoint& Pivot, TPoint Corners[4], TRect& Box) {
  Pivot = TPoint{Far(W * L->RotationCenterX), Far(H * L->RotationCenterY)};
  const TPoint Plain[4] = {{0, 0}, {W, 0}, {W, H}, {0, H}};
  std::copy(Plain, Plain + 4, Corners);
  IERotatePoints(Corners, 3, Pivot.X, L->RotationAngle(), Pivot.Y);
  // Turning about a distant pivot can throw the corners out of range again, so they are held a
  // second time before the box is taken from them.
  for (Integer K = 0; K < 4; ++K) Corners[K] = TPoint{Far(Corners[K].X), Far(Corners[K].Y)};
  Box = TRect{Corners[0].X, Corners[0].Y, Corners[0].X, Corners[0].Y};
  for (Integer K = 0; K < 4; ++K) {
    Box.Left = std::min(Box.Left, Corners[K].X);
    Box.Top = std::min(Box.Top, Corners[K].Y);
    Box.Right = std::max(Box.Right, Corners[K].X);
    Box.Bottom = std::max(Box.Bottom, Corners[K].Y);
  }
  return IEImageSizeRefusal(Int64(Box.Right) - Box.Left, Int64(Box.Bottom) - Box.Top, 24).empty();
}

// Scales the source to W x H first, then walks the output pixels and looks up where each came
// from; going backwards leaves no holes, as pushing source pixels forwards would. Origin is the
// output's top-left corner in layer coordinates. A null Image means the layer's own bitmap. The
// caller owns the result.
std::unique_ptr<TIEBitmap> IERotatedLayerImage(TIELayer* L, Integer W, Integer H, double Angle, TPoint Pivot,
                                               const TPoint& Origin, Integer OutW, Integer OutH, TIEBitmap* Image) {
  TIEBitmap* Source = Image ? Image : L->Bitmap;
  TIEBitmap Scaled(W, H, ie24RGB);
  Source->RenderToTIEBitmap(&Scaled, nullptr, nullptr, 0, 0, W, H, 0, 0, Source->GetWidth(), Source->GetHeight(), false,
                            false, 255, rfNone, true, 0);
  TIEBitmap* SourceAlpha = Source->HasAlphaChannel() ? Source->GetAlphaChannel() : nullptr;
  auto Out = std::make_unique<TIEBitmap>(std::max(OutW, 1), std::max(OutH, 1), ie24RGB);
  Out->Fill(0);
  TIEBitmap* OutAlpha = Out->GetAlphaChannel();
  OutAlpha->Fill(0);
  // Marks the alpha as not uniformly opaque, since the corners around the turned image stay at 0.
  OutAlpha->Full = false;
  // Back from each output pixel centre to the layer: the inverse of the turn the corners take
  // (IERotatePoints turns by minus the angle).
  const double D = Angle * std::numbers::pi / 180.0;
  const double C = std::cos(D), S = std::sin(D);
  const double SW = double(Source->GetWidth()) / W, SH = double(Source->GetHeight()) / H;
  for (Integer Y = 0; Y < Out->GetHeight(); ++Y) {
    auto* Row = static_cast<TRGB*>(Out->GetScanline(Y));
    auto* ARow = static_cast<Byte*>(OutAlpha->GetScanline(Y));
    for (Integer X = 0; X < Out->GetWidth(); ++X) {
      const double DX = Origin.X + X + 0.5 - Pivot.X, DY = Origin.Y + Y + 0.5 - Pivot.Y;
      // With the 100 x 50 layer turned 90 degrees and Origin (25, -25), output pixel (0, 0) has DX
      // -24.5 and DY -49.5, so SX is 99.5 and SY is 0.5: it shows layer pixel (99, 0), the top
      // right corner.
      const double SX = C * DX - S * DY + Pivot.X, SY = S * DX + C * DY + Pivot.Y;
      // Floor, not a plain cast: a cast would turn -0.3 into 0 and repeat the edge pixels outside
      // the layer.
      const Integer IX = Integer(std::floor(SX)), IY = Integer(std::floor(SY));
      // Skipped pixels keep the colour 0 and alpha 0 they were filled with, so they stay
      // transparent.
      if (IX < 0 || IY < 0 || IX >= W || IY >= H) continue;
      Row[X] = static_cast<TRGB*>(Scaled.GetScanline(IY))[IX];
      // Alpha is read from the unscaled source, so the scaled position is converted back. With a
      // source 50 wide drawn 100 wide, SW is 0.5 and column 99 reads alpha column 49. The minimum
      // keeps the index inside an alpha channel smaller than its bitmap.
      ARow[X] = SourceAlpha ? SourceAlpha->GetAlphaValue(std::min(TruncI(IX * SW), SourceAlpha->GetWidth() - 1),
                                                         std::min(TruncI(IY * SH), SourceAlpha->GetHeight() - 1))
                            : Byte(255);
    }
  }
  return Out;
}

TBitmap* TZodivErView::BackBufferBitmap() { return FBackBuffer ? FBackBuffer->GetVclBitmap() : nullptr; }

void TZodivErView::RenderToBitmap(TIEBitmap* Dest, TIERenderTables* RowCache, const TRect* ClipRect,
                                  bool DrawBackground, bool DrawGadgets) {
  SyncLayers();
  ComputeVisibleArea();
  BuildCoordinateTables();
  // The member itself has to be passed: RenderViewport recognises the view's viewport by its
  // address, and a copy would leave the layers' recorded positions stale.
  RenderViewport(Dest, FViewport, RowCache, ClipRect, DrawBackground, DrawGadgets);
}

void TZodivErView::RenderViewport(TIEBitmap* Dest, const TIEViewport& Viewport, TIERenderTables* RowCache,
                                  const TRect* ClipRect, bool DrawBackground, bool DrawGadgets) {
  (void)RowCache;
  // The checks from here to the pixel format test return before anything is drawn, so Dest keeps
  // its earlier content and the caller gets no sign of it.
  if (DesignMode() || !Dest) return;
  if (FIEBitmap->GetWidth() == 0 || FIEBitmap->GetHeight() == 0) return;
  if (FIEBitmap->HasAlphaChannel()) {
    TIEBitmap* A = FIEBitmap->GetAlphaChannel();
    if (A->GetWidth() != FIEBitmap->GetWidth() || A->GetHeight() != FIEBitmap->GetHeight()) return;
  }
  if (Dest->GetPixelFormat() != ie24RGB) return;
  const TIEViewport& V = Viewport;
  // Where each layer lands is kept for what the view shows: hit tests, grips and the selection
  // read it. A render of another viewport (the layers flattened at 100 %) leaves it alone.
  const bool Shown = &Viewport == &FViewport;

  auto PaintBackgroundNow = [&](bool Test, TIELayer* First, TIEBitmap* FirstAlpha) {
    if (Test) {
      // The background is skipped when the first drawn layer hides it completely. A 400 x 300 Dest
      // with offsets 0, a visible area of 400 x 300, full alpha and opacity 255 needs none.
      // Without Test, First and FirstAlpha are not read and may be null.
      const bool Covers = V.OffsetX <= 0 && V.OffsetY <= 0 && Dest->GetWidth() <= V.VisibleDestWidth &&
                          Dest->GetHeight() <= V.VisibleDestHeight;
      const bool Opaque = (!FEnableAlphaChannel || !FirstAlpha || FirstAlpha->Full) && First->Opacity >= 255;
      if (Covers && Opaque) return;
    }
    TCanvas* C = Dest->GetCanvas();
    // ClipRect includes its right and bottom pixels while the canvas rectangle excludes them,
    // hence the + 1.
    if (ClipRect) C->SetClipRect(TRect{ClipRect->Left, ClipRect->Top, ClipRect->Right + 1, ClipRect->Bottom + 1});
    bool Handled = false;
    if (OnDrawBackground) OnDrawBackground(this, C, TRect{0, 0, Dest->GetWidth(), Dest->GetHeight()}, Handled);
    if (!Handled)
      PaintBackground(C, Dest->GetVclBitmap(), TRect{0, 0, Dest->GetWidth(), Dest->GetHeight()},
                      TRect{V.OffsetX, V.OffsetY, V.OffsetX + V.VisibleDestWidth, V.OffsetY + V.VisibleDestHeight});
    // The clip is lifted again because the canvas outlives this call and later drawing on it must
    // not be confined.
    C->SelectClipRgn(nullptr);
  };

  bool FirstPending = true;
  // A masked layer is drawn with its combined alpha handed to the draw, and a mask layer that
  // shaped the layer below it shows as the grey mask it acted as; neither bitmap is changed, so
  // a failure part-way (a handler that throws) leaves every layer as it was.
  bool MaskedBelow = false;
  for (Integer I = 0; I < LayerCount(); ++I) {
    TIELayer* L = FLayers[size_t(I)];
    // Carries one fact from the layer below to this one. It is cleared before the skips that
    // follow, so a layer that is not drawn cannot make the mask above it count as having shaped
    // something.
    const bool ShapedBelow = MaskedBelow;
    MaskedBelow = false;
    if (!L->Visible || V.VisibleDestWidth == 0 || V.VisibleDestHeight == 0) continue;
    // Skips layers that are at most 1 x 1; a layer 1 wide and 10 high is still drawn.
    if (L->Bitmap->GetWidth() < 2 && L->Bitmap->GetHeight() < 2) continue;

    // A mask acts on the layer directly beneath it. The mask's own Visible is not asked here, so a
    // hidden mask still shapes that layer. Turned layers and masks themselves are not masked.
    const bool HasMask = I + 1 < LayerCount() && FLayers[size_t(I + 1)]->MaskLayer && !L->MaskLayer &&
                         L->RotationAngle() == 0;
    TIEBitmap* MaskAlpha = HasMask ? MaskedAlphaOf(I) : nullptr;
    MaskedBelow = HasMask;
    // Declared outside the if so that the grey copy lives until this layer has been drawn through
    // Image.
    std::unique_ptr<TIEBitmap> Grey;
    TIEBitmap* Image = L->Bitmap;
    if (ShapedBelow && L->MaskLayer && Image->GetPixelFormat() != ie8g) {
      Grey = GreyReading(Image, Background());
      Image = Grey.get();
    }
    TIEBitmap* DrawnAlpha = MaskAlpha ? MaskAlpha : Image->HasAlphaChannel() ? Image->GetAlphaChannel() : nullptr;

    if (FirstPending && DrawBackground) PaintBackgroundNow(true, L, DrawnAlpha);

    TResampleFilter Filter = rfNone;
    // No filter is used while FFilterDelay is running, nor when the layer has its natural size at
    // 100 %, where there is nothing to resample.
    if (FFilterDelay <= 0 && (L->WidthOverride != 0 || L->HeightOverride != 0 || V.ZoomX != 100 || V.ZoomY != 100))
      Filter = L->UseResampleFilter ? L->ResampleFilter : FZoomFilter;
    const bool Solid = FirstPending && FBackgroundStyle == iebsSolid;

    // A lone layer at position 0 without a size override fills the viewport's visible area, so the
    // area worked out in the viewport is used directly and RenderLayer is not needed.
    if (LayerCount() == 1 && L->WidthOverride == 0 && L->HeightOverride == 0 && L->PosX == 0 && L->PosY == 0) {
      const TRect& B = V.VisibleBitmapRect;
      if (Filter == rfNone) {
        // The columns and rows come from the viewport's own mapping, so what is drawn at a
        // client point is exactly the pixel that hit tests and selections find there.
        TIERenderTables Shared;
        Shared.XTable.resize(size_t(V.VisibleDestWidth));
        Shared.YTable.resize(size_t(V.VisibleDestHeight));
        const Integer MaxX = L->Bitmap->GetWidth() - 1, MaxY = L->Bitmap->GetHeight() - 1;
        // The clamp keeps a client column whose mapping falls just past the bitmap on its first or
        // last column, so the table holds valid indexes throughout.
        for (Integer C = 0; C < V.VisibleDestWidth; ++C)
          Shared.XTable[size_t(C)] = std::clamp(V.ScreenToBitmapX(V.OffsetX + C), 0, MaxX);
        for (Integer R = 0; R < V.VisibleDestHeight; ++R)
          Shared.YTable[size_t(R)] = std::clamp(V.ScreenToBitmapY(V.OffsetY + R), 0, MaxY);
        Shared.HasX = Shared.HasY = true;
        L->Bitmap->RenderToTIEBitmap(Dest, &Shared, nullptr, V.OffsetX, V.OffsetY, V.VisibleDestWidth,
                                     V.VisibleDestHeight, B.Left, B.Top, B.Right, B.Bottom, FEnableAlphaChannel, Solid,
                                     L->Opacity, Filter, false, L->Operation);
      } else {
        L->Bitmap->RenderToTIEBitmap(Dest, nullptr, ClipRect, V.OffsetX, V.OffsetY, V.VisibleDestWidth,
                                     V.VisibleDestHeight, B.Left, B.Top, B.Right, B.Bottom, FEnableAlphaChannel, Solid,
                                     L->Opacity, Filter, true, L->Operation);
      }
      if (Shown) {
        L->ClientRect = TRect{V.OffsetX, V.OffsetY, V.OffsetX + V.VisibleDestWidth, V.OffsetY + V.VisibleDestHeight};
        // Destination rectangle first, then the source rectangle shown in it. DrawSelectionOverlay
        // places the selection mask with these eight numbers.
        L->DrawnMapping = {V.OffsetX, V.OffsetY, V.VisibleDestWidth, V.VisibleDestHeight, B.Left, B.Top,
                           B.Right,   B.Bottom};
      }
    } else {
      RenderLayer(Dest, V, Shown, I, Filter, Solid, ClipRect, Image, MaskAlpha);
    }

    // Gadgets are drawn right after their layer, so layers higher in the stack cover them. They
    // paint into FBackBuffer rather than Dest, so DrawGadgets belongs to renders whose Dest is the
    // back buffer.
    if (DrawGadgets && L->ShowFrame && I == FCurrentLayer) {
      if (FMouseInteract & (miMoveLayers | miResizeLayers)) DrawLayerBox(I);
      // A layer with NoResize falls through to the rotate test, so it can still get its rotation
      // grip.
      if ((FMouseInteract & miResizeLayers) && !L->NoResize) DrawLayerGrips(I);
      else if (FMouseInteract & miRotateLayers) DrawLayerGrips(I);
    }
    if (DrawGadgets && I == FCurrentLayer && L->DimOutside) DimOutsideLayer(I);
    // Reached by layers that got past the skips above, so a hidden base leaves the background and
    // the solid-background draw to the next layer.
    FirstPending = false;
  }
  // No layer was drawn, so there is nothing that could cover the background and the test is left
  // out.
  if (FirstPending && DrawBackground) PaintBackgroundNow(false, nullptr, nullptr);
  if (DrawGadgets) DrawSelectionOverlay();
}

// Image is the layer's bitmap or its grey reading, and Alpha the combined mask alpha or null.
// Position and size are worked on in local copies, so turning a layer does not alter its stored
// geometry.
void TZodivErView::RenderLayer(TIEBitmap* Dest, const TIEViewport& V, bool Shown, Integer Index, TResampleFilter Filter,
                               bool SolidBackground, const TRect* ClipRect, TIEBitmap* Image, TIEBitmap* Alpha) {
  TIELayer* L = FLayers[size_t(Index)];
  // Where and how large the layer is drawn; a turned layer is drawn as the bounding box of its
  // turned image.
  Integer PosX = L->PosX, PosY = L->PosY;
  Integer WidthOverride = L->WidthOverride, HeightOverride = L->HeightOverride;
  TIEBitmap* Source = Image;
  std::unique_ptr<TIEBitmap> Rotated;

  if (L->RotationAngle() != 0) {
    const Integer W = L->GetWidth(), H = L->GetHeight();
    if (W <= 0 || H <= 0) return;
    TPoint Pivot, Corners[4];
    TRect Box;
    // A turned image that could not be made (a pivot thrown out of range) is not drawn.
    if (!IERotatedLayerBox(L, W, H, Pivot, Corners, Box)) return;
    const Integer MinX = Box.Left, MinY = Box.Top, MaxX = Box.Right, MaxY = Box.Bottom;
    Rotated = IERotatedLayerImage(L, W, H, L->RotationAngle(), Pivot, TPoint{MinX, MinY}, MaxX - MinX, MaxY - MinY,
                                  Image);
    Source = Rotated.get();
    if (Shown)
      for (Integer K = 0; K < 4; ++K) {
        // From layer coordinates to client coordinates: a corner at 25 in a layer at PosX 10 with
        // ZoomD100X 2 lands at 70 plus OffsetX minus ViewX.
        L->RotatedCorners[K].X = Far((double(Corners[K].X) + PosX) * V.ZoomD100X) + V.OffsetX - V.ViewX;
        L->RotatedCorners[K].Y = Far((double(Corners[K].Y) + PosY) * V.ZoomD100Y) + V.OffsetY - V.ViewY;
      }
    WidthOverride = Source->GetWidth();
    HeightOverride = Source->GetHeight();
    // The bounding box takes the layer's place from here on. A layer at 10 whose box starts at 25
    // is drawn from 35, with the size of the turned image.
    PosX = Far(double(PosX) + MinX);
    PosY = Far(double(PosY) + MinY);
  }

  // The base layer cannot be a magnifier, since there is nothing under it to show.
  if (Index > 0 && L->Magnifier && L->MagnifyFactor >= 1.0) {
    // A magnifier shows what lies under it: its image is made anew at every render.
    if (!FLayerResizing && (WidthOverride > 0 || HeightOverride > 0)) {
      const Integer NW = WidthOverride > 0 ? WidthOverride : L->Bitmap->GetWidth();
      const Integer NH = HeightOverride > 0 ? HeightOverride : L->Bitmap->GetHeight();
      if (NW != L->Bitmap->GetWidth() || NH != L->Bitmap->GetHeight()) L->Bitmap->Allocate(NW, NH, ie24RGB);
    }
    TIEBitmap* B = L->Bitmap;
    const Integer BW = B->GetWidth(), BH = B->GetHeight();
    // Size of the window to enlarge, in client pixels. A 200 pixel wide bitmap with factor 2 takes
    // 100 client pixels at zoom 100 and 200 at zoom 200, which is 100 image pixels in both cases.
    const Integer SW = Far(BW / (L->MagnifyFactor / V.ZoomD100X)), SH = Far(BH / (L->MagnifyFactor / V.ZoomD100Y));
    const Integer CX = V.BitmapToScreenX(PosX) + Far(BW * V.ZoomD100X / 2.0);
    const Integer CY = V.BitmapToScreenY(PosY) + Far(BH * V.ZoomD100Y / 2.0);
    // Subtracting the half instead of adding it twice keeps odd sizes: with SW 5 the window runs
    // from CX - 2 to CX + 3.
    const TRect Src{CX - SW / 2, CY - SH / 2, CX + SW - SW / 2, CY + SH - SH / 2};
    if (L->MagnifierSource == 1) {
      if (B->GetPixelFormat() != ie24RGB) B->Allocate(BW, BH, ie24RGB);
      // Reads from Dest, so this source shows the layers composed so far. The other branch reads
      // the base layer alone.
      Dest->RenderToTIEBitmap(B, nullptr, nullptr, 0, 0, BW, BH, Src.Left, Src.Top, Src.Width(), Src.Height(), false,
                              false, 255, rfNone, true, 0);
    } else {
      const Integer X1 = V.ScreenToBitmapX(Src.Left), Y1 = V.ScreenToBitmapY(Src.Top);
      const Integer X2 = V.ScreenToBitmapX(Src.Right), Y2 = V.ScreenToBitmapY(Src.Bottom);
      TIEBitmap* Base = FLayers[0]->Bitmap;
      // The window is copied when it lies wholly inside the base layer and is smaller than it;
      // otherwise the magnifier's bitmap keeps the pixels it has.
      if (X1 >= 0 && Y1 >= 0 && X2 < Base->GetWidth() && Y2 < Base->GetHeight() && X2 - X1 + 1 < Base->GetWidth() &&
          Y2 - Y1 + 1 < Base->GetHeight()) {
        if (B->GetPixelFormat() != ie24RGB) B->Allocate(BW, BH, ie24RGB);
        B->Fill(0);
        Base->RenderToTIEBitmap(B, nullptr, nullptr, 0, 0, BW, BH, X1, Y1, X2 - X1 + 1, Y2 - Y1 + 1, false, false,
                                255, Filter, true, 0);
      }
    }
    TIEBitmap* A = B->GetAlphaChannel();
    if (L->MagnifierShape == 0) {
      A->Fill(255);
      A->Full = true;
    } else {
      A->Fill(0);
      A->Full = false;
      // An opaque ellipse inside the bitmap: (0, 0) - (width - 1, height - 1).
      const double RX = (B->GetWidth() - 1) / 2.0, RY = (B->GetHeight() - 1) / 2.0;
      for (Integer Y = 0; Y < B->GetHeight(); ++Y)
        for (Integer X = 0; X < B->GetWidth(); ++X) {
          // For a width of 5, RX is 2 and column 0 gives DX -1, so the ellipse just touches the
          // edge in the middle row. A side of one pixel has radius 0, and the test avoids dividing
          // by it.
          const double DX = RX > 0 ? (X - RX) / RX : 0, DY = RY > 0 ? (Y - RY) / RY : 0;
          if (DX * DX + DY * DY <= 1.0) A->SetAlphaValue(X, Y, 255);
        }
    }
    Source = B;
  }

  // Client box of the layer; each edge is nudged by a pixel when mapping it back would land
  // on the neighbouring bitmap column or row.
  auto ClientX = [&V](Integer BX) {
    Integer X = V.BitmapToScreenX(BX);
    const Integer Back = V.ScreenToBitmapX(X);
    if (Back < BX) ++X;
    else if (Back > BX) --X;
    return X;
  };
  auto ClientY = [&V](Integer BY) {
    Integer Y = V.BitmapToScreenY(BY);
    const Integer Back = V.ScreenToBitmapY(Y);
    if (Back < BY) ++Y;
    else if (Back > BY) --Y;
    return Y;
  };
  const Integer W0 = WidthOverride != 0 ? WidthOverride : Source->GetWidth();
  const Integer H0 = HeightOverride != 0 ? HeightOverride : Source->GetHeight();
  if (W0 <= 0 || H0 <= 0) return;
  Integer X1 = ClientX(PosX), Y1 = ClientY(PosY);
  const Integer RightX = Far(double(PosX) + W0), BottomY = Far(double(PosY) + H0);
  // The size is the distance between two mapped edges, not the layer size times the zoom. A layer
  // ending at column 50 and another starting there share one client edge, so rounding opens no gap
  // between them.
  Integer DW = ClientX(RightX) - X1, DH = ClientY(BottomY) - Y1;
  Integer SX = 0, SY = 0, SW = Source->GetWidth(), SH = Source->GetHeight();
  // Taken before clipping to the base, so frames and grips surround the whole layer even when part
  // of it is not drawn.
  const TRect Client{X1, Y1, X1 + DW, Y1 + DH};
  if (Shown) L->ClientRect = Client;

  if (L->ClipToBase) {
    // The scale between layer pixels and client pixels comes from the layer's size on screen,
    // which a small zoom can make zero: such a layer shows nothing rather than dividing by it.
    const Integer ClientW = Client.Width(), ClientH = Client.Height();
    if (ClientW <= 0 || ClientH <= 0) return;
    const Integer BaseW = V.ImageWidth, BaseH = V.ImageHeight;
    if (PosX < 0) {
      // Cuts off what hangs over the left edge. With PosX -20, a drawn width of 100 and a source
      // 200 wide, SX is 40 and SW 160, and drawing starts at the client position of image column
      // 0.
      SX = TruncI(double(Source->GetWidth()) / W0 * -double(PosX));
      SW -= SX;
      X1 = V.BitmapToScreenX(0);
      DW = V.BitmapToScreenX(RightX) - X1;
    }
    if (PosY < 0) {
      SY = TruncI(double(Source->GetHeight()) / H0 * -double(PosY));
      SH -= SY;
      Y1 = V.BitmapToScreenY(0);
      DH = V.BitmapToScreenY(BottomY) - Y1;
    }
    if (RightX > BaseW) {
      // DW is measured from X1, which the left cut may have moved, so a layer overhanging both
      // sides keeps just the part over the base. With a source 200 wide on 100 client pixels and
      // DW 60, SW becomes 120.
      DW = V.BitmapToScreenX(BaseW) - X1;
      SW = TruncI(double(Source->GetWidth()) / ClientW * DW);
    }
    if (BottomY > BaseH) {
      DH = V.BitmapToScreenY(BaseH) - Y1;
      SH = TruncI(double(Source->GetHeight()) / ClientH * DH);
    }
  }

  // A turned layer is never masked, and a magnifier's alpha is the shape it has just been given.
  if (DW > 0 && DH > 0 && SW > 0 && SH > 0)
    Source->RenderToTIEBitmap(Dest, nullptr, ClipRect, X1, Y1, DW, DH, SX, SY, SW, SH, FEnableAlphaChannel,
                              SolidBackground, L->Opacity, Filter, true, L->Operation, Source == Image ? Alpha : nullptr);
  // Unlike ClientRect this holds the clipped rectangles, so a selection overlay lines up with the
  // pixels really drawn.
  if (Shown) L->DrawnMapping = {X1, Y1, DW, DH, SX, SY, SW, SH};
}

// Builds an 8-bit alpha the size of the layer's bitmap from its own alpha and the mask above it.
// The caller must make sure that layer Index + 1 exists. The layer owns the result and keeps it as
// a cache; null means the mask has no drawn size.
TIEBitmap* TZodivErView::MaskedAlphaOf(Integer Index) {
  TIELayer* L = FLayers[size_t(Index)];
  TIELayer* M = FLayers[size_t(Index + 1)];
  TIEBitmap* B = L->Bitmap;
  const Integer BW = B->GetWidth(), BH = B->GetHeight();
  // A cache made for a bitmap of another size (changed since the last Update) is made anew.
  if (L->MaskedAlpha && L->MaskedAlpha->GetWidth() == BW && L->MaskedAlpha->GetHeight() == BH) return L->MaskedAlpha;
  std::unique_ptr<TIEBitmap> Grey;
  TIEBitmap* Mask = M->Bitmap;
  if (Mask->GetPixelFormat() != ie8g) {
    Grey = GreyReading(Mask, Background());
    Mask = Grey.get();
  }
  const double SXL = double(L->GetWidth()) / BW, SYL = double(L->GetHeight()) / BH;
  const double SXM = double(M->GetWidth()) / std::max(Mask->GetWidth(), 1);
  const double SYM = double(M->GetHeight()) / std::max(Mask->GetHeight(), 1);
  if (SXM == 0 || SYM == 0) return nullptr;
  // Without an alpha channel of its own the layer counts as opaque.
  TIEBitmap* Own = B->HasAlphaChannel() ? B->GetAlphaChannel() : nullptr;
  // An alpha channel of another size is not read; the row then stays at 255, as for an opaque
  // layer.
  const bool OwnFits = Own && Own->GetWidth() == BW && Own->GetHeight() == BH;
  auto Combined = std::make_unique<TIEBitmap>(BW, BH, ie8g);
  std::vector<Byte> OwnRow(size_t(BW), Byte(255));
  for (Integer Y = 0; Y < BH; ++Y) {
    // From layer row to mask row through their shared image coordinates. With both scales 1, the
    // layer at 10 and the mask at 30, row 25 reads mask row 5 and row 10 gives -10, which lies
    // outside.
    const Integer MY = RoundI((Y * SYL - M->PosY + L->PosY) / SYM);
    if (OwnFits) {
      const auto* From = static_cast<const Byte*>(Own->GetScanline(Y));
      std::copy(From, From + BW, OwnRow.begin());
    }
    auto* Row = static_cast<Byte*>(Combined->GetScanline(Y));
    for (Integer X = 0; X < BW; ++X) {
      const Integer MX = RoundI((X * SXL - M->PosX + L->PosX) / SXM);
      Byte V = 0;
      // The lower of the two values wins: own alpha 200 under mask 120 gives 120. Where the mask
      // does not reach, the layer is transparent.
      if (MX >= 0 && MY >= 0 && MX < Mask->GetWidth() && MY < Mask->GetHeight())
        V = std::min(OwnRow[size_t(X)], static_cast<const Byte*>(Mask->GetScanline(MY))[MX]);
      Row[X] = V;
    }
  }
  Combined->Full = false;
  // The old cache goes once the new one is complete, so an exception while building leaves the
  // layer's pointer valid.
  delete L->MaskedAlpha;
  L->MaskedAlpha = Combined.release();
  return L->MaskedAlpha;
}

// ---------------------------------------------------------------------------------------------
// Gadgets

void TZodivErView::DrawLayerBox(Integer Index) {
  TIELayer* L = FLayers[size_t(Index)];
  // A handler replaces the built-in frame entirely.
  if (OnDrawLayerBox) {
    OnDrawLayerBox(this, FBackBuffer->GetVclBitmap(), Index);
    return;
  }
  TCanvas* C = FBackBuffer->GetCanvas();
  C->Pen()->SetStyle(psDot);
  // Inverts the pixels beneath, so the frame shows on light and dark images alike.
  C->Pen()->SetMode(pmNot);
  C->Pen()->SetWidth(1);
  C->Brush()->SetStyle(bsClear);
  if (L->RotationAngle() != 0)
    C->Polygon(L->RotatedCorners, 4);
  else
    C->Rectangle(L->ClientRect);
  // The back buffer's canvas is shared, so pen and brush are put back for whatever draws on it
  // next.
  C->Pen()->SetMode(pmCopy);
  C->Pen()->SetStyle(psSolid);
  C->Brush()->SetStyle(bsSolid);
}

namespace {

// Gives the grip squares one numbering for drawing and hit testing: 0 to 3 are the corners
// clockwise from the top left, 4 to 7 the middles of the left, right, top and bottom edges, and 8
// the rotation centre. G is half the size, so 3 reaches three pixels to either side of the point.
void GripRects(TZodivErView* View, TIELayer* L, Integer G, TRect Out[9]) {
  TPoint P[8];
  if (L->RotationAngle() != 0) {
    const TPoint* K = L->RotatedCorners;
    P[0] = K[0];
    P[1] = K[1];
    P[2] = K[2];
    P[3] = K[3];
    P[4] = {(K[0].X + K[3].X) / 2, (K[0].Y + K[3].Y) / 2};
    P[5] = {(K[1].X + K[2].X) / 2, (K[1].Y + K[2].Y) / 2};
    P[6] = {(K[0].X + K[1].X) / 2, (K[0].Y + K[1].Y) / 2};
    P[7] = {(K[2].X + K[3].X) / 2, (K[2].Y + K[3].Y) / 2};
  } else {
    const TRect& R = L->ClientRect;
    const Integer MX = (R.Left + R.Right) / 2, MY = (R.Top + R.Bottom) / 2;
    P[0] = {R.Left, R.Top};
    P[1] = {R.Right, R.Top};
    P[2] = {R.Right, R.Bottom};
    P[3] = {R.Left, R.Bottom};
    P[4] = {R.Left, MY};
    P[5] = {R.Right, MY};
    P[6] = {MX, R.Top};
    P[7] = {MX, R.Bottom};
  }
  for (Integer K = 0; K < 8; ++K) Out[K] = TRect{P[K].X - G, P[K].Y - G, P[K].X + G, P[K].Y + G};
  // The centre is given in bitmap pixels, not drawn ones, because LayerToScreenX scales from the
  // bitmap's width to the drawn width itself.
  const Integer CX = L->LayerToScreenX(SafeRound<Integer>(L->Bitmap->GetWidth() * L->RotationCenterX));
  const Integer CY = L->LayerToScreenY(SafeRound<Integer>(L->Bitmap->GetHeight() * L->RotationCenterY));
  Out[8] = TRect{CX - G, CY - G, CX + G, CY + G};
  (void)View;
}

}  // namespace

void TZodivErView::DrawLayerGrips(Integer Index) {
  TIELayer* L = FLayers[size_t(Index)];
  TRect R[9];
  GripRects(this, L, FGripSize, R);
  if (OnDrawLayerGrip) {
    // A handler gets all nine rectangles, numbered from 0, whatever the interaction mode; choosing
    // which to show is up to it.
    for (Integer K = 0; K < 9; ++K) OnDrawLayerGrip(this, FBackBuffer->GetVclBitmap(), Index, K, R[K]);
    return;
  }
  TIECanvas C(FBackBuffer->GetCanvas(), true, true);
  C.Pen()->SetStyle(psSolid);
  C.Pen()->SetMode(pmCopy);
  C.Pen()->SetWidth(1);
  C.Pen()->SetColor(FGripPenColor);
  C.Brush()->SetStyle(FGripBrushStyle);
  C.Brush()->SetColor(FGripBrushColor);
  if (FMouseInteract & miResizeLayers && !L->NoResize) {
    for (Integer K = 0; K < 8; ++K) {
      if (FGripShape == 1)
        C.Ellipse(R[K].Left, R[K].Top, R[K].Right, R[K].Bottom);
      else
        C.Rectangle(R[K].Left, R[K].Top, R[K].Right, R[K].Bottom);
    }
  }
  if (FMouseInteract & miRotateLayers) C.Ellipse(R[8].Left, R[8].Top, R[8].Right, R[8].Bottom);
}

// Returns the grip index plus one, 1 to 9, so that 0 can mean no grip or no current layer. The
// first match wins: where small layers make grips overlap, corners come before edges and the
// rotation centre comes last. Neither the mouse mode nor NoResize is considered, so callers must
// check them.
Integer TZodivErView::GripAt(Integer X, Integer Y) {
  TIELayer* L = CurrentLayer();
  if (!L) return 0;
  TRect R[9];
  GripRects(this, L, FGripSize, R);
  for (Integer K = 0; K < 9; ++K)
    if (X >= R[K].Left && X <= R[K].Right && Y >= R[K].Top && Y <= R[K].Bottom) return K + 1;
  return 0;
}

void TZodivErView::DimOutsideLayer(Integer Index) {
  const TRect& R = FLayers[size_t(Index)]->ClientRect;
  TIEBitmap* B = FBackBuffer.get();
  for (Integer Y = 0; Y < B->GetHeight(); ++Y) {
    auto* Row = static_cast<TRGB*>(B->GetScanline(Y));
    for (Integer X = 0; X < B->GetWidth(); ++X) {
      const bool Inside = X >= R.Left && X <= R.Right && Y >= R.Top && Y <= R.Bottom;
      // Equal parity of X and Y picks every second pixel in a checkerboard, so the image stays
      // recognisable between the grey dots.
      if (!Inside && ((X & 1) == (Y & 1))) Row[X] = TRGB{97, 97, 97};
    }
  }
}

void TZodivErView::DrawSelectionOverlay() {
  if (!FSelectionDisplay || !FSelected || !FPolygon || !FPolygon->Visible || FSelectionMask->IsEmpty()) return;
  TIELayer* L = CurrentLayer();
  if (!L) return;
  // Uses the record of the last shown render, so the mask follows the layer's zoom, scroll and
  // clipping.
  const TIELayerMapping& M = L->DrawnMapping;
  // The two options are separate flags, and both overlays are drawn when both are set.
  if (FSelectionOptions & iesoFilled)
    FSelectionMask->DrawToCanvas(FBackBuffer->GetCanvas(), M.DestX, M.DestY, M.DestWidth, M.DestHeight, M.SourceX,
                                 M.SourceY, M.SourceWidth, M.SourceHeight);
  if (FSelectionOptions & iesoMarkOuter)
    FSelectionMask->DimOutside(FBackBuffer->GetVclBitmap(), M.DestX, M.DestY, M.DestWidth, M.DestHeight, M.SourceX,
                               M.SourceY, M.SourceWidth, M.SourceHeight);
}

// ---------------------------------------------------------------------------------------------
// Flattening

void TZodivErView::DrawLayersTo(TIEBitmap* Dest) {
  if (!Dest || FLayers.empty()) return;
  TIELayer* Base = FLayers[0];
  // A stack spread wider than any image can be is refused before the destination is touched.
  const TIELayersExtent Stack = IELayersExtent(FLayers);
  const Int64 OX = Stack.Left, OY = Stack.Top;
  if (!IEImageSizeRefusal(Stack.Width, Stack.Height, 24).empty()) throw EOutOfMemory("Out of memory");
  // RenderViewport returns without drawing on any other pixel format, so Dest is made 24-bit
  // before it is resized.
  if (Dest->GetPixelFormat() != ie24RGB || Dest->IsEmpty()) Dest->Allocate(1, 1, ie24RGB);
  Dest->Resize(Integer(Stack.Width), Integer(Stack.Height), static_cast<double>(Background()), 255, 0, 0);

  // The whole stack at 100 %, from the top-left corner, without anything interactive: a
  // viewport of its own, so the view's stays as it is.
  SyncLayers();
  TIEViewport Whole;
  Whole.ImageWidth = FViewport.ImageWidth;
  Whole.ImageHeight = FViewport.ImageHeight;
  // The offset moves the base layer inside Dest, making room for layers that reach beyond its left
  // or top edge.
  Whole.OffsetX = Integer(OX);
  Whole.OffsetY = Integer(OY);
  Whole.ExtentX = Whole.VisibleExtentX = Base->Bitmap->GetWidth();
  Whole.ExtentY = Whole.VisibleExtentY = Base->Bitmap->GetHeight();
  // The visible area has to be known before the coordinate tables are built, the same order
  // RenderToBitmap uses.
  Whole.ComputeVisibleArea();
  Whole.BuildCoordinateTables(FIEBitmap->GetWidth() > 0 && FIEBitmap->GetHeight() > 0);
  // No background is painted here, so what Dest already holds shows through where layers are
  // transparent or absent. Whole is not the view's viewport, so the recorded layer positions stay
  // untouched.
  RenderViewport(Dest, Whole, nullptr, nullptr, false, false);
  // The earlier value is put back rather than false, so a caller that had already suppressed
  // invalidation keeps it suppressed.
  const bool Saved = FSuppressInvalidate;
  FSuppressInvalidate = true;
  Update();
  FSuppressInvalidate = Saved;
}

void TZodivErView::FlattenLayers() {
  TIEBitmap Flat(std::max(FIEBitmap->GetWidth(), 1), std::max(FIEBitmap->GetHeight(), 1), ie24RGB);
  // DrawLayersTo leaves the background out, so the colour under transparent parts has to be laid
  // down first.
  Flat.Fill(static_cast<double>(Background()));
  DrawLayersTo(&Flat);
  // Must follow the drawing, because it deletes the layers above the base. If DrawLayersTo refuses
  // the stack and throws, the layers are still complete. Afterwards FIEBitmap is the base layer's
  // bitmap, and it takes over the flattened image.
  ClearLayers();
  FIEBitmap->Assign(&Flat);
  Update();
}
