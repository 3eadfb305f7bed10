/*
 * Builds a modal dialog in which the view's selection and four edits describe the same crop area.
 * Drawing on the view runs the selection handlers, which enable the edits and write the numbers
 * into them. Typing goes the other way: EditChanged computes a rectangle from the current
 * selection and the new value, and SelectArea puts it on the view. UsedArea sits on both paths, so
 * the even-size rule of the clip dialog applies however the area was made. FShowing keeps the two
 * directions from feeding each other.
 */
#include "app/crop_dialogs.h"

#include "imaging/io/ie_zodiver_io.h"
#include "imaging/view/ie_view.h"
#include "platform/gui/application.h"
#include "platform/gui/graphics.h"
#include "platform/gui/services.h"
#include "platform/rtl/exceptions.h"
#include "platform/rtl/files.h"
#include "platform/rtl/flag_guard.h"
#include "platform/rtl/strings.h"
#include "platform/rtl/sysutils.h"

Tsetcrop* setcrop = nullptr;
Tsetcrop2* setcrop2 = nullptr;

namespace {

template <class T>
T* Make(TComponent* Owner, TWinControl* Parent, const char* Name, Integer Left, Integer Top, Integer Width,
        Integer Height) {
  T* c = new T(Owner);
  c->SetName(Name);
  c->SetParent(Parent);
  c->SetBounds(Left, Top, Width, Height);
  return c;
}

}  // namespace

TCropDialog::TCropDialog(TComponent* AOwner, const AnsiString& Name, Integer ClientWidth, Integer ClientHeight)
    : TForm(AOwner) {
  SetName(Name);
  SetCaption("");
  // The window shows no title; a screen reader still says what the dialog is for.
  SetAccessibleName("Crop");
  SetBorderStyle(bsDialog);
  SetPosition(poScreenCenter);
  SetClientWidth(ClientWidth);
  SetClientHeight(ClientHeight);
  CreatePictureView();
  CreateAreaFields();

  // Placed from the bottom right corner, so it follows the client size: 695 x 520 puts it at 595,
  // 475.
  Button1 = Make<TButton>(this, this, "Button1", ClientWidth - 100, ClientHeight - 45, 80, 28);
  Button1->SetCaption("OK");
  // Closing the dialog any other way has the same effect as OK, so Escape takes it too.
  Button1->SetCancel(true);
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
}

void TCropDialog::CreatePictureView() {
  Label1 = Make<TLabel>(this, this, "Label1", 10, 8, 400, 16);
  Label1->SetCaption("Use Your Mouse to Select the Cropping Area");

  ZodivErView1 = Make<TZodivErView>(this, this, "ZodivErView1", 9, 30, 676, 377);
  ZodivErView1->SetMouseInteract(miSelect);
  ZodivErView1->SetAutoFit(true);
  ZodivErView1->OnSelectionChange = [this](TObject* S) { ZodivErView1SelectionChange(S); };
  ZodivErView1->OnSelectionChanging = [this](TObject* S) { ZodivErView1SelectionChanging(S); };
  // Reached with Tab too: Enter on it takes the whole picture, so that an area can be set
  // without a mouse and then narrowed in the fields.
  ZodivErView1->SetTabStop(true);
  ZodivErView1->SetAccessibleName("Picture to crop");
  ZodivErView1->OnKeyDown = [this](TObject*, Word& Key, TShiftState Shift) {
    // Enter together with a modifier key is left alone. Clearing Key marks the plain Enter as used
    // up.
    if (Key != VK_RETURN || Shift != 0) return;
    Key = 0;
    SelectWholePicture();
  };
}

