/*
 * Keeps an image in a base layer and shows it, zoomed and scrolled, through an off-screen buffer.
 * Changes to the image or to how it is shown generally lead to Update, which fits the zoom, keeps
 * the selection mask and alpha channel at the image's size, clamps the scroll position and marks
 * the buffer dirty. Paint then lets CopyBackBuffer render a dirty buffer again and copy it to the
 * canvas, before the selection and hints go on top. Update does nothing while suspended, loading,
 * designing or being destroyed, so the design-time look comes from Paint's own branch.
 */
#include "imaging/view/ie_view.h"

#include <algorithm>
#include <typeinfo>

#include "imaging/core/ie_canvas.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_text_boxes.h"
#include "imaging/view/ie_transitions.h"
#include "platform/gui/application.h"
#include "platform/gui/forms.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/flag_guard.h"
#include "platform/rtl/mainthread.h"
#include "platform/rtl/streams.h"
#include "platform/rtl/sysutils.h"

namespace {

// Design mode counts as busy too: Update returns at once there, and code that needs a design-time
// repaint must ask for it itself.
constexpr TComponentState csBusyStates = csLoading | csReading | csDesigning | csDestroying;

}  // namespace

TZodivErView::TZodivErView(TComponent* AOwner) : TIEView(AOwner) {
  // Nothing may refresh until every part below exists.
  FUpdateSuspension = 1;
  // Paint reads this: a view created with an owner sets its cursor once more at its first paint.
  FCreatedWithOwner = AOwner != nullptr;
  ControlStyle |= csOpaque;
  IEGDIPLoadLibrary();

  // The current image keeps its rows in a platform bitmap of its own (the legacy bitmap), which
  // starts without pixels: the control has no size yet.
  FIEBitmap = new TIEBitmap();
  FIEBitmap->Location = ieTBitmap;
  FIEBitmap->Allocate(1, 1, ie24RGB);
  FLegacyBitmap = FIEBitmap->GetVclBitmap();
  FLegacyBitmap->SetSize(0, 0);
  // The platform bitmap was resized behind FIEBitmap's back, so its size is taken over before the
  // viewport reads it.
  FIEBitmap->SyncFromTBitmap();
  FViewport.ImageWidth = FIEBitmap->GetWidth();
  FViewport.ImageHeight = FIEBitmap->GetHeight();

  // The destructor deletes the layers and merely clears FIEBitmap, so the image's lifetime hangs
  // on this layer.
  auto* Base = new TIELayer(this, FIEBitmap, true);
  Base->ShowFrame = false;
  Base->NoResize = true;
  FLayers.push_back(Base);
  FCurrentLayer = 0;

  RecomputeZoomFactors();
  SetDpi(300, 300);
  SetBounds(Left(), Top(), 105, 105);

  FPolygon = new TIESelectionPolygon();
  FPolygon->Canvas = DesignMode() ? nullptr : Canvas();
  // The list is what the destructor deletes from; FPolygon is a second pointer to the same object
  // and must not be deleted separately.
  FPolygons.push_back(FPolygon);
  if (!DesignMode()) {
    // Design mode gets no back buffer, so code that runs there must not touch it. The 10 by 10
    // size is provisional: CopyBackBuffer allocates again once the draw area differs.
    FBackBuffer = std::make_unique<TIEBitmap>();
    FBackBuffer->Location = ieTBitmap;
    FBackBuffer->Allocate(10, 10, ie24RGB);
    FPolygon->Visible = false;
  }
  FHScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FVScrollBarParams = std::make_unique<TIEScrollBarParams>();
  FMouseWheelParams = std::make_unique<TIEMouseWheelParams>();
  FSelectionMask = std::make_unique<TIEMask>();
  FSelectionMask->AllocateBits(std::max(FIEBitmap->GetWidth(), 0), std::max(FIEBitmap->GetHeight(), 0), 1);
  FSelectionColor1 = 0;
  FSelectionColor2 = 0xFFFFFF;
  FWallPaper = std::make_unique<TPicture>();
  SetCursor(FUserCursor);
  FCursorPending = true;
  // Up to here the count made any call of Update return at once; the call below is the first that
  // can do its work.
  FUpdateSuspension = 0;
  Update();
}

