/*
 * Runs image operations on one current image, which is the component's own, a view's, a wrapper
 * around a framework bitmap, or one lent by a caller. FOwnsImage says whether the image must be
 * deleted here, and FAttachedBitmap is set while the image wraps a framework bitmap. An area
 * operation calls BeginAreaOperation, edits the bitmap it is given and hands it to
 * EndAreaOperation, which merges and refreshes. The dialog settings kept for the component are
 * defined here too.
 */
#include "imaging/proc/ie_proc.h"

#include "imaging/core/ie_bitmap.h"
#include "imaging/core/ie_helpers.h"
#include "imaging/core/ie_mask.h"
#include "imaging/core/ie_view_base.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/graphics_objects.h"
#include "platform/rtl/streams.h"

// ---------------------------------------------------------------- dialog settings

TIPDialogParams::TIPDialogParams() : FDialogState(std::make_unique<TMemoryStream>()) { Reset(); }

TIPDialogParams::~TIPDialogParams() = default;

// Relies on FDialogState already existing, which the constructor's initialiser sees to. The matrix
// is left with a lone 1 at its centre.
void TIPDialogParams::Reset() {
  const TRGB black{0, 0, 0}, white{255, 255, 255};
  for (Integer& s : FSettings) s = -1;
  for (DWORD& w : Words) w = 0;
  for (auto& row : Matrix)
    for (Integer& v : row) v = 0;
  Matrix[1][1] = 1;
  MatrixDivisor = 0;
  ColorPair1[0] = black;
  ColorPair1[1] = white;
  ColorPair2[0] = black;
  ColorPair2[1] = white;
  Values1[0] = 0;
  Values1[1] = 0;
  Values2[0] = 150;
  Values2[1] = 150;
  Color = white;
  Values3[0] = 0;
  Values3[1] = 1;
  Values3[2] = 0;
  Values3[3] = 0;
  Values4[0] = 150;
  Values4[1] = 150;
  Amount = 1.7;
  Values5[0] = 1;
  Values5[1] = 10;
  Values5[2] = 10;
  Values6[0] = Values6[1] = Values6[2] = 0;
  Value7 = 1;
  Range[0] = 0.0;
  Range[1] = 1.0;
  Values8[0] = 1;
  Values8[1] = 4;
  Flag = true;
  FDialogState->Clear();
}

// Like the three setters below, it discards the stored dialog state on each write, even when the
// value is the same.
void TIPDialogParams::SetSetting1(Integer Value) {
  FSettings[0] = Value;
  FDialogState->Clear();
}
void TIPDialogParams::SetSetting2(Integer Value) {
  FSettings[1] = Value;
  FDialogState->Clear();
}
void TIPDialogParams::SetSetting3(Integer Value) {
  FSettings[2] = Value;
  FDialogState->Clear();
}
void TIPDialogParams::SetSetting4(Integer Value) {
  FSettings[3] = Value;
  FDialogState->Clear();
}

// ---------------------------------------------------------------- creation and attachment

TZodivErProc::TZodivErProc(TComponent* AOwner)
    : TComponent(AOwner),
      AutoUndo(AOwner != nullptr),
      FImage(new TIEBitmap),
      FOwnsImage(true),
      FDialogParams(std::make_unique<TIPDialogParams>()),
      FPreviewFont(std::make_unique<TFont>()) {}

// The callback captures this component, so it is withdrawn before anything its handler uses is
// released.
TZodivErProc::~TZodivErProc() {
  RemoveViewCallback();
  ClearAllUndo();
  ClearAllRedo();
  ReleaseImage();
}

// A handle of -1 means that none is registered, so repeated calls do nothing. It needs the old
// FAttachedView and must therefore run before that field changes.
void TZodivErProc::RemoveViewCallback() {
  if (FAttachedView && FNotifyHandle >= 0) FAttachedView->RemoveNotifyCallback(FNotifyHandle);
  FNotifyHandle = -1;
}

// Leaves FImage nil; callers put another image in its place where one is needed.
void TZodivErProc::ReleaseImage() {
  if (FOwnsImage) delete FImage;
  FImage = nullptr;
  FOwnsImage = false;
}

void TZodivErProc::TakeOwnImage() {
  ReleaseImage();
  FImage = new TIEBitmap;
  FOwnsImage = true;
}

