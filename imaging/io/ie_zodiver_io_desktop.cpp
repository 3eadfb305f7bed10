// The component's windowing side: picture controls, the preview font, and what the component
// asks of a program's windows (TIEIODesktopCalls). Kept apart from the rest of the component so
// that a program that only loads and saves images links none of it: a program that attaches a
// picture control or shows the parameter dialogs links it through those calls, and a program
// with windows installs the calls at start-up.
#include "imaging/core/ie_system_probes.h"
#include "imaging/io/ie_zodiver_io.h"
#include "platform/gui/application.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/extctrls.h"
#include "platform/gui/graphics_objects.h"

void TZodivErIO::SetAttachedTImage(TImage* Picture) {
  if (FAttachedZodivEr) SetAttachedZodivEr(nullptr);  // the view's image is not ours to wrap
  if (FAttachedTImage && FAttachedTImage != Picture) FAttachedTImage->RemoveFreeNotification(this);
  if (!Picture) {
    if (FAttachedTImage) FImage->FreeImage(true);
    FAttachedTImage = nullptr;
    FPictureBitmap = nullptr;
    return;
  }
  if (!FOwnsImage) {
    FImage = new TIEBitmap;
    FOwnsImage = true;
  }
  FPictureBitmap = Picture->Picture()->Bitmap();
  FImage->EncapsulateTBitmap(FPictureBitmap, true);
  Picture->FreeNotification(this);
  FAttachedTImage = Picture;
}

TFont* TZodivErIO::PreviewFont() const {
  if (!FPreviewFont) FPreviewFont = std::make_unique<TFont>();
  return FPreviewFont.get();
}

void TZodivErIO::SetPreviewFont(TFont* Value) {
  if (Value) PreviewFont()->Assign(Value);
}

namespace {

const TIEIODesktopCalls kDesktop = {
    [](TZodivErIO& IO, const WideString& FileName, Integer Width, Integer Height, bool WithAlpha) {
      IO.ImportMetafile(FileName, Width, Height, WithAlpha);
    },
    []() -> TWinControl* { return Screen ? Screen->ActiveForm() : nullptr; },
    [](TComponent* Component) { return IEFindHandle(Component); },
};

}  // namespace

void IERegisterIODesktop() { IEInstallIODesktop(&kDesktop); }
