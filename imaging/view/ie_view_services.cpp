// The view's smaller services: cursors, update suspension, events fired with the user's
// selection base, the navigator view, attaching an outside image, baking layer geometry into
// the layer images, hints and smooth scrolling, and the unit's start-up.
#include <algorithm>
#include <cmath>

#include "imaging/core/ie_geometry.h"
#include "imaging/core/ie_limits.h"
#include "imaging/core/ie_processing_services.h"
#include "imaging/core/ie_startup.h"
#include "imaging/core/ie_system_probes.h"
#include "imaging/view/ie_preset_images.h"
#include "imaging/view/ie_view.h"
#include "imaging/view/ie_view_cursors.h"
#include "platform/gui/timers.h"
#include "platform/rtl/flag_guard.h"
#include "platform/rtl/numerics.h"
#include "platform/rtl/streams.h"

// Most methods here change one piece of view state and then call Update or Paint. The view and its
// navigator drive each other: scrolling the view moves the navigator's selection, dragging that
// selection scrolls the view, and one guard flag stops the echo. The baking methods walk the
// layers, rewrite each chosen image in place through Assign, and adjust the layer's position where
// pixels were cut away or turned. Smooth scrolling stores a target and lets a timer approach it
// through ScrollTo.
AnsiString IEViewLibraryVersion() { return "1.0.0"; }

void IEInitZodivErView() { IELoadViewCursors(); }

void IEFinalZodivErView() {}

// The cursor load is handed over as a start-up step, not run here; the formats and preset images
// are registered directly.
void IERegisterViewUnit() {
  IERegisterStartupStep(iessView, IEInitZodivErView, IEFinalZodivErView);
  IERegisterViewFormats();
  IERegisterPresetImages();
}

// ---------------------------------------------------------------------------------------------
// Cursors

void TZodivErView::SetCursor(TCursor Value) {
  // FUserCursor is the value RestoreCursor goes back to. SetTempCursor leaves it alone, so a
  // temporary cursor can't overwrite the user's choice.
  FUserCursor = Value;
  FCursorInUse = Value;
  IELoadViewCursors();
  TIEView::SetCursor(Value);
}

void TZodivErView::SetTempCursor(TCursor Value) {
  // RestoreCursor comes through here too, so without this flag neither a temporary cursor nor its
  // restoring has an effect.
  if (!FCreatedWithOwner) return;
  FCursorInUse = Value;
  IELoadViewCursors();
  TIEView::SetCursor(Value);
}

void TZodivErView::RestoreCursor() { SetTempCursor(FUserCursor); }

// ---------------------------------------------------------------------------------------------
// Update suspension

void TZodivErView::SuspendUpdate() { ++FUpdateSuspension; }

void TZodivErView::ResumeUpdateQuiet() {
  // The count stops at 0. If an unmatched resume took it to -1, the next SuspendUpdate would only
  // bring it back to 0 and suspend nothing.
  if (FUpdateSuspension > 0) --FUpdateSuspension;
}

// Suspensions nest: after two calls of SuspendUpdate the first resume leaves the count at 1 and
// stays quiet, and the second reaches 0 and updates.
void TZodivErView::ResumeUpdate() {
  ResumeUpdateQuiet();
  if (FUpdateSuspension == 0) Update();
}

void TZodivErView::SetDrawVersion(bool Value) {
  FDrawVersion = Value;
  Paint();
}

AnsiString TZodivErView::ZodivErVersion() const { return IEViewLibraryVersion(); }

// Drops the value, so ZodivErVersion goes on reporting the library's own version.
void TZodivErView::SetZodivErVersion(const AnsiString&) {}

// ---------------------------------------------------------------------------------------------
// Events seen with the user's selection base

void TZodivErView::SwapSelectionBase() { std::swap(FSelectionBase, FSavedSelectionBase); }

// The handler runs with the two selection bases exchanged and may change NewZoom through the
// reference; callers apply whatever it leaves there. The swap is its own inverse, so a second call
// puts the bases back.
void TZodivErView::DoZoomIn(double& NewZoom) {
  if (!OnZoomIn) return;
  SwapSelectionBase();
  try {
    OnZoomIn(this, NewZoom);
  } catch (...) {
    // Without this swap a throwing handler would leave the bases exchanged for everything that
    // follows.
    SwapSelectionBase();
    throw;
  }
  SwapSelectionBase();
}