// The callback is renewed even for the same view, while the free notification is dropped only when
// the view changes.
void TZodivErProc::SetAttachedZodivEr(TIEView* View) {
  RemoveViewCallback();
  if (FAttachedView && FAttachedView != View) FAttachedView->RemoveFreeNotification(this);
  FAttachedView = View;
  FAttachedBitmap = nullptr;
  if (!View) {
    TakeOwnImage();
    return;
  }
  ReleaseImage();
  FAttachedBitmap = View->GetBitmap();
  FImage = View->GetIEBitmap();
  if (FImage) {
    FAttachedBitmap = nullptr;
  } else {
    // A view that still draws from a framework bitmap: work on that bitmap's rows.
    FImage = new TIEBitmap;
    FOwnsImage = true;
    FImage->EncapsulateTBitmap(FAttachedBitmap, true);
  }
  View->FreeNotification(this);
  // Only one source is attached at a time, so a picture gives way to the view.
  if (FAttachedImage) {
    FAttachedImage->RemoveFreeNotification(this);
    FAttachedImage = nullptr;
  }
  FNotifyHandle = View->AddNotifyCallback([this](TIEView* V, bool Destroying) { ViewNotify(V, Destroying); });
}

void TZodivErProc::ViewNotify(TIEView* View, bool Destroying) {
  // A late call from a view that has since been replaced must not disturb the present image.
  if (View != FAttachedView) return;
  if (Destroying) {
    // The view has already let go of its callback list.
    FNotifyHandle = -1;
    FAttachedView = nullptr;
    FAttachedBitmap = nullptr;
    TakeOwnImage();
    return;
  }
  FAttachedBitmap = View->GetBitmap();
  // While a view is attached, an owned image is the wrapper made for its framework bitmap and is
  // wrapped again. Otherwise the pointer was borrowed and is fetched anew, as the view may have
  // changed its image.
  if (FOwnsImage) {
    FImage->EncapsulateTBitmap(FAttachedBitmap, true);
  } else {
    FImage = View->GetIEBitmap();
    if (FImage) FAttachedBitmap = nullptr;
  }
}

void TZodivErProc::SetAttachedTImage(TImage* Image) {
  if (!Image) {
    // Only the picture's own wrapper is emptied: a view's or a caller's image is not ours to
    // clear, and a view stays attached with its callback so the image keeps following it.
    if (FAttachedImage) {
      FAttachedImage->RemoveFreeNotification(this);
      FAttachedImage = nullptr;
      if (FOwnsImage) FImage->FreeImage(true);
      FAttachedBitmap = nullptr;
    }
    return;
  }
  RemoveViewCallback();
  FAttachedBitmap = Image->Picture()->Bitmap();
  // An image that is not owned belongs to a view or a caller, so a new wrapper is made instead of
  // turning theirs into one.
  if (!FOwnsImage) {
    FImage = new TIEBitmap;
    FOwnsImage = true;
  }
  FImage->EncapsulateTBitmap(FAttachedBitmap, true);
  if (FAttachedImage && FAttachedImage != Image) FAttachedImage->RemoveFreeNotification(this);
  FAttachedImage = Image;
  Image->FreeNotification(this);
  if (FAttachedView) {
    FAttachedView->RemoveFreeNotification(this);
    FAttachedView = nullptr;
  }
}

void TZodivErProc::AttachBitmap(TIEBitmap* Bitmap) {
  // Nil while a view or a picture is attached keeps that attachment whole; dropping only the
  // view's callback would leave the component holding an image the view may free.
  if (!Bitmap && (FAttachedView || FAttachedImage)) return;
  RemoveViewCallback();
  SetWorkBitmap(Bitmap);
  if (Bitmap) {
    if (FAttachedView) FAttachedView->RemoveFreeNotification(this);
    if (FAttachedImage) FAttachedImage->RemoveFreeNotification(this);
    FAttachedView = nullptr;
    FAttachedImage = nullptr;
  }
}

// The bitmap stays the caller's and must outlive its use here. With nil there is no image at all,
// and BeginOperation answers false.
void TZodivErProc::SetWorkBitmap(TIEBitmap* Bitmap) {
  FAttachedBitmap = nullptr;
  ReleaseImage();
  FImage = Bitmap;
  FOwnsImage = false;
}

void TZodivErProc::Notification(TComponent* AComponent, TOperation Operation) {
  TComponent::Notification(AComponent, Operation);
  if (Operation != opRemove || !AComponent) return;
  if (AComponent == FAttachedView) {
    // Reached only when the view's own goodbye did not come first; its callback list is
    // already gone by now, so there is nothing to remove from it.
    FNotifyHandle = -1;
    FAttachedView = nullptr;
    FAttachedBitmap = nullptr;
    TakeOwnImage();
  } else if (AComponent == FAttachedImage) {
    // The wrapper works on the rows of the departing picture's bitmap, so it is replaced by an
    // empty image.
    FAttachedImage = nullptr;
    FAttachedBitmap = nullptr;
    TakeOwnImage();
  }
}

// ---------------------------------------------------------------- properties and events

TColor TZodivErProc::Background() const { return FAttachedView ? FAttachedView->Background() : FBackground; }

// FBackground keeps its own value while a view is attached and applies again once the view is
// gone.
void TZodivErProc::SetBackground(TColor Value) {
  if (FAttachedView) FAttachedView->SetBackground(Value);
  else FBackground = Value;
}

