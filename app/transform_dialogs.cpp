/*
 * Builds a dialog that shows a sample picture and, under it, the same sample in four transformed
 * versions, each with a check box. The constructor draws the sample once and hands it to
 * CreateOriginal, then to CreateTransformColumns, which moves the pixels for each column and
 * stores the new controls in the dialog's members. The dialog applies nothing to a frame itself:
 * its result is the checked state of the boxes, read through those members.
 */
#include "app/transform_dialogs.h"

#include <cstring>

#include "app/app_pictures.h"
#include "platform/gui/graphics.h"

Teffects* effects = nullptr;
Teffects2* effects2 = nullptr;

namespace {

enum class TPixelMove { FlipHorizontal, FlipVertical, RotateClockwise, RotateCounterClockwise };

// Dest becomes Source with its pixels moved as FFmpeg's hflip, vflip, transpose=1 and
// transpose=2 move them, so that each picture shows exactly what its box does to a frame.
void MovePixels(TBitmap* Source, TBitmap* Dest, TPixelMove Move) {
  // The copy below counts on three bytes per pixel in both bitmaps. This sets the format on the
  // caller's bitmap itself, not on a copy.
  Source->SetPixelFormat(pf24bit);
  const Integer sw = Source->Width(), sh = Source->Height();
  const bool turned = Move == TPixelMove::RotateClockwise || Move == TPixelMove::RotateCounterClockwise;
  // A quarter turn swaps the sides: a 4x3 source gives a 3x4 result.
  const Integer dw = turned ? sh : sw, dh = turned ? sw : sh;
  Dest->SetPixelFormat(pf24bit);
  Dest->SetSize(dw, dh);
  for (Integer dy = 0; dy < dh; ++dy) {
    auto* out = static_cast<Byte*>(Dest->ScanLine(dy));
    for (Integer dx = 0; dx < dw; ++dx) {
      // The loops run over the result and look up the source pixel for each place, so every result
      // pixel is written exactly once.
      Integer sx = dx, sy = dy;
      switch (Move) {
        case TPixelMove::FlipHorizontal: sx = sw - 1 - dx; break;
        case TPixelMove::FlipVertical: sy = sh - 1 - dy; break;
        // Clockwise: the source's left column becomes the top row, read bottom to top.
        case TPixelMove::RotateClockwise: sx = dy; sy = sh - 1 - dx; break;
        // Counter-clockwise: the source's right column becomes the top row, read top to bottom.
        case TPixelMove::RotateCounterClockwise: sx = sw - 1 - dy; sy = dx; break;
      }
      const auto* in = static_cast<const Byte*>(Source->ScanLine(sy));
      // Offsets are in bytes, hence the factor 3. Rows are fetched through ScanLine one by one, so
      // padding at a row's end does not matter.
      std::memcpy(out + 3 * dx, in + 3 * sx, 3);
    }
  }
}

TImage* NewPicture(TTransformDialog* Owner, const char* Name, const char* Spoken, const TRect& Area, TBitmap* Bitmap) {
  auto* image = new TImage(Owner);
  image->SetName(Name);
  image->SetAccessibleName(Spoken);
  image->SetParent(Owner);
  image->SetBounds(Area.Left, Area.Top, Area.Width(), Area.Height());
  image->SetCenter(true);
  image->SetProportional(true);
  image->Picture()->SetBitmap(Bitmap);
  return image;
}

TCheckBox* NewBox(TTransformDialog* Owner, const char* Name, const char* Caption, const TRect& Area) {
  auto* box = new TCheckBox(Owner);
  box->SetName(Name);
  box->SetParent(Owner);
  box->SetBounds(Area.Left, Area.Top, Area.Width(), Area.Height());
  box->SetCaption(Caption);
  box->SetChecked(false);
  return box;
}

}  // namespace

