// The controls of the save-parameter dialog, page by page, and the captions they take from the
// word table.
#include "imaging/core/ie_dialog_texts.h"
#include "imaging/dialogs/ie_preview_params_dialog.h"
#include "imaging/view/ie_view.h"
#include "platform/gui/application.h"
#include "platform/gui/graphics_objects.h"
#include "platform/gui/keys.h"
#include "platform/rtl/strings.h"

namespace {

// Labels start 8 in on the pages that use FieldLeft, so a default label covers 8 to 90 and ends
// exactly where its field begins. Changing either constant alone makes labels run under their
// fields or opens a gap. A longer caption gets its own SetWidth after NewLabel.
constexpr Integer LabelWidth = 82;
constexpr Integer FieldLeft = 90;

// The coordinates are relative to Parent, so a control inside a group box is placed from the box's
// corner and not from the page's. The name goes to the form's component naming; the visible text
// is set separately by the callers.
void Place(TControl* C, TWinControl* Parent, const char* Name, Integer L, Integer T, Integer W, Integer H) {
  C->SetName(Name);
  C->SetParent(Parent);
  C->SetBounds(L, T, W, H);
}

TLabel* NewLabel(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption, Integer L, Integer T) {
  auto* Label = new TLabel(Owner);
  Place(Label, Parent, Name, L, T, LabelWidth, 13);
  Label->SetCaption(Caption);
  // Over the page's background, whatever the dialog draws there, as the other controls are.
  Label->SetTransparent(true);
  return Label;
}

// The text is set while the edit has no OnChange yet. The page builders attach handlers only after
// their controls exist, so filling in a starting value does not run the dialog's change handlers.
TEdit* NewEdit(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Text, Integer L, Integer T,
               Integer W) {
  auto* Edit = new TEdit(Owner);
  Place(Edit, Parent, Name, L, T, W, 21);
  Edit->SetText(Text);
  return Edit;
}

// The drop-down list style lets the user pick an entry but not type one. No entry is selected
// here; whoever fills the page has to set the selection. The order of Items fixes the index of
// each entry.
TComboBox* NewList(TComponent* Owner, TWinControl* Parent, const char* Name, std::initializer_list<const char*> Items,
                   Integer L, Integer T, Integer W) {
  auto* List = new TComboBox(Owner);
  Place(List, Parent, Name, L, T, W, 21);
  List->SetStyle(csDropDownList);
  for (const char* Item : Items) List->Items()->Add(Item);
  return List;
}

// The caption sits left of the box, as on every page of this dialog.
TCheckBox* NewCheck(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption, Integer L,
                    Integer T, Integer W) {
  auto* Box = new TCheckBox(Owner);
  Place(Box, Parent, Name, L, T, W, 17);
  Box->SetCaption(Caption);
  // taLeftJustify puts the caption on the left and the box at the right end of W, so W also
  // decides where the box itself lands.
  Box->SetAlignment(taLeftJustify);
  return Box;
}

// Max is the top of the range and Frequency the distance between tick marks: 100 with 5 gives 20
// intervals, 1000 with 20 gives 50. The lower end is left at the control's default.
TTrackBar* NewTrack(TComponent* Owner, TWinControl* Parent, const char* Name, Integer Max, Integer Frequency,
                    Integer L, Integer T, Integer W) {
  auto* Track = new TTrackBar(Owner);
  Place(Track, Parent, Name, L, T, W, 30);
  Track->SetMax(Max);
  Track->SetFrequency(Frequency);
  Track->SetThumbLength(10);
  return Track;
}

// Takes no bounds, unlike the other helpers, because an up-down control attaches itself to the
// edit it is associated with. The edit must therefore have been created and placed first.
TUpDown* NewUpDown(TComponent* Owner, TWinControl* Parent, const char* Name, TEdit* Associate, Integer Max) {
  auto* Arrows = new TUpDown(Owner);
  Arrows->SetName(Name);
  Arrows->SetParent(Parent);
  Arrows->SetMin(0);
  Arrows->SetMax(Max);
  // Without this a value of 1000, which the image index arrows can reach, would be written into
  // the edit with a thousands separator and would no longer read as a plain number.
  Arrows->SetThousands(false);
  Arrows->SetAssociate(Associate);
  return Arrows;
}

TGroupBox* NewBox(TComponent* Owner, TWinControl* Parent, const char* Name, const char* Caption, Integer L, Integer T,
                  Integer W, Integer H) {
  auto* Box = new TGroupBox(Owner);
  Place(Box, Parent, Name, L, T, W, H);
  Box->SetCaption(Caption);
  return Box;
}

// A colour swatch the user opens a picker from, with the mouse or, having tabbed to it, with
// Space or Enter.
TPanel* NewSwatch(TfIOPreviews* Owner, TWinControl* Parent, const char* Name, Integer L, Integer T,
                  void (TfIOPreviews::*Handler)(TObject*)) {
  // Handler is a pointer to a member of the form, so each swatch can name its own click method
  // while mouse and keyboard share one path. The lambdas capture Owner and Handler by value and
  // stay valid after this function returns.
  auto* Panel = new TPanel(Owner);
  Place(Panel, Parent, Name, L, T, 34, 17);
  Panel->SetBevelOuter(bvLowered);
  // The swatch has to show the chosen colour, so it must not take over the colour of the page it
  // lies on.
  Panel->SetParentColor(false);
  // A panel is not a tab stop by default, and without focus it would never receive the Space or
  // Enter handled below.
  Panel->SetTabStop(true);
  Panel->OnClick = [Owner, Handler](TObject* Sender) { (Owner->*Handler)(Sender); };
  Panel->OnKeyDown = [Owner, Handler](TObject* Sender, Word& Key, TShiftState) {
    if (Key != VK_SPACE && Key != VK_RETURN) return;
    // Key is passed by reference, and zeroing it marks the key as used, so that it gets no further
    // processing after the picker has been opened. Other keys return above untouched and keep
    // their normal effect.
    Key = 0;
    (Owner->*Handler)(Sender);
  };
  return Panel;
}

// The word table gives wide strings while the captions here are set from AnsiString, so the text
// is converted on the way. PaletteCancelCaption is wide itself and goes round this helper.
AnsiString TextOf(TIEDialogTextId Id, TMsgLanguage Language) { return WideToAnsi(IEGetLanguageText(Id, Language)); }

}  // namespace