TZodivErView::~TZodivErView() {
  // Attached components must let go of the image while it still exists.
  NotifyDestroying();
  // Messages their worker threads posted to us and that have not arrived yet go with us.
  RemoveQueuedEvents(this);
  // Once the component is marked as being destroyed, Update returns early, so teardown steps that
  // ask for a refresh no longer reach the layers or the buffer.
  Destroying();
  for (TObject* Item : FAuxObjects) delete Item;
  FAuxObjects.clear();
  FSmoothRunning = false;
  SyncLayers();
  // A navigator that outlives the view must not keep our image or call back into us.
  if (FNavigator) SetNavigator(nullptr);
  // The engine's timer is one of our components: the engine lets go of it first.
  delete FTransition;
  FTransition = nullptr;
  // The I/O and processing components, the timers and the transition engine are owned by the
  // view and go with its other owned components.
  DestroyComponents();
  // DestroyComponents has freed these objects, so the pointers are cleared rather than deleted a
  // second time.
  FIO = nullptr;
  FProc = nullptr;
  FAntsTimer = nullptr;
  FSmoothTimer = nullptr;
  FBackBuffer.reset();
  for (TIESelectionPolygon* P : FPolygons) delete P;
  FPolygons.clear();
  FPolygon = nullptr;
  FSelectionMask.reset();
  for (TIELayer* L : FLayers) delete L;
  FLayers.clear();
  // The image went with the base layer, and the legacy bitmap was borrowed from the image, so
  // neither pointer may be used or deleted from here on.
  FIEBitmap = nullptr;
  FLegacyBitmap = nullptr;
  for (TMemoryStream* S : FSavedSelections) delete S;
  FSavedSelections.clear();
  FWallPaper.reset();
  delete FPatternBitmap;
  FPatternBitmap = nullptr;
  IEGDIPUnloadLibrary();
}

bool TZodivErView::DesignMode() const { return (ComponentState() & csDesigning) != 0; }

// Wider than its name: it is also true in design mode.
bool TZodivErView::IsLoadingOrDestroying() const { return (ComponentState() & csBusyStates) != 0; }

// ---------------------------------------------------------------------------------------------
// Image and alpha

TBitmap* TZodivErView::GetBitmap() { return FLegacyBitmapOn ? FLegacyBitmap : nullptr; }

TIEBitmap* TZodivErView::GetIEBitmap() { return FIEBitmap; }

TIEBitmap* TZodivErView::GetAlphaChannel() { return FIEBitmap->GetAlphaChannel(); }

bool TZodivErView::HasAlphaChannel() { return FIEBitmap->HasAlphaChannel(); }

void TZodivErView::RemoveAlphaChannel(bool Merge) { FIEBitmap->RemoveAlphaChannel(Merge, Background()); }

// Both sides must be below 2: the 1 by 1 image ClearImage leaves is empty, a 1 by 50 image is not.
bool TZodivErView::IsEmpty() { return FIEBitmap->GetWidth() < 2 && FIEBitmap->GetHeight() < 2; }

void TZodivErView::FillWithBackground() {
  FIEBitmap->Fill(static_cast<double>(Background()));
  FIEBitmap->RemoveAlphaChannel(false, Background());
  Update();
}

// The pixel format survives clearing, except ieNull, which becomes ie24RGB. The transition is
// stopped before the image under it is allocated anew.
void TZodivErView::ClearImage() {
  if (FTransition) FTransition->Stop();
  FIEBitmap->Allocate(1, 1, FIEBitmap->GetPixelFormat() == ieNull ? ie24RGB : FIEBitmap->GetPixelFormat());
  FillWithBackground();
}