void TZodivErProc::SetPreviewFont(TFont* Value) {
  if (Value) FPreviewFont->Assign(Value);
}

void TZodivErProc::Update() {
  // A framework bitmap has no room for an alpha channel.
  if (FAttachedBitmap && FImage) FImage->RemoveAlphaChannel(false, clWhite);
  if (FAttachedView) {
    FAttachedView->Update();
    FAttachedView->ImageChange();
  } else if (FAttachedBitmap) {
    FAttachedBitmap->SetModified(true);
  }
}

void TZodivErProc::FinishWork() {
  if (OnProgress) OnProgress(this, 100);
  if (OnFinishWork) OnFinishWork(this);
}

// ---------------------------------------------------------------- pixel-format gate

namespace {

// For each current format, the formats to convert to in order of preference.
constexpr TIEPixelFormat ConversionTable[IEPixelFormatCount][7] = {
    /* ieNull   */ {ieNull, ieNull, ieNull, ieNull, ieNull, ieNull, ieNull},
    /* ie1g     */ {ie8g, ie16g, ie32f, ie24RGB, ieNull, ieNull, ieNull},
    /* ie8p     */ {ie24RGB, ieCMYK, ieRGB48, ieCIELab, ieNull, ieNull, ieNull},
    /* ie8g     */ {ie16g, ie32f, ie24RGB, ieCMYK, ieRGB48, ieNull, ieNull},
    /* ie16g    */ {ie32f, ie8g, ieRGB48, ie24RGB, ieCMYK, ieNull, ieNull},
    /* ie24RGB  */ {ieCMYK, ieCIELab, ieRGB48, ie8p, ie16g, ie8g, ieNull},
    /* ie32f    */ {ie16g, ie8g, ie24RGB, ieRGB48, ieCIELab, ieNull, ieNull},
    /* ieCMYK   */ {ie24RGB, ieRGB48, ieCIELab, ie8g, ieNull, ieNull, ieNull},
    /* ieRGB48  */ {ie24RGB, ieCMYK, ieCIELab, ie16g, ieNull, ieNull, ieNull},
    /* ieCIELab */ {ie24RGB, ieCMYK, ieRGB48, ie8g, ieNull, ieNull, ieNull},
    /* ie32RGB  */ {ie24RGB, ieCMYK, ieRGB48, ie8g, ieNull, ieNull, ieNull},
};

bool InSet(TIEPixelFormatSet Set, TIEPixelFormat Format) { return (Set & IEFormatSet(Format)) != 0; }

}  // namespace

// Finds a format the operation accepts, converting FImage if AutoConvertFormat permits. FImage
// must not be nil; BeginOperation tests that first.
bool TZodivErProc::CheckPixelFormat(TIEPixelFormatSet Allowed) {
  const TIEPixelFormat current = FImage->GetPixelFormat();
  if (Allowed == IEAnyFormat || InSet(Allowed, current)) return true;
  if (!AutoConvertFormat) return false;
  if (current < IEPixelFormatCount) {
    // The current format is the row index, so the table's rows must follow the order of the format
    // values. A 1-bit image allowed ie8g or ie24RGB becomes ie8g, which its row lists first.
    for (TIEPixelFormat target : ConversionTable[current]) {
      if (target == ieNull) break;
      if (InSet(Allowed, target)) {
        FImage->SetPixelFormat(target);
        return true;
      }
    }
  }
  // Reached when the row names nothing allowed. No row contains ie1g, for example, so an operation
  // that accepts only that format converts here.
  for (Integer f = ie32RGB; f >= ieNull; --f) {
    if (InSet(Allowed, static_cast<TIEPixelFormat>(f))) {
      FImage->SetPixelFormat(static_cast<TIEPixelFormat>(f));
      return true;
    }
  }
  return false;
}

bool TZodivErProc::BeginOperation(TIEPixelFormatSet Allowed) {
  if (!FImage) return false;
  // Wrapped afresh before each operation, as the framework bitmap may have changed since the last
  // one.
  if (FAttachedBitmap) FImage->EncapsulateTBitmap(FAttachedBitmap, false);
  return CheckPixelFormat(Allowed);
}

// ---------------------------------------------------------------- work area