// Joining PageControl1 makes the sheet a tab, so the page control must exist before the first
// call, and tabs appear in the order of the calls. The captions are format names, which
// SetLanguage leaves as they are.
TTabSheet* TfIOPreviews::NewSheet(const char* Name, const char* Caption) {
  auto* Sheet = new TTabSheet(this);
  Sheet->SetName(Name);
  Sheet->SetPageControl(PageControl1);
  Sheet->SetCaption(Caption);
  return Sheet;
}

// The four strings are component names and not texts. The labels form two columns at 8 and 110,
// each value 16 below its caption. Every page must go through here, since the entry added to
// FSizeLabels is how SizeLabels finds the labels and how SetLanguage translates their captions.
void TfIOPreviews::NewSizeLabels(TTabSheet* Sheet, const char* OriginalCaption, const char* OriginalValue,
                                 const char* CompressedCaption, const char* CompressedValue, Integer Top) {
  TIEPreviewSizeLabels L;
  L.OriginalCaption = NewLabel(this, Sheet, OriginalCaption, "Original size:", 8, Top);
  L.OriginalValue = NewLabel(this, Sheet, OriginalValue, "---", 8, Top + 16);
  L.CompressedCaption = NewLabel(this, Sheet, CompressedCaption, "Compressed size:", 110, Top);
  L.CompressedValue = NewLabel(this, Sheet, CompressedValue, "---", 110, Top + 16);
  // Sizes need more room than the default label width. At 96 the first value runs from 8 to 104
  // and still clears the second column at 110.
  for (TLabel* Value : {L.OriginalValue, L.CompressedValue}) Value->SetWidth(96);
  FSizeLabels.emplace_back(Sheet, L);
}

// Searches the registered sheets one by one. For a null or unregistered sheet all four pointers
// come back null, so a caller that cannot be sure of its sheet has to test them before use.
TIEPreviewSizeLabels TfIOPreviews::SizeLabels(TTabSheet* Sheet) const {
  for (const auto& [S, L] : FSizeLabels)
    if (S == Sheet) return L;
  return {};
}