void TZodivErView::SetBackground(TColor Value) {
  TIEView::SetBackground(Value);
  // At design time the image is only a placeholder in the background colour, so it is filled
  // again; at run time its pixels stay as they are.
  if (DesignMode()) FIEBitmap->Fill(static_cast<double>(Value));
  Update();
  ImageChange();
  // Update has returned early in design mode, so the new colour is painted directly. The
  // comparison is for equality: with a further state set, such as csLoading, nothing is painted
  // here.
  if (ComponentState() == csDesigning) Paint();
}

void TZodivErView::ImageChange() {
  if (OnImageChange) OnImageChange(this);
}

// A null source fills the current image with the background and keeps its size. A source that is
// neither a view nor a TBitmap is ignored, without a refresh or a notification.
void TZodivErView::Assign(TObject* Source) {
  if (!Source) {
    FillWithBackground();
    return;
  }
  if (auto* View = dynamic_cast<TZodivErView*>(Source)) {
    FIEBitmap->Assign(View->GetIEBitmap());
    SetBackground(View->Background());
    SetDpi(View->DpiX(), View->DpiY());
    Update();
    ImageChange();
  } else if (auto* Bmp = dynamic_cast<TBitmap*>(Source)) {
    FIEBitmap->CopyFromTBitmap(Bmp);
    // ie1g and ie24RGB are taken as they come; a bitmap in another format is converted to ie24RGB.
    if (FIEBitmap->GetPixelFormat() != ie1g && FIEBitmap->GetPixelFormat() != ie24RGB)
      FIEBitmap->SetPixelFormat(ie24RGB);
    Update();
    ImageChange();
  }
}

void TZodivErView::SetBounds(Integer ALeft, Integer ATop, Integer AWidth, Integer AHeight) {
  TIEView::SetBounds(ALeft, ATop, AWidth, AHeight);
  // While loading or designing, the placeholder image follows the control's size, with at least
  // one pixel a side, and its old content is lost. At run time resizing the control leaves the
  // image alone.
  if ((ComponentState() & (csReading | csDesigning | csLoading)) && FIEBitmap) {
    const TIEPixelFormat Format = FIEBitmap->GetPixelFormat() == ieNull ? ie24RGB : FIEBitmap->GetPixelFormat();
    FIEBitmap->Allocate(std::max<Integer>(AWidth, 1), std::max<Integer>(AHeight, 1), Format);
    FIEBitmap->Fill(static_cast<double>(Background()));
  }
}