void TZodivErView::DoZoomOut(double& NewZoom) {
  if (!OnZoomOut) return;
  SwapSelectionBase();
  try {
    OnZoomOut(this, NewZoom);
  } catch (...) {
    SwapSelectionBase();
    throw;
  }
  SwapSelectionBase();
}

// Same bracket as DoZoomIn: the swap is undone on the normal path and on an exception alike.
void TZodivErView::DoMouseInResizingGrip(TIEGrip Grip) {
  if (!OnMouseInResizingGrip) return;
  SwapSelectionBase();
  try {
    OnMouseInResizingGrip(this, Grip);
  } catch (...) {
    SwapSelectionBase();
    throw;
  }
  SwapSelectionBase();
}

// With no handler set it returns before the swap, so the bases are exchanged only around a real
// call.
void TZodivErView::DoMouseInSel() {
  if (!OnMouseInSel) return;
  SwapSelectionBase();
  try {
    OnMouseInSel(this);
  } catch (...) {
    SwapSelectionBase();
    throw;
  }
  SwapSelectionBase();
}

void TZodivErView::SetSelectionAspectRatio(double Value) {
  if (Value == FSelectionAspectRatio) return;
  FSelectionAspectRatio = Value;
  // A ratio of 0 takes sizing away from the user, and any other value gives it back. SyncNavigator
  // passes 0 so that its frame can be moved but not stretched.
  if (Value == 0)
    FSelectionOptions &= TIESelectionOptions(~iesoSizeable);
  else
    FSelectionOptions |= iesoSizeable;
}

// ---------------------------------------------------------------------------------------------
// Flat scroll bars: this desktop has one kind of bar; switching the look on starts both bars
// hidden with the full range, and the view shows them again when it needs them.