// Builds the whole window in code, with English captions that stand until SetLanguage replaces
// them. It has to finish before SetLanguage or ShowSimplifiedLayout runs, because both use the
// control pointers without testing them.
void TfIOPreviews::BuildControls() {
  SetName("fIOPreviews");
  SetCaption("Parameters preview");
  SetBorderStyle(bsDialog);
  SetBorderIcons(biSystemMenu);
  SetClientWidth(527);
  SetClientHeight(425);
  SetPosition(poScreenCenter);
  Font()->SetName("DejaVu Sans");
  // A negative height asks for the height of the characters themselves in pixels, without the
  // spacing above them; 11 pixels are about 8 points at 96 pixels per inch.
  Font()->SetHeight(-11);

  // The background picture, behind everything and as large as the client area.
  Image1 = new TImage(this);
  Place(Image1, this, "Image1", 0, 0, 527, 425);
  Image1->SetAlign(alClient);

  Label1 = NewLabel(this, this, "Label1", "Source:", 5, 1);
  Label2 = NewLabel(this, this, "Label2", "Result:", 227, 1);

  ZodivEr1 = new TZodivErView(this);
  Place(ZodivEr1, this, "ZodivEr1", 6, 17, 191, 135);
  ZodivEr1->SetBackground(0xFFFFFF);
  ZodivEr1->SetCursor(1782);
  // Only the source view can be zoomed and scrolled with the mouse. The result view below gets 0,
  // and OnViewChange is attached to the source alone, so view changes start on this side.
  ZodivEr1->SetMouseInteract(miZoom | miScroll);
  ZodivEr1->SetEnableInteractionHints(true);
  ZodivEr1->SetAccessibleName("Source");
  ZodivEr2 = new TZodivErView(this);
  Place(ZodivEr2, this, "ZodivEr2", 227, 17, 191, 135);
  ZodivEr2->SetBackground(0xFFFFFF);
  ZodivEr2->SetCursor(1780);
  ZodivEr2->SetMouseInteract(0);
  ZodivEr2->SetEnableInteractionHints(true);
  ZodivEr2->SetAccessibleName("Result");
  ZodivEr1->OnViewChange = [this](TObject* S, Integer C) { ZodivEr1ViewChange(S, C); };
  ZodivEr1->SetOnProgress([this](TObject* S, Integer P) { ZodivEr1Progress(S, P); });
  // Both views report to the same handler, so code in ZodivEr1Progress must not take for granted
  // that the source view is the sender.
  ZodivEr2->SetOnProgress([this](TObject* S, Integer P) { ZodivEr1Progress(S, P); });

  ProgressBar1 = new TProgressBar(this);
  Place(ProgressBar1, this, "ProgressBar1", 6, 157, 412, 10);
  ProgressBar1->SetMin(0);
  ProgressBar1->SetMax(100);

  PageControl1 = new TPageControl(this);
  Place(PageControl1, this, "PageControl1", 8, 172, 417, 217);
  PageControl1->SetHotTrack(true);
  PageControl1->OnChange = [this](TObject* S) { PageControl1Change(S); };
  PageControl1->OnChanging = [this](TObject* S, bool& Allow) { PageControl1Changing(S, Allow); };

  // The order of these calls is the order of the tabs. They come after PageControl1 because
  // NewSheet attaches each sheet to it.
  BuildJPEGPages();
  BuildTIFFPages();
  BuildGIFPages();
  BuildColorPages();
  BuildJ2000Page();

  chkLockPreview = NewCheck(this, this, "chkLockPreview", "Lock Preview", 12, 398, 365);
  // Undoes the left-hand caption that NewCheck gives: this box stands below the pages with its
  // text on the right.
  chkLockPreview->SetAlignment(taRightJustify);
  chkLockPreview->SetHint("Automatically updates your preview with the changes you have selected");
  // The hint text is stored but does not pop up while ShowHint is false.
  chkLockPreview->SetShowHint(false);
  // In spite of its name, SpeedButton1Click is the handler of this check box.
  chkLockPreview->OnClick = [this](TObject* S) { SpeedButton1Click(S); };

  auto NewButton = [this](const char* Name, const char* Caption, Integer Top) {
    auto* B = new TButton(this);
    Place(B, this, Name, 432, Top, 87, 23);
    B->SetCaption(Caption);
    return B;
  };
  Button1 = NewButton("Button1", "OK", 15);
  Button1->SetDefault(true);
  // A modal result closes the dialog, and Button1Click runs as part of the same click. Cancel
  // below needs no handler, since its modal result alone ends the dialog, also through Esc.
  // Preview and Apply have no modal result, so the window stays open after them.
  Button1->SetModalResult(mrOk);
  Button1->OnClick = [this](TObject* S) { Button1Click(S); };
  Button2 = NewButton("Button2", "Cancel", 43);
  Button2->SetCancel(true);
  Button2->SetModalResult(mrCancel);
  Button3 = NewButton("Button3", "&Preview", 76);
  Button3->OnClick = [this](TObject* S) { Button3Click(S); };
  Button4 = NewButton("Button4", "&Apply", 106);
  Button4->OnClick = [this](TObject* S) { Button4Click(S); };

  ColorDialog1 = new TColorDialog(this);
  ColorDialog1->SetName("ColorDialog1");
}

