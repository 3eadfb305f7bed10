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
  TShownPicture shown;
  const bool turned = ShownPicture(shown);
  if (turned && Converter->PictureIntoBitmap(shown.Data, shown.Linesize, shown.Format, shown.Height, shown.Width, Bitmap))
    return true;
  Bitmap->SetSize(shown.Width, shown.Height);
  TCanvas* canvas = Bitmap->Canvas();
  canvas->Brush()->SetStyle(bsSolid);
  canvas->Brush()->SetColor(clBlack);
  canvas->FillRect(canvas->ClipRect());
  if (turned) ReportMessage(AV_LOG_ERROR, Converter->LastError());
  return false;
}