void TZodivErView::InvalidateViewRect(const TRect&) {
  // The surface is repainted whole; the rectangle only narrows what the screen needs to show.
  FBackBufferDirty = true;
  // Lighter than Update: zoom, scroll position and mask stay untouched, and the next Paint renders
  // the buffer because of the dirty flag.
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Transition engine

void TZodivErView::CreateTransitionEffects() {
  // Created on first need, so a view without transitions has none; other code must check
  // FTransition for null or call this first.
  if (!FTransition) FTransition = new TIETransitionEffects(this);
}

void TZodivErView::StopTransition() {
  if (FTransition) FTransition->Stop();
  Update();
}

TNotifyEvent TZodivErView::OnTransitionStop() const { return FTransition ? FTransition->OnTransitionStop : nullptr; }

void TZodivErView::SetOnTransitionStop(TNotifyEvent Value) {
  // The handler is stored in the engine, so the engine has to exist even if no transition has been
  // started yet.
  CreateTransitionEffects();
  FTransition->OnTransitionStop = std::move(Value);
}

std::function<void(TObject*, Integer)> TZodivErView::OnTransitionStep() const {
  return FTransition ? FTransition->OnTransitionStep : nullptr;
}

void TZodivErView::SetOnTransitionStep(std::function<void(TObject*, Integer)> Value) {
  CreateTransitionEffects();
  FTransition->OnTransitionStep = std::move(Value);
}

// ---------------------------------------------------------------------------------------------
// Paint suspension

void TZodivErView::SuspendPaint() { ++FPaintSuspension; }

// Suspensions nest: after two calls of SuspendPaint the first resume returns 1 and refreshes
// nothing, the second returns 0 and updates. A surplus call leaves the count at 0 but still
// updates.
Integer TZodivErView::ResumePaint() {
  if (FPaintSuspension > 0) --FPaintSuspension;
  if (FPaintSuspension == 0) Update();
  return FPaintSuspension;
}

// Lowers the count without a refresh, for a caller that brings the view up to date itself.
Integer TZodivErView::ResumePaintQuiet() {
  if (FPaintSuspension > 0) --FPaintSuspension;
  return FPaintSuspension;
}

// ---------------------------------------------------------------------------------------------
// Draw area

bool TZodivErView::HasParentWindow() { return Parent() != nullptr; }

// Off-screen painting uses the control's full size, a live window its client area, which shrinks
// when a scroll bar appears. The fallback of 50 keeps the fit calculation away from a zero area
// before there is a window.
Integer TZodivErView::DrawAreaWidth() {
  if (OffScreenPaint) return Width();
  if (HasParentWindow() && HandleAllocated()) return ClientWidth();
  return 50;
}

Integer TZodivErView::DrawAreaHeight() {
  if (OffScreenPaint) return Height();
  if (HasParentWindow() && HandleAllocated()) return ClientHeight();
  return 50;
}

// ---------------------------------------------------------------------------------------------
// The refresh pipeline

void TZodivErView::Update() {
  if (FUpdateSuspension > 0 || IsLoadingOrDestroying()) return;
  // Resize checks this flag, so a size change caused by the scroll bars set below does not start
  // another Update from inside this one.
  FlagGuard InUpdate(FInUpdate);

  // -1 drops the cached masked alpha of every layer, a valid index that of one layer, and another
  // value drops none. The reset to -1 afterwards limits such a choice to a single Update.
  if (FLayerToRefresh == -1) {
    for (TIELayer* L : FLayers) {
      delete L->MaskedAlpha;
      L->MaskedAlpha = nullptr;
    }
  } else if (FLayerToRefresh >= 0 && FLayerToRefresh < LayerCount()) {
    delete FLayers[FLayerToRefresh]->MaskedAlpha;
    FLayers[FLayerToRefresh]->MaskedAlpha = nullptr;
  }
  FLayerToRefresh = -1;

  SyncLayers();

  if ((FAutoFit || FAutoStretch || FAutoShrink) && FViewport.ImageWidth != 0 && FViewport.ImageHeight != 0) {
    double Z = 100;
    if (FViewport.ImageWidth >= 2 || FViewport.ImageHeight >= 2) {
      try {
        Integer MX = 0, MY = 0;
        GetFitMargins(true, MX, MY);
        const double W = FViewport.ImageWidth, H = FViewport.ImageHeight;
        const double AW = DrawAreaWidth() - 2 * MX, AH = DrawAreaHeight() - 2 * MY;
        const bool Shrink = FAutoShrink || FAutoFit;
        const bool Stretch = FAutoStretch || FAutoFit;
        if (W != 0 && H != 0 && AW > 0 && AH > 0) {
          bool Use;
          // The axis with the larger ratio decides. A 2000 by 500 image in a 400 by 400 area gives
          // 5 against 1.25, so width counts, and 2000 > 400 asks for shrinking. A 200 by 100 image
          // gives 0.5 against 0.25 and asks for stretching; with only FAutoShrink set it stays at
          // 100.
          if (W / AW > H / AH)
            Use = W > AW ? Shrink : Stretch;
          else
            Use = H > AH ? Shrink : Stretch;
          Z = Use ? FitZoom() : 100;
        }
        // Z == Z is false only for NaN; an infinite result is caught by the upper limit.
        if (!(Z == Z) || Z > 1e7) Z = 100;  // a fit that cannot be computed shows the image as it is
      } catch (...) {
        Z = 100;
      }
    }
    FViewport.ZoomX = FViewport.ZoomY = Z;
    if (FViewport.ZoomX < 1) FViewport.ZoomX = 1;
    if (FViewport.ZoomY < 1) FViewport.ZoomY = 1;
    // The order matters: the factors follow from the new zoom, the area and tables are rebuilt
    // next, and ViewChange comes last because overrides such as TZodivErVect's place their editor
    // by the finished coordinates.
    RecomputeZoomFactors();
    ComputeVisibleArea();
    BuildCoordinateTables();
    ViewChange(1);
    FFilterDelay = 0;
    FOutlineSkip = 0;
  }

  const Integer IW = FIEBitmap->GetWidth(), IH = FIEBitmap->GetHeight();
  if (IW != FLastUpdateWidth || IH != FLastUpdateHeight) {
    FLastUpdateWidth = IW;
    FLastUpdateHeight = IH;
    if (FSelectionMask->Width != IW || FSelectionMask->Height != IH) {
      // An existing selection is carried over to the new size; without one a blank mask is simply
      // allocated.
      if (FSelected) {
        FSelectionMask->Resize(IW, IH);
        FSelectionMask->SyncFull();
        FSelectionMask->SyncRect();
      } else {
        FSelectionMask->AllocateBits(IW, IH, FMaskDepth);
      }
    }
    if (FIEBitmap->HasAlphaChannel()) {
      TIEBitmap* Alpha = FIEBitmap->GetAlphaChannel();
      if (Alpha->GetWidth() != IW || Alpha->GetHeight() != IH) {
        // An alpha channel of the wrong size is replaced, not scaled: its old values are lost and
        // the image becomes fully opaque.
        Alpha->Allocate(IW, IH, ie8g);
        Alpha->Fill(255);
        Alpha->Full = true;
      }
    }
  }

  // Without a window the zoom, mask and alpha are already up to date; scroll bars and repainting
  // have to wait for a later Update.
  if (!HandleAllocated()) return;

  if (!DesignMode() && HasParentWindow()) {
    const Integer W0 = DrawAreaWidth(), H0 = DrawAreaHeight();
    FLastDrawAreaWidth = W0;
    FLastDrawAreaHeight = H0;
    Integer MaxX = 0, MaxY = 0;
    GetMaxViewXY(MaxX, MaxY);
    bool Lowered = false;
    // A smaller image or zoom can leave the position past the end: ViewX 300 with a maximum of 120
    // becomes 120. ViewChange is called only if something was lowered.
    if (FViewport.ViewX > MaxX) {
      FViewport.ViewX = MaxX;
      Lowered = true;
    }
    if (FViewport.ViewY > MaxY) {
      FViewport.ViewY = MaxY;
      Lowered = true;
    }
    if (Lowered) ViewChange(0);
    try {
      UpdateScrollBars();
    } catch (...) {
      // A scroll bar that cannot be set leaves the view usable; the next Update tries again.
    }
    // A scroll bar that came or went changed the draw area, say from 400 to 383 wide, so fit and
    // limits are worked out again. FUpdateReentry allows one such extra pass; otherwise a bar that
    // toggles with the fit could recurse endlessly.
    if ((DrawAreaWidth() != W0 || DrawAreaHeight() != H0) && !FUpdateReentry) {
      FlagGuard Reentry(FUpdateReentry);
      Update();
    }
  }

  ComputeImageExtent();
  FBackBufferDirty = true;
  FFullRepaint = true;
  if (HasParentWindow() && !FSuppressInvalidate && FInvalidateOnUpdate) Invalidate();
  if (FNavigator) {
    FNavigator->Update();
    SyncNavigator();
  }
}

void TZodivErView::Resize() {
  if (FTransition) FTransition->Stop();
  TIEView::Resize();
  // Inside Update the size change is handled by Update itself, and without layers there is nothing
  // to refresh.
  if (!FInUpdate && FLayers.size() > 0) Update();
}

void TZodivErView::Paint() {
  if (!HandleAllocated()) return;
  if (!((HasParentWindow() && DrawAreaWidth() != 0 && DrawAreaHeight() != 0) || OffScreenPaint)) return;
  try {
    // Design mode paints only the background, straight to the canvas, as it has no back buffer.
    if (DesignMode()) {
      PaintViewBackground(true, Canvas(), nullptr, FBackgroundStyle, Background(), TRect{0, 0, Width(), Height()},
                          TRect{0, 0, 0, 0}, FChessboardSize, FChessboardBrushStyle, FGradientEndColor,
                          FWallPaper.get(), FWallPaperStyle);
    } else {
      const TRect Whole{0, 0, DrawAreaWidth(), DrawAreaHeight()};
      // While painting is suspended or a background write runs, the image is not read; the
      // selection and OnPaint still take their turn.
      if (FPaintSuspension == 0 && !BackgroundWriteUnderway()) {
        TRect R = Whole;
        // After Update the whole area is copied, since everything may have moved; otherwise the
        // clip rectangle is enough. An empty clip rectangle counts as the whole area.
        if (!FFullRepaint) {
          R = Canvas()->ClipRect();
          if (R.Right == 0 || R.Bottom == 0) R = Whole;
        }
        CopyBackBuffer(R);
        if (OnDrawCanvas) OnDrawCanvas(this, Canvas(), Whole);
      }
      FFullRepaint = false;
      if (!FRectangleMove) DrawSelection(this, false);
      if (OnPaint) OnPaint(this);
      // A view the keyboard works in says so: the focus frames its edge, over whatever is there.
      if (Focused() && HasParentWindow()) Canvas()->DrawFocusRect(Whole);
    }
    FPaintErrorReported = false;
  } catch (const EAbort&) {
  } catch (...) {
    // A failure that repeats at every paint would otherwise flood the user with the same box;
    // it is reported once and again only after a paint has gone through.
    if (!FPaintErrorReported) {
      FPaintErrorReported = true;
      if (Application) Application->HandleException(this);
    }
  }
  // This and the hint box come after the catch blocks, so they appear even when painting the image
  // has failed.
  if (FDrawVersion) DrawVersionText();
  if (!FHintText.empty() && FEnableInteractionHints) {
    Integer X = FHintX, Y = FHintY;
    IEDrawInfoBox(Canvas(), X, Y, FHintText, FHintTemplate);
  }
  if (FCreatedWithOwner && FCursorPending) {
    FCursorPending = false;
    SetCursor(FUserCursor);
  }
}

void TZodivErView::CopyBackBuffer(const TRect& R) {
  if (!HasParentWindow() && !OffScreenPaint) return;
  const Integer W = DrawAreaWidth(), H = DrawAreaHeight();
  if (W <= 0 || H <= 0) return;
  if (FBackBuffer->GetWidth() != W || FBackBuffer->GetHeight() != H ||
      FBackBuffer->GetPixelFormat() != ie24RGB) {
    FBackBuffer->Location = ieTBitmap;
    FBackBuffer->Allocate(W, H, ie24RGB);
    // Fresh memory holds no picture yet, so it must be rendered before it is copied.
    FBackBufferDirty = true;
  }
  if (FBackBufferDirty) {
    RenderToBitmap(FBackBuffer.get(), nullptr, &R, true, true);
    // Fires only when the buffer was rendered, so what a handler draws into it survives plain
    // repaints; OnDrawCanvas has to draw at each copy.
    if (OnDrawBackBuffer) OnDrawBackBuffer(this);
    FBackBufferDirty = false;
  }
  // The rectangle can be larger than the buffer: 900 wide with W at 800 copies 800.
  const Integer CW = std::min(R.Width(), W), CH = std::min(R.Height(), H);
  if (CW <= 0 || CH <= 0) return;
  const TRect Area{R.Left, R.Top, R.Left + CW, R.Top + CH};
  TCanvas* Source = FBackBuffer->GetCanvas();
  Canvas()->CopyRect(Area, Source, Area);
  // Drawn after the copy, because copying the buffer would cover it.
  if (FPolygonInProgress && !FLasso) DrawRubberBand();
}

void TZodivErView::DrawVersionText() {
  const AnsiString Text = "ZodivEr Version " + IEViewLibraryVersion() + " - " + IntToStr(10) + "/" + IntToStr(12) +
                          "/" + IntToStr(2026);
  TCanvas* C = Canvas();
  C->Font()->SetName("Arial");
  C->Font()->SetHeight(13);
  C->Font()->SetColor(0);
  C->Brush()->SetStyle(bsSolid);
  C->Brush()->SetColor(0xFFFFFF);
  // Measured after the font is set, since the size that places the text in the lower right corner
  // depends on it.
  const Integer TW = C->TextWidth(Text), TH = C->TextHeight(Text);
  C->TextOut(DrawAreaWidth() - TW, DrawAreaHeight() - TH, Text);
}

// ---------------------------------------------------------------------------------------------
// Messages

NativeInt TZodivErView::HandleViewMessage(Cardinal Msg, NativeInt WParam, NativeInt LParam) {
  // Posted messages end up here, so a worker thread can ask for a refresh or a notification
  // without calling the view directly. Unknown messages are ignored and also return 0.
  switch (Msg) {
    case IEM_UPDATE:
      Update();
      return 0;
    case IEM_PROGRESS:
      if (FOnProgress) FOnProgress(this, static_cast<Integer>(WParam));
      return 0;
    case IEM_FINISHWORK:
      if (FOnFinishWork) FOnFinishWork(this);
      return 0;
    case IEM_NEWFRAME:
    case IEM_EVENT:
      // The video player of this platform is a holder that never connects a filter graph, so
      // there is never a frame or a player event to pass on.
      (void)LParam;
      return 0;
    default:
      return 0;
  }
}

bool TZodivErView::WantSpecialKey(Word CharCode, TShiftState Shift) {
  bool Handled = false;
  if (OnSpecialKey) OnSpecialKey(this, CharCode, Shift, Handled);
  return Handled;
}

void TZodivErView::DoEnter() {
  TIEView::DoEnter();
  // Paint draws a focus frame, so gaining or losing focus needs a repaint; the buffer itself stays
  // valid.
  Invalidate();
}

void TZodivErView::DoExit() {
  TIEView::DoExit();
  Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Properties

void TZodivErView::SetZoomFilter(TResampleFilter Value) {
  const bool Changed = Value != FZoomFilter;
  // Saved even when the filter is unchanged, so the saved value always matches the latest one set
  // here.
  FSavedZoomFilter = Value;
  FZoomFilter = Value;
  if (Changed) Update();
}

void TZodivErView::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  Update();
}

void TZodivErView::SetBackgroundStyle(TIEBackgroundStyle Value) {
  FBackgroundStyle = Value;
  // Needed for design mode, where Update returns before it can invalidate.
  Invalidate();
  Update();
}

void TZodivErView::SetEnableAlphaChannel(bool Value) {
  FEnableAlphaChannel = Value;
  Update();
}

void TZodivErView::SetSelectionOptions(TIESelectionOptions Value) {
  FSelectionOptions = Value;
  // Only the current polygon takes the new options; others in FPolygons keep theirs.
  if (FPolygon) {
    FPolygon->Animated = (Value & iesoAnimated) != 0;
    FPolygon->Sizeable = (Value & iesoSizeable) != 0;
  }
  Update();
}

// Requests no repaint: the colour shows when the selection is next drawn.
void TZodivErView::SetSelectionColor1(TColor Value) {
  FSelectionColor1 = Value;
  if (FPolygon) FPolygon->Color1 = Value;
}

void TZodivErView::SetSelectionColor2(TColor Value) {
  FSelectionColor2 = Value;
  if (FPolygon) FPolygon->Color2 = Value;
}

void TZodivErView::SetLegacyBitmap(bool Value) {
  if (Value == FLegacyBitmapOn) return;
  FLegacyBitmapOn = Value;
  if (!Value) {
    FIEBitmap->SetLocation(ieFile);
    // The pixels have moved out of the platform bitmap, so the borrowed pointer is dropped;
    // switching back on fetches it anew.
    FLegacyBitmap = nullptr;
  } else {
    FIEBitmap->SetLocation(ieTBitmap);
    FLegacyBitmap = FIEBitmap->GetVclBitmap();
  }
  // Called after the switch, so a listener that asks for GetBitmap already gets the new answer,
  // null when the legacy bitmap is off.
  CallNotifyCallbacks();
  Update();
}