// Creates all controls of both pages first and attaches the handlers at the end of each page, so
// the starting texts and ranges cause no change events in the dialog's code.
void TfIOPreviews::BuildJPEGPages() {
  TabSheetJPEG1 = NewSheet("TabSheetJPEG1", "JPEG");
  TTabSheet* P = TabSheetJPEG1;
  Label23 = NewLabel(this, P, "Label23", "&Quality:", 8, 8);
  Edit22 = NewEdit(this, P, "Edit22", "0", 8, 24, 40);
  TrackBar13 = NewTrack(this, P, "TrackBar13", 100, 5, 52, 20, 140);
  GroupBox5 = NewBox(this, P, "GroupBox5", " Advanced ", 198, 2, 208, 134);
  Label26 = NewLabel(this, GroupBox5, "Label26", "&DCT method:", 8, 20);
  ComboBox1 = NewList(this, GroupBox5, "ComboBox1", {"ISLOW", "IFAST", "FLOAT"}, 116, 16, 88);
  Label27 = NewLabel(this, GroupBox5, "Label27", "&Smoothing factor:", 8, 46);
  // The default width would end at 90 and cut the caption short. 106 takes it to 114, just before
  // the edit at 116.
  Label27->SetWidth(106);
  Edit23 = NewEdit(this, GroupBox5, "Edit23", "0", 116, 42, 56);
  UpDown11 = NewUpDown(this, GroupBox5, "UpDown11", Edit23, 100);
  Label57 = NewLabel(this, GroupBox5, "Label57", "P&hotometric:", 8, 72);
  ComboBox13 = NewList(this, GroupBox5, "ComboBox13", {"RGB", "GrayScale", "YCbCr", "CMYK", "YCbCrK"}, 116, 68, 88);
  CheckBox2 = NewCheck(this, GroupBox5, "CheckBox2", "&Optimal Huffman", 8, 94, 180);
  CheckBox3 = NewCheck(this, GroupBox5, "CheckBox3", "P&rogressive", 8, 114, 180);
  NewSizeLabels(P, "Label3", "Label4", "Label24", "Label25", 140);
  Edit22->OnChange = [this](TObject* S) { Edit22Change(S); };
  // The smoothing edit shares the quality edit's handler, while the lists, the track bar and the
  // check boxes go to TrackBar13Change. The sender is passed on, so a handler can tell which
  // control was changed.
  Edit23->OnChange = [this](TObject* S) { Edit22Change(S); };
  for (TComboBox* C : {ComboBox1, ComboBox13}) C->OnChange = [this](TObject* S) { TrackBar13Change(S); };
  TrackBar13->OnChange = [this](TObject* S) { TrackBar13Change(S); };
  for (TCheckBox* C : {CheckBox2, CheckBox3}) C->OnClick = [this](TObject* S) { TrackBar13Change(S); };

  TabSheetJPEG2 = NewSheet("TabSheetJPEG2", "JPEG");
  P = TabSheetJPEG2;
  Label72 = NewLabel(this, P, "Label72", "&Quality:", 8, 8);
  Edit16 = NewEdit(this, P, "Edit16", "0", 8, 24, 40);
  TrackBar2 = NewTrack(this, P, "TrackBar2", 100, 5, 52, 20, 200);
  NewSizeLabels(P, "Label73", "Label74", "Label75", "Label76", 61);
  Edit16->OnChange = [this](TObject* S) { Edit16Change(S); };
  TrackBar2->OnChange = [this](TObject* S) { TrackBar2Change(S); };
}