TTransformDialog::TTransformDialog(TComponent* AOwner, const AnsiString& Name, Integer ClientWidth,
                                   Integer ClientHeight)
    : TForm(AOwner) {
  SetName(Name);
  SetCaption("Transform");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(ClientWidth);
  SetClientHeight(ClientHeight);

  // The sample must be drawn before the two calls below, which both take their pictures from it.
  TBitmap sample;
  DrawTransformSample(&sample);
  CreateOriginal(&sample, ClientWidth);
  CreateTransformColumns(&sample, ClientWidth, ClientHeight);

  Button1 = new TButton(this);
  Button1->SetName("Button1");
  Button1->SetParent(this);
  Button1->SetBounds((ClientWidth - 76) / 2, ClientHeight - 34, 76, 25);
  Button1->SetCaption("OK");
  Button1->SetDefault(true);
  // OK is the only way out and reads nothing back, so Escape takes it too.
  Button1->SetCancel(true);
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
}

void TTransformDialog::CreateOriginal(TBitmap* Sample, Integer ClientWidth) {
  const Integer originalLeft = (ClientWidth - 205) / 2;
  img_original = NewPicture(this, "img_original", "Original sample", Rect(originalLeft, 8, originalLeft + 205, 8 + 171), Sample);
  label_original = new TLabel(this);
  label_original->SetName("label_original");
  label_original->SetParent(this);
  label_original->SetBounds(originalLeft, 182, 205, 16);
  // The label keeps the picture's full width, so that the centred caption stands under the middle
  // of it.
  label_original->SetAutoSize(false);
  label_original->SetAlignment(taCenter);
  label_original->SetCaption("Original");
}

// Four columns under the original: a picture, and its box below it.
void TTransformDialog::CreateTransformColumns(TBitmap* Sample, Integer ClientWidth, Integer ClientHeight) {
  // A width of 550 gives columns of 132. At 541 they are 130, and the odd pixel stays unused at
  // the right.
  const Integer margin = 10, columnWidth = (ClientWidth - 2 * margin) / 4;
  // The boxes are placed up from the bottom edge and the pictures fill what is left: at height 391
  // the boxes start at 323 and the pictures run from 204 to 317.
  const Integer picturesTop = 204, boxTop = ClientHeight - 68;
  auto picture = [&](Integer column) {
    const Integer left = margin + column * columnWidth;
    return Rect(left + 5, picturesTop, left + columnWidth - 5, boxTop - 6);
  };
  auto boxArea = [&](Integer column) {
    const Integer left = margin + column * columnWidth;
    return Rect(left + 8, boxTop, left + columnWidth - 4, boxTop + 20);
  };
  struct TColumn {
    TPixelMove Move;
    const char* ImageName;
    const char* BoxName;
    const char* Caption;
    const char* Spoken;
    // Addresses of the dialog's own members, through which the loop below stores the controls it
    // creates.
    TImage** Image;
    TCheckBox** Box;
  };
  // Each row ties a pixel move to the box it illustrates, and the row order is the order from left
  // to right. A new row also needs the loop's count and the division by four changed.
  const TColumn columns[] = {
      {TPixelMove::FlipHorizontal, "img_hflip", "ck_hflip", "Flip Horizontal", "Sample flipped horizontally",
       &img_hflip, &ck_hflip},
      {TPixelMove::FlipVertical, "img_vflip", "ck_vflip", "Flip Vertical", "Sample flipped vertically", &img_vflip,
       &ck_vflip},
      {TPixelMove::RotateClockwise, "img_transpose1", "ck_transpose1", "Rotate CW", "Sample rotated clockwise",
       &img_transpose1, &ck_transpose1},
      {TPixelMove::RotateCounterClockwise, "img_transpose2", "ck_transpose2", "Rotate CCW",
       "Sample rotated counter-clockwise", &img_transpose2, &ck_transpose2},
  };
  for (Integer i = 0; i < 4; ++i) {
    TBitmap moved;
    MovePixels(Sample, &moved, columns[i].Move);
    *columns[i].Image = NewPicture(this, columns[i].ImageName, columns[i].Spoken, picture(i), &moved);
    *columns[i].Box = NewBox(this, columns[i].BoxName, columns[i].Caption, boxArea(i));
  }
}

// Closing leaves the boxes as they stand, so leaving by Escape does not undo a choice.
void TTransformDialog::Button1Click(TObject*) { Close(); }

// The two dialogs differ only in name and client size; each has its own set of boxes.
Teffects::Teffects(TComponent* AOwner) : TTransformDialog(AOwner, "effects", 550, 391) {}
Teffects2::Teffects2(TComponent* AOwner) : TTransformDialog(AOwner, "effects2", 541, 382) {}