void TZodivErView::SetFlatScrollBars(bool Value) {
  if (Value == FFlatScrollBars) return;
  FFlatScrollBars = Value;
  if (Value) {
    IESetScrollRange(this, sbHorizontal, 0, 65535, false, false);
    IESetScrollRange(this, sbVertical, 0, 65535, false, false);
    IEShowScrollBar(this, sbHorizontal, false, true);
    IEShowScrollBar(this, sbVertical, false, true);
    // These flags must agree with the bars just hidden, because HideHorzScrollBar and
    // HideVertScrollBar return early on them. UpdateScrollBars sets them again when it shows a
    // bar.
    FHScrollShown = FVScrollShown = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Navigator

void TZodivErView::SetNavigator(TZodivErView* View) {
  // The old navigator is let go first. Its handler captures this view and its image belongs to
  // this view, so neither may stay behind; attaching null gives it an image of its own. A null
  // View stops after this detaching.
  if (FNavigator) {
    FNavigator->OnSelectionChanging = nullptr;
    FNavigator->AttachBitmap(nullptr);
    FNavigator->RemoveFreeNotification(this);
  }
  FNavigator = View;
  if (!View) return;
  View->SetEnableAlphaChannel(FEnableAlphaChannel);
  View->SetAutoFit(true);
  View->SetMouseInteract(miSelect);
  View->SetSelectionBase(iesbBitmap);
  // Sizing is left out: the frame stands for the visible part, so its size follows from the view's
  // zoom and not from the user.
  View->SetSelectionOptions(iesoMoveable | iesoCanScroll);
  View->AttachBitmap(FIEBitmap);
  View->OnSelectionChanging = [this](TObject* Sender) { NavigatorSelectionChanging(Sender); };
  // Asks for word of the navigator's destruction, since FNavigator is a plain pointer that doesn't
  // keep it alive.
  View->FreeNotification(this);
  SyncNavigator();
}

void TZodivErView::SyncNavigator() {
  // While NavigatorSelectionChanging scrolls this view, ScrollTo leads back here through
  // ViewChange. The guard ends that round trip, and also keeps the Select below from scrolling the
  // view in turn.
  if (!FNavigator || FNavigatorGuard) return;
  FlagGuard Guard(FNavigatorGuard);
  Paint();
  // The two corners of the drawn image area, turned into image pixels. They become the navigator's
  // frame, whose selection base is the bitmap.
  const Integer X1 = ScreenToBitmapX(FViewport.OffsetX), Y1 = ScreenToBitmapY(FViewport.OffsetY);
  const Integer X2 = ScreenToBitmapX(FViewport.OffsetX + FViewport.VisibleExtentX),
                Y2 = ScreenToBitmapY(FViewport.OffsetY + FViewport.VisibleExtentY);
  // The fixed size is renewed on each sync because it changes with the zoom: corners at 100 and
  // 500 give a width of 400.
  FNavigator->SelectionFixedWidth = X2 - X1;
  FNavigator->SelectionFixedHeight = Y2 - Y1;
  FNavigator->SetSelectionAspectRatio(0);
  FNavigator->Select(X1, Y1, X2, Y2, 0);
}

// The navigator shows one of this view's images without owning it. When the view frees that
// image (a layer merged, removed or cleared), the navigator is given the current one before it
// can paint from freed memory.
void TZodivErView::KeepNavigatorOnLiveImage() {
  if (!FNavigator) return;
  // This pointer may name an image already freed, so it is only compared with the live ones and
  // never read through.
  TIEBitmap* Shown = FNavigator->IEBitmap();
  if (Shown == FIEBitmap) return;
  // An image of another layer, not just the current one, still counts as live and is left showing.
  for (TIELayer* L : FLayers)
    if (L->Bitmap == Shown) return;
  FNavigator->AttachBitmap(FIEBitmap);
  SyncNavigator();
}

void TZodivErView::NavigatorSelectionChanging(TObject*) {
  if (!FNavigator || FNavigatorGuard) return;
  FlagGuard Guard(FNavigatorGuard);
  // The frame's corner is in image pixels and the view position in zoomed ones: a corner at 200
  // with a zoom of 50 scrolls to 100.
  ScrollTo(SafeRound<Integer>(FNavigator->SelectionX1() * FViewport.ZoomX / 100.0),
           SafeRound<Integer>(FNavigator->SelectionY1() * FViewport.ZoomY / 100.0));
}


// ---------------------------------------------------------------------------------------------
// Attaching an outside image

void TZodivErView::AttachBitmap(TIEBitmap* Bitmap) {
  TIELayer* L = CurrentLayer();
  if (!L) return;
  if (!Bitmap) {
    // The view takes a new image of its own. The layer is given it at once: a layer told that
    // it owns its image while still pointing at the outside one would free that one with itself.
    FIEBitmap = new TIEBitmap();
    FLegacyBitmap = nullptr;
    L->Bitmap = FIEBitmap;
    L->OwnsBitmap = true;
    return;
  }
  // The layer's own image is freed before the pointer is replaced. The comparison covers the case
  // where the same image is passed back in, which must not be deleted and then attached.
  if (L->OwnsBitmap && L->Bitmap != Bitmap) delete L->Bitmap;
  L->Bitmap = Bitmap;
  // The layer won't free an attached image, so the caller must keep it alive while the view shows
  // it.
  L->OwnsBitmap = false;
  FIEBitmap = Bitmap;
  // The legacy pointer is set only for an image that wraps a TBitmap and is null otherwise, so it
  // can't go on naming the previous image's bitmap.
  FLegacyBitmap = Bitmap->GetWrapsTBitmap() ? Bitmap->GetVclBitmap() : nullptr;
  CallNotifyCallbacks();
  Update();
}

// ---------------------------------------------------------------------------------------------
// Hints and smooth scrolling

void TZodivErView::SetInteractionHint(const AnsiString& Text, Integer X, Integer Y, const AnsiString& Template) {
  FHintText = Text;
  FHintX = X;
  FHintY = Y;
  FHintTemplate = Template;
}

void TZodivErView::SmoothScrollTo(Integer X, Integer Y) {
  // The target is stored before the running check, so a call during a scroll redirects it without
  // starting the timer again.
  FSmoothTarget = TPoint{X, Y};
  if (FSmoothRunning) return;
  if (!FSmoothTimer) {
    FSmoothTimer = new TTimer(this);
    // Disabled first, so that it can't fire before its interval and handler are in place.
    FSmoothTimer->SetEnabled(false);
    FSmoothTimer->SetInterval(30);
    FSmoothTimer->OnTimer = [this](TObject* Sender) { SmoothScrollStep(Sender); };
  }
  FSmoothRunning = true;
  FSmoothTimer->SetEnabled(true);
  // The first step is taken at once instead of after the first interval. The running flag must
  // already be set, as the step returns without it.
  SmoothScrollStep(FSmoothTimer);
}

void TZodivErView::SmoothScrollStep(TObject*) {
  if (!FSmoothRunning) return;
  const Integer SX = FViewport.ViewX, SY = FViewport.ViewY;
  // Each step covers the remaining distance divided by FSmoothDivisor, so the scroll slows as it
  // nears the target. With a divisor of 4, going from 100 to 200 gives 125, then 143.75 rounded to
  // 144, then 158.
  const Integer X = SafeRound<Integer>(SX - double(SX - FSmoothTarget.X) / FSmoothDivisor);
  const Integer Y = SafeRound<Integer>(SY - double(SY - FSmoothTarget.Y) / FSmoothDivisor);
  ScrollTo(X, Y);
  // The scroll ends when a step no longer moves the view, either because rounding gives the same
  // position or because ScrollTo has clamped it at a limit. Pressing the left button ends it too.
  if ((FViewport.ViewX == SX && FViewport.ViewY == SY) || IEIsLeftButtonDown()) {
    // The timer is kept for the next smooth scroll; it is the one firing this step.
    FSmoothRunning = false;
    FSmoothTimer->SetEnabled(false);
  }
}

// ---------------------------------------------------------------------------------------------
// The selection stack

void TZodivErView::PushSelection() {
  auto* S = new TMemoryStream();
  SaveSelectionToStream(S);
  // The stack owns the stream until PopSelection removes it.
  FSavedSelections.push_back(S);
}

void TZodivErView::PopSelection(bool Remove, Integer Mode) {
  if (FSavedSelections.empty()) return;
  TMemoryStream* S = FSavedSelections.back();
  // The stream must be rewound for each load: saving left it at its end, and with Remove false the
  // same entry can be loaded again.
  S->SetPosition(0);
  LoadSelectionFromStream(S, Mode);
  if (Remove) {
    FSavedSelections.pop_back();
    delete S;
  }
}

// ---------------------------------------------------------------------------------------------
// Baking layer geometry into the layer images (no undo is kept for any of them)

namespace {

// Scales Bitmap in place to W x H, alpha included: with Filter through the resampling engines
// where they take the format, else by the nearest pixel.
void ScaleLayerBitmap(TIEBitmap* Bitmap, Integer W, Integer H, TResampleFilter Filter) {
  if (W <= 0 || H <= 0 || (Bitmap->GetWidth() == W && Bitmap->GetHeight() == H) || Bitmap->IsEmpty()) return;
  // A display size no image can have (a damaged layers file) is left as a size, not baked in.
  if (!IEImageSizeRefusal(W, H, 24).empty()) return;
  const TIEPixelFormat Format = Bitmap->GetPixelFormat();
  // The work is done in 24-bit whatever the source format; only ie1g is converted back at the end.
  TIEBitmap Scaled(W, H, ie24RGB);
  if (Filter != rfNone && Format == ie24RGB && IEProcessingServices.ResamplingAvailable())
    IEProcessingServices.ResampleFiltered(Bitmap, &Scaled, Filter);
  else
    Bitmap->RenderToTIEBitmap(&Scaled, nullptr, nullptr, 0, 0, W, H, 0, 0, Bitmap->GetWidth(), Bitmap->GetHeight(),
                              false, false, 255, rfNone, true, 0);
  std::unique_ptr<TIEBitmap> Alpha;
  // Alpha is scaled into a separate image while the old channel is still there, because Assign
  // below replaces the bitmap's content. It is put back afterwards.
  if (Bitmap->HasAlphaChannel()) {
    TIEBitmap* Old = Bitmap->GetAlphaChannel();
    Alpha = std::make_unique<TIEBitmap>(W, H, ie8g);
    if (Filter != rfNone && IEProcessingServices.ResamplingAvailable()) {
      IEProcessingServices.ResampleGray8(Old, Alpha.get(), Filter);
    } else {
      for (Integer Y = 0; Y < H; ++Y) {
        // The product is taken in 64 bits so that large images can't overflow it. Scaling 10 rows
        // to 4 reads rows 0, 2, 5 and 7; the minimum keeps the index on the last row.
        const Integer SY = std::min(Integer(Int64(Y) * Old->GetHeight() / H), Old->GetHeight() - 1);
        const auto* From = static_cast<const Byte*>(Old->GetScanline(SY));
        auto* To = static_cast<Byte*>(Alpha->GetScanline(Y));
        for (Integer X = 0; X < W; ++X)
          To[X] = From[std::min(Integer(Int64(X) * Old->GetWidth() / W), Old->GetWidth() - 1)];
      }
    }
  }
  if (Format == ie1g) Scaled.SetPixelFormat(ie1g);
  Bitmap->Assign(&Scaled);
  if (Alpha) {
    Bitmap->GetAlphaChannel()->Assign(Alpha.get());
    // The opaque flag has to follow the alpha values just replaced, so this comes after the
    // Assign.
    Bitmap->SyncOpaqueFlag();
  }
}

// The smallest rectangle holding every pixel whose alpha is above 0; empty when there is none.
TRect OpaqueBounds(TIEBitmap* Bitmap) {
  if (!Bitmap->HasAlphaChannel()) return TRect{0, 0, Bitmap->GetWidth(), Bitmap->GetHeight()};
  TIEBitmap* A = Bitmap->GetAlphaChannel();
  // Starts inside out, so the first pixel found sets all four sides. If none is found, Right stays
  // at 0 and the check after the loop returns an empty rectangle.
  TRect R{A->GetWidth(), A->GetHeight(), 0, 0};
  for (Integer Y = 0; Y < A->GetHeight(); ++Y) {
    const auto* Row = static_cast<const Byte*>(A->GetScanline(Y));
    for (Integer X = 0; X < A->GetWidth(); ++X)
      if (Row[X] > 0) {
        R.Left = std::min(R.Left, X);
        R.Top = std::min(R.Top, Y);
        // Right and Bottom are exclusive: a single pixel at 3, 5 gives 3, 5, 4, 6, which is 1 wide
        // and 1 high.
        R.Right = std::max(R.Right, X + 1);
        R.Bottom = std::max(R.Bottom, Y + 1);
      }
  }
  if (R.Right <= R.Left || R.Bottom <= R.Top) return TRect{};
  return R;
}

// R must not be empty and must lie within the bitmap; both callers check its size first. Pixels
// and alpha are cut separately and put back together after the Assign.
void CropBitmap(TIEBitmap* Bitmap, const TRect& R) {
  if (R.Left == 0 && R.Top == 0 && R.Right == Bitmap->GetWidth() && R.Bottom == Bitmap->GetHeight()) return;
  TIEBitmap Part(R.Width(), R.Height(), Bitmap->GetPixelFormat());
  Bitmap->CopyPaletteTo(&Part);
  Bitmap->CopyRectTo(&Part, R.Left, R.Top, 0, 0, R.Width(), R.Height());
  std::unique_ptr<TIEBitmap> Alpha;
  if (Bitmap->HasAlphaChannel()) {
    Alpha = std::make_unique<TIEBitmap>(R.Width(), R.Height(), ie8g);
    Bitmap->GetAlphaChannel()->CopyRectTo(Alpha.get(), R.Left, R.Top, 0, 0, R.Width(), R.Height());
  }
  Bitmap->Assign(&Part);
  if (Alpha) {
    Bitmap->GetAlphaChannel()->Assign(Alpha.get());
    Bitmap->SyncOpaqueFlag();
  }
}

}  // namespace

void TZodivErView::ApplyLayerSizes(Integer Index) {
  const Integer Saved = FCurrentLayer;
  for (Integer I = 0; I < LayerCount(); ++I) {
    // A negative Index means all layers; otherwise only the layer with that number is handled.
    if (Index >= 0 && I != Index) continue;
    TIELayer* L = FLayers[size_t(I)];
    if (L->WidthOverride == 0 && L->HeightOverride == 0) continue;
    SetCurrentLayer(I);
    // A layer uses its own filter if told to, else the view's zoom filter; rfNone leads to the
    // nearest pixel.
    ScaleLayerBitmap(L->Bitmap, L->GetWidth(), L->GetHeight(), L->UseResampleFilter ? L->ResampleFilter : FZoomFilter);
    L->WidthOverride = L->HeightOverride = 0;
  }
  SetCurrentLayer(Saved);
  Update();
}

void TZodivErView::CropLayersToOpaque(Integer Index) {
  for (Integer I = 0; I < LayerCount(); ++I) {
    if (Index >= 0 && I != Index) continue;
    TIELayer* L = FLayers[size_t(I)];
    const TRect R = OpaqueBounds(L->Bitmap);
    // A fully transparent layer has no bounds to crop to and is kept as it is.
    if (R.Width() <= 0 || R.Height() <= 0) continue;
    CropBitmap(L->Bitmap, R);
    // The position moves by the margin cut off, so the remaining pixels stay in place: losing 10
    // columns on the left takes a layer from 50 to 60.
    L->PosX += R.Left;
    L->PosY += R.Top;
  }
  Update();
}

void TZodivErView::ApplyLayerRotations(Integer Index) {
  const Integer Saved = FCurrentLayer;
  for (Integer I = 0; I < LayerCount(); ++I) {
    if (Index >= 0 && I != Index) continue;
    TIELayer* L = FLayers[size_t(I)];
    if (L->RotationAngle() == 0) continue;
    // The size is baked in before the turn, which then works on the final pixels. That call also
    // restores the current layer it found, so this layer is selected again after it.
    ApplyLayerSizes(I);
    SetCurrentLayer(I);
    const Integer W = L->GetWidth(), H = L->GetHeight();
    if (W <= 0 || H <= 0) continue;
    TPoint Pivot, Corners[4];
    TRect Box;
    // Without a usable box the layer keeps its angle and its unturned image.
    if (!IERotatedLayerBox(L, W, H, Pivot, Corners, Box)) continue;
    const Integer MinX = Box.Left, MinY = Box.Top, MaxX = Box.Right, MaxY = Box.Bottom;
    std::unique_ptr<TIEBitmap> Turned =
        IERotatedLayerImage(L, W, H, L->RotationAngle(), Pivot, TPoint{MinX, MinY}, MaxX - MinX, MaxY - MinY);
    L->Bitmap->Assign(Turned.get());
    // The box is measured relative to the layer's old position, so a box starting at -20 moves a
    // layer from 100 to 80.
    L->PosX = SafeTrunc<Integer>(double(L->PosX) + MinX);
    L->PosY = SafeTrunc<Integer>(double(L->PosY) + MinY);
    L->WidthOverride = L->HeightOverride = 0;
    // The angle is now in the pixels; left set, it would turn the layer a second time.
    L->SetRotationAngle(0);
    // Turning can leave transparent borders, so the image is trimmed to its visible pixels and the
    // position corrected for it.
    const TRect R = OpaqueBounds(L->Bitmap);
    if (R.Width() > 0 && R.Height() > 0) {
      CropBitmap(L->Bitmap, R);
      L->PosX += R.Left;
      L->PosY += R.Top;
    }
  }
  SetCurrentLayer(Saved);
  Update();
}

// ---------------------------------------------------------------------------------------------
// Wallpaper

void TZodivErView::SetWallPaper(TPicture* Value) {
  // The picture is created on first use. A null Value clears its graphic but keeps the object.
  if (!FWallPaper) FWallPaper = std::make_unique<TPicture>();
  if (Value)
    FWallPaper->Assign(Value);
  else
    FWallPaper->SetGraphic(nullptr);
  Update();
}

void TZodivErView::SetWallPaperStyle(TIEWallPaperStyle Value) {
  if (Value == FWallPaperStyle) return;
  FWallPaperStyle = Value;
  Update();
}