void TfIOPreviews::BuildTIFFPages() {
  // One list fills ComboBox2 and ComboBox16, so an index means the same compression on the full
  // and the simplified page. The strings live as long as this local does, and NewList copies no
  // reference to it beyond the call.
  const std::initializer_list<const char*> Compressions = {"UNCOMPRESSED", "CCITT1D", "G3FAX1D", "G3FAX2D", "G4FAX",
                                                           "LZW",          "JPEG",    "PACKBITS", "ZIP"};
  TabSheetTIFF1 = NewSheet("TabSheetTIFF1", "TIFF");
  TTabSheet* P = TabSheetTIFF1;
  Label5 = NewLabel(this, P, "Label5", "&Compression:", 8, 8);
  ComboBox2 = NewList(this, P, "ComboBox2", Compressions, 88, 4, 140);
  Label6 = NewLabel(this, P, "Label6", "&Image index:", 8, 34);
  Edit1 = NewEdit(this, P, "Edit1", "0", 88, 30, 60);
  // The limit of 1000 applies to the arrows; NewEdit sets no limit on what can be typed.
  UpDown1 = NewUpDown(this, P, "UpDown1", Edit1, 1000);
  Label7 = NewLabel(this, P, "Label7", "P&hotometric:", 8, 60);
  ComboBox3 = NewList(this, P, "ComboBox3",
                      {"WHITEISZERO/Gray", "BLACKISZERO/Gray", "RGB", "RGBPALETTE", "TRANSPMASK", "CMYK", "YCBCR",
                       "CIELAB"},
                      88, 56, 140);
  Label19 = NewLabel(this, P, "Label19", "C&olors:", 8, 86);
  ComboBox4 = NewList(this, P, "ComboBox4", {"B/W", "16", "256", "65536", "16M"}, 88, 82, 140);
  GroupBox1 = NewBox(this, P, "GroupBox1", " Scanned document info ", 230, 2, 176, 166);
  TWinControl* G = GroupBox1;
  Label12 = NewLabel(this, G, "Label12", "&Name:", 6, 20);
  Edit4 = NewEdit(this, G, "Edit4", "", 128, 16, 44);
  Label13 = NewLabel(this, G, "Label13", "&Description:", 6, 44);
  Edit5 = NewEdit(this, G, "Edit5", "", 128, 40, 44);
  Label14 = NewLabel(this, G, "Label14", "P&age name:", 6, 68);
  Edit6 = NewEdit(this, G, "Edit6", "", 128, 64, 44);
  Label15 = NewLabel(this, G, "Label15", "Page N&umber:", 6, 92);
  Edit7 = NewEdit(this, G, "Edit7", "", 128, 88, 18);
  Label16 = NewLabel(this, G, "Label16", "o&f", 147, 92);
  // At the default width this label would run from 147 to 229, across Edit8 and beyond the box,
  // which is 176 wide.
  Label16->SetWidth(12);
  Edit8 = NewEdit(this, G, "Edit8", "", 158, 88, 14);
  Label8 = NewLabel(this, G, "Label8", "H&oriz. Position (inch):", 6, 116);
  Label8->SetWidth(116);
  Edit2 = NewEdit(this, G, "Edit2", "", 128, 112, 44);
  Label10 = NewLabel(this, G, "Label10", "&Vert. Position (inch):", 6, 140);
  Label10->SetWidth(116);
  Edit3 = NewEdit(this, G, "Edit3", "", 128, 136, 44);
  NewSizeLabels(P, "Label9", "Label11", "Label17", "Label18", 140);
  for (TComboBox* C : {ComboBox2, ComboBox3, ComboBox4}) C->OnChange = [this](TObject* S) { ComboBox2Click(S); };
  for (TEdit* E : {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit8})
    E->OnChange = [this](TObject* S) { ComboBox2Click(S); };

  TabSheetTIFF2 = NewSheet("TabSheetTIFF2", "TIFF");
  P = TabSheetTIFF2;
  Label81 = NewLabel(this, P, "Label81", "&Compression:", 8, 8);
  ComboBox16 = NewList(this, P, "ComboBox16", Compressions, 88, 4, 140);
  Label82 = NewLabel(this, P, "Label82", "C&olors:", 8, 34);
  // This list has no 65536 entry, so its indexes differ from ComboBox4 at the end: 16 million
  // colours is index 3 here and 4 there. An index must not be carried from one page to the other
  // unconverted.
  ComboBox17 = NewList(this, P, "ComboBox17", {"2", "16", "256", "16777216"}, 88, 30, 140);
  NewSizeLabels(P, "Label77", "Label78", "Label79", "Label80", 61);
  for (TComboBox* C : {ComboBox16, ComboBox17}) C->OnChange = [this](TObject* S) { ComboBox16Change(S); };
}