void TCropDialog::CreateAreaFields() {
  group_number = Make<TGroupBox>(this, this, "group_number", 9, 415, 560, 90);
  group_number->SetCaption("Cropping Area ");
  // Label and Edit are references to the dialog's own pointer members, so the loop below fills
  // label_hp, ed_hp and the rest as it creates the controls.
  struct Field {
    TLabel*& Label;
    TEdit*& Edit;
    const char* LabelName;
    const char* EditName;
    const char* Caption;
    Integer Left, Top;
  } const fields[] = {
      {label_hp, ed_hp, "label_hp", "ed_hp", "Horizontal position", 12, 22},
      {label_vp, ed_vp, "label_vp", "ed_vp", "Vertical position", 12, 54},
      {label_w, ed_w, "label_w", "ed_w", "Width", 290, 22},
      {label_h, ed_h, "label_h", "ed_h", "Height", 290, 54},
  };
  for (const Field& f : fields) {
    f.Label = Make<TLabel>(this, group_number, f.LabelName, f.Left, f.Top + 3, 130, 16);
    f.Label->SetCaption(f.Caption);
    f.Edit = Make<TEdit>(this, group_number, f.EditName, f.Left + 140, f.Top, 100, 22);
    f.Edit->SetText("");
    f.Label->SetEnabled(false);
    f.Edit->SetEnabled(false);
  }
  // The handlers are attached after the loop, so the empty texts set there reach none of them.
  ed_hp->OnChange = [this](TObject* S) { ed_hpChange(S); };
  ed_vp->OnChange = [this](TObject* S) { ed_vpChange(S); };
  ed_w->OnChange = [this](TObject* S) { ed_wChange(S); };
  ed_h->OnChange = [this](TObject* S) { ed_hChange(S); };
  ed_hp->OnExit = [this](TObject* S) { ed_hpExit(S); };
  ed_vp->OnExit = [this](TObject* S) { ed_vpExit(S); };
  ed_w->OnExit = [this](TObject* S) { ed_wExit(S); };
  ed_h->OnExit = [this](TObject* S) { ed_hExit(S); };
  ed_hp->OnKeyPress = [this](TObject* S, char& K) { ed_hpKeyPress(S, K); };
  ed_vp->OnKeyPress = [this](TObject* S, char& K) { ed_vpKeyPress(S, K); };
  ed_w->OnKeyPress = [this](TObject* S, char& K) { ed_wKeyPress(S, K); };
  ed_h->OnKeyPress = [this](TObject* S, char& K) { ed_hKeyPress(S, K); };
}

Tsetcrop::Tsetcrop(TComponent* AOwner) : TCropDialog(AOwner, "setcrop", 695, 520) {}

// FEvenSize is still false while the base constructor builds the controls, so code there must not
// depend on it.
Tsetcrop2::Tsetcrop2(TComponent* AOwner) : TCropDialog(AOwner, "setcrop2", 693, 518) { FEvenSize = true; }

TCropArea TCropDialog::Selection() {
  return {ZodivErView1->SelectionX1(), ZodivErView1->SelectionY1(), ZodivErView1->SelectionX2(),
          ZodivErView1->SelectionY2()};
}

TCropArea TCropDialog::UsedArea(const TCropArea& Area) {
  if (!FEvenSize) return Area;
  return EvenSizedCropArea(Area, ZodivErView1->ImageWidth(), ZodivErView1->ImageHeight());
}

// Area is in picture pixels, hence the bitmap base. Select wants the far edges one past the end,
// whereas Selection() reports them inclusive: 0, 0, 639, 479 goes in as 0, 0, 640, 480.
void TCropDialog::SelectArea(const TCropArea& Area) {
  ZodivErView1->SetSelectionBase(iesbBitmap);
  ZodivErView1->Select(Area.X1, Area.Y1, Area.X2 + 1, Area.Y2 + 1, 0);
}

TEdit* TCropDialog::EditOf(TCropField Field) const {
  switch (Field) {
    case cfLeft: return ed_hp;
    case cfTop: return ed_vp;
    case cfWidth: return ed_w;
    case cfHeight: return ed_h;
  }
  // Reached only by a value outside the enumeration; the compiler still needs a result here.
  return ed_hp;
}

void TCropDialog::SelectWholePicture() {
  const Integer width = ZodivErView1->ImageWidth(), height = ZodivErView1->ImageHeight();
  if (width <= 0 || height <= 0) return;
  // For a clip, a picture of 641 x 481 gives an area of 640 x 480, since rounding up would leave
  // the picture.
  SelectArea(UsedArea({0, 0, width - 1, height - 1}));
  ZodivErView1SelectionChange(ZodivErView1);
  ShowSelection();
}