bool TZodivErProc::GetWorkArea(Integer& X1, Integer& Y1, Integer& X2, Integer& Y2, const TPoint*& Poly,
                               Integer& PolyCount, TIEMask*& Mask) {
  if (FImage && FAttachedBitmap) FImage->EncapsulateTBitmap(FAttachedBitmap, false);
  X1 = 0;
  Y1 = 0;
  X2 = FImage ? FImage->GetWidth() : 0;
  Y2 = FImage ? FImage->GetHeight() : 0;
  Poly = nullptr;
  PolyCount = 0;
  Mask = nullptr;
  if (!FAttachedView) return false;
  // Mask can be set even when the answer is false: a view may have a mask object without a
  // selection.
  Mask = FAttachedView->GetSelectionMask();
  if (!Mask) return false;
  if (!FAttachedView->HasSelection()) return false;
  if (!Mask->IsEmpty()) {
    X1 = Mask->X1;
    Y1 = Mask->Y1;
    // The mask's corners are inclusive and the area's ends are not: columns 10 to 19 become 10 and
    // 20.
    X2 = Mask->X2 + 1;
    Y2 = Mask->Y2 + 1;
  }
  Poly = FAttachedView->GetSelectionPolygon();
  PolyCount = FAttachedView->GetSelectionPolygonCount();
  return true;
}

bool TZodivErProc::BeginAreaOperation(TIEPixelFormatSet Allowed, Integer& X1, Integer& Y1, Integer& X2, Integer& Y2,
                                      const AnsiString& Caption, TIEBitmap*& WorkBitmap, TIEMask*& Mask) {
  WorkBitmap = nullptr;
  Mask = nullptr;
  // Saved before BeginOperation, which may convert the pixel format, so the undo step precedes
  // that change as well.
  if (AutoUndo) SaveUndoCaptioned(Caption, ieuImage);
  if (!BeginOperation(Allowed)) return false;
  const TPoint* poly = nullptr;
  Integer polyCount = 0;
  GetWorkArea(X1, Y1, X2, Y2, poly, polyCount, Mask);
  // Without a usable mask the operation works on FImage itself; EndAreaOperation recognises this
  // by comparing the pointers.
  if (!Mask || Mask->IsEmpty()) {
    WorkBitmap = FImage;
    X1 = 0;
    Y1 = 0;
    X2 = FImage->GetWidth();
    Y2 = FImage->GetHeight();
    return true;
  }
  // The box may reach past an image that shrank since the selection was made.
  const Integer left = IEMax(Mask->X1, 0), top = IEMax(Mask->Y1, 0);
  const Integer right = IEMin(Mask->X2, FImage->GetWidth() - 1), bottom = IEMin(Mask->Y2, FImage->GetHeight() - 1);
  // The box misses the image altogether: with 100 columns and a box starting at 120, left is 120
  // and right is 99. The whole image is used and the mask is dropped.
  if (right < left || bottom < top) {
    WorkBitmap = FImage;
    X1 = 0;
    Y1 = 0;
    X2 = FImage->GetWidth();
    Y2 = FImage->GetHeight();
    Mask = nullptr;
    return true;
  }
  auto* work = new TIEBitmap;
  work->Location = ieMemory;
  // Sized by the mask's full box, not the clipped one: columns 90 to 119 of a 100-column image
  // still give 30 columns.
  if (!work->Allocate(Mask->X2 - Mask->X1 + 1, Mask->Y2 - Mask->Y1 + 1, FImage->GetPixelFormat())) {
    delete work;
    return false;
  }
  FImage->CopyPaletteTo(work);
  FImage->CopyRectTo(work, Mask->X1, Mask->Y1, 0, 0, work->GetWidth(), work->GetHeight());
  WorkBitmap = work;
  // From here the area is counted from the work bitmap's corner, not the image's.
  X1 = 0;
  Y1 = 0;
  X2 = work->GetWidth();
  Y2 = work->GetHeight();
  return true;
}

// Must follow each BeginAreaOperation that answered true. A separate work bitmap is merged through
// the mask and deleted here, so the caller must not use it afterwards.
void TZodivErProc::EndAreaOperation(TIEBitmap* WorkBitmap, TIEMask* Mask) {
  if (WorkBitmap && WorkBitmap != FImage) {
    if (Mask) {
      Mask->CopyBitmapThroughMask(FImage, WorkBitmap, false, true, false);
      if (WorkBitmap->HasAlphaChannel()) {
        WorkBitmap->GetAlphaChannel()->SyncOpaqueFlag();
        // The alpha is merged only when the work bitmap has some transparency, and the image's own
        // channel must then stop claiming to be opaque.
        if (!WorkBitmap->GetAlphaChannel()->Full) {
          Mask->CopyAlphaThroughMask(FImage, WorkBitmap, false, true);
          FImage->GetAlphaChannel()->Full = false;
        }
      }
    }
    delete WorkBitmap;
  }
  Update();
}

// ---------------------------------------------------------------- clear

void TZodivErProc::Clear() {
  // IEAnyFormat passes without a conversion, so the undo step taken after it still holds the image
  // as it was.
  if (!BeginOperation(IEAnyFormat)) return;
  if (AutoUndo) SaveUndoCaptioned("Clear", ieuImage);
  FImage->Fill(Background());
  Update();
  FinishWork();
}