void TfIOPreviews::BuildGIFPages() {
  // Each entry doubles the one before, so index i stands for 2 to the power i + 1 colours, or i +
  // 1 bits: "16" is index 3 and 4 bits, "256" is index 7 and 8 bits. Both GIF pages share the
  // list, so their indexes agree.
  const std::initializer_list<const char*> Colors = {"B/W", "4", "8", "16", "32", "64", "128", "256"};
  TabSheetGIF1 = NewSheet("TabSheetGIF1", "GIF");
  TTabSheet* P = TabSheetGIF1;
  Label21 = NewLabel(this, P, "Label21", "&Colors:", 8, 8);
  ComboBox5 = NewList(this, P, "ComboBox5", Colors, 118, 4, 70);
  Label20 = NewLabel(this, P, "Label20", "&Image index:", 8, 34);
  Edit9 = NewEdit(this, P, "Edit9", "0", 118, 30, 50);
  UpDown2 = NewUpDown(this, P, "UpDown2", Edit9, 1000);
  CheckBox4 = NewCheck(this, P, "CheckBox4", "&Transparent:", 8, 56, 124);
  Label34 = NewLabel(this, P, "Label34", "T&ransparent color:", 8, 80);
  Label34->SetWidth(108);
  Panel3 = NewSwatch(this, P, "Panel3", 118, 78, &TfIOPreviews::Panel3Click);
  CheckBox5 = NewCheck(this, P, "CheckBox5", "I&nterlaced:", 8, 100, 124);
  Label35 = NewLabel(this, P, "Label35", "&Background:", 8, 122);
  Panel4 = NewSwatch(this, P, "Panel4", 118, 120, &TfIOPreviews::Panel4Click);
  GroupBox2 = NewBox(this, P, "GroupBox2", " Advanced ", 208, 2, 196, 94);
  TWinControl* G = GroupBox2;
  Label31 = NewLabel(this, G, "Label31", "&Horiz. Position:", 8, 20);
  Edit10 = NewEdit(this, G, "Edit10", "", 104, 16, 60);
  Label32 = NewLabel(this, G, "Label32", "&Vert. Position:", 8, 44);
  Edit11 = NewEdit(this, G, "Edit11", "", 104, 40, 60);
  Label33 = NewLabel(this, G, "Label33", "&Delay time:", 8, 68);
  Edit12 = NewEdit(this, G, "Edit12", "", 104, 64, 40);
  // The unit is fixed text that SetLanguage does not replace.
  Label36 = NewLabel(this, G, "Label36", "1/100 s", 148, 68);
  Label36->SetWidth(44);
  NewSizeLabels(P, "Label22", "Label28", "Label29", "Label30", 140);
  ComboBox5->OnChange = [this](TObject* S) { ComboBox5Click(S); };
  for (TEdit* E : {Edit9, Edit10, Edit11, Edit12}) E->OnChange = [this](TObject* S) { ComboBox5Click(S); };
  for (TCheckBox* C : {CheckBox4, CheckBox5}) C->OnClick = [this](TObject* S) { ComboBox5Click(S); };

  TabSheetGIF2 = NewSheet("TabSheetGIF2", "GIF");
  P = TabSheetGIF2;
  Label87 = NewLabel(this, P, "Label87", "&Colors:", 8, 8);
  ComboBox18 = NewList(this, P, "ComboBox18", Colors, FieldLeft, 4, 70);
  NewSizeLabels(P, "Label83", "Label84", "Label85", "Label86", 61);
  ComboBox18->OnChange = [this](TObject* S) { ComboBox18Change(S); };
}

// Each of these four formats has a single page, with no simplified twin. ShowSimplifiedLayout cuts
// the same pages down instead, so a control added here for advanced use also has to be added to
// its list of hidden controls.
void TfIOPreviews::BuildColorPages() {
  TabSheetBMP1 = NewSheet("TabSheetBMP1", "BMP");
  TTabSheet* P = TabSheetBMP1;
  Label37 = NewLabel(this, P, "Label37", "&Compression:", 8, 8);
  ComboBox6 = NewList(this, P, "ComboBox6", {"UNCOMPRESSED", "RLE"}, FieldLeft, 4, 132);
  Label38 = NewLabel(this, P, "Label38", "C&olors:", 8, 34);
  ComboBox7 = NewList(this, P, "ComboBox7", {"B/W", "16", "256", "16M", "16M (32bit)"}, FieldLeft, 30, 132);
  NewSizeLabels(P, "Label39", "Label40", "Label41", "Label42", 140);
  for (TComboBox* C : {ComboBox6, ComboBox7}) C->OnChange = [this](TObject* S) { ComboBox6Change(S); };

  TabSheetPCX1 = NewSheet("TabSheetPCX1", "PCX");
  P = TabSheetPCX1;
  Label43 = NewLabel(this, P, "Label43", "&Compression:", 8, 8);
  ComboBox8 = NewList(this, P, "ComboBox8", {"UNCOMPRESSED", "RLE"}, FieldLeft, 4, 132);
  Label44 = NewLabel(this, P, "Label44", "C&olors:", 8, 34);
  ComboBox9 = NewList(this, P, "ComboBox9", {"B/W", "16", "256", "16M"}, FieldLeft, 30, 132);
  NewSizeLabels(P, "Label45", "Label46", "Label47", "Label48", 140);
  for (TComboBox* C : {ComboBox8, ComboBox9}) C->OnChange = [this](TObject* S) { ComboBox8Change(S); };

  TabSheetPNG1 = NewSheet("TabSheetPNG1", "PNG");
  P = TabSheetPNG1;
  Label49 = NewLabel(this, P, "Label49", "C&olors:", 8, 8);
  // With no entry for 16 colours, "256" is index 1 and "16M" index 2, as on the TGA page; on the
  // BMP and PCX pages the same two are 2 and 3.
  ComboBox10 = NewList(this, P, "ComboBox10", {"B/W", "256", "16M"}, FieldLeft, 4, 80);
  Label54 = NewLabel(this, P, "Label54", "&Background:", 8, 36);
  Panel1 = NewSwatch(this, P, "Panel1", FieldLeft, 34, &TfIOPreviews::Panel1Click);
  GroupBox3 = NewBox(this, P, "GroupBox3", " Advanced ", 208, 2, 196, 94);
  TWinControl* G = GroupBox3;
  Label55 = NewLabel(this, G, "Label55", "&Filter", 8, 20);
  ComboBox11 = NewList(this, G, "ComboBox11", {"None", "Sub", "Paeth"}, 100, 16, 84);
  Label56 = NewLabel(this, G, "Label56", "Co&mpression", 8, 46);
  // The index equals the level shown, with "None" at 0 and "Max" at 9, so the working copy's
  // default of 5 matches the entry "5".
  ComboBox12 = NewList(this, G, "ComboBox12", {"None", "1", "2", "3", "4", "5", "6", "7", "8", "Max"}, 100, 42, 84);
  CheckBox6 = NewCheck(this, G, "CheckBox6", "I&nterlaced:", 8, 68, 106);
  NewSizeLabels(P, "Label50", "Label51", "Label52", "Label53", 140);
  for (TComboBox* C : {ComboBox10, ComboBox11, ComboBox12}) C->OnChange = [this](TObject* S) { ComboBox10Change(S); };
  CheckBox6->OnClick = [this](TObject* S) { ComboBox10Change(S); };

  TabSheetTGA1 = NewSheet("TabSheetTGA1", "TGA");
  P = TabSheetTGA1;
  Label62 = NewLabel(this, P, "Label62", "C&olors:", 8, 8);
  ComboBox14 = NewList(this, P, "ComboBox14", {"B/W", "256", "16M"}, FieldLeft, 4, 80);
  Label63 = NewLabel(this, P, "Label63", "&Background:", 8, 36);
  Panel5 = NewSwatch(this, P, "Panel5", FieldLeft, 34, &TfIOPreviews::Panel5Click);
  CheckBox1 = NewCheck(this, P, "CheckBox1", "Compression:", 180, 6, 116);
  Label64 = NewLabel(this, P, "Label64", "&Name:", 180, 36);
  Edit13 = NewEdit(this, P, "Edit13", "", 270, 32, 130);
  Label65 = NewLabel(this, P, "Label65", "&Description:", 180, 62);
  Edit14 = NewEdit(this, P, "Edit14", "", 270, 58, 130);
  NewSizeLabels(P, "Label58", "Label59", "Label60", "Label61", 140);
  ComboBox14->OnChange = [this](TObject* S) { ComboBox14Click(S); };
  CheckBox1->OnClick = [this](TObject* S) { ComboBox14Click(S); };
  for (TEdit* E : {Edit13, Edit14}) E->OnChange = [this](TObject* S) { ComboBox14Click(S); };
}

