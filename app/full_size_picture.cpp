/*
 * SetPicture stores the bitmap and requests a repaint; Paint later draws from that stored bitmap
 * alone.
 */
#include "app/full_size_picture.h"

#include "platform/gui/graphics.h"

TFullSizePicture::TFullSizePicture(TComponent* AOwner) : TCustomControl(AOwner) { SetTabStop(true); }

void TFullSizePicture::SetPicture(TBitmap* Picture, bool Stretch) {
  FPicture.Assign(Picture);
  FStretch = Stretch;
  Invalidate();
}

void TFullSizePicture::Paint() {
  TCanvas* canvas = Canvas();
  // Until SetPicture has supplied a picture with an area, nothing is drawn here.
  if (FPicture.Width() <= 0 || FPicture.Height() <= 0) return;
  if (FStretch)
    canvas->StretchDraw(ClientRect(), &FPicture);
  else
    canvas->Draw(0, 0, &FPicture);
}
