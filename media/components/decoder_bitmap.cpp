// The decoder's way to a framework bitmap, in a unit of its own: a program that only writes its
// pictures to files (CopyToBmpFile) links no framework bitmap.
#include "media/binding/format_converter.h"
#include "media/components/decoder.h"
#include "platform/gui/bitmap.h"
#include "platform/gui/canvas.h"
#include "platform/gui/colors.h"
#include "platform/gui/graphics_objects.h"

bool TFFDecoder::CopyToBitmap(TBitmap* Bitmap) {
  if (!LastPicture.Ready) {
    ReportMessage(AV_LOG_ERROR, "picture not ready, please decode first");
    return false;
  }
  // Straight into the caller's bitmap: a picture of a video is large, and every copy of it on
  // the way costs as much as the conversion itself.
  if (Converter->PictureIntoBitmap(LastPicture.Picture.data, LastPicture.Picture.linesize,
                                   static_cast<AVPixelFormat>(LastPicture.PixFmt), LastPicture.Height, LastPicture.Width,
                                   Bitmap))
    return true;
  Bitmap->SetSize(LastPicture.Width, LastPicture.Height);
  TCanvas* canvas = Bitmap->Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clBlack);
  canvas->FillRect(canvas->ClipRect());
  ReportMessage(AV_LOG_ERROR, Converter->LastError());
  return false;
}