// JPEG 2000 also has one page for both layouts; in the simplified one its photometric label and
// list are hidden and the rate controls stay.
void TfIOPreviews::BuildJ2000Page() {
  TabSheetJ20001 = NewSheet("TabSheetJ20001", "JPEG2000");
  TTabSheet* P = TabSheetJ20001;
  Label66 = NewLabel(this, P, "Label66", "&Rate:", 8, 8);
  Edit15 = NewEdit(this, P, "Edit15", "0", 8, 24, 44);
  TrackBar1 = NewTrack(this, P, "TrackBar1", 1000, 20, 56, 20, 200);
  Label71 = NewLabel(this, P, "Label71", "P&hotometric:", 270, 8);
  ComboBox15 = NewList(this, P, "ComboBox15", {"GrayScale", "RGB", "YCbCr"}, 270, 24, 100);
  NewSizeLabels(P, "Label67", "Label68", "Label69", "Label70", 140);
  Edit15->OnChange = [this](TObject* S) { Edit15Change(S); };
  TrackBar1->OnChange = [this](TObject* S) { TrackBar1Change(S); };
  ComboBox15->OnChange = [this](TObject* S) { TrackBar1Change(S); };
}

// Turns the single-page formats into their simplified form by moving the size labels up and hiding
// the advanced controls. It works one way only: nothing here moves or shows them again.
void TfIOPreviews::ShowSimplifiedLayout() {
  for (TTabSheet* Sheet : {TabSheetBMP1, TabSheetPCX1, TabSheetPNG1, TabSheetTGA1, TabSheetJ20001}) {
    // The pointers are used untested because each of the five sheets was registered through
    // NewSizeLabels. The tops 61 and 77 match the pages built as simplified, which pass 61 and get
    // their values 16 lower.
    const TIEPreviewSizeLabels L = SizeLabels(Sheet);
    L.OriginalCaption->SetTop(61);
    L.CompressedCaption->SetTop(61);
    L.OriginalValue->SetTop(77);
    L.CompressedValue->SetTop(77);
  }
  // Moves the check box up from 398 under the shorter pages, in proportion to the screen's
  // resolution: 302 at 96 pixels per inch, and at 120 the product 377.5 is cut to 377.
  chkLockPreview->SetTop(Integer(Screen->PixelsPerInch() * 3.1458333333333333));
  // The element type is spelled out because the list mixes labels, panels, edits and boxes, from
  // which the compiler could not deduce a common type. Hiding GroupBox3 also hides the filter,
  // compression and interlace controls inside it.
  for (TControl* C : std::initializer_list<TControl*>{Label54, Panel1, GroupBox3, Label63, Panel5, Label64, Edit13,
                                                      Label65, Edit14, Label71, ComboBox15})
    C->SetVisible(false);
}