void TCropDialog::ZodivErView1SelectionChange(TObject*) {
  const TCropArea drawn = Selection();
  const bool selected = !drawn.Empty();
  // In the clip dialog a drawn 101 x 50 at the origin becomes 102 x 50 if the picture is wide
  // enough. An even-sized area inside the picture comes back from UsedArea unchanged, so running
  // this handler again on the corrected selection does not correct it a second time.
  if (selected && UsedArea(drawn) != drawn) {
    // The rectangle the user let go of becomes the one the clip will cut.
    SelectArea(UsedArea(drawn));
    ShowSelection();
  }
  for (TLabel* label : {label_hp, label_vp, label_w, label_h}) label->SetEnabled(selected);
  for (TEdit* edit : {ed_hp, ed_vp, ed_w, ed_h}) edit->SetEnabled(selected);
}

void TCropDialog::ZodivErView1SelectionChanging(TObject*) { ShowSelection(); }

void TCropDialog::ShowSelection() {
  // Shows the size after rounding, even while the user is still dragging a rectangle with an odd
  // size.
  const TCropFields fields = CropFieldsOf(UsedArea(Selection()));
  // Held for all four writes. Otherwise the change handler of the first edit would select again
  // while the others still hold old numbers.
  FlagGuard showing(FShowing);
  ed_hp->SetText(IntToStr(fields.Left));
  ed_vp->SetText(IntToStr(fields.Top));
  ed_w->SetText(IntToStr(fields.Width));
  ed_h->SetText(IntToStr(fields.Height));
}

void TCropDialog::EditChanged(TCropField Field) {
  TEdit* edit = EditOf(Field);
  if (FShowing || !edit->Enabled()) return;
  Integer value = 0;
  // A text that is no number, such as an edit just emptied for retyping, leaves the selection as
  // it was; EditLeft settles it when the user moves on.
  if (!TryStrToInt(Trim(edit->Text()), value)) return;
  const TRect r = CropSelectionAfterEdit(Selection(), Field, value, ZodivErView1->ImageWidth(),
                                         ZodivErView1->ImageHeight());
  // Converts the exclusive far edges back to inclusive ones before rounding. In the clip dialog,
  // typing width 101 at position 0 gives Right 101, so X2 is 100, and UsedArea moves it to 101 for
  // 102 columns.
  SelectArea(UsedArea({r.Left, r.Top, r.Right - 1, r.Bottom - 1}));
}

void TCropDialog::EditLeft(TCropField Field) {
  TEdit* edit = EditOf(Field);
  if (!edit->Enabled()) return;
  const AnsiString kept = CropFieldTextOnExit(Field, edit->Text());
  // FShowing is not set here, so the replaced text goes through EditChanged and the selection
  // follows it: an emptied width becomes 1, or 2 in the clip dialog.
  if (kept != edit->Text()) edit->SetText(kept);
  // What was typed may have been kept inside the picture: the edits show what is selected.
  ShowSelection();
}

void TCropDialog::ed_hpKeyPress(TObject*, char& Key) {
  // Setting Key to 0 drops the character. With no minus sign accepted, a negative value cannot be
  // typed.
  if ((Key < '0' || Key > '9') && Key != '\b') Key = 0;
}

void TCropDialog::Button1Click(TObject*) { Close(); }

void TCropDialog::Open(TBitmap* Picture) {
  // The view reads the picture from a file, as it reads any picture.
  const AnsiString snapshot = AppWorkFolder() + "test.bmp";
  try {
    Picture->SaveToFile(snapshot);
    TZodivErIO* io = ZodivErView1->IOComponent();
    // Cleared first, because a flag left from an earlier load would make this one look failed. A
    // load can fail by raising or by setting Aborting; the throw below brings both to the same
    // message.
    io->Aborting = false;
    io->LoadFromFile(AnsiToWide(snapshot));
    if (io->Aborting) throw Exception("\"" + snapshot + "\" could not be read: " + io->FailureReason());
  } catch (const EAbort&) {
    return;
  } catch (const Exception& E) {
    Application->MessageBox(E.Message, "Error", MB_ICONHAND);
    return;
  }
  // Brings the enabled state of the edits in line with the selection before the dialog appears.
  ZodivErView1SelectionChange(ZodivErView1);
  ShowModal();
}