// Replaces captions whole, including any access key mark the builders wrote, so it can be called
// again for another language. A new control with words of its own has to be added here or it stays
// English.
void TfIOPreviews::SetLanguage(TMsgLanguage Language) {
  auto W = [Language](TIEDialogTextId Id) { return TextOf(Id, Language); };
  // The colon is added here so that one word can serve with and without it: dtInterlaced labels
  // CheckBox5 with a colon and CheckBox6 without, and the accessible names use the bare word.
  auto Colon = [&](TIEDialogTextId Id, std::initializer_list<TControl*> Controls) {
    for (TControl* C : Controls) C->SetCaption(W(Id) + ":");
  };
  // Keeps the blank on each side of a group box title that the built-in captions have, as in "
  // Advanced ".
  auto Spaced = [&](TIEDialogTextId Id, std::initializer_list<TControl*> Controls) {
    for (TControl* C : Controls) C->SetCaption(" " + W(Id) + " ");
  };
  SetCaption(W(dtParametersPreview));
  Colon(dtOriginal, {Label1});
  Colon(dtResult, {Label2});
  Button2->SetCaption(W(dtCancel));
  // The mark in front makes the first letter the access key, so "Cancel" becomes "&Cancel". The
  // text is only stored here and is not put on a control.
  PaletteCancelCaption = AnsiToWide("&") + IEGetLanguageText(dtCancel, Language);
  Button1->SetCaption(W(dtOK));
  Button3->SetCaption(W(dtPreview));
  chkLockPreview->SetCaption(W(dtLockPreview));
  Button4->SetCaption(W(dtApply));
  Colon(dtQuality, {Label23, Label72});
  Colon(dtDCTMethod, {Label26});
  Colon(dtSmoothingFactor, {Label27});
  Colon(dtPhotometric, {Label57, Label71, Label7});
  CheckBox2->SetCaption(W(dtOptimalHuffman));
  CheckBox3->SetCaption(W(dtProgressive));
  // Goes through the registered entries, so a page added with NewSizeLabels is translated without
  // a change here.
  for (const auto& [Sheet, L] : FSizeLabels) {
    L.OriginalCaption->SetCaption(W(dtOriginalSize) + ":");
    L.CompressedCaption->SetCaption(W(dtCompressedSize) + ":");
  }
  Spaced(dtAdvanced, {GroupBox5, GroupBox2, GroupBox3});
  Colon(dtRate, {Label66});
  Colon(dtCompression, {Label5, Label81, Label37, Label43, Label56, CheckBox1});
  Colon(dtImageIndex, {Label6, Label20});
  Spaced(dtScannedDocumentInfo, {GroupBox1});
  Colon(dtName, {Label12, Label64});
  Colon(dtDescription, {Label13, Label65});
  Colon(dtPageName, {Label14});
  Colon(dtPageNumber, {Label15});
  Label16->SetCaption(W(dtOf));
  Colon(dtHorizPositionInch, {Label8});
  Colon(dtVertPositionInch, {Label10});
  Colon(dtColors, {Label19, Label82, Label21, Label87, Label38, Label44, Label49, Label62});
  Colon(dtTransparent, {CheckBox4});
  Colon(dtTransparentColor, {Label34});
  Colon(dtInterlaced, {CheckBox5});
  CheckBox6->SetCaption(W(dtInterlaced));
  Colon(dtBackground, {Label35, Label54, Label63});
  Colon(dtHorizPosition, {Label31});
  Colon(dtVertPosition, {Label32});
  Colon(dtDelayTime, {Label33});
  Colon(dtFilter, {Label55});
  // Controls that show no words of their own are named for screen readers by the caption that
  // stands for them.
  for (TTrackBar* T : {TrackBar13, TrackBar2}) T->SetAccessibleName(W(dtQuality));
  TrackBar1->SetAccessibleName(W(dtRate));
  Panel3->SetAccessibleName(W(dtTransparentColor));
  for (TPanel* Panel : {Panel4, Panel1, Panel5}) Panel->SetAccessibleName(W(dtBackground));
  ZodivEr1->SetAccessibleName(W(dtOriginal));
  ZodivEr2->SetAccessibleName(W(dtResult));
}
